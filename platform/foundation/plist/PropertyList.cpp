/*
 * Picks the reader for a property list from its leading bytes, after refusing input that is over
 * the byte limit or empty. For files it reads through RegularFile under the same limit and
 * prefixes every failure message with the quoted path.
 */
#include "platform/foundation/plist/PropertyList.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/foundation/Quote.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/plist/BinaryReader.h"
#include "platform/foundation/plist/XmlReader.h"

namespace plist {

namespace {

constexpr std::string_view kBinaryMagic = "bplist";

ReadResult failure(std::string message) {
  return {std::nullopt, std::move(message)};
}

}  // namespace

ReadResult parse(std::span<const std::uint8_t> bytes, const Limits& limits) {
  if (bytes.size() > limits.maxBytes) {
    return failure("property list of " + std::to_string(bytes.size()) +
                   " bytes is over the limit of " + std::to_string(limits.maxBytes));
  }
  if (bytes.empty()) return failure("property list is empty");
  // At most eight bytes are viewed: "bplist00" needs all eight, so a six-byte input "bplist" still
  // takes the binary branch and fails with an empty version.
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                              std::min<std::size_t>(bytes.size(), 8));
  if (head.starts_with(kBinaryMagic)) {
    if (head == "bplist00") return readBinary(bytes, limits);
    std::string version(head.substr(kBinaryMagic.size()));
    for (char& c : version) {
      // Bytes outside printable ASCII become '?', so "bplist0\n" reports version "0?" and the
      // message stays one printable line.
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    return failure("binary property list version \"" + version + "\" not supported");
  }
  return readXml(bytes, limits);
}

ReadResult parseFile(const std::string& path, const Limits& limits) {
  const RegularFile file = RegularFile::read(path, limits.maxBytes);
  if (!file) return failure(file.failure(quote(path)));
  ReadResult result =
      parse(std::span(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()),
            limits);
  if (!result.value) result.error = quote(path) + ": " + result.error;
  return result;
}

}  // namespace plist
