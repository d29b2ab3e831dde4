// The binary form: objects byte for byte, malformed trailers, offsets and references, cycles,
// nesting and expansion limits, and damaged copies of the plistlib fixtures.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tests/foundation/plist/BinaryListBuilder.h"
#include "tests/foundation/plist/TestSupport.h"

namespace plist::test {
namespace {

using B = BinaryListBuilder;

// Either the expected value or part of the expected message.
struct Expect {
  // Only one of the two is used; error is a fragment the message must contain, not the whole
  // message.
  std::optional<Value> value;
  std::string error;
};
Expect value(Value v) {
  return {std::move(v), {}};
}
Expect error(std::string e) {
  return {std::nullopt, std::move(e)};
}

// An expected value is compared through describe() text, so the kinds and nested contents must
// match. An expected error must appear in the message, and the message must be a single line.
void check(const ReadResult& r, const Expect& expect) {
  if (expect.value) {
    ASSERT_TRUE(r.value) << r.error;
    EXPECT_EQ(describe(*r.value), describe(*expect.value));
  } else {
    // The streamed text is built only when the assertion fails, which is exactly when r.value
    // holds something, so dereferencing it there is valid.
    ASSERT_FALSE(r.value) << describe(*r.value);
    EXPECT_NE(r.error.find(expect.error), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  }
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A list whose only object is the given bytes.
struct OneObject {
  std::string name;
  Bytes object;
  Expect expect;
};

void PrintTo(const OneObject& o, std::ostream* os) {
  *os << o.name;
}

class BinaryObject : public testing::TestWithParam<OneObject> {};

// Each case is the only object, at index 0: it starts at offset 8 right after the header and is
// the top object, hence "object 0 at offset 0x8" in the messages.
TEST_P(BinaryObject, Decodes) {
  B b;
  b.add(GetParam().object);
  check(parse(b.build(0)), GetParam().expect);
}

// These are the pieces for integer bodies: eight 0xFF bytes make -1 as a signed 8-byte value, and
// eight zero bytes make an empty high half.
const Bytes kOnes8(8, 0xFF), kZeros7(7, 0), kZeros8(8, 0);

// The high nibble is the type and the low nibble the size or length. Integers of 1, 2 and 4 bytes
// read as unsigned (0x10 FF gives 255), 8 bytes as signed, and 16 bytes only when the value fits
// in int64 or uint64. So 0x14 with a zero high half and low half 0x80 followed by zeros gives
// 2^63, while a high half of 1 is out of range.
INSTANTIATE_TEST_SUITE_P(
    Objects, BinaryObject,
    testing::Values(
        OneObject{"Null", {0x00}, value(nullptr)}, OneObject{"False", {0x08}, value(false)},
        OneObject{"True", {0x09}, value(true)},
        OneObject{"Int1IsUnsigned", {0x10, 0xFF}, value(255)},
        OneObject{"Int2", {0x11, 0x01, 0x00}, value(256)},
        OneObject{
            "Int4IsUnsigned", {0x12, 0xFF, 0xFF, 0xFF, 0xFF}, value(std::int64_t{4294967295})},
        OneObject{"Int8IsSigned", concat({{0x13}, kOnes8}), value(-1)},
        OneObject{"Int16MinusOne", concat({{0x14}, kOnes8, kOnes8}), value(-1)},
        OneObject{"Int16Int64Min", concat({{0x14}, kOnes8, {0x80}, kZeros7}),
                  value(std::numeric_limits<std::int64_t>::min())},
        // 16 bytes also hold the unsigned values above INT64_MAX, with a zero high half.
        OneObject{"Int16TwoToThe63", concat({{0x14}, kZeros8, {0x80}, kZeros7}),
                  value(std::uint64_t{1} << 63)},
        OneObject{"Int16UnsignedMax", concat({{0x14}, kZeros8, kOnes8}),
                  value(std::numeric_limits<std::uint64_t>::max())},
        OneObject{"Int16TwoToThe64", concat({{0x14}, kZeros7, {0x01}, kZeros8}),
                  error("object 0 at offset 0x8: integer out of range")},
        OneObject{"Int16BelowInt64Min", concat({{0x14}, kOnes8, {0x7F}, Bytes(7, 0xFF)}),
                  error("integer out of range")},
        OneObject{"Int32Bytes", concat({{0x15}, Bytes(32, 0)}),
                  error("32-byte integer not supported")},
        OneObject{"IntTruncated", {0x13, 0x00}, error("8 bytes run past the object area")},
        OneObject{"Real4", {0x22, 0x3F, 0xC0, 0x00, 0x00}, value(1.5)},
        OneObject{"Real8",
                  {0x23, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18},
                  value(3.141592653589793)},
        OneObject{"Real2", {0x21, 0x00, 0x00}, error("2-byte real not supported")},
        OneObject{"Date", {0x33, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, value(NSDate{1})},
        OneObject{"DateOtherSize", {0x32, 0, 0, 0, 0}, error("unknown object type 0x32")},
        OneObject{"Data", {0x42, 0xAB, 0x00}, value(NSData{{0xAB, 0x00}})},
        OneObject{"AsciiWithNul", {0x53, 'a', 0x00, 'b'}, value(std::string("a\0b", 3))},
        OneObject{"AsciiHighByte", {0x52, 'a', 0xE9}, error("byte 0xe9 at 1 in an ASCII string")},
        OneObject{"Utf16Nul", {0x61, 0x00, 0x00}, value(std::string(1, '\0'))},
        OneObject{"Utf16Pair", {0x62, 0xD8, 0x3D, 0xDE, 0x00}, value("\U0001F600")},
        // A lone surrogate stays, in its three-byte form.
        OneObject{"Utf16LoneHigh", {0x61, 0xD8, 0x00}, value("\xED\xA0\x80")},
        OneObject{"Utf16HighThenChar",
                  {0x62, 0xD8, 0x00, 0x00, 0x61},
                  value("\xED\xA0\x80"
                        "a")},
        OneObject{"Utf16LoneLow", {0x62, 0x00, 0x61, 0xDC, 0x00}, value("a\xED\xB0\x80")},
        OneObject{
            "Utf16LowThenHigh", {0x62, 0xDF, 0xFF, 0xDB, 0xFF}, value("\xED\xBF\xBF\xED\xAF\xBF")},
        OneObject{"LongLength", {0x5F, 0x10, 0x03, 'a', 'b', 'c'}, value("abc")},
        OneObject{
            "LengthPastEnd", {0x5F, 0x10, 0x10, 'a'}, error("length 16 runs past the object area")},
        OneObject{"HugeLength", concat({{0x6F, 0x13, 0x7F}, Bytes(7, 0xFF), {0, 0x61}}),
                  error("length 9223372036854775807 runs past the object area")},
        OneObject{"HugeArray", concat({{0xAF, 0x13}, kOnes8}),
                  error("length 18446744073709551615 runs past the object area")},
        OneObject{"LengthNotInt",
                  {0x5F, 0x20, 0x01, 'a'},
                  error("length is not an integer of 1 to 8 bytes")},
        OneObject{"Length16Bytes", concat({{0x4F, 0x14}, Bytes(16, 0)}),
                  error("length is not an integer of 1 to 8 bytes")},
        OneObject{"LengthMissing", {0x5F}, error("length runs past the object area")},
        OneObject{"Uid", {0x80, 0x01}, error("UID not supported")},
        OneObject{"Set", {0xC0}, error("set not supported")},
        OneObject{"Fill", {0x0F}, error("unknown object type 0xf")},
        OneObject{"Type7", {0x70}, error("unknown object type 0x70")}),
    [](const auto& info) { return info.param.name; });

TEST(BinaryReader, ContainersAndKeys) {
  B b;
  const auto x = b.add(B::ascii("x"));
  const auto a1 = b.add(B::ascii("a"));
  const auto a2 = b.add(B::ascii("a"));
  const auto cle = b.add(B::utf16(u"cl\u00e9"));
  // A plain integer object with the value 1; two is built the same way.
  const auto one = b.add({0x10, 1});
  const auto two = b.add({0x10, 2});
  // The array refers to object x twice, and x also serves as a dictionary key, so one object can
  // be both.
  const auto shared = b.add(b.array({x, x}));
  const auto null = b.add({0x00});
  // Repeated keys: the last wins, also when it is null.
  const auto top = b.add(b.dict({a1, a2, cle, x, x}, {one, two, shared, one, null}));
  check(parse(b.build(top)),
        value(NSDictionary{{"a", 2}, {"cl\u00e9", NSArray{"x", "x"}}, {"x", Value()}}));
}

struct Built {
  std::string name;
  Bytes bytes;
  Expect expect;
};

void PrintTo(const Built& b, std::ostream* os) {
  *os << b.name;
}

class BinaryStructure : public testing::TestWithParam<Built> {};

// The bytes are parsed as given, with none of the header or trailer defaults that build()
// supplies.
TEST_P(BinaryStructure, Reads) {
  check(parse(GetParam().bytes), GetParam().expect);
}

// Two objects: an array of one reference, and true.
Bytes pair(B::Trailer trailer, std::uint64_t ref = 1) {
  // Layout: an 8-byte header, the array (A1 plus one reference byte) at 8 and 9, and true at 10.
  // The offset table starts at 0xb with two 1-byte entries and is followed by the 32-byte trailer
  // at 13, for 45 bytes in all.
  B b;
  b.add(b.array({ref}));
  b.add({0x09});
  return b.build(trailer);
}

// Overrides object 1's table entry, so a case can point it into the header (3), at the offset
// table itself (11), or past everything (200 = 0xc8).
Bytes withOffset(std::uint64_t offset) {
  B b;
  b.add(b.array({1}));
  b.add({0x09});
  b.setOffset(1, offset);
  return b.build(0);
}

// Object 1 is an array holding object 2, a dictionary whose only value is object 1 again; reading
// from top 1 loops through both.
Bytes cycle() {
  B b;
  const auto key = b.add(B::ascii("k"));
  b.add(b.array({2}));
  b.add(b.dict({key}, {1}));
  return b.build(1);
}

Bytes selfCycle() {
  B b;
  b.add(b.array({0}));
  return b.build(0);
}

// The dictionary's key is object 1, the integer 7, and the same object is also its value.
Bytes nonStringKey() {
  B b;
  b.add(b.dict({1}, {1}));
  b.add({0x10, 7});
  return b.build(0);
}

// Offsets follow pair()'s layout. TooShort is 9 bytes, less than the 8-byte header plus the
// 32-byte trailer. TableRunsIntoTrailer needs 3 one-byte entries from 11 up to 14, past the
// trailer at 13.
INSTANTIATE_TEST_SUITE_P(
    Trailer, BinaryStructure,
    testing::Values(
        Built{"Valid", pair({}), value(NSArray{true})},
        Built{"TooShort", Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x09},
              error("only 9 bytes, too short for the trailer")},
        Built{"NoObjects", pair({.objectCount = 0}), error("trailer: no objects")},
        Built{"TopOutside", pair({.top = 2}), error("top object 2 is not among the 2 objects")},
        Built{"OffsetSizeZero", pair({.offsetSize = 0}), error("offset size 0 is not 1 to 8")},
        Built{"OffsetSizeNine", pair({.offsetSize = 9}), error("offset size 9 is not 1 to 8")},
        Built{"RefSizeZero", pair({.refSize = 0}), error("reference size 0 is not 1 to 8")},
        Built{"TableInHeader", pair({.tableOffset = 3}), error("offset table at 0x3 lies outside")},
        Built{"TableInTrailer", pair({.tableOffset = 1000}), error("lies outside")},
        Built{"TableOverflow", pair({.tableOffset = ~std::uint64_t{0}}), error("lies outside")},
        Built{"TableRunsIntoTrailer", pair({.objectCount = 3}),
              error("offset table of 3 entries at 0xb runs into the trailer")},
        Built{"HugeObjectCount", pair({.objectCount = std::uint64_t{1} << 61}),
              error("runs into the trailer")}),
    [](const auto& info) { return info.param.name; });

// The two version cases are shorter than header plus trailer, yet they expect the version error
// rather than "too short", so the version is checked first. A byte that is not printable shows as
// "?" in the message.
INSTANTIATE_TEST_SUITE_P(
    References, BinaryStructure,
    testing::Values(
        Built{"RefOutside", pair({}, 2),
              error("object 0 at offset 0x8: reference to object 2 of 2")},
        Built{"OffsetPastTable", withOffset(200), error("object 1 at offset 0xc8: offset outside")},
        Built{"OffsetIntoHeader", withOffset(3), error("object 1 at offset 0x3: offset outside")},
        Built{"OffsetAtTable", withOffset(11), error("object 1 at offset 0xb: offset outside")},
        Built{"SelfCycle", selfCycle(), error("object 0 at offset 0x8: reference cycle")},
        Built{"Cycle", cycle(), error("reference cycle")},
        Built{"NonStringKey", nonStringKey(), error("key object 1 is not a string")},
        Built{"Version01", Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '1', 0},
              error("binary property list version \"01\" not supported")},
        Built{"VersionGarbage", Bytes{'b', 'p', 'l', 'i', 's', 't', 0xFF},
              error("binary property list version \"?\" not supported")}),
    [](const auto& info) { return info.param.name; });

// depth nested arrays, each holding the next; refs of 3 bytes allow 10^5 objects.
Bytes nestedArrays(std::uint64_t depth) {
  // 3-byte references allow indexes up to 2^24 - 1, enough for 100000 arrays. Array i holds array
  // i + 1 and the last is empty, so depth d gives d levels.
  B b(3);
  for (std::uint64_t i = 0; i + 1 < depth; ++i) b.add(b.array({i + 1}));
  b.add(b.array({}));
  return b.build(0);
}

TEST(BinaryReader, DeepNestingIsRefusedWithoutRecursingPastTheLimit) {
  // The top array counts as level 1: three nested arrays pass a limit of 3 and four fail. With no
  // limit given, 512 applies, and the 100000-deep list must fail at that limit rather than recurse
  // all the way down.
  check(parse(nestedArrays(100000)), error("nesting deeper than 512 levels"));
  check(parse(nestedArrays(3), {.maxDepth = 3}), value(NSArray{NSArray{NSArray{}}}));
  check(parse(nestedArrays(4), {.maxDepth = 3}), error("nesting deeper than 3 levels"));
}

TEST(BinaryReader, DepthCountsASharedObjectWhereverItIsReached) {
  // top = [a, b], b = [[a]], a = [[]]: a is first met shallow, then four levels down.
  B b;
  const auto inner = b.add(b.array({}));
  const auto a = b.add(b.array({inner}));
  const auto wrap = b.add(b.array({a}));
  const auto bb = b.add(b.array({wrap}));
  const auto top = b.add(b.array({a, bb}));
  const Bytes bytes = b.build(top);
  EXPECT_TRUE(parse(bytes, {.maxDepth = 5}).value);
  check(parse(bytes, {.maxDepth = 4}), error("nesting deeper than 4 levels"));
}

// Where every element of an array holds its contents.
std::vector<const void*> contentsOf(const NSArray& array) {
  // Records the string data pointer or the array data pointer of each element, so equal pointers
  // show that the elements share one copy.
  std::vector<const void*> out;
  for (const Value& e : array) {
    out.push_back(e.isString() ? static_cast<const void*>(e.asString().data())
                               : static_cast<const void*>(e.asArray().data()));
  }
  return out;
}

TEST(BinaryReader, ASharedObjectIsReadOnceAndCountedOncePerReference) {
  // [s, s, s] with s = [t, t]: three objects, and five references.
  B b;
  const auto t = b.add({0x09});
  const auto s = b.add(b.array({t, t}));
  const auto top = b.add(b.array({s, s, s}));
  const Bytes bytes = b.build(top);
  const NSArray pairOfTrue{true, true};
  // Three objects plus five references make 8 values: 3 references from top and 2 from s, with s
  // read once. A limit of 7 fails.
  const ReadResult r = parse(bytes, {.maxObjects = 8});
  check(r, value(NSArray{pairOfTrue, pairOfTrue, pairOfTrue}));
  const auto where = contentsOf(r.value->asArray());
  EXPECT_EQ(where, std::vector<const void*>(3, where[0]));
  check(parse(bytes, {.maxObjects = 7}),
        error("more than 7 values, counting each object and each reference"));
}

TEST(BinaryReader, SharedReferenceBombIsReadInItsOwnSize) {
  // 24 arrays each holding the next one twice: 138 bytes that would expand to 2^25 values if
  // each reference were read on its own; shared, they are 25 objects and 48 references.
  B b;
  // Layout: 8 header bytes, 24 arrays of 3 bytes each, then true, so the table starts at 81. Its
  // 25 one-byte entries and the 32-byte trailer bring the total to 138.
  constexpr std::uint64_t kLevels = 24;
  for (std::uint64_t i = 0; i < kLevels; ++i) b.add(b.array({i + 1, i + 1}));
  b.add({0x09});
  const Bytes bytes = b.build(0);
  EXPECT_LT(bytes.size(), 140u);
  // 25 objects plus 48 references give 73 values, the smallest limit that passes; 72 fails below.
  const ReadResult r = parse(bytes, {.maxObjects = 73});
  ASSERT_TRUE(r.value) << r.error;
  const Value* level = &*r.value;
  // At each level both elements must point to the same contents, so the reader built each level
  // once and did not copy it per reference.
  for (std::uint64_t i = 0; i + 1 < kLevels; ++i) {
    const NSArray& pair = level->asArray();
    EXPECT_NE(pair[0].sharedContents(), nullptr) << "level " << i;
    EXPECT_EQ(pair[0].sharedContents(), pair[1].sharedContents()) << "level " << i;
    level = &pair[0];
  }
  EXPECT_EQ(*level, Value(NSArray{true, true}));
  check(parse(bytes, {.maxObjects = 72}), error("more than 72 values"));
}

TEST(BinaryReader, ARepeatedStringIsHeldAndCountedOnce) {
  // One 1000-byte string, referenced 1000 times.
  B b(2);
  const auto s = b.add(B::ascii(std::string(1000, 'z')));
  const auto top = b.add(b.array(std::vector<std::uint64_t>(1000, s)));
  const Bytes bytes = b.build(top);
  // The 1000-byte string counts once however many references reach it, so a limit of exactly 1000
  // passes and 999 fails.
  const ReadResult r = parse(bytes, {.maxContentBytes = 1000});
  ASSERT_TRUE(r.value) << r.error;
  ASSERT_EQ(r.value->asArray().size(), 1000u);
  const auto where = contentsOf(r.value->asArray());
  EXPECT_EQ(where, std::vector<const void*>(1000, where[0]));
  check(parse(bytes, {.maxContentBytes = 999}), error("more than 999 bytes of strings"));
}

TEST(BinaryReader, InputOverMaxBytesIsRefused) {
  const Bytes bytes = pair({});
  // The input size is checked against maxBytes up front; one byte under the real size refuses the
  // list, and the message gives both numbers.
  check(parse(bytes, {.maxBytes = bytes.size() - 1}),
        error("property list of " + std::to_string(bytes.size()) + " bytes is over the limit of " +
              std::to_string(bytes.size() - 1)));
}

const char* const kBinaryFixtures[] = {"scalars.bplist", "nested.bplist", "shared.bplist",
                                       "wide.bplist",    "nul.bplist",    "root_string.bplist"};

// Every prefix of a valid list, and every copy with one byte changed, must read as some value or
// fail with a message; the sanitizer builds turn any stray read into a failure.
TEST(BinaryReader, TruncatedAndCorruptedFixturesNeverCrash) {
  for (const char* name : kBinaryFixtures) {
    SCOPED_TRACE(name);
    // readFixture loads the named file as bytes; a fixture that is empty or fails to parse whole
    // stops this fixture's checks.
    const Bytes full = readFixture(name);
    ASSERT_FALSE(full.empty());
    const ReadResult whole = parse(full);
    ASSERT_TRUE(whole.value) << whole.error;
    // Each prefix from 0 bytes up to one short of the whole is tried. A prefix may only read as
    // the very same value as the whole list; otherwise it must fail with a message.
    for (std::size_t n = 0; n < full.size(); ++n) {
      const ReadResult r = parse(std::span(full.data(), n));
      if (r.value) {
        EXPECT_EQ(describe(*r.value), describe(*whole.value)) << "prefix " << n;
      } else {
        EXPECT_FALSE(r.error.empty()) << "prefix " << n;
      }
    }
    Bytes damaged = full;
    for (std::size_t i = 0; i < full.size(); ++i) {
      // Each byte is set in turn to 0, FF, itself with the low bit flipped, itself with the high
      // bit flipped, and 0F. The last of these is a marker nibble with no known object type.
      for (std::uint8_t v : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t(full[i] ^ 0x01),
                             std::uint8_t(full[i] ^ 0x80), std::uint8_t{0x0F}}) {
        damaged[i] = v;
        const ReadResult r = parse(damaged);
        EXPECT_TRUE(r.value || !r.error.empty()) << "byte " << i;
      }
      // Restoring the byte keeps each copy at exactly one changed byte from the fixture.
      damaged[i] = full[i];
    }
  }
}

}  // namespace
}  // namespace plist::test
