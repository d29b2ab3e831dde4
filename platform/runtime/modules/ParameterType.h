#pragma once
// The parameter types method text can name.

#include <optional>
#include <string_view>

enum class ParameterType {
  String,      // NSString *
  Boolean,     // BOOL
  Integer,     // NSInteger
  Double,      // double
  Dictionary,  // NSDictionary *
  Array,       // NSArray *
  Any,         // id
  Resolver,    // PromiseResolveBlock
  Rejecter,    // PromiseRejectBlock
};

// The type as method text writes it ("NSString *").
const char* parameterTypeName(ParameterType type);
// The type named by text; white space is not significant ("NSString*" == "NSString *").
std::optional<ParameterType> parameterTypeFromText(std::string_view text);
// Whether the parameter takes a script argument (the promise blocks are the runtime's).
inline bool takesArgument(ParameterType type) {
  return type != ParameterType::Resolver && type != ParameterType::Rejecter;
}
