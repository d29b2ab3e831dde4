/*
 * Converts between UTF-8 and UTF-16 under a Utf16Policy. The UTF-16 side goes through encode(),
 * which reads units through an accessor, so char16_t strings and big-endian byte buffers share one
 * loop that joins surrogate pairs and writes each code point with appendUtf8. The UTF-8 side
 * copies ASCII bytes directly, passes other bytes to decodeUtf8, and splits code points above
 * U+FFFF into a pair.
 */
#include "platform/foundation/Utf16.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// Picks one to four bytes by range; a lone surrogate (D800–DFFF) takes the three-byte branch,
// which is the form KeepLoneSurrogates carries.
char* appendUtf8(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | c >> 6);
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | c >> 12);
    *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | c >> 18);
    *out++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// UTF-16 units, read through unitAt(i), to UTF-8 at out.
template <class UnitAt>
std::size_t encode(UnitAt unitAt, std::size_t units, char* out, Utf16Policy policy) {
  char* o = out;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = unitAt(i);
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      continue;
    }
    if (isSurrogate(c)) {
      // Only a high unit with another unit after it looks ahead; a low unit, or a high one at the
      // end, gets 0, which fails the pair test. Example: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      const char32_t next = c <= 0xDBFF && i + 1 < units ? unitAt(i + 1) : 0;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      } else if (policy == Utf16Policy::Replace) {
        c = kReplacement;
      }
      // Otherwise the lone unit is written in its three-byte form.
    }
    o = appendUtf8(o, c);
  }
  return static_cast<std::size_t>(o - out);
}

// Decodes one code point at s[i], advancing i; ill-formed input yields U+FFFD and consumes the
// longest prefix that could have started a valid sequence (at least one byte). An encoded
// surrogate is its unit when kept, else ill-formed.
char32_t decodeUtf8(std::string_view s, std::size_t& i, Utf16Policy policy) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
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
    // Continuation bytes (80–BF) and F5–FF cannot begin a sequence, so exactly one byte is
    // consumed.
    ++i;
    return kReplacement;
  }
  std::size_t k = 1;
  for (; k < length; ++k) {
    // Stops at the first byte that is not a continuation and leaves it to begin the next decode,
    // so k counts only the bytes taken.
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) break;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += k;
  // Overlong forms fail the minimum test: C0 80 decodes to 0, below 0x80, and becomes U+FFFD after
  // consuming both bytes.
  if (k < length || c < minimum || c > 0x10FFFF) return kReplacement;
  if (isSurrogate(c) && policy == Utf16Policy::Replace) return kReplacement;
  return c;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8, Utf16Policy policy) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    // ASCII runs are the common case.
    const auto b = static_cast<std::uint8_t>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    char32_t c = decodeUtf8(utf8, i, policy);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view utf16, Utf16Policy policy) {
  // Sized for three bytes per unit, which covers a pair's four bytes within its six, then trimmed
  // to what encode wrote.
  std::string out(maxUtf8BytesForUtf16(utf16.size()), '\0');
  out.resize(
      encode([&](std::size_t i) { return char32_t{utf16[i]}; }, utf16.size(), out.data(), policy));
  return out;
}

std::size_t utf16BigEndianToUtf8(const std::uint8_t* bytes, std::size_t units, char* out,
                                 Utf16Policy policy) {
  return encode(
      [bytes](std::size_t i) {
        return static_cast<char32_t>(bytes[2 * i]) << 8 | static_cast<char32_t>(bytes[2 * i + 1]);
      },
      units, out, policy);
}
