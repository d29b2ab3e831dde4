/*
 * Maps each ParameterType to the text that method signatures write for it, in both directions,
 * through one table: parameterTypeName returns the spaced form, and parameterTypeFromText removes
 * all white space from its input and compares the result with the compact form.
 */
#include "platform/runtime/modules/ParameterType.h"

#include <cctype>
#include <string>

namespace {

struct Name {
  ParameterType type;
  const char* text;
  const char* compact;
};

constexpr Name kNames[] = {
    {ParameterType::String, "NSString *", "NSString*"},
    {ParameterType::Boolean, "BOOL", "BOOL"},
    {ParameterType::Integer, "NSInteger", "NSInteger"},
    {ParameterType::Double, "double", "double"},
    {ParameterType::Dictionary, "NSDictionary *", "NSDictionary*"},
    {ParameterType::Array, "NSArray *", "NSArray*"},
    {ParameterType::Any, "id", "id"},
    {ParameterType::Resolver, "PromiseResolveBlock", "PromiseResolveBlock"},
    {ParameterType::Rejecter, "PromiseRejectBlock", "PromiseRejectBlock"},
};

}  // namespace

const char* parameterTypeName(ParameterType type) {
  for (const auto& name : kNames)
    if (name.type == type) return name.text;
  return "?";
}

std::optional<ParameterType> parameterTypeFromText(std::string_view text) {
  // Every white-space character is dropped, so "NSString  *", "NSString*" and " NSString * " all
  // compact to "NSString*"; text matching no entry yields none.
  std::string compact;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  for (const auto& name : kNames)
    if (compact == name.compact) return name.type;
  return std::nullopt;
}
