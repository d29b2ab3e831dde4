#include "platform/foundation/Quote.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at the start of text and its code point; 0 when
// the first byte does not begin one (a stray continuation, an overlong form, a surrogate, a
// value past U+10FFFF or a sequence cut short).
std::size_t decode(std::string_view text, char32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char c = byte(i);
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return 0;
    codePoint = (codePoint << 6) | (c & 0x3F);
  }
  return length;
}

// Characters above U+007F that a terminal or a viewer may take as a control.
bool isInvisibleControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void appendHexByte(std::string& out, unsigned char byte) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", byte);
  out += buf;
}

// Appends text with the escapes; quotes and backslashes too when escapeQuoting. Stops before the
// first character that would take the input consumed past maxBytes; returns the bytes consumed.
std::size_t appendEscaped(std::string& out, std::string_view text, bool escapeQuoting,
                          std::size_t maxBytes) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    const std::size_t length = decode(text.substr(i), c);
    if (i + (length ? length : 1) > maxBytes) break;
    if (length == 0) {
      appendHexByte(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          appendHexByte(out, static_cast<unsigned char>(c));
      }
    } else if (escapeQuoting && (c == '\'' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (isInvisibleControl(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%04x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return i;
}

bool needsEscapes(std::string_view line) {
  for (unsigned char c : line)
    if (c < 0x20 || c >= 0x7F) return true;
  return false;
}

}  // namespace

std::string quote(std::string_view text, std::size_t maxBytes) {
  std::string out = "'";
  const std::size_t consumed = appendEscaped(out, text, true, maxBytes);
  out += '\'';
  if (consumed < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string printableLine(std::string_view line) {
  if (!needsEscapes(line)) return std::string(line);
  std::string out;
  appendEscaped(out, line, false, line.size());
  return out;
}
