// The XML form: accepted text forms, refused documents, entity tricks and limits.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tests/foundation/plist/TestSupport.h"

namespace plist::test {
namespace {

// Wraps body in an XML declaration and a version 1.0 <plist> element, with no DOCTYPE.
std::string inPlist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

// One accepted body and the Value it must read as.
struct Accepted {
  std::string body;  // inside <plist>
  Value expected;
};

void PrintTo(const Accepted& a, std::ostream* os) {
  *os << a.body;
}

class XmlAccepted : public testing::TestWithParam<Accepted> {};

// Values are compared through their describe() text, so the NaN case can pass although a NaN
// double never equals itself, and -0.0 stays distinct from 0.0.
TEST_P(XmlAccepted, ReadsValue) {
  const ReadResult r = parseText(inPlist(GetParam().body));
  ASSERT_TRUE(r.value) << r.error;
  EXPECT_EQ(describe(*r.value), describe(GetParam().expected));
}

// Integers may be signed, hexadecimal or padded with whitespace. 9223372036854775808 is 2^63, past
// int64, and is kept as an unsigned value. Dates count seconds from 2001-01-01:
// 1999-12-31T23:59:59Z is one second before 2000-01-01, which is itself 366 days or 31,622,400
// seconds earlier, giving -31622401. 2001-02Z leaves out the rest and reads as 1 February, 31 ×
// 86400 seconds on. Base64 may be split by whitespace and may drop its padding: AAE is 18 bits,
// two whole bytes. A repeated key keeps its last value.
INSTANTIATE_TEST_SUITE_P(
    TextForms, XmlAccepted,
    testing::Values(
        Accepted{"<integer>0x1F</integer>", 31}, Accepted{"<integer>-0x10</integer>", -16},
        Accepted{"<integer>+7</integer>", 7}, Accepted{"<integer>\n  12\n</integer>", 12},
        Accepted{"<integer>-9223372036854775808</integer>",
                 std::numeric_limits<std::int64_t>::min()},
        Accepted{"<integer>0x7fffffffffffffff</integer>", std::numeric_limits<std::int64_t>::max()},
        Accepted{"<integer>9223372036854775808</integer>", std::uint64_t{1} << 63},
        Accepted{"<integer>18446744073709551615</integer>",
                 std::numeric_limits<std::uint64_t>::max()},
        Accepted{"<integer>0xFFFFFFFFFFFFFFFF</integer>",
                 std::numeric_limits<std::uint64_t>::max()},
        Accepted{"<real>nan</real>", std::numeric_limits<double>::quiet_NaN()},
        Accepted{"<real>inf</real>", std::numeric_limits<double>::infinity()},
        Accepted{"<real>-inf</real>", -std::numeric_limits<double>::infinity()},
        Accepted{"<real>1e3</real>", 1000.0}, Accepted{"<real>.5</real>", 0.5},
        Accepted{"<real>+2.5</real>", 2.5}, Accepted{"<real>7</real>", 7.0},
        Accepted{"<date>1999-12-31T23:59:59Z</date>", NSDate{-31622401}},
        Accepted{"<date>2001-02Z</date>", NSDate{31 * 86400}},
        Accepted{"<data>\n\tAAEC\n\t/w==\n</data>", NSData{{0, 1, 2, 0xff}}},
        Accepted{"<data>AAE</data>", NSData{{0, 1}}}, Accepted{"<data/>", NSData{}},
        Accepted{"<string>a &amp; b &lt;&gt; &quot;&apos; &#x263A;&#233;</string>",
                 "a & b <> \"' \u263a\u00e9"},
        Accepted{"<string><![CDATA[<not markup> & such]]></string>", "<not markup> & such"},
        Accepted{"<string/>", ""}, Accepted{"<true></true>", true},
        Accepted{"<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>",
                 NSDictionary{{"a", 2}}},
        Accepted{"<dict><key/><string>empty key</string></dict>", NSDictionary{{"", "empty key"}}},
        Accepted{"<!-- c --><array>\n <!-- x --><?pi data?><false/>\n</array>\n", NSArray{false}}));

// A UTF-8 byte order mark before the declaration, and a DOCTYPE whose internal subset declares
// only an element, both still read as true.
TEST(XmlReader, AcceptsByteOrderMarkAndInternalSubsetWithoutEntities) {
  for (const std::string& doc :
       {"\xEF\xBB\xBF" + inPlist("<true/>"),
        std::string("<!DOCTYPE plist [<!ELEMENT plist ANY>]><plist><true/></plist>")}) {
    const ReadResult r = parseText(doc);
    ASSERT_TRUE(r.value) << r.error;
    EXPECT_EQ(*r.value, Value(true));
  }
}

TEST(XmlReader, ErrorNamesLineAndColumn) {
  const ReadResult r = parseText("<plist>\n<array>\n  <foo/></array></plist>");
  EXPECT_FALSE(r.value);
  EXPECT_EQ(r.error, "XML property list, line 3, column 3: unknown element <foo>");
}

// A refused document and a piece of text that its message must contain.
struct Refused {
  std::string doc;
  std::string error;  // part of the message
};

// Only the first 120 characters are printed, as some documents are long.
void PrintTo(const Refused& r, std::ostream* os) {
  *os << r.doc.substr(0, 120);
}

class XmlRefused : public testing::TestWithParam<Refused> {};

TEST_P(XmlRefused, AnswersNoValueAndWhy) {
  const ReadResult r = parseText(GetParam().doc);
  EXPECT_FALSE(r.value);
  EXPECT_NE(r.error.find(GetParam().error), std::string::npos) << r.error;
  // Messages stay on one line, so a newline in a key is written as a backslash and n, as the Mix
  // Panel case expects.
  EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
}

// Stray text is measured in bytes: "text" is 4 and "hello" is 5. A key is reported as having no
// value both when the dict closes after it and when another key follows it. A document that stops
// with elements still open, as in the last case, is refused with a line number.
INSTANTIATE_TEST_SUITE_P(
    Structure, XmlRefused,
    testing::Values(
        Refused{"", "empty"}, Refused{"garbage \x01\x02\xff", "XML property list, line 1"},
        Refused{"<html><body/></html>", "root element is <html>, not <plist>"},
        Refused{"<plist/>", "<plist> holds no value"},
        Refused{inPlist("<string>a</string><string>b</string>"), "second value <string>"},
        Refused{inPlist("<dict><key>a</key></dict>"), "key 'a' has no value"},
        Refused{inPlist("<dict><key>a</key><key>b</key><true/></dict>"), "key 'a' has no value"},
        Refused{inPlist("<dict><key>Mix\nPanel</key></dict>"), "key 'Mix\\nPanel' has no value"},
        Refused{inPlist("<dict><string>v</string></dict>"), "<string> in <dict> without a <key>"},
        Refused{inPlist("<array><key>k</key></array>"), "<key> outside a <dict>"},
        Refused{inPlist("<key>k</key>"), "<key> outside a <dict>"},
        Refused{inPlist("<array><foo/></array>"), "unknown element <foo>"},
        Refused{inPlist("<array>text</array>"), "text (4 bytes) inside <array>"},
        Refused{inPlist("hello<string/>"), "text (5 bytes) inside <plist>"},
        Refused{inPlist("<string>a<b/></string>"), "element <b> inside <string>"},
        Refused{inPlist("<array><plist/></array>"), "<plist> inside another element"},
        Refused{inPlist("<true>yes</true>"), "text (3 bytes) inside <true>"},
        Refused{"<plist><array></plist>", "mismatched tag"}, Refused{"<plist><array>", "line 1"}));

// -18446744073709551615 fits in 64 bits as a magnitude but is below int64's minimum, so negatives
// are bounded by int64 alone. Dates must name a real moment, end in Z and use T: 2001 is not a
// leap year, and hour 24 is refused. Base64 positions count from 0, so the '*' in AA*A is at byte
// 2. Five characters leave a partial byte, AA= has the wrong padding for its length, and nothing
// may follow the padding.
INSTANTIATE_TEST_SUITE_P(
    Scalars, XmlRefused,
    testing::Values(
        Refused{inPlist("<integer>12a</integer>"), "integer (3 bytes) is not a number"},
        Refused{inPlist("<integer> </integer>"), "has no digits"},
        Refused{inPlist("<integer>0x</integer>"), "has no digits"},
        Refused{inPlist("<integer>-9223372036854775809</integer>"), "integer out of range"},
        Refused{inPlist("<integer>18446744073709551616</integer>"), "integer out of range"},
        Refused{inPlist("<integer>-18446744073709551615</integer>"), "integer out of range"},
        Refused{inPlist("<integer>0x10000000000000000</integer>"), "integer out of range"},
        Refused{inPlist("<integer>99999999999999999999999</integer>"), "integer out of range"},
        Refused{inPlist("<real>1.5.2</real>"), "is not a number"},
        Refused{inPlist("<real>+-1</real>"), "is not a number"},
        Refused{inPlist("<real></real>"), "is not a number"},
        Refused{inPlist("<real>1e999</real>"), "real out of range"},
        Refused{inPlist("<date>2001-13-01T00:00:00Z</date>"), "does not exist"},
        Refused{inPlist("<date>2001-02-29T00:00:00Z</date>"), "does not exist"},
        Refused{inPlist("<date>2001-01-01T24:00:00Z</date>"), "does not exist"},
        Refused{inPlist("<date>2001-01-01 00:00:00</date>"), "is not YYYY-MM-DDTHH:MM:SSZ"},
        Refused{inPlist("<date>2001-01-01T00:00:00</date>"), "is not YYYY-MM-DDTHH:MM:SSZ"},
        Refused{inPlist("<data>AA*A</data>"),
                "a character that is not base64 at byte 2 of the data"},
        Refused{inPlist("<data>AAAAA</data>"), "bad length or padding"},
        Refused{inPlist("<data>AA=</data>"), "bad length or padding"},
        Refused{inPlist("<data>AA==AA==</data>"), "continues after its padding"}));

// Entities beyond the predefined five are refused where they are declared or used, before any
// expansion: the billion-laughs document would otherwise grow to gigabytes.
INSTANTIATE_TEST_SUITE_P(
    Entities, XmlRefused,
    testing::Values(Refused{R"(<?xml version="1.0"?>
<!DOCTYPE plist [
 <!ENTITY lol "lol">
 <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
 <!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
 <!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
 <!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
 <!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
 <!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">
]>
<plist><string>&lol9;</string></plist>)",
                            "line 3, column 15: entity declaration &lol; refused"},
                    Refused{R"(<!DOCTYPE plist [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>
<plist><string>&xxe;</string></plist>)",
                            "entity declaration &xxe; refused"},
                    Refused{R"(<!DOCTYPE plist [<!ENTITY % pe SYSTEM "file:///etc/passwd"> %pe;]>
<plist><true/></plist>)",
                            "entity declaration %pe; refused"},
                    Refused{R"(<!DOCTYPE plist SYSTEM "file:///etc/passwd">
<plist><string>&foo;</string></plist>)",
                            "undeclared entity &foo; refused"},
                    Refused{inPlist("<string>&foo;</string>"), "undefined entity"},
                    Refused{inPlist("<string>&#0;</string>"),
                            "reference to invalid character number"}));

// Builds depth empty <array> elements nested one inside the next, within <plist>.
std::string nestedArrays(std::size_t depth) {
  std::string s = "<plist>";
  for (std::size_t i = 0; i < depth; ++i) s += "<array>";
  for (std::size_t i = 0; i < depth; ++i) s += "</array>";
  return s + "</plist>";
}

// 100,000 levels are refused at the default limit of 512.
TEST(XmlReader, DeepNestingIsRefusedAtTheLimit) {
  const ReadResult deep = parseText(nestedArrays(100000));
  EXPECT_FALSE(deep.value);
  EXPECT_NE(deep.error.find("nesting deeper than 512 levels"), std::string::npos) << deep.error;

  const Limits limits{.maxDepth = 3};
  // With maxDepth 3, three arrays pass and four fail, so <plist> itself does not count as a level.
  EXPECT_TRUE(parseText(nestedArrays(3), limits).value);
  EXPECT_FALSE(parseText(nestedArrays(4), limits).value);
}

TEST(XmlReader, ObjectAndContentLimits) {
  const std::string doc = inPlist("<array><string>abc</string><data>AAAA</data></array>");
  // The array, the string and the data are three objects, and <plist> is not counted.
  EXPECT_TRUE(parseText(doc, {.maxObjects = 3}).value);
  const ReadResult objects = parseText(doc, {.maxObjects = 2});
  EXPECT_FALSE(objects.value);
  EXPECT_NE(objects.error.find("more than 2 objects"), std::string::npos) << objects.error;

  // The limit counts the text of strings and data as written.
  EXPECT_TRUE(parseText(doc, {.maxContentBytes = 7}).value);
  const ReadResult content = parseText(doc, {.maxContentBytes = 6});
  EXPECT_FALSE(content.value);
  EXPECT_NE(content.error.find("more than 6 bytes"), std::string::npos) << content.error;
}

}  // namespace
}  // namespace plist::test
