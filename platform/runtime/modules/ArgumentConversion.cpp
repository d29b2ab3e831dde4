#include "platform/runtime/modules/ArgumentConversion.h"

#include <cmath>

namespace {

[[noreturn]] void reject(const ArgumentPosition& at, const Value& value,
                         const char* why = nullptr) {
  std::string text = at.site.parameter(at.parameter) + " cannot take ";
  text += why ? why : (std::string("a value of kind ") + Value::kindName(value.kind()));
  throw ArgumentError(text);
}

}  // namespace

std::optional<std::string> stringArgument(Value&& value, const ArgumentPosition& at) {
  if (value.isNull()) return std::nullopt;
  if (!value.isString()) reject(at, value);
  return value.asString();
}

bool booleanArgument(const Value& value, const ArgumentPosition& at) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return false;
    case Value::Kind::Boolean:
      return value.asBoolean();
    case Value::Kind::Integer:
      return value.asInteger() != 0;
    case Value::Kind::Real:
      return value.asReal() != 0 && !std::isnan(value.asReal());
    default:
      reject(at, value);
  }
}

std::int64_t integerArgument(const Value& value, const ArgumentPosition& at) {
  switch (value.kind()) {
    case Value::Kind::Null:
      return 0;
    case Value::Kind::Integer:
      return value.asInteger();
    case Value::Kind::Real: {
      double d = std::trunc(value.asReal());
      // [-2^63, 2^63): both bounds are exact doubles.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        reject(at, value, "a number outside the 64-bit range");
      return static_cast<std::int64_t>(d);
    }
    default:
      reject(at, value);
  }
}

double doubleArgument(const Value& value, const ArgumentPosition& at) {
  if (!value.isNumber()) reject(at, value);
  return value.asNumber();
}

std::optional<NSDictionary> dictionaryArgument(Value&& value, const ArgumentPosition& at) {
  if (value.isNull()) return std::nullopt;
  if (!value.isDictionary()) reject(at, value);
  return std::move(value.asDictionary());
}

std::optional<NSArray> arrayArgument(Value&& value, const ArgumentPosition& at) {
  if (value.isNull()) return std::nullopt;
  if (!value.isArray()) reject(at, value);
  return std::move(value.asArray());
}
