#pragma once
// UTF-8 <-> UTF-16, the one codec of the platform layer. U+0000 is a character like any other.
//
// A UTF-16 string may hold a lone surrogate, which UTF-8 cannot. The policy says what becomes of
// one, and of any ill-formed UTF-8 sequence:
// - Replace: U+FFFD in its place (a stray byte, an overlong form, an encoded surrogate, a lone
//   surrogate unit), so the output is always well formed.
// - KeepLoneSurrogates: a lone surrogate travels as its three-byte form (generalized UTF-8, as
//   "WTF-8" defines it) and comes back as the same unit, so a string survives the round trip
//   unchanged; every other ill-formed sequence still becomes U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class Utf16Policy { Replace, KeepLoneSurrogates };

std::u16string utf8ToUtf16(std::string_view utf8, Utf16Policy policy = Utf16Policy::Replace);
std::string utf16ToUtf8(std::u16string_view utf16, Utf16Policy policy = Utf16Policy::Replace);

// The most UTF-8 bytes that `units` UTF-16 units can need (a pair of units needs four).
constexpr std::size_t maxUtf8BytesForUtf16(std::size_t units) {
  return units * 3;
}

// Writes the UTF-8 form of `units` big-endian UTF-16 units at `bytes` (as binary property lists
// store strings) to out, which has room for maxUtf8BytesForUtf16(units); answers the bytes written.
std::size_t utf16BigEndianToUtf8(const std::uint8_t* bytes, std::size_t units, char* out,
                                 Utf16Policy policy);
