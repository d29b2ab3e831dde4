/*
 * Parses the text of XML scalar elements by hand after trimming XML whitespace. Integers take a
 * sign and base prefix and accumulate digits, noting overflow but scanning on so a bad character
 * is still reported. Reals go to std::from_chars, dates through a fixed-width field reader and
 * civil-day arithmetic, and base64 through a compile-time lookup table. Failures fill why with a
 * reason that gives the text's length, never its content.
 */
#include "platform/foundation/plist/TextValues.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace plist {

namespace {

bool isXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the last two months of the previous year, so a leap day falls at
  // the end of the counted year.
  y -= m <= 2;
  // Eras are 400-year cycles of 146097 days; subtracting 399 first makes the division round down
  // for negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from March 1: March 1 gives 0 and January 1 gives (153 * 10 + 2) / 5 =
  // 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01, so daysFromCivil(1970, 1, 1) is 0;
  // daysFromCivil(2001, 1, 1) gives 11323, which is 31 years of 365 days plus 8 leap days.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isLeapYear(unsigned y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(unsigned y, unsigned m) {
  static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

std::string byteCount(std::string_view s) {
  return "(" + std::to_string(s.size()) + (s.size() == 1 ? " byte)" : " bytes)");
}

bool parseIntegerText(std::string_view text, Value& out, std::string& why) {
  const std::string_view s = trimmed(text);
  std::size_t i = 0;
  bool negative = false;
  // At most one sign is taken; a second sign is then not a digit and fails.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  unsigned base = 10;
  // The prefix needs a character after the '0', so "0" alone stays decimal zero while "0x" alone
  // fails as having no digits.
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == s.size()) {
    why = "integer " + byteCount(s) + " has no digits";
    return false;
  }
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    const int digit = base == 16 ? hexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (digit < 0) {
      why = "integer " + byteCount(s) + " is not a number";
      return false;
    }
    const auto d = static_cast<std::uint64_t>(digit);
    // Flags overflow when magnitude * base + d would pass UINT64_MAX; the loop goes on, so a later
    // bad character still reports "not a number".
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / base) overflow = true;
    magnitude = magnitude * base + d;
  }
  constexpr std::uint64_t kMaxNegative = std::uint64_t{1} << 63;
  if (overflow || (negative && magnitude > kMaxNegative)) {
    why = "integer out of range " + byteCount(s);
    return false;
  }
  // Two's complement negation of the magnitude gives INT64_MIN without overflow.
  out = negative ? Value(static_cast<std::int64_t>(~magnitude + 1)) : Value(magnitude);
  return true;
}

bool parseRealText(std::string_view text, double& out, std::string& why) {
  const std::string_view s = trimmed(text);
  // from_chars takes a leading '-' but no '+'.
  const std::string_view digits = !s.empty() && s.front() == '+' ? s.substr(1) : s;
  // After a stripped '+', a '-' is refused so "+-1" fails instead of reading as -1; "+" alone
  // leaves nothing and fails too.
  if (digits.empty() || (digits.size() < s.size() && digits.front() == '-')) {
    why = "real " + byteCount(s) + " is not a number";
    return false;
  }
  double value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (ec == std::errc::result_out_of_range) {
    why = "real out of range " + byteCount(s);
    return false;
  }
  if (ec != std::errc() || ptr != end) {
    why = "real " + byteCount(s) + " is not a number";
    return false;
  }
  out = value;
  return true;
}

bool parseDateText(std::string_view text, double& secondsSince2001, std::string& why) {
  const std::string_view s = trimmed(text);
  std::size_t i = 0;
  // Reads exactly n digits at i.
  auto number = [&](std::size_t n, unsigned& v) {
    if (s.size() - i < n) return false;
    v = 0;
    for (std::size_t k = 0; k < n; ++k, ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return true;
  };
  auto separator = [&](char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  unsigned year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  // Each later field is read only after its separator, so "2001Z", "2001-01Z" and "2001-01-01T12Z"
  // are accepted, the missing parts staying at month 1, day 1 and zero time.
  bool ok = number(4, year);
  if (ok && separator('-')) {
    ok = number(2, month);
    if (ok && separator('-')) {
      ok = number(2, day);
      if (ok && separator('T')) {
        ok = number(2, hour);
        if (ok && separator(':')) {
          ok = number(2, minute);
          if (ok && separator(':')) ok = number(2, second);
        }
      }
    }
  }
  // Every form must end with 'Z' and nothing after it; a one-digit field such as "2001-1-01Z"
  // fails inside number.
  if (!ok || !separator('Z') || i != s.size()) {
    why = "date " + byteCount(s) + " is not YYYY-MM-DDTHH:MM:SSZ";
    return false;
  }
  // Ranges are checked after the shape: "2023-02-29Z", a second of 60 and year 0 are refused.
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    why = "date " + byteCount(s) + " does not exist";
    return false;
  }
  const std::int64_t days = daysFromCivil(year, month, day) - daysFromCivil(2001, 1, 1);
  // "2001-01-02T00:00:01Z" gives days 1 and 86401 seconds; dates before 2001 come out negative.
  secondsSince2001 = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second);
  return true;
}

bool decodeBase64Text(std::string_view text, std::vector<std::uint8_t>& out, std::string& why) {
  // Built at compile time: each alphabet character maps to its 6-bit value, every other byte to
  // -1.
  static constexpr auto kTable = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t k = 0; k < kAlphabet.size(); ++k) {
      t[static_cast<unsigned char>(kAlphabet[k])] = static_cast<std::int8_t>(k);
    }
    return t;
  }();
  out.clear();
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t group = 0;
  unsigned filled = 0;   // sextets in group
  unsigned padding = 0;  // '=' seen
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (isXmlSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = kTable[static_cast<unsigned char>(c)];
    // Any alphabet character after an '=' fails, so padding can only end the data; the position
    // reported counts raw text, whitespace included.
    if (v < 0 || padding > 0) {
      why = v < 0 ? "a character that is not base64 at byte " + std::to_string(i) + " of the data"
                  : std::string("base64 data continues after its padding");
      return false;
    }
    group = group << 6 | static_cast<std::uint32_t>(v);
    if (++filled == 4) {
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      out.push_back(static_cast<std::uint8_t>(group >> 8));
      out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      filled = 0;
    }
  }
  // A final group of 2 or 3 sextets carries 1 or 2 bytes; its padding, if any, must complete it.
  if (filled == 1 || (padding > 0 && filled + padding != 4)) {
    why = "base64 data has a bad length or padding";
    return false;
  }
  // Two leftover sextets are 12 bits whose top 8 make one byte (group >> 4); three are 18 bits
  // giving two bytes (group >> 10 and group >> 2, each cut to 8 bits by the cast).
  if (filled == 2) {
    out.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (filled == 3) {
    out.push_back(static_cast<std::uint8_t>(group >> 10));
    out.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return true;
}

}  // namespace plist
