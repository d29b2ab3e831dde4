#pragma once
// The binary form of property lists ("bplist00"): trailer, offset table and objects.

#include <cstdint>
#include <span>

#include "platform/foundation/plist/PropertyList.h"

namespace plist {

// bytes is the whole file, header included.
ReadResult readBinary(std::span<const std::uint8_t> bytes, const Limits& limits);

}  // namespace plist
