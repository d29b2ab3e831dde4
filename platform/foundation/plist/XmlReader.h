#pragma once
// The XML form of property lists, read through expat.

#include <cstdint>
#include <span>

#include "platform/foundation/plist/PropertyList.h"

namespace plist {

ReadResult readXml(std::span<const std::uint8_t> bytes, const Limits& limits);

}  // namespace plist
