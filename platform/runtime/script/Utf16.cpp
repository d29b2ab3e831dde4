/*
 * Converts text between UTF-8 and UTF-16 and never fails: decodeUtf8 reads one code point at a
 * time and yields U+FFFD for any ill-formed sequence, utf8ToUtf16 splits code points above U+FFFF
 * into surrogate pairs, and utf16ToUtf8 joins well-formed pairs again before appendUtf8 encodes
 * each code point. A lone surrogate in either direction becomes U+FFFD.
 */
#include "platform/runtime/script/Utf16.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks the encoded length from the code point's range; for example U+20AC falls below 0x10000 and
// becomes 0xE2 0x82 0xAC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one code point at s[i], advancing i; ill-formed input yields U+FFFD and consumes the
// longest prefix that could have started a valid sequence (at least one byte).
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t length;
  char32_t c;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, c = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, c = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0 && b0 <= 0xF4) {
    length = 4, c = b0 & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  std::size_t k = 1;
  for (; k < length; ++k) {
    // A truncated end or a byte that is not a continuation stops the loop without consuming that
    // byte, so the next decode starts there.
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) break;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += k;
  // The minimum rejects overlong forms: 0xC0 0xAF builds 0x2F, which is below 0x80, so both bytes
  // are consumed and U+FFFD is returned; surrogate values are refused because UTF-8 may not encode
  // them.
  if (k < length || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return kReplacement;
  return c;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Each input byte yields at most one UTF-16 unit, since a 4-byte sequence gives only two.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    // ASCII runs are the common case for bundle text.
    auto b = static_cast<std::uint8_t>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    char32_t c = decodeUtf8(utf8, i);
    if (c >= 0x10000) {
      // For example U+1F600 becomes 0xF600, giving the high unit 0xD800 + 0x3D = 0xD83D and the
      // low unit 0xDC00 + 0x200 = 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
        // The reverse of the split in utf8ToUtf16: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, and the low unit is skipped.
        c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}
