#pragma once
// Script argument (as a Value) -> C++ parameter, by the parameter's C++ type. Each conversion
// throws ArgumentError naming the parameter when the value is of a kind the type cannot take.
//   std::optional<std::string>  a string; null -> none
//   bool                        a boolean; a number (non-zero and not NaN -> true); null -> false
//   std::int64_t                a number truncated toward zero; outside 64 bits, NaN or an
//                               infinity -> error; null -> 0
//   double                      a number
//   NSDictionary / NSArray      one of that kind; null -> empty (std::optional<...>: none)
//   Value                       anything

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/foundation/Value.h"
#include "platform/runtime/modules/ArgumentError.h"
#include "platform/runtime/modules/CallSite.h"
#include "platform/runtime/modules/MethodTypes.h"
#include "platform/runtime/modules/ParameterType.h"

struct ArgumentPosition {
  const CallSite& site;
  std::size_t parameter;
};

std::optional<std::string> stringArgument(Value&& value, const ArgumentPosition& at);
bool booleanArgument(const Value& value, const ArgumentPosition& at);
std::int64_t integerArgument(const Value& value, const ArgumentPosition& at);
double doubleArgument(const Value& value, const ArgumentPosition& at);
std::optional<NSDictionary> dictionaryArgument(Value&& value, const ArgumentPosition& at);
std::optional<NSArray> arrayArgument(Value&& value, const ArgumentPosition& at);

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
  static auto convert(Value&& v, const ArgumentPosition& at) {
    return stringArgument(std::move(v), at);
  }
};
template <>
struct Argument<bool> {
  static constexpr ParameterType type = ParameterType::Boolean;
  static bool convert(Value&& v, const ArgumentPosition& at) { return booleanArgument(v, at); }
};
template <>
struct Argument<std::int64_t> {
  static constexpr ParameterType type = ParameterType::Integer;
  static std::int64_t convert(Value&& v, const ArgumentPosition& at) {
    return integerArgument(v, at);
  }
};
template <>
struct Argument<double> {
  static constexpr ParameterType type = ParameterType::Double;
  static double convert(Value&& v, const ArgumentPosition& at) { return doubleArgument(v, at); }
};
template <>
struct Argument<NSDictionary> {
  static constexpr ParameterType type = ParameterType::Dictionary;
  static NSDictionary convert(Value&& v, const ArgumentPosition& at) {
    return dictionaryArgument(std::move(v), at).value_or(NSDictionary{});
  }
};
template <>
struct Argument<std::optional<NSDictionary>> {
  static constexpr ParameterType type = ParameterType::Dictionary;
  static auto convert(Value&& v, const ArgumentPosition& at) {
    return dictionaryArgument(std::move(v), at);
  }
};
template <>
struct Argument<NSArray> {
  static constexpr ParameterType type = ParameterType::Array;
  static NSArray convert(Value&& v, const ArgumentPosition& at) {
    return arrayArgument(std::move(v), at).value_or(NSArray{});
  }
};
template <>
struct Argument<std::optional<NSArray>> {
  static constexpr ParameterType type = ParameterType::Array;
  static auto convert(Value&& v, const ArgumentPosition& at) {
    return arrayArgument(std::move(v), at);
  }
};
template <>
struct Argument<Value> {
  static constexpr ParameterType type = ParameterType::Any;
  static Value convert(Value&& v, const ArgumentPosition&) { return std::move(v); }
};
template <>
struct Argument<PromiseResolveBlock> {
  static constexpr ParameterType type = ParameterType::Resolver;
};
template <>
struct Argument<PromiseRejectBlock> {
  static constexpr ParameterType type = ParameterType::Rejecter;
};
