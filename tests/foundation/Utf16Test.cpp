/*
 * Checks conversion between UTF-8 and UTF-16 in both directions. A string holding NUL and 1- to
 * 4-byte characters survives a round trip, and ill-formed input on either side becomes U+FFFD.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Utf16.h"
#include "platform/foundation/Value.h"

TEST(Utf16, RoundTripsEveryPlaneAndKeepsNul) {
  std::string text("a\0b\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 12);
  std::u16string wide = utf8ToUtf16(text);
  // U+1F600 becomes the surrogate pair D83D DE00.
  EXPECT_EQ(wide, (std::u16string{u'a', 0, u'b', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(utf16ToUtf8(wide), text);
}

TEST(Utf16, IllFormedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string expected;
  } cases[] = {
      {"\xFF", u"\uFFFD"},              // never a lead byte
      {"\xC0\xAF", u"\uFFFD"},          // overlong
      {"\xED\xA0\x80", u"\uFFFD"},      // encoded surrogate
      {"\xE2\x82", u"\uFFFD"},          // truncated at the end
      {"\xE2\x82x", u"\uFFFDx"},        // truncated before ASCII: the ASCII survives
      {"\xF4\x90\x80\x80", u"\uFFFD"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.utf8), c.expected) << describe(Value(c.utf8));
  // A lone high surrogate followed by 'x' becomes EF BF BD, which is U+FFFD in UTF-8, then x.
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xDC00}), "\xEF\xBF\xBD");
}
