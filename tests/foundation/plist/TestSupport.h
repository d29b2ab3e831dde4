#pragma once
// Shared by the property-list tests: parsing text or bytes, and the committed plistlib fixtures.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/plist/PropertyList.h"

namespace plist::test {

inline ReadResult parseText(std::string_view text, const Limits& limits = {}) {
  return parse(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), limits);
}

inline std::string fixturePath(const std::string& name) {
  return std::string(QIRO_PLIST_FIXTURE_DIR) + "/" + name;
}

inline std::vector<std::uint8_t> readFixture(const std::string& name) {
  std::ifstream in(fixturePath(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace plist::test
