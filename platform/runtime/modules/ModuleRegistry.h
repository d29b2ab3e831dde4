#pragma once
// The process-wide list of module classes. A class joins it while the program loads, through
// QIRO_EXPORT_MODULE in the class's own .cpp; each runtime makes one module entry per class on the
// list when it starts.

#include <memory>
#include <vector>

#include "platform/runtime/modules/ModuleClass.h"

class ModuleRegistry {
 public:
  // Adds a checked class; a second class with the same module name is a programming error
  // (stderr, abort).
  static void add(ModuleClass moduleClass);
  // The classes so far, in the order they joined; the pointers stay valid for the process.
  static std::vector<const ModuleClass*> classes();
};

template <class T>
struct ModuleRegistrar {
  explicit ModuleRegistrar(const char* className) {
    ModuleRegistry::add(moduleClassOrAbort(moduleClassParts<T>(className)));
  }
};

#define QIRO_MODULE_CONCAT_(a, b) a##b
#define QIRO_MODULE_CONCAT(a, b) QIRO_MODULE_CONCAT_(a, b)
// Registers ClassName; in the class's own .cpp, at namespace scope.
#define QIRO_EXPORT_MODULE(ClassName)                                                             \
  namespace {                                                                                     \
  const ModuleRegistrar<ClassName> QIRO_MODULE_CONCAT(qiroModuleRegistrar, __LINE__){#ClassName}; \
  }
