#pragma once
// Reading property lists, in XML and in binary form. The reader bounds what it accepts and answers
// no value, with a message saying why, for anything malformed or over its limits.
//
// What is accepted:
// - XML: a <plist> root holding exactly one of dict, array, key/value pairs inside dict, string,
//   integer, real, true, false, date, data. A DOCTYPE without an internal subset is accepted (the
//   usual public identifier); entity declarations, external entities and references to any entity
//   other than the five predefined ones are refused before anything is expanded.
// - Binary ("bplist00"): null, booleans, integers, reals, dates, data, ASCII and UTF-16 strings,
//   arrays and dictionaries with string keys. Sets and UIDs are refused. Objects referenced more
//   than once are read once per reference; reference cycles are refused.
//
// Integers are signed 64-bit. An integer outside [INT64_MIN, INT64_MAX] is refused with "integer
// out of range", including the values in (INT64_MAX, UINT64_MAX] that other readers accept as
// unsigned. XML integers are decimal or 0x-prefixed hexadecimal, either with an optional sign.
// Reals also accept "nan", "inf" and "-inf". Dates are "YYYY-MM-DDTHH:MM:SSZ" (trailing parts
// may be left out from the right, as in "2001-01-01Z"). In a dictionary the last of repeated keys
// wins. Strings are UTF-8 and keep every character, U+0000 included.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/Value.h"

namespace plist {

struct Limits {
  std::size_t maxBytes = 64u << 20;   // the whole input
  std::size_t maxDepth = 512;         // nested arrays and dictionaries
  std::size_t maxObjects = 4u << 20;  // values produced, counting every repeated reference
  // Bytes of strings, keys and data produced, counting every repeated reference: a binary list
  // can name one long string many times.
  std::size_t maxContentBytes = 256u << 20;
};

struct ReadResult {
  std::optional<Value> value;  // none when malformed
  std::string error;           // why, when value is none: one line naming the offset or line
};

// The form is told by the content: "bplist00" begins a binary list, anything else is read as XML.
ReadResult parse(std::span<const std::uint8_t> bytes, const Limits& limits = {});

// Reads at most limits.maxBytes from path and parses them; a longer file is refused. Messages do
// not name the path: the caller names it once, quoted.
ReadResult parseFile(const std::string& path, const Limits& limits = {});

}  // namespace plist
