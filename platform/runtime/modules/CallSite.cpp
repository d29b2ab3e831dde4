/*
 * Builds the text of argument errors from the call site's module and method names, adding the
 * parsed parameters' names and types when the list is present.
 */
#include "platform/runtime/modules/CallSite.h"

std::string CallSite::parameter(std::size_t index) const {
  std::string text = std::string(moduleName) + "." + std::string(methodName) + ": parameter ";
  // With no list, or an index past it, the 1-based position is given instead: index 2 gives
  // "parameter 3".
  if (parameters && index < parameters->size()) {
    const auto& p = (*parameters)[index];
    text += "'" + p.name + "' (" + parameterTypeName(p.type) + ")";
  } else {
    text += std::to_string(index + 1);
  }
  return text;
}

std::string CallSite::argumentCountMismatch(std::size_t given) const {
  std::size_t expected = 0;
  std::string list;
  if (parameters) {
    for (const auto& p : *parameters) {
      // Parameters that take no script argument (the promise blocks) are left out of both the
      // count and the list.
      if (!takesArgument(p.type)) continue;
      if (expected++) list += ", ";
      list += p.name + ": " + parameterTypeName(p.type);
    }
  }
  std::string text = std::string(moduleName) + "." + std::string(methodName) + " takes " +
                     std::to_string(expected) + (expected == 1 ? " argument" : " arguments");
  if (expected) text += " (" + list + ")";
  return text + ", got " + std::to_string(given);
}
