#pragma once
// Assembles binary property lists object by object, so tests can make well-formed and malformed
// lists byte for byte.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace plist::test {

using Bytes = std::vector<std::uint8_t>;

class BinaryListBuilder {
 public:
  explicit BinaryListBuilder(unsigned refSize = 1) : refSize_(refSize) {}

  // Appends one encoded object; answers its index.
  std::uint64_t add(Bytes object);

  // Encoders. marker() writes a type nibble with a count, using a following integer when the
  // count is 15 or more.
  static Bytes marker(std::uint8_t type, std::uint64_t count);
  static Bytes integer(std::int64_t v);  // 8 bytes
  static Bytes ascii(std::string_view s);
  static Bytes utf16(std::u16string_view s);
  Bytes array(const std::vector<std::uint64_t>& refs) const;
  Bytes dict(const std::vector<std::uint64_t>& keys,
             const std::vector<std::uint64_t>& values) const;

  // Trailer fields left unset take the values that describe the objects added.
  struct Trailer {
    std::optional<std::uint8_t> offsetSize{}, refSize{};
    std::optional<std::uint64_t> objectCount{}, top{}, tableOffset{};
  };
  Bytes build(std::uint64_t top) const { return build(Trailer{.top = top}); }
  Bytes build(const Trailer& trailer) const;

  // Replaces the offset table entry of one object.
  void setOffset(std::uint64_t index, std::uint64_t offset) {
    overrides_.push_back({index, offset});
  }

 private:
  unsigned refSize_;
  std::vector<Bytes> objects_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> overrides_;
};

}  // namespace plist::test
