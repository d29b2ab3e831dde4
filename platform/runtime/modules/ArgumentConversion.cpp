#include "platform/runtime/modules/ArgumentConversion.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace {

constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, an exact double

std::string parameterOf(const ArgumentPosition& at) {
  return at.site.parameter(at.parameter);
}

// A warning for an argument the parameter binds to a default.
void warn(const ScriptArguments& args, const ArgumentPosition& at, const std::string& what,
          const char* passedAs) {
  args.warn(parameterOf(at) + " cannot take " + what + ": passed as " + passedAs);
}

[[noreturn]] void reject(const ArgumentPosition& at, const std::string& what) {
  throw ArgumentError(parameterOf(at) + " cannot take " + what);
}

// Runs a conversion that may have no bound; its failure is the caller's TypeError.
template <class F>
auto converting(const ArgumentPosition& at, F&& conversion) {
  try {
    return conversion();
  } catch (const UnconvertibleArgument& error) {
    throw ArgumentError(parameterOf(at) + ": " + error.what());
  }
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view withoutLeadingBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

bool stringIsTrue(std::string_view text) {
  text = withoutLeadingBlanks(text);
  if (text.empty()) return false;
  char first = text.front();
  if (first == 'y' || first == 'Y' || first == 't' || first == 'T') return true;
  if (first == '+' || first == '-') text.remove_prefix(1);
  while (!text.empty() && text.front() == '0') text.remove_prefix(1);
  return !text.empty() && text.front() >= '1' && text.front() <= '9';
}

// The string's leading integer (0 when it has none); none when it is outside 64 bits.
std::optional<std::int64_t> leadingInteger(std::string_view text) {
  text = withoutLeadingBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (magnitude > (kLimit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (negative) return static_cast<std::int64_t>(0 - magnitude);  // wraps to INT64_MIN at 2^63
  if (magnitude == kLimit) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::string numberText(double d) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::optional<std::string> stringArgument(const ScriptArguments& args, const ArgumentPosition& at) {
  switch (ScriptType type = args.type(at.argument)) {
    case ScriptType::Undefined:
    case ScriptType::Null:
      return std::nullopt;
    case ScriptType::String:
      return args.string(at.argument);
    default: {
      auto text = converting(at, [&] { return args.text(at.argument); });
      if (!text)
        warn(args, at,
             std::string(scriptTypeDescription(type)) + " whose conversion to text throws", "none");
      return text;
    }
  }
}

bool booleanArgument(const ScriptArguments& args, const ArgumentPosition& at) {
  switch (ScriptType type = args.type(at.argument)) {
    case ScriptType::Undefined:
    case ScriptType::Null:
      return false;
    case ScriptType::Boolean:
      return args.boolean(at.argument);
    case ScriptType::Number: {
      double d = args.number(at.argument);
      return d != 0 && !std::isnan(d);
    }
    case ScriptType::BigInt:
      return args.bigInt(at.argument).value_or(1) != 0;  // beyond 64 bits is not zero
    case ScriptType::String:
      return stringIsTrue(args.string(at.argument));
    default:
      warn(args, at, scriptTypeDescription(type), "false");
      return false;
  }
}

std::int64_t integerArgument(const ScriptArguments& args, const ArgumentPosition& at) {
  switch (ScriptType type = args.type(at.argument)) {
    case ScriptType::Undefined:
    case ScriptType::Null:
      return 0;
    case ScriptType::Boolean:
      return args.boolean(at.argument) ? 1 : 0;
    case ScriptType::Number: {
      double d = std::trunc(args.number(at.argument));
      if (d >= -kTwo63 && d < kTwo63) return static_cast<std::int64_t>(d);
      warn(args, at,
           std::isnan(d) ? std::string("NaN")
                         : "the number " + numberText(d) + ", outside the 64-bit range",
           "0");
      return 0;
    }
    case ScriptType::BigInt:
      if (auto i = args.bigInt(at.argument)) return *i;
      warn(args, at, "a BigInt outside the 64-bit range", "0");
      return 0;
    case ScriptType::String:
      if (auto i = leadingInteger(args.string(at.argument))) return *i;
      warn(args, at, "a string whose leading integer is outside the 64-bit range", "0");
      return 0;
    default:
      warn(args, at, scriptTypeDescription(type), "0");
      return 0;
  }
}

double doubleArgument(const ScriptArguments& args, const ArgumentPosition& at) {
  ScriptType type = args.type(at.argument);
  if (type != ScriptType::Number) reject(at, scriptTypeDescription(type));
  return args.number(at.argument);
}

std::optional<NSDictionary> dictionaryArgument(const ScriptArguments& args,
                                               const ArgumentPosition& at) {
  switch (ScriptType type = args.type(at.argument)) {
    case ScriptType::Undefined:
    case ScriptType::Null:
      return std::nullopt;
    case ScriptType::Object: {
      // Data (typed arrays, buffers) are objects too.
      Value value = converting(at, [&] { return args.value(at.argument); });
      if (!value.isDictionary())
        reject(at, std::string("a value of kind ") + Value::kindName(value.kind()));
      return std::move(value.asDictionary());
    }
    default:
      reject(at, scriptTypeDescription(type));
  }
}

std::optional<NSArray> arrayArgument(const ScriptArguments& args, const ArgumentPosition& at) {
  switch (ScriptType type = args.type(at.argument)) {
    case ScriptType::Undefined:
    case ScriptType::Null:
      return std::nullopt;
    case ScriptType::Array: {
      Value value = converting(at, [&] { return args.value(at.argument); });
      return std::move(value.asArray());
    }
    default:
      reject(at, scriptTypeDescription(type));
  }
}

Value anyArgument(const ScriptArguments& args, const ArgumentPosition& at) {
  return converting(at, [&] { return args.value(at.argument); });
}
