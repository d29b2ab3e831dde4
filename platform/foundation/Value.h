#pragma once
// The one value type of the platform layer: property-list contents, script values, notification
// payloads and event bodies. Null is a value of its own; "none" is never an empty string or
// dictionary.
//
// Contents are immutable and shared. Copying a Value, an NSString, an NSArray or an NSDictionary
// copies a counted reference, never the characters or the elements, so an object held in many
// places costs its size once, and copies may go to other threads. NSArray and NSDictionary are
// also the builders: a change first copies the contents when anything else holds them.
//
// Strings are UTF-8 and may hold U+0000; a string read with a lone UTF-16 surrogate holds it in
// its three-byte form (see Utf16.h), which the script conversion turns back into that unit.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Value;
class ValueArena;

// The deepest nesting of arrays and dictionaries that the property-list readers and the script
// conversions take, one figure for all, so that a value one of them accepts can go on.
inline constexpr std::size_t kMaxValueDepth = 512;

namespace value_detail {

struct Node;
void retain(const Node* node) noexcept;
void release(const Node* node) noexcept;

// A counted reference to a node, or none. A borrowed reference, which only a ValueArena makes for
// the values inside it, neither counts nor releases; a copy of any reference counts.
class NodeRef {
 public:
  NodeRef() noexcept = default;
  NodeRef(const NodeRef& other) noexcept : bits_(other.bits_ & ~kBorrowed) {
    if (bits_) retain(node());
  }
  NodeRef(NodeRef&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  NodeRef& operator=(const NodeRef& other) noexcept {
    NodeRef copy(other);
    std::swap(bits_, copy.bits_);
    return *this;
  }
  NodeRef& operator=(NodeRef&& other) noexcept {
    NodeRef moved(std::move(other));
    std::swap(bits_, moved.bits_);
    return *this;
  }
  ~NodeRef() {
    if (bits_ && !(bits_ & kBorrowed)) release(node());
  }

  // Takes over one count of node.
  static NodeRef adopt(Node* node) noexcept {
    return NodeRef(reinterpret_cast<std::uintptr_t>(node));
  }
  static NodeRef borrow(Node* node) noexcept {
    return NodeRef(reinterpret_cast<std::uintptr_t>(node) | kBorrowed);
  }

  Node* node() const noexcept { return reinterpret_cast<Node*>(bits_ & ~kBorrowed); }
  explicit operator bool() const noexcept { return bits_ != 0; }
  // Lets go of the node without releasing it (its one count passes to the caller).
  Node* detach() noexcept { return reinterpret_cast<Node*>(std::exchange(bits_, 0) & ~kBorrowed); }

 private:
  explicit NodeRef(std::uintptr_t bits) noexcept : bits_(bits) {}
  static constexpr std::uintptr_t kBorrowed = 1;
  std::uintptr_t bits_ = 0;
};

}  // namespace value_detail

// An immutable UTF-8 string: up to 15 bytes held inline, longer ones shared.
class NSString {
 public:
  NSString() noexcept { raw_[kTag] = 0; }
  NSString(std::string_view text);
  NSString(const char* text) : NSString(std::string_view(text)) {}
  NSString(const std::string& text) : NSString(std::string_view(text)) {}
  NSString(const NSString& other) noexcept;
  NSString(NSString&& other) noexcept;
  NSString& operator=(const NSString& other) noexcept;
  NSString& operator=(NSString&& other) noexcept;
  ~NSString() {
    if (isShared()) ref().~NodeRef();
  }

  std::string_view view() const noexcept;
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }

  friend bool operator==(const NSString& a, const NSString& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const NSString& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const NSString& a, const char* b) noexcept { return a.view() == b; }
  friend bool operator==(const NSString& a, const std::string& b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const NSString& a, const NSString& b) noexcept {
    return a.view() <=> b.view();
  }

 private:
  friend class Value;
  friend class ValueArena;
  static constexpr std::size_t kInline = 15;
  static constexpr std::size_t kTag = 15;  // the inline size, or kShared
  static constexpr unsigned char kShared = 0xFF;

  bool isShared() const noexcept { return raw_[kTag] == kShared; }
  value_detail::NodeRef& ref() noexcept {
    return *std::launder(reinterpret_cast<value_detail::NodeRef*>(raw_));
  }
  const value_detail::NodeRef& ref() const noexcept {
    return *std::launder(reinterpret_cast<const value_detail::NodeRef*>(raw_));
  }
  explicit NSString(value_detail::NodeRef node) noexcept;

  alignas(value_detail::NodeRef) unsigned char raw_[16];
};

class NSArray {
 public:
  using value_type = Value;
  using const_iterator = const Value*;
  using iterator = const_iterator;

  NSArray() noexcept = default;
  NSArray(std::initializer_list<Value> elements);
  explicit NSArray(std::size_t count);  // count nulls
  NSArray(const Value* first, const Value* last);

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  const Value* data() const noexcept;
  const Value* begin() const noexcept { return data(); }
  const Value* end() const noexcept;
  const Value& operator[](std::size_t index) const noexcept;
  const Value& at(std::size_t index) const;  // std::out_of_range past the end
  // Writable elements: the array stops sharing its elements first. The reference holds until
  // the array is next copied or changed.
  Value& operator[](std::size_t index);
  Value& at(std::size_t index);
  const Value& front() const noexcept { return (*this)[0]; }
  const Value& back() const noexcept { return (*this)[size() - 1]; }

  void push_back(Value value);
  template <class... Args>
  Value& emplace_back(Args&&... args);
  void reserve(std::size_t capacity);
  void clear() noexcept { node_ = {}; }

  bool operator==(const NSArray& other) const noexcept;

 private:
  friend class Value;
  friend class ValueArena;
  Value* writable(std::size_t capacity);  // unshared storage for at least capacity elements
  value_detail::NodeRef node_;
};

// Entries are kept in the order of their keys' bytes, one per key.
class NSDictionary {
 public:
  struct Entry;  // the key as first, its value as second
  using value_type = Entry;
  using const_iterator = const Entry*;
  using iterator = const_iterator;

  NSDictionary() noexcept = default;
  // As with std::map, the first of repeated keys is kept.
  NSDictionary(std::initializer_list<Entry> entries);
  // Entries in any order; the last of repeated keys wins.
  static NSDictionary fromEntries(std::vector<Entry> entries);

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  const Entry* begin() const noexcept;
  const Entry* end() const noexcept;
  const Entry* find(std::string_view key) const noexcept;
  std::size_t count(std::string_view key) const noexcept { return find(key) != end() ? 1 : 0; }
  bool contains(std::string_view key) const noexcept { return find(key) != end(); }
  const Value& at(std::string_view key) const;  // std::out_of_range for a missing key

  // The value under key, made null when missing.
  Value& operator[](std::string_view key);
  // Adds the entry unless the key is there already.
  std::pair<const Entry*, bool> emplace(NSString key, Value value);
  // Adds the entry, or replaces the value under its key.
  std::pair<const Entry*, bool> insert_or_assign(NSString key, Value value);
  std::size_t erase(std::string_view key);
  void clear() noexcept { node_ = {}; }

  bool operator==(const NSDictionary& other) const noexcept;

 private:
  friend class Value;
  friend class ValueArena;
  Entry* writable(std::size_t capacity);
  // The slot for key (made when missing, with inserted set).
  Entry& slot(NSString&& key, bool& inserted);
  value_detail::NodeRef node_;
};

struct NSData {
  std::vector<std::uint8_t> bytes;
  bool operator==(const NSData&) const = default;
};

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the property lists' own epoch.
struct NSDate {
  double secondsSinceReferenceDate = 0;
  bool operator==(const NSDate&) const = default;
};

class Value {
 public:
  // UnsignedInteger holds the integers in (INT64_MAX, UINT64_MAX]; every smaller one is Integer.
  enum class Kind : std::uint8_t {
    Null,
    Boolean,
    Integer,
    UnsignedInteger,
    Real,
    String,
    Data,
    Date,
    Array,
    Dictionary
  };

  Value() noexcept : integer_(0) {}
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept : kind_(Kind::Boolean), boolean_(b) {}
  Value(int i) noexcept : Value(std::int64_t{i}) {}
  Value(std::int64_t i) noexcept : kind_(Kind::Integer), integer_(i) {}
  Value(std::uint64_t u) noexcept;
  Value(double d) noexcept : kind_(Kind::Real), real_(d) {}
  Value(const char* s) : Value(NSString(s)) {}
  Value(std::string_view s) : Value(NSString(s)) {}
  Value(const std::string& s) : Value(NSString(s)) {}
  Value(NSString s) noexcept : kind_(Kind::String) { new (&string_) NSString(std::move(s)); }
  Value(const NSData& d);
  Value(NSDate d) noexcept : kind_(Kind::Date), real_(d.secondsSinceReferenceDate) {}
  Value(NSArray a) noexcept : kind_(Kind::Array) { new (&array_) NSArray(std::move(a)); }
  Value(NSDictionary d) noexcept : kind_(Kind::Dictionary) {
    new (&dictionary_) NSDictionary(std::move(d));
  }

  Value(const Value& other) noexcept;
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  ~Value() { destroy(); }

  Kind kind() const noexcept { return kind_; }
  bool isNull() const noexcept { return kind_ == Kind::Null; }
  bool isBoolean() const noexcept { return kind_ == Kind::Boolean; }
  bool isInteger() const noexcept { return kind_ == Kind::Integer; }
  bool isUnsignedInteger() const noexcept { return kind_ == Kind::UnsignedInteger; }
  bool isReal() const noexcept { return kind_ == Kind::Real; }
  bool isNumber() const noexcept { return isInteger() || isUnsignedInteger() || isReal(); }
  bool isString() const noexcept { return kind_ == Kind::String; }
  bool isArray() const noexcept { return kind_ == Kind::Array; }
  bool isDictionary() const noexcept { return kind_ == Kind::Dictionary; }

  // Typed access; each throws std::bad_variant_access on a value of another kind.
  bool asBoolean() const { return expect(Kind::Boolean), boolean_; }
  std::int64_t asInteger() const { return expect(Kind::Integer), integer_; }
  std::uint64_t asUnsignedInteger() const { return expect(Kind::UnsignedInteger), unsigned_; }
  double asReal() const { return expect(Kind::Real), real_; }
  // Any number as a double (rounded where a double cannot hold it).
  double asNumber() const;
  const NSString& asString() const { return expect(Kind::String), string_; }
  std::span<const std::uint8_t> asData() const;
  NSDate asDate() const { return expect(Kind::Date), NSDate{real_}; }
  const NSArray& asArray() const { return expect(Kind::Array), array_; }
  NSArray& asArray() { return expect(Kind::Array), array_; }
  const NSDictionary& asDictionary() const { return expect(Kind::Dictionary), dictionary_; }
  NSDictionary& asDictionary() { return expect(Kind::Dictionary), dictionary_; }

  // The entry under key in a dictionary value; none for a missing key or a value of another kind.
  const Value* find(std::string_view key) const noexcept;

  // The address of the contents that this value shares with other places (its string, data,
  // array or dictionary when more than one place may hold it), or none. A conversion that makes
  // one converted value per address converts a shared object once.
  const void* sharedContents() const noexcept;

  bool operator==(const Value& other) const noexcept;

  // The name of a kind, for messages ("string", "dictionary", ...).
  static const char* kindName(Kind kind);

 private:
  friend class ValueArena;
  void expect(Kind kind) const {
    if (kind_ != kind) throwBadAccess();
  }
  [[noreturn]] static void throwBadAccess();
  const value_detail::NodeRef* nodeRef() const noexcept;
  void destroy() noexcept;
  void copyFrom(const Value& other) noexcept;
  void moveFrom(Value&& other) noexcept;

  Kind kind_ = Kind::Null;
  union {
    bool boolean_;
    std::int64_t integer_;
    std::uint64_t unsigned_;
    double real_;  // a real, or a date's seconds
    NSString string_;
    NSArray array_;
    NSDictionary dictionary_;
    value_detail::NodeRef data_;
  };
};

struct NSDictionary::Entry {
  NSString first;
  Value second;
};

inline const Value* NSArray::end() const noexcept {
  return data() + size();
}
inline const Value& NSArray::operator[](std::size_t index) const noexcept {
  return data()[index];
}
template <class... Args>
Value& NSArray::emplace_back(Args&&... args) {
  push_back(Value(std::forward<Args>(args)...));
  return writable(size())[size() - 1];
}

inline const NSDictionary::Entry* NSDictionary::end() const noexcept {
  return begin() + size();
}

// A compact, JSON-like description of a value for diagnostics and tests. Strings are quoted and
// escaped (a lone surrogate as \uXXXX); data is shown as <hex>, dates as @seconds. An object
// reached many times is described each time, so the text stops with "..." at limit bytes.
std::string describe(const Value& value, std::size_t limit = std::size_t{16} << 20);
