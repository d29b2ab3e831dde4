#pragma once
// Text that came from outside (event lines, files, URLs, script values, identifiers) as it goes
// into a message or trace line: in single quotes, with every character that a terminal or a log
// reader could act on escaped, so that the line stays one line of what it says.
//
//   \' and \\     a quote and a backslash
//   \n \r \t      line feed, carriage return, tab
//   \xHH          any other control character (U+0000 to U+001F and U+007F: NUL is \x00), and
//                 each byte that is not part of well-formed UTF-8
//   \u{HHHH}      C1 controls (U+0080 to U+009F), the line and paragraph separators, and the
//                 marks and controls of bidirectional text
// Every other character is kept as it is. Text longer than maxBytes is cut at the last character
// boundary within maxBytes, and the closing quote is followed by "... (N bytes)" with the length
// of the whole text.

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kQuoteMaxBytes = 256;

std::string quote(std::string_view text, std::size_t maxBytes = kQuoteMaxBytes);

// The same escapes but for quotes and backslashes, which stay as they are, with no bound and no
// quotes around: for a whole line put together elsewhere, so that nothing in it can end or
// rewrite the line. A line that needs none comes back unchanged.
std::string printableLine(std::string_view line);
