#pragma once
// Reading property lists, in XML and in binary form. The reader bounds what it accepts and answers
// no value, with a message saying why, for anything malformed or over its limits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/foundation/Value.h"

namespace plist {

struct Limits {
  std::size_t maxBytes = 64u << 20;       // the whole input
  std::size_t maxDepth = 512;             // nested arrays and dictionaries
  std::size_t maxObjects = 4u << 20;      // values produced, counting every repeated reference
};

struct ReadResult {
  std::optional<Value> value;  // none when malformed
  std::string error;           // why, when value is none
};

// The form is told by the content: "bplist00" begins a binary list, anything else is read as XML.
ReadResult parse(std::span<const std::uint8_t> bytes, const Limits& limits = {});
ReadResult parseFile(const std::string& path, const Limits& limits = {});

}  // namespace plist
