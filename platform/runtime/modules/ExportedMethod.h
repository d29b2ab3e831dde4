#pragma once
// One exported method of a module class: the record as declared (data made at build time, alive
// for the process) and its binding to the C++ member function.

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/runtime/modules/CallSite.h"
#include "platform/runtime/modules/MethodTypes.h"
#include "platform/runtime/modules/ParameterType.h"
#include "platform/runtime/modules/ScriptArguments.h"

class NativeModule;

struct ExportRecord {
  std::string_view scriptName;  // may be empty: then derived from the method text
  std::string_view methodText;  // "part:(Type)name part:(Type)name"
  bool synchronous;
};

// The answers a promise method is given; empty for the other kinds.
struct PromiseBlocks {
  PromiseResolveBlock resolve;
  PromiseRejectBlock reject;
};

// A call with its arguments converted, ready to run on a module instance of the class; the result
// is the method's for a synchronous method, else null.
using BoundCall = std::function<Value(NativeModule& module)>;
// Converts a call's script arguments (their count already checked) and takes the promise blocks;
// throws ArgumentError.
using BindFunction = BoundCall (*)(const CallSite& site, const ScriptArguments& arguments,
                                   PromiseBlocks& blocks);

struct MethodBinding {
  std::string_view functionName;                  // the member, as written in the export
  std::span<const ParameterType> parameterTypes;  // of the C++ signature, in order
  bool returnsValue;
  BindFunction bind;
};

struct ExportedMethod {
  ExportRecord record;
  MethodBinding binding;
};

template <class... Methods>
constexpr auto makeExportTable(Methods... methods) {
  return std::array<ExportedMethod, sizeof...(Methods)>{methods...};
}
