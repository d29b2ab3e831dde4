// Lists written by Python's plistlib, in both forms, against the values plistlib wrote them from
// (see fixtures/make_fixtures.py).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/foundation/plist/TestSupport.h"

namespace plist::test {
namespace {

// Must match the values make_fixtures.py gave plistlib. The integers sit on either side of the
// byte widths the binary form stores integers in, up to both int64 ends.
Value scalars() {
  std::vector<std::uint8_t> bytes(256);
  // Every byte value from 0 to 255, once each and in order.
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return NSDictionary{
      {"ascii", "Hello, world"},
      {"empty", ""},
      {"unicode", "h\u00e9llo w\u00f6rld \u2713 \u65e5\u672c\u8a9e \U0001d11e \U0001f600"},
      {"cl\u00e9", "non-ASCII key"},
      {"int_zero", 0},
      {"int_one", 1},
      {"int_minus_one", -1},
      {"int_255", 255},
      {"int_256", 256},
      {"int_65536", 65536},
      {"int_2_32", std::int64_t{1} << 32},
      {"int_minus_2_31", -(std::int64_t{1} << 31)},
      {"int_min", std::numeric_limits<std::int64_t>::min()},
      {"int_max", std::numeric_limits<std::int64_t>::max()},
      {"real_half", 0.5},
      {"real_negative", -1.25e300},
      {"real_subnormal", 5e-324},
      {"real_pi", 3.141592653589793},
      {"real_negative_zero", -0.0},
      {"true", true},
      {"false", false},
      {"date_reference", NSDate{0}},
      {"date_unix_epoch", NSDate{-978307200}},
      {"date_2038", NSDate{1169176447}},
      {"date_leap_day", NSDate{730943999}},
      {"data_empty", NSData{}},
      {"data_bytes", NSData{bytes}},
  };
}

Value nested() {
  return NSDictionary{
      {"array", NSArray{1, "two", NSArray{3.5, NSArray{true, NSDictionary{}}},
                        NSDictionary{{"k", NSArray{}}}}},
      {"dict", NSDictionary{{"a", NSDictionary{{"b", NSDictionary{{"c", "deep"}}}}}}},
      {"empty_array", NSArray{}},
      {"empty_dict", NSDictionary{}},
  };
}

// One list appears four times, and the reader must give back four equal copies however the file
// stores them.
Value shared() {
  const Value list = NSArray{1, 2, "x"};
  return NSArray{list, list, NSDictionary{{"a", list}, {"b", list}}};
}

// 300 numbers and 300 strings make over 600 objects, more than a single byte can count or number
// in the binary form.
Value wide() {
  NSArray numbers, strings;
  for (int i = 0; i < 300; ++i) {
    numbers.emplace_back(std::int64_t{1000} + i);
    strings.emplace_back("s" + std::to_string(i));
  }
  return NSDictionary{{"numbers", numbers}, {"strings", strings}};
}

// An empty error means the file must be read and equal expected; otherwise the read must fail with
// a message that contains error.
struct Fixture {
  std::string file;
  Value expected;     // when accepted
  std::string error;  // part of the message, when refused
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  // Adds the XML and the binary file of one stem, both with the same expectation.
  auto both = [&](const std::string& stem, const Value& expected, const std::string& error = {}) {
    out.push_back({stem + ".xml", expected, error});
    out.push_back({stem + ".bplist", expected, error});
  };
  both("scalars", scalars());
  both("nested", nested());
  both("shared", shared());
  both("wide", wide());
  both("root_string", "just a string");
  both("root_integer", -42);
  // 2^64 - 1, which plistlib writes as an unsigned 16-byte integer in binary.
  both("big_unsigned", NSDictionary{{"n", std::numeric_limits<std::uint64_t>::max()}});
  // Binary only, as XML 1.0 cannot carry a NUL character. Lengths are given so that the NULs stay
  // in the strings: é and ü are two UTF-8 bytes each, plus the NUL, making 5.
  out.push_back({"nul.bplist",
                 NSDictionary{{"ascii_nul", std::string("a\0b", 3)},
                              {"utf16_nul", std::string("\u00e9\0\u00fc", 5)},
                              {"only_nul", std::string(1, '\0')}},
                 {}});
  return out;
}

// Shows a failing case by its file name instead of dumping the expected Value.
void PrintTo(const Fixture& f, std::ostream* os) {
  *os << f.file;
}

class PlistlibFixture : public testing::TestWithParam<Fixture> {};

TEST_P(PlistlibFixture, ReadsAsPlistlibWroteIt) {
  const Fixture& f = GetParam();
  const auto bytes = readFixture(f.file);
  // readFixture returns no bytes when the file cannot be opened, so an empty read is taken as a
  // missing fixture.
  ASSERT_FALSE(bytes.empty()) << "missing fixture " << f.file;
  const ReadResult r = parse(bytes);
  if (!f.error.empty()) {
    EXPECT_FALSE(r.value);
    EXPECT_NE(r.error.find(f.error), std::string::npos) << r.error;
    return;
  }
  ASSERT_TRUE(r.value) << r.error;
  // describe() tells -0.0 from 0.0 and shows where two values differ.
  EXPECT_EQ(describe(*r.value), describe(f.expected));
  // A successful read leaves no message behind.
  EXPECT_TRUE(r.error.empty());
}

// Test names may hold only letters, digits and underscores, so "scalars.bplist" becomes
// "scalars_bplist".
INSTANTIATE_TEST_SUITE_P(Files, PlistlibFixture, testing::ValuesIn(fixtures()),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace plist::test
