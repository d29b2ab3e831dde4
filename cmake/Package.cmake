# Assembles build/Qiro.app: the executable beside its resources, with the "Info" property list in
# binary form as a packager stores it.
find_program(PLISTUTIL plistutil REQUIRED)

function(qiro_package target)
  set(app_dir ${CMAKE_BINARY_DIR}/Qiro.app)
  if(EXISTS ${PROJECT_SOURCE_DIR}/resources/Info.plist)
    set(res_dir ${PROJECT_SOURCE_DIR}/resources)
  else()
    set(res_dir ${PROJECT_SOURCE_DIR}/examples)
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${app_dir})
  set(outputs ${app_dir}/Info.plist)
  add_custom_command(OUTPUT ${app_dir}/Info.plist
    COMMAND ${CMAKE_COMMAND} -E make_directory ${app_dir}
    COMMAND ${PLISTUTIL} -i ${res_dir}/Info.plist -o ${app_dir}/Info.plist -f bin
    DEPENDS ${res_dir}/Info.plist
    COMMENT "Packaging Info.plist (binary)")
  foreach(name GoogleService-Info.plist main.jsbundle BootSplash.storyboard)
    if(EXISTS ${res_dir}/${name})
      add_custom_command(OUTPUT ${app_dir}/${name}
        COMMAND ${CMAKE_COMMAND} -E copy ${res_dir}/${name} ${app_dir}/${name}
        DEPENDS ${res_dir}/${name})
      list(APPEND outputs ${app_dir}/${name})
    endif()
  endforeach()
  add_custom_target(${target}_resources ALL DEPENDS ${outputs})
  add_dependencies(${target} ${target}_resources)
endfunction()
