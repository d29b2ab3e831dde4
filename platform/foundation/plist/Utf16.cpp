/*
 * Converts big-endian UTF-16 to UTF-8 in one pass: it sizes out for the worst case, writes through
 * a raw pointer, and trims out back to what was written, both on success and on an unpaired
 * surrogate.
 */
#include "platform/foundation/plist/Utf16.h"

namespace plist {

bool appendUtf8FromUtf16BE(const std::uint8_t* bytes, std::size_t units, std::string& out,
                           std::size_t& badUnit) {
  // Three bytes per unit bound the output: a surrogate pair (two units) needs four.
  const std::size_t start = out.size();
  out.resize(start + units * 3);
  char* o = out.data() + start;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = static_cast<std::uint32_t>(bytes[2 * i]) << 8 | bytes[2 * i + 1];
    if (c >= 0xD800 && c <= 0xDFFF) {
      const bool high = c <= 0xDBFF;
      const std::uint32_t next =
          high && i + 1 < units
              ? static_cast<std::uint32_t>(bytes[2 * i + 2]) << 8 | bytes[2 * i + 3]
              : 0;
      // A low surrogate first, or a high one at the end or not followed by a low one, is unpaired.
      if (!high || next < 0xDC00 || next > 0xDFFF) {
        badUnit = i;
        out.resize(static_cast<std::size_t>(o - out.data()));
        return false;
      }
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes; ++i
      // skips the low unit.
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | c >> 6);
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = static_cast<char>(0xE0 | c >> 12);
      *o++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | c >> 18);
      *o++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      *o++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

}  // namespace plist
