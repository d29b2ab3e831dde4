# Embeds a text file in the build as the bytes of a char array initializer.
#
#   qiro_embed_text(TARGET INPUT OUTPUT)
#     generates OUTPUT (in the target's binary directory) from INPUT at build time, again whenever
#     INPUT changes; a source of TARGET includes it between the braces of an array:
#       constexpr char kText[] = {
#       #include "OUTPUT"
#       };
#
# Run as a script (cmake -DINPUT=... -DOUTPUT=... -P EmbedText.cmake) it does the conversion.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" bytes HEX)
  string(REGEX REPLACE "(..)" "'\\\\x\\1'," bytes "${bytes}")
  string(REPEAT "'\\\\x..'," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
  get_filename_component(name "${INPUT}" NAME)
  file(WRITE "${OUTPUT}" "// Generated from ${name}: edit that file.\n${bytes}\n")
  return()
endif()

set(QIRO_EMBED_TEXT_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(qiro_embed_text target input output)
  get_filename_component(input "${input}" ABSOLUTE)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${output}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${input}" "-DOUTPUT=${output}" -P "${QIRO_EMBED_TEXT_SCRIPT}"
    DEPENDS "${input}" "${QIRO_EMBED_TEXT_SCRIPT}"
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()
