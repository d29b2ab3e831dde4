/*
 * Tests for PushPayload::parse, which turns JSON text into an NSDictionary, and
 * PushPayload::readFile, which does the same for a file path. Success cases compare the result
 * both by its describe() text and by equality, and check that integer, unsigned and real kinds
 * survive conversion. Failure cases only require a fragment of the error string. The size and
 * depth limits are tested from both sides: a payload exactly at kMaxBytes or kMaxDepth parses, and
 * one past either fails. File tests run in a fresh temporary directory per test, created in SetUp
 * and removed in TearDown.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "platform/system/PushPayload.h"

namespace {

// Emits levels opening brackets, then inner, then as many closing brackets; nested(2, "x") gives
// [[x]], and each bracket adds one JSON nesting level.
std::string nested(int levels, const std::string& inner = "") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(PushPayload, ConvertsEveryJsonTypeToItsValue) {
  const std::string json = R"({
    "aps": {"alert": {"title": "Hi", "body": "there"}, "badge": 3, "sound": "default"},
    "int": -42, "zero": -0, "max": 9223372036854775807, "min": -9223372036854775808,
    "beyond": 9223372036854775808, "umax": 18446744073709551615, "over": 18446744073709551616,
    "real": 1.5, "exp": 1e3, "whole": 2.0,
    "yes": true, "no": false, "nothing": null,
    "list": [1, "two", [], {}], "text": "\u00e9\ud83d\ude00 \u0000end", "": "empty key"
  })";
  auto result = PushPayload::parse(json);
  ASSERT_TRUE(result) << result.error();
  const NSDictionary expected{
      {"aps", NSDictionary{{"alert", NSDictionary{{"title", "Hi"}, {"body", "there"}}},
                           {"badge", 3},
                           {"sound", "default"}}},
      {"int", -42},
      {"zero", 0},
      {"max", std::numeric_limits<std::int64_t>::max()},
      {"min", std::numeric_limits<std::int64_t>::min()},
      {"beyond", std::uint64_t{1} << 63},
      {"umax", std::numeric_limits<std::uint64_t>::max()},
      {"over", 18446744073709551616.0},
      {"real", 1.5},
      {"exp", 1000.0},
      {"whole", 2.0},
      {"yes", true},
      {"no", false},
      {"nothing", nullptr},
      {"list", NSArray{1, "two", NSArray{}, NSDictionary{}}},
      {"text", std::string("\xc3\xa9\xf0\x9f\x98\x80 \0end", 11)},
      {"", "empty key"},
  };
  // Comparing describe() strings first gives a readable diff on failure; the equality check after
  // it then compares the values themselves.
  EXPECT_EQ(describe(result.value()), describe(expected));
  EXPECT_EQ(result.value(), expected);
  // Integers stay integers and reals stay reals, even when equal in value.
  EXPECT_TRUE(result.value().at("max").isInteger());
  EXPECT_TRUE(result.value().at("umax").isUnsignedInteger());
  // 2^64 is one past the largest uint64, so the parser can only hold it as a real, while 2^63 just
  // above still fits as unsigned.
  EXPECT_TRUE(result.value().at("over").isReal());
  EXPECT_TRUE(result.value().at("whole").isReal());
}

TEST(PushPayload, LimitsAreInclusive) {
  const std::string head = R"({"aps":{},"pad":")";
  // head is 17 bytes and the closing quote and brace are 2, so the pad is 4096 - 17 - 2 = 4077 x's
  // and the payload is exactly kMaxBytes.
  std::string exact = head + std::string(PushPayload::kMaxBytes - head.size() - 2, 'x') + "\"}";
  ASSERT_EQ(exact.size(), PushPayload::kMaxBytes);
  EXPECT_TRUE(PushPayload::parse(exact)) << PushPayload::parse(exact).error();

  // The payload object is level 1, "deep" holds levels 2 to 64.
  const std::string deepest = R"({"aps":{},"deep":)" + nested(PushPayload::kMaxDepth - 1) + "}";
  auto result = PushPayload::parse(deepest);
  EXPECT_TRUE(result) << result.error();
}

// Every case must fail with an error containing its fragment. Byte offsets count from zero:
// {"aps":{}} is 10 bytes, so a NUL or stray byte right after it sits at byte 10, and a string
// value after {"aps":{"alert":" starts at byte 17. Columns count from one, so the x after "SECRET"
// is column 27.
TEST(PushPayload, MalformedPayloadsGiveAClearError) {
  // 17 bytes of head, 4096 x's and 2 closing bytes make 4115 bytes, the size the last case expects
  // in its message.
  const std::string oversized = R"({"aps":{},"pad":")" + std::string(4096, 'x') + "\"}";
  // nested(kMaxDepth) plus the outer object is 65 levels, one past the limit; the 2000-level
  // cases, one with a mismatched closing brace inside, must still report depth.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not valid JSON"},
      {"   ", "not valid JSON"},
      {"{", "not valid JSON: parse error at line 1, column 2"},
      // The text the parser last read is the payload's own: it is left out.
      {R"({"aps":{},"token":"SECRET"x})",
       "column 27: syntax error while parsing object - invalid literal; expected '}'"},
      {"{\"aps\":{},\"t\":\"SECRET\x01\"}",
       "invalid string: control character U+0001 (SOH) must be "
       "escaped to \\u0001"},
      {R"({"aps":{}} x)", "not valid JSON: parse error at line 1, column 12"},
      {"{\"aps\":{},\n\"b\":tru}", "line 2, column"},
      {R"({"aps":{},})", "not valid JSON"},
      {R"({"aps":{}, "n": 01})", "not valid JSON"},
      {R"({"aps":{}, "n": NaN})", "not valid JSON"},
      {R"({"aps":{}, "n": 1e400})", "number overflow"},
      {R"({"aps":{}, "s": "\ud800"})", "not valid JSON"},
      {"{\"aps\":{}, \"s\": \"tab\tin string\"}", "not valid JSON"},
      {std::string("{\"aps\":{}}\0", 11), "not valid JSON: NUL byte at byte 10"},
      {std::string("{\"aps\":{}}\0{\"more\":1}", 21), "NUL byte at byte 10"},
      {std::string("{\"aps\":{\"a\":\"x\0\"}}", 18), "NUL byte at byte 14"},
      {"[]", "must be a JSON object, not array"},
      {"\"aps\"", "must be a JSON object, not string"},
      {"null", "must be a JSON object, not null"},
      {"{}", "no \"aps\" member"},
      {R"({"APS":{}})", "no \"aps\" member"},
      {R"({"aps":1})", "\"aps\" must be an object, not number"},
      {R"({"aps":null})", "\"aps\" must be an object, not null"},
      {R"({"aps":[]})", "\"aps\" must be an object, not array"},
      {"{\"aps\":{\"alert\":\"\xff\"}}", "not valid UTF-8 at byte 17"},
      {"{\"aps\":{\"alert\":\"\xc0\xaf\"}}", "not valid UTF-8 at byte 17"},      // overlong '/'
      {"{\"aps\":{\"alert\":\"\xed\xa0\x80\"}}", "not valid UTF-8 at byte 17"},  // surrogate
      {"{\"aps\":{\"alert\":\"\xf4\x90\x80\x80\"}}", "not valid UTF-8"},         // > U+10FFFF
      {"{\"aps\":{\"alert\":\"\xe2\x82\"}}", "not valid UTF-8"},                 // cut short
      {"{\"aps\":{}}\xe2", "not valid UTF-8 at byte 10"},
      {R"({"aps":{},"deep":)" + nested(PushPayload::kMaxDepth) + "}", "deeper than 64 levels"},
      {R"({"aps":{},"deep":)" + nested(2000) + "}", "deeper than 64 levels"},
      {R"({"aps":{},"deep":)" + nested(2000, "}") + "}", "deeper than 64 levels"},
      {oversized, "4115 bytes, over the 4096-byte limit"},
  };
  for (const auto& [json, message] : cases) {
    // Only the first 80 bytes go into the trace, so the long cases stay readable.
    SCOPED_TRACE(json.substr(0, 80));
    auto result = PushPayload::parse(json);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(message), std::string::npos) << result.error();
    // No error may echo the payload's own text, so SECRET from the two token cases must be absent.
    EXPECT_EQ(result.error().find("SECRET"), std::string::npos) << result.error();
  }
}

// content-available counts only when it sits inside aps as the number 1, integer or real; 0, 2,
// the string "1", true, or the key outside aps all read as false.
TEST(PushPayload, ContentAvailableMeansTheNumberOne) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"aps":{"content-available":1}})", true},
      {R"({"aps":{"content-available":1.0}})", true},
      {R"({"aps":{"content-available":1,"alert":"x"}})", true},
      {R"({"aps":{"content-available":0}})", false},
      {R"({"aps":{"content-available":2}})", false},
      {R"({"aps":{"content-available":"1"}})", false},
      {R"({"aps":{"content-available":true}})", false},
      {R"({"aps":{}})", false},
      {R"({"aps":{},"content-available":1})", false},
  };
  for (const auto& [json, expected] : cases) {
    SCOPED_TRACE(json);
    auto result = PushPayload::parse(json);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(isContentAvailable(result.value()), expected);
  }
  // An empty dictionary and an aps that is not an object both give false rather than failing.
  EXPECT_FALSE(isContentAvailable({}));
  EXPECT_FALSE(isContentAvailable({{"aps", 1}}));
}

class PushPayloadFile : public ::testing::Test {
 protected:
  // The directory name joins the process id and the test name, so concurrent test processes and
  // different tests never share files.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qiro-push-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    // Binary mode writes the bytes unchanged, and the temporary stream is flushed and closed at
    // the end of this statement, before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path dir_;
};

// A trailing newline after the object is accepted. Every failure names its file, and no error may
// contain a raw newline: the file name holding one must appear with it escaped as \n.
TEST_F(PushPayloadFile, ReadsAFileOrSaysWhichFileFailed) {
  auto good = PushPayload::readFile(write("good.apns", "{\"aps\":{\"badge\":1}}\n"));
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good.value(), (NSDictionary{{"aps", NSDictionary{{"badge", 1}}}}));

  // big.apns holds 15 bytes of head, 5000 x's and 2 closing bytes, 5017 in all; /dev/zero is
  // refused as not a regular file, and an empty file counts as invalid JSON.
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {dir_ / "missing.apns",
       "cannot read '" + (dir_ / "missing.apns").string() + "': No such file or directory"},
      {dir_, "'" + dir_.string() + "' is a directory"},
      {"/dev/zero", "'/dev/zero' is not a regular file"},
      {write("new\nline.apns", "x"), "/new\\nline.apns': payload is not valid JSON"},
      {write("big.apns", "{\"aps\":{},\"x\":\"" + std::string(5000, 'x') + "\"}"),
       "big.apns' is 5017 bytes, over the limit of 4096"},
      {write("bad.apns", "{\"aps\":"), "bad.apns': payload is not valid JSON"},
      {write("empty.apns", ""), "empty.apns': payload is not valid JSON"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path.string());
    auto result = PushPayload::readFile(path);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(message), std::string::npos) << result.error();
    EXPECT_EQ(result.error().find('\n'), std::string::npos) << result.error();
  }
}

}  // namespace
