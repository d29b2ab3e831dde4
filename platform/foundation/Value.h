#pragma once
// The one value type of the platform layer: property-list contents, script values, notification
// payloads and event bodies. Null is a value of its own; "none" is never an empty string or
// dictionary.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class Value;

using NSString = std::string;  // UTF-8; may hold U+0000
using NSArray = std::vector<Value>;
using NSDictionary = std::map<std::string, Value>;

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
  enum class Kind { Null, Boolean, Integer, Real, String, Data, Date, Array, Dictionary };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : storage_(b) {}
  Value(int i) : storage_(std::int64_t{i}) {}
  Value(std::int64_t i) : storage_(i) {}
  Value(double d) : storage_(d) {}
  Value(const char* s) : storage_(std::string(s)) {}
  Value(std::string s) : storage_(std::move(s)) {}
  Value(NSData d) : storage_(std::move(d)) {}
  Value(NSDate d) : storage_(d) {}
  Value(NSArray a) : storage_(std::move(a)) {}
  Value(NSDictionary d) : storage_(std::move(d)) {}

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBoolean() const { return kind() == Kind::Boolean; }
  bool isInteger() const { return kind() == Kind::Integer; }
  bool isReal() const { return kind() == Kind::Real; }
  bool isNumber() const { return isInteger() || isReal(); }
  bool isString() const { return kind() == Kind::String; }
  bool isData() const { return kind() == Kind::Data; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isDictionary() const { return kind() == Kind::Dictionary; }

  // Typed access; each throws std::bad_variant_access on a value of another kind.
  bool asBoolean() const { return std::get<bool>(storage_); }
  std::int64_t asInteger() const { return std::get<std::int64_t>(storage_); }
  double asReal() const { return std::get<double>(storage_); }
  double asNumber() const { return isInteger() ? static_cast<double>(asInteger()) : asReal(); }
  const std::string& asString() const { return std::get<std::string>(storage_); }
  const NSData& asData() const { return std::get<NSData>(storage_); }
  NSDate asDate() const { return std::get<NSDate>(storage_); }
  const NSArray& asArray() const { return std::get<NSArray>(storage_); }
  NSArray& asArray() { return std::get<NSArray>(storage_); }
  const NSDictionary& asDictionary() const { return std::get<NSDictionary>(storage_); }
  NSDictionary& asDictionary() { return std::get<NSDictionary>(storage_); }

  // The entry under key in a dictionary value; none for a missing key or a value of another kind.
  const Value* find(const std::string& key) const;

  bool operator==(const Value& other) const { return storage_ == other.storage_; }

  // The name of a kind, for messages ("string", "dictionary", ...).
  static const char* kindName(Kind kind);

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, NSData, NSDate, NSArray,
               NSDictionary>
      storage_;
};

// A compact, JSON-like description of a value for diagnostics and tests. Strings are quoted and
// escaped; data is shown as <hex>, dates as @seconds.
std::string describe(const Value& value);
