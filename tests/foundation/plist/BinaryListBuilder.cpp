/*
 * Encodes binary property list objects as byte vectors and lays them out behind the bplist00
 * header, followed by an offset table and a 32-byte trailer. Objects are numbered in the order
 * they are added, and those numbers serve as references in arrays and dictionaries. build()
 * records where each object starts, applies setOffset overrides, then writes the table and
 * trailer. Any trailer field can be replaced, so tests can produce malformed lists.
 */
#include "tests/foundation/plist/BinaryListBuilder.h"

namespace plist::test {

namespace {

// Writes the low n bytes of v, most significant first; for example v = 0x0102 with n = 2 gives 01
// 02, and bits above 8n are dropped.
void appendBE(Bytes& out, std::uint64_t v, unsigned n) {
  for (unsigned i = n; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::uint64_t BinaryListBuilder::add(Bytes object) {
  objects_.push_back(std::move(object));
  return objects_.size() - 1;
}

Bytes BinaryListBuilder::marker(std::uint8_t type, std::uint64_t count) {
  Bytes out;
  // Counts 0 to 14 fit in the low nibble. Counts of 15 or more set the nibble to F and follow it
  // with an 8-byte integer object, so marker(0xA, 16) gives AF 13 and then eight bytes ending in
  // 10.
  if (count < 15) {
    out.push_back(static_cast<std::uint8_t>(type << 4 | count));
  } else {
    out.push_back(static_cast<std::uint8_t>(type << 4 | 0x0F));
    out.push_back(0x13);
    appendBE(out, count, 8);
  }
  return out;
}

Bytes BinaryListBuilder::integer(std::int64_t v) {
  Bytes out{0x13};
  appendBE(out, static_cast<std::uint64_t>(v), 8);
  return out;
}

Bytes BinaryListBuilder::ascii(std::string_view s) {
  Bytes out = marker(0x5, s.size());
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

Bytes BinaryListBuilder::utf16(std::u16string_view s) {
  Bytes out = marker(0x6, s.size());
  for (char16_t c : s) appendBE(out, c, 2);
  return out;
}

Bytes BinaryListBuilder::array(const std::vector<std::uint64_t>& refs) const {
  Bytes out = marker(0xA, refs.size());
  for (auto r : refs) appendBE(out, r, refSize_);
  return out;
}

Bytes BinaryListBuilder::dict(const std::vector<std::uint64_t>& keys,
                              const std::vector<std::uint64_t>& values) const {
  Bytes out = marker(0xD, keys.size());
  for (auto r : keys) appendBE(out, r, refSize_);
  for (auto r : values) appendBE(out, r, refSize_);
  return out;
}

Bytes BinaryListBuilder::build(const Trailer& trailer) const {
  Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<std::uint64_t> offsets;
  for (const auto& o : objects_) {
    offsets.push_back(out.size());
    out.insert(out.end(), o.begin(), o.end());
  }
  // at() throws for an index with no object, so an override must name an added object.
  for (const auto& [index, offset] : overrides_) offsets.at(index) = offset;
  const std::uint64_t tableOffset = out.size();
  unsigned offsetSize = 1;
  while (offsetSize < 8 && tableOffset >> (8 * offsetSize) != 0) ++offsetSize;
  offsetSize = trailer.offsetSize.value_or(offsetSize);
  for (auto offset : offsets)
    appendBE(out, offset, offsetSize == 0 || offsetSize > 8 ? 1 : offsetSize);
  // The trailer is 6 zero bytes, the two sizes, then object count, top object and table offset at
  // 8 bytes each: 32 bytes in all.
  out.insert(out.end(), 6, 0);
  out.push_back(static_cast<std::uint8_t>(offsetSize));
  out.push_back(trailer.refSize.value_or(static_cast<std::uint8_t>(refSize_)));
  appendBE(out, trailer.objectCount.value_or(objects_.size()), 8);
  appendBE(out, trailer.top.value_or(0), 8);
  appendBE(out, trailer.tableOffset.value_or(tableOffset), 8);
  return out;
}

}  // namespace plist::test
