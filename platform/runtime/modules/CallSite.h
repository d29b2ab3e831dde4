#pragma once
// Who is being called, for the messages of argument errors.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/modules/MethodSignature.h"

struct CallSite {
  std::string_view moduleName;
  std::string_view methodName;  // the script name
  const std::vector<MethodParameter>* parameters;

  // "Module.method: parameter 'name' (NSString *)"
  std::string parameter(std::size_t index) const;
  // "Module.method takes 2 arguments (a: BOOL, b: id), got 1"
  std::string argumentCountMismatch(std::size_t given) const;
};
