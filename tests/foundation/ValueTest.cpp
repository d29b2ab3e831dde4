// Values share their contents: copies are cheap, a change copies first, and a value read into an
// arena lives as long as anything holds it, on any thread.

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/foundation/ValueArena.h"
#include "tests/runtime/ValuePrinter.h"

namespace {

const std::string kLong(100, 'L');

TEST(Value, CopiesShareContentsUntilOneOfThemChanges) {
  const Value text(kLong);
  const Value copy = text;
  EXPECT_EQ(copy.asString().data(), text.asString().data());
  EXPECT_NE(text.sharedContents(), nullptr);

  NSArray array{text, 1};
  NSArray other = array;
  EXPECT_EQ(other.data(), array.data());
  other.push_back(2);
  other[1] = Value("changed");
  EXPECT_EQ(Value(array), Value(NSArray{kLong, 1}));
  EXPECT_EQ(Value(other), Value(NSArray{kLong, "changed", 2}));
  // The elements themselves are still shared.
  EXPECT_EQ(other[0].asString().data(), text.asString().data());

  NSDictionary dict{{"a", 1}, {"b", text}};
  NSDictionary changed = dict;
  changed["a"] = 2;
  changed["c"] = 3;
  changed.erase("b");
  EXPECT_EQ(Value(dict), Value(NSDictionary{{"a", 1}, {"b", kLong}}));
  EXPECT_EQ(Value(changed), Value(NSDictionary{{"a", 2}, {"c", 3}}));

  // A value moved out of a container leaves the container's other copies alone.
  Value holder(array);
  NSArray taken = std::move(holder.asArray());
  taken.push_back(3);
  EXPECT_EQ(array.size(), 2u);
}

TEST(Value, ADictionaryHoldsOneEntryPerKeyInTheOrderOfTheirBytes) {
  NSDictionary d{{"b", 1}, {"a", 2}, {"b", 3}, {std::string("a\0", 2), 4}, {"\xC3\xA9", 5}};
  std::vector<std::string> keys;
  for (const auto& [key, value] : d) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", std::string("a\0", 2), "b", "\xC3\xA9"}));
  EXPECT_EQ(d.at("b"), Value(1));  // as with std::map, the first repeated key is kept

  EXPECT_FALSE(d.emplace("a", 9).second);
  EXPECT_EQ(d.at("a"), Value(2));
  EXPECT_FALSE(d.insert_or_assign("a", 9).second);
  EXPECT_EQ(d.at("a"), Value(9));
  EXPECT_TRUE(d.emplace("0", 0).second);
  EXPECT_TRUE(d["new"].isNull());
  EXPECT_EQ(d.size(), 6u);
  EXPECT_EQ(d.count("nope"), 0u);
  EXPECT_THROW(d.at("nope"), std::out_of_range);
  EXPECT_EQ(d.erase("nope"), 0u);
  EXPECT_EQ(d.erase("0"), 1u);
  EXPECT_EQ(d.find("0"), d.end());

  // Built from entries in any order, the last repeated key wins.
  const NSDictionary built =
      NSDictionary::fromEntries({{"z", 1}, {"y", 2}, {"z", Value()}, {kLong, 4}});
  EXPECT_EQ(Value(built), Value(NSDictionary{{"y", 2}, {"z", Value()}, {kLong, 4}}));

  // Keys arriving out of order, many of them, still end up ordered and found.
  NSDictionary many;
  for (int i = 999; i >= 0; --i) many[std::to_string(i * 7919 % 1000)] = i;
  ASSERT_EQ(many.size(), 1000u);
  for (auto it = many.begin(); it + 1 != many.end(); ++it) EXPECT_LT(it->first, (it + 1)->first);
  EXPECT_EQ(many.at("0"), Value(0));
}

TEST(Value, IntegersAboveInt64MaxAreUnsignedAndExact) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(Value(std::uint64_t{5}), Value(5));
  EXPECT_TRUE(Value(std::uint64_t{9223372036854775807u}).isInteger());
  const Value big(kMax);
  EXPECT_TRUE(big.isUnsignedInteger());
  EXPECT_FALSE(big.isInteger());
  EXPECT_TRUE(big.isNumber());
  EXPECT_EQ(big.asUnsignedInteger(), kMax);
  EXPECT_NE(big, Value(-1));
  EXPECT_NE(big, Value(18446744073709551615.0));
  EXPECT_THROW(big.asInteger(), std::bad_variant_access);
  EXPECT_EQ(describe(big), "18446744073709551615");
  EXPECT_STREQ(Value::kindName(big.kind()), "unsigned integer");
}

TEST(Value, ValuesMadeByAnArenaOutliveIt) {
  Value kept;
  NSArray elsewhere;
  {
    ValueArena arena;
    Value* elements = nullptr;
    Value list = arena.array(3, elements);
    elements[0] = arena.string(kLong);
    elements[1] = ValueArena::alias(elements[0]);
    elements[2] = arena.data(std::vector<std::uint8_t>{1, 2, 3});
    NSDictionary::Entry* entries = nullptr;
    Value dict = arena.dictionary(2, entries);
    entries[0] = {arena.key("zz" + kLong), ValueArena::alias(list)};
    entries[1] = {arena.key("a"), Value(1)};
    ValueArena::order(dict);
    kept = dict;
    elsewhere.push_back(list.asArray()[0]);
  }
  EXPECT_EQ(kept, Value(NSDictionary{{"a", 1},
                                     {"zz" + kLong, NSArray{kLong, kLong, NSData{{1, 2, 3}}}}}));
  EXPECT_EQ(elsewhere[0], Value(kLong));
  // A change copies out of the arena.
  NSDictionary changed = kept.asDictionary();
  changed["a"] = 2;
  EXPECT_EQ(kept.asDictionary().at("a"), Value(1));
}

// Copies made and dropped on several threads at once keep the count right (the sanitizer builds
// see any race or use after free).
TEST(Value, CopiesMayGoToOtherThreads) {
  ValueArena arena;
  Value* elements = nullptr;
  Value fromArena = arena.array(2, elements);
  elements[0] = arena.string(kLong);
  const Value shared(NSArray{Value(fromArena), Value(kLong), NSDictionary{{"k", kLong}}});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        Value copy = shared;
        NSArray list = copy.asArray();
        list.push_back(i);
        if (list[0].asArray()[0].asString().size() != kLong.size()) std::abort();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared.asArray().size(), 3u);
}

TEST(Value, DescribingSharedContentsStopsAtItsLimit) {
  // 40 levels that each hold the next twice: 2^40 leaves if written out in full.
  Value level(true);
  for (int i = 0; i < 40; ++i) level = NSArray{level, level};
  const std::string text = describe(level, 1000);
  EXPECT_EQ(text.size(), 1003u);
  EXPECT_TRUE(text.ends_with("...")) << text;
  EXPECT_EQ(describe(Value("a\xED\xA0\x80")), "\"a\\ud800\"");
}

}  // namespace
