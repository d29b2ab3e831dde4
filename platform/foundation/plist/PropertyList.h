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
//   arrays and dictionaries with string keys. Sets and UIDs are refused. An object referenced
//   more than once is read once, and every reference shares its value; reference cycles are
//   refused. A UTF-16 string keeps a lone surrogate (in its three-byte form, see Utf16.h).
//
// Integers are those in [INT64_MIN, UINT64_MAX]; the ones above INT64_MAX are unsigned integers
// (binary lists store them in 16 bytes). XML integers are decimal or 0x-prefixed hexadecimal,
// either with an optional sign. Reals also accept "nan", "inf" and "-inf". Dates are
// "YYYY-MM-DDTHH:MM:SSZ" (trailing parts may be left out from the right, as in "2001-01-01Z"). In
// a dictionary the last of repeated keys wins. Strings are UTF-8 and keep every character, U+0000
// included.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/Value.h"

namespace plist {

struct Limits {
  std::size_t maxBytes = 64u << 20;       // the whole input
  std::size_t maxDepth = kMaxValueDepth;  // nested arrays and dictionaries
  // Values made: each object once, and each reference to one (an element or an entry) once.
  std::size_t maxObjects = 4u << 20;
  // Bytes of strings, keys and data read, each object once (UTF-16 counts two a unit).
  std::size_t maxContentBytes = 64u << 20;
};

struct ReadResult {
  std::optional<Value> value;  // none when malformed
  std::string error;           // why, when value is none: one line naming the offset or line
};

// The form is told by the content: "bplist00" begins a binary list, anything else is read as XML.
ReadResult parse(std::span<const std::uint8_t> bytes, const Limits& limits = {});

// Reads the regular file at path whole and parses it. A file over limits.maxBytes is refused by its
// size before it is read; a FIFO or device is refused without waiting on it. Messages begin with
// the path, quoted; the caller does not name it again.
ReadResult parseFile(const std::string& path, const Limits& limits = {});

}  // namespace plist
