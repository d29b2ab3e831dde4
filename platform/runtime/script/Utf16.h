#pragma once
// UTF-8 <-> UTF-16 for the engine boundary. Both directions are total: an ill-formed sequence (a
// stray byte, an overlong form, a lone surrogate) becomes U+FFFD, and U+0000 is kept as a
// character like any other.

#include <string>
#include <string_view>

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);
