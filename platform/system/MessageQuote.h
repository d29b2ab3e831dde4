#pragma once
// Untrusted text shown inside a one-line error message.

#include <cstddef>
#include <string>
#include <string_view>

// The text in single quotes with control characters, quotes and backslashes escaped, cut to
// maxBytes bytes with "..." when longer; the result never holds a line break.
std::string messageQuote(std::string_view text, std::size_t maxBytes = 80);
