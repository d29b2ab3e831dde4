#pragma once
// Script argument -> C++ parameter, by the parameter's C++ type, the way the runtime binds them.
// The scalar types take any argument and never fail: what they cannot take becomes false, 0 or
// none with a conversion warning naming the module, the method and the parameter.
//   std::optional<std::string>  a string as written; null/undefined -> none; any other value its
//                               text, as the script's String(value) makes it ([1, 2] -> "1,2")
//   bool                        a boolean; a number or BigInt: true unless 0 (or NaN); a string
//                               by its boolean value (below); null/undefined -> false; other
//                               values -> false with a warning
//   std::int64_t                a number truncated toward zero; a boolean 1 or 0; a BigInt
//                               exactly; a string by its leading integer ("12abc" -> 12,
//                               "abc" -> 0); null/undefined -> 0; NaN, an infinity, anything
//                               outside the signed 64-bit range and other values -> 0 with a
//                               warning
// A string's boolean value: true when, after leading white space, it begins with "y", "Y", "t"
// or "T", or with a number whose first non-zero digit (after a sign and zeros) is 1-9.
// The other types check the argument's type before converting it, and throw ArgumentError
// naming the parameter when it is of a type they cannot take:
//   double                      a number
//   NSDictionary / NSArray      one of that kind; null/undefined -> empty (std::optional<...>:
//                               none)
//   Value                       anything with a value form

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/foundation/Value.h"
#include "platform/runtime/modules/ArgumentError.h"
#include "platform/runtime/modules/CallSite.h"
#include "platform/runtime/modules/MethodTypes.h"
#include "platform/runtime/modules/ParameterType.h"
#include "platform/runtime/modules/ScriptArguments.h"

struct ArgumentPosition {
  const CallSite& site;
  std::size_t parameter;  // in the method text, for messages
  std::size_t argument;   // in the script's call
};

std::optional<std::string> stringArgument(const ScriptArguments& args, const ArgumentPosition& at);
bool booleanArgument(const ScriptArguments& args, const ArgumentPosition& at);
std::int64_t integerArgument(const ScriptArguments& args, const ArgumentPosition& at);
double doubleArgument(const ScriptArguments& args, const ArgumentPosition& at);
std::optional<NSDictionary> dictionaryArgument(const ScriptArguments& args,
                                               const ArgumentPosition& at);
std::optional<NSArray> arrayArgument(const ScriptArguments& args, const ArgumentPosition& at);
Value anyArgument(const ScriptArguments& args, const ArgumentPosition& at);

// The parameter type of a C++ parameter type, and its conversion.
template <class T>
struct Argument {
  static_assert(sizeof(T) == 0,
                "unsupported module method parameter type: use std::optional<std::string>, bool, "
                "std::int64_t, double, NSDictionary, NSArray, Value or the promise blocks");
};

template <>
struct Argument<std::optional<std::string>> {
  static constexpr ParameterType type = ParameterType::String;
  static auto convert(const ScriptArguments& a, const ArgumentPosition& at) {
    return stringArgument(a, at);
  }
};
template <>
struct Argument<bool> {
  static constexpr ParameterType type = ParameterType::Boolean;
  static bool convert(const ScriptArguments& a, const ArgumentPosition& at) {
    return booleanArgument(a, at);
  }
};
template <>
struct Argument<std::int64_t> {
  static constexpr ParameterType type = ParameterType::Integer;
  static std::int64_t convert(const ScriptArguments& a, const ArgumentPosition& at) {
    return integerArgument(a, at);
  }
};
template <>
struct Argument<double> {
  static constexpr ParameterType type = ParameterType::Double;
  static double convert(const ScriptArguments& a, const ArgumentPosition& at) {
    return doubleArgument(a, at);
  }
};
template <>
struct Argument<NSDictionary> {
  static constexpr ParameterType type = ParameterType::Dictionary;
  static NSDictionary convert(const ScriptArguments& a, const ArgumentPosition& at) {
    return dictionaryArgument(a, at).value_or(NSDictionary{});
  }
};
template <>
struct Argument<std::optional<NSDictionary>> {
  static constexpr ParameterType type = ParameterType::Dictionary;
  static auto convert(const ScriptArguments& a, const ArgumentPosition& at) {
    return dictionaryArgument(a, at);
  }
};
template <>
struct Argument<NSArray> {
  static constexpr ParameterType type = ParameterType::Array;
  static NSArray convert(const ScriptArguments& a, const ArgumentPosition& at) {
    return arrayArgument(a, at).value_or(NSArray{});
  }
};
template <>
struct Argument<std::optional<NSArray>> {
  static constexpr ParameterType type = ParameterType::Array;
  static auto convert(const ScriptArguments& a, const ArgumentPosition& at) {
    return arrayArgument(a, at);
  }
};
template <>
struct Argument<Value> {
  static constexpr ParameterType type = ParameterType::Any;
  static Value convert(const ScriptArguments& a, const ArgumentPosition& at) {
    return anyArgument(a, at);
  }
};
template <>
struct Argument<PromiseResolveBlock> {
  static constexpr ParameterType type = ParameterType::Resolver;
};
template <>
struct Argument<PromiseRejectBlock> {
  static constexpr ParameterType type = ParameterType::Rejecter;
};
