#pragma once
// A registered module class: its script name, how to make an instance, and its methods with each
// one's kind, script name and parameters worked out once from the export records.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/runtime/modules/MethodSignature.h"
#include "platform/runtime/modules/NativeModule.h"

enum class MethodKind { Async, Sync, Promise };

// "async", "sync", "promise" (as the script glue names them).
const char* methodKindName(MethodKind kind);

struct ModuleMethod {
  const ExportedMethod* exported;  // the static record and binding
  std::string scriptName;
  MethodKind kind;
  std::vector<MethodParameter> parameters;
  std::size_t argumentCount;  // script arguments a call passes
};

struct ModuleClass {
  std::string className;
  std::string moduleName;
  std::type_index type;
  std::shared_ptr<NativeModule> (*make)();
  std::vector<ModuleMethod> methods;  // inherited ones first, each table in declaration order
};

// A class's declared parts, before they are checked.
struct ModuleClassParts {
  std::string_view className;  // as written; a namespace qualifier is dropped
  std::string moduleName;      // T::moduleName()
  std::type_index type;
  std::shared_ptr<NativeModule> (*make)();
  std::vector<const ExportedMethod*> exports;
};

// The class name less the runtime's class-name prefix ("RCTLinking" -> "Linking",
// "RKBadge" -> "Badge", "Other" -> "Other").
std::string defaultModuleName(std::string_view className);

// Works out and checks the methods; none with error set on a mismatch between a method's text, its
// C++ signature and its member's name, or on a malformed record.
std::optional<ModuleClass> checkModuleClass(const ModuleClassParts& parts, std::string& error);
// Like checkModuleClass; a mismatch is a programming error: it is written to stderr and the
// process aborts.
ModuleClass moduleClassOrAbort(const ModuleClassParts& parts);

namespace module_binding {

template <class T>
void collectExports(std::vector<const ExportedMethod*>& out) {
  if constexpr (!std::is_same_v<T, NativeModule>) {
    // A class without QIRO_MODULE of its own exports what the class that has one exports.
    using Self = typename T::ExportSelf;
    using Base = typename Self::ExportBase;
    static_assert(std::is_base_of_v<Base, Self> && !std::is_same_v<Base, Self>,
                  "QIRO_MODULE names the class itself and a base class");
    collectExports<Base>(out);
    for (const auto& method : Self::ownExports()) out.push_back(&method);
  }
}

}  // namespace module_binding

template <class T>
ModuleClassParts moduleClassParts(std::string_view className) {
  static_assert(std::is_base_of_v<NativeModule, T>, "a module class derives from NativeModule");
  ModuleClassParts parts{className,
                         T::moduleName(),
                         typeid(T),
                         []() -> std::shared_ptr<NativeModule> { return std::make_shared<T>(); },
                         {}};
  module_binding::collectExports<T>(parts.exports);
  return parts;
}
