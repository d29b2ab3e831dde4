#include "platform/runtime/modules/ModuleRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace {

struct Registry {
  std::mutex mutex;
  std::deque<ModuleClass> classes;  // a deque keeps addresses stable as it grows
};

// Made on first use: registrars run during static initialisation, in no set order.
Registry& registry() {
  static Registry* instance = new Registry;  // lives for the process
  return *instance;
}

}  // namespace

void ModuleRegistry::add(ModuleClass moduleClass) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& existing : r.classes) {
    if (existing.moduleName == moduleClass.moduleName) {
      std::fprintf(stderr, "fatal: native module %s is exported by both %s and %s\n",
                   moduleClass.moduleName.c_str(), existing.className.c_str(),
                   moduleClass.className.c_str());
      std::fflush(stderr);
      std::abort();
    }
  }
  r.classes.push_back(std::move(moduleClass));
}

std::vector<const ModuleClass*> ModuleRegistry::classes() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<const ModuleClass*> result;
  for (const auto& c : r.classes) result.push_back(&c);
  return result;
}
