#pragma once
// Makes a tree of values in blocks of memory that go as one, for readers that make many values at
// once: a value costs a bump of a pointer, not an allocation, and nothing is freed one by one.
//
// A value the arena answers is valid while the arena lives. Copying it (a plain Value copy) keeps
// the whole tree alive beyond the arena: that is how a reader hands out its result. The arrays
// and dictionaries made here hold only values made by the same arena, or values with no contents
// of their own (null, booleans, numbers, dates, strings of up to 15 bytes); alias() places a value
// made here in a second slot. Used by one thread while it builds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/foundation/Value.h"

namespace value_detail {
struct Arena;
}

class ValueArena {
 public:
  // expectedBytes sizes the first block; more come as needed.
  explicit ValueArena(std::size_t expectedBytes = 0);
  ~ValueArena();
  ValueArena(const ValueArena&) = delete;
  ValueArena& operator=(const ValueArena&) = delete;

  Value string(std::string_view text);
  NSString key(std::string_view text);
  // A string written in place: room for capacity bytes, then the string of the first size of them.
  char* stringRoom(std::size_t capacity);
  Value stringInRoom(char* room, std::size_t size);
  Value data(std::span<const std::uint8_t> bytes);

  // An array of count nulls, to be filled through elements.
  Value array(std::size_t count, Value*& elements);
  // A dictionary of count empty entries, to be filled through entries and then ordered.
  Value dictionary(std::size_t count, NSDictionary::Entry*& entries);
  // Orders the entries of a dictionary made here by key; the last of repeated keys wins.
  static void order(Value& dictionary);

  // Another reference to a value made here (or one with no contents), for a second slot.
  static Value alias(const Value& value);
  // The same for a string value made here, as a dictionary key.
  static NSString keyAlias(const Value& string);
  // Notes that a value made here is held in more than one slot (see Value::sharedContents).
  static void markShared(const Value& value);

 private:
  value_detail::Arena* arena_;
};
