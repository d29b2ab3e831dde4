#include "platform/foundation/plist/PropertyList.h"

namespace plist {

ReadResult parse(std::span<const std::uint8_t>, const Limits&) { return {std::nullopt, "property-list reader not built yet"}; }
ReadResult parseFile(const std::string&, const Limits&) { return {std::nullopt, "property-list reader not built yet"}; }

}  // namespace plist
