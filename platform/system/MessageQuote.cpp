/*
 * Quote, backslash, tab, newline and CR get backslash escapes, other bytes below 0x20 and 0x7f
 * become \xNN, and all other bytes pass unchanged.
 */
#include "platform/system/MessageQuote.h"

#include <cstdio>

std::string messageQuote(std::string_view text, std::size_t maxBytes) {
  const bool cut = text.size() > maxBytes;
  // The cut counts input bytes before escaping and may split a UTF-8 sequence.
  if (cut) text = text.substr(0, maxBytes);
  std::string out = "'";
  for (unsigned char c : text) {
    switch (c) {
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += cut ? "'..." : "'";
  return out;
}
