#include <gtest/gtest.h>

#include "platform/foundation/Utf16.h"
#include "platform/foundation/Value.h"

TEST(Utf16, RoundTripsEveryPlaneAndKeepsNul) {
  std::string text("a\0b\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 12);
  std::u16string wide = utf8ToUtf16(text);
  EXPECT_EQ(wide, (std::u16string{u'a', 0, u'b', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
  for (auto policy : {Utf16Policy::Replace, Utf16Policy::KeepLoneSurrogates}) {
    EXPECT_EQ(utf16ToUtf8(wide, policy), text);
    EXPECT_EQ(utf8ToUtf16(text, policy), wide);
  }
}

TEST(Utf16, IllFormedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string replaced;  // Replace
    std::u16string kept;      // KeepLoneSurrogates
  } cases[] = {
      {"\xFF", u"\uFFFD", u"\uFFFD"},                 // never a lead byte
      {"\xC0\xAF", u"\uFFFD", u"\uFFFD"},             // overlong
      {"\xED\xA0\x80", u"\uFFFD", {0xD800}},          // encoded surrogate: kept as the unit
      {"\xED\xBF\xBFx", u"\uFFFDx", {0xDFFF, u'x'}},  //
      {"\xE2\x82", u"\uFFFD", u"\uFFFD"},             // truncated at the end
      {"\xE2\x82x", u"\uFFFDx", u"\uFFFDx"},          // truncated before ASCII: the ASCII survives
      {"\xF4\x90\x80\x80", u"\uFFFD", u"\uFFFD"},     // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.replaced) << describe(Value(c.utf8));
    EXPECT_EQ(utf8ToUtf16(c.utf8, Utf16Policy::KeepLoneSurrogates), c.kept)
        << describe(Value(c.utf8));
  }
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xDC00}), "\xEF\xBF\xBD");
}

// A string with lone surrogates survives UTF-16 -> UTF-8 -> UTF-16 when they are kept.
TEST(Utf16, LoneSurrogatesTravelInTheirThreeByteForm) {
  const std::u16string cases[] = {
      {0xD800}, {0xDC00}, {u'a', 0xDBFF}, {0xDFFF, 0xD800}, {0xDC00, 0xD83D, 0xDE00, 0xD83D}};
  for (const auto& wide : cases) {
    const std::string narrow = utf16ToUtf8(wide, Utf16Policy::KeepLoneSurrogates);
    EXPECT_EQ(utf8ToUtf16(narrow, Utf16Policy::KeepLoneSurrogates), wide) << describe(narrow);
    // Big-endian bytes, as binary property lists store them, give the same text.
    std::string bytes;
    for (char16_t u : wide) bytes += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
    std::string out(maxUtf8BytesForUtf16(wide.size()), '\0');
    out.resize(utf16BigEndianToUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    wide.size(), out.data(), Utf16Policy::KeepLoneSurrogates));
    EXPECT_EQ(out, narrow);
  }
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xD800, u'x'}, Utf16Policy::KeepLoneSurrogates),
            "\xED\xA0\x80x");
}
