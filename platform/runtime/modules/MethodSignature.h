#pragma once
// A method's text parsed: "navBarColor:(NSString *)color lightIcons:(BOOL)light" has the selector
// parts navBarColor and lightIcons and two parameters. Text without a colon is a method without
// parameters ("getConstants").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/modules/ParameterType.h"

struct MethodParameter {
  ParameterType type;
  std::string name;
};

struct MethodSignature {
  std::vector<std::string> selectorParts;
  std::vector<MethodParameter> parameters;

  // The C++ member the selector maps to: each colon but the last becomes '_', the last is dropped
  // ("a:b:" -> "a_b").
  std::string functionName() const;
  // How many script arguments a call passes (the promise blocks are not among them).
  std::size_t argumentCount() const;
  bool namesPromiseBlock() const;
};

// Parses method text; none with error set when the text is malformed.
std::optional<MethodSignature> parseMethodText(std::string_view text, std::string& error);

// The script name when none is stored: the text up to its first colon (all of it when there is
// none), white space and line breaks trimmed from both ends.
std::string scriptNameFromMethodText(std::string_view text);
