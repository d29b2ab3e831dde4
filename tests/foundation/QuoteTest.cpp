// The one quoting rule for text from outside in message and trace lines.

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/Quote.h"

namespace {

using namespace std::string_literals;

struct Case {
  std::string text;
  std::string quoted;
};

TEST(Quote, EscapesWhatATerminalWouldActOnAndKeepsTheRest) {
  const Case cases[] = {
      {"", "''"},
      {"push-1", "'push-1'"},
      {"it's a\\b", "'it\\'s a\\\\b'"},
      {"a\nb\rc\td", "'a\\nb\\rc\\td'"},
      {"push-\x1b[31mRED\x07", "'push-\\x1b[31mRED\\x07'"},
      {"a\0b"s, "'a\\x00b'"},
      {"\x01\x1f\x7f", "'\\x01\\x1f\\x7f'"},
      {"Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x9c\x93 \xf0\x9f\x98\x80",
       "'Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x9c\x93 \xf0\x9f\x98\x80'"},
      // Not UTF-8: a stray continuation, a byte that begins nothing, an overlong '/', a
      // surrogate, a sequence cut short, a value past U+10FFFF.
      {"\x80x", "'\\x80x'"},
      {"\xff\xfe", "'\\xff\\xfe'"},
      {"\xc0\xaf", "'\\xc0\\xaf'"},
      {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},
      {"\xe2\x82", "'\\xe2\\x82'"},
      {"\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"},
      // Characters that act as controls although they are not ASCII: CSI (U+009B), the line
      // separator, a right-to-left override.
      {"\xc2\x9b"
       "2J",
       "'\\u{009b}2J'"},
      {"a\xe2\x80\xa8"
       "b",
       "'a\\u{2028}b'"},
      {"\xe2\x80\xae"
       "txt.exe",
       "'\\u{202e}txt.exe'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.text), c.quoted) << c.quoted;
}

TEST(Quote, LongTextIsCutAtACharacterBoundaryWithItsLength) {
  const Case cases[] = {
      {std::string(8, 'x'), "'xxxxxxxx'"},
      {std::string(9, 'x'), "'xxxxxxxx'... (9 bytes)"},
      // The cut never splits a character: a 2-byte one at bytes 7-8 is left out whole.
      {std::string(7, 'x') + "\xc3\xa9", "'xxxxxxx'... (9 bytes)"},
      {"\n\n\n\n\n\n\n\n\n", "'\\n\\n\\n\\n\\n\\n\\n\\n'... (9 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.text, 8), c.quoted);

  const std::string huge(10 << 20, '\x1b');
  const std::string shown = quote(huge);
  EXPECT_LE(shown.size(), 4 * kQuoteMaxBytes + 32);
  EXPECT_TRUE(shown.ends_with("'... (10485760 bytes)")) << shown.substr(shown.size() - 40);
}

TEST(PrintableLine, EscapesControlsButLeavesQuotingAlone) {
  const Case cases[] = {
      {"trace: Bundle -> '/a/b' \"x\" \\", "trace: Bundle -> '/a/b' \"x\" \\"},
      {"one\ntwo\r\x1b[2J", "one\\ntwo\\r\\x1b[2J"},
      {"a\0b\xff \xc3\xa9"s, "a\\x00b\\xff \xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(printableLine(c.text), c.quoted);
}

}  // namespace
