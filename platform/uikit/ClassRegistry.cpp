/*
 * Keeps every registered class in one map keyed by name and guarded by a mutex; registerClass adds
 * an entry and classNamed looks one up, returning null for an unknown name.
 */
#include "platform/uikit/ClassRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Class>> classes;
};

Registry& registry() {
  // Never deleted, so registrars running before main, and lookups after main, never meet a
  // destroyed map.
  static Registry* r = new Registry;  // used before main and after it
  return *r;
}

}  // namespace

const Class& ClassRegistry::registerClass(std::string name, Class::Factory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.classes.count(name)) {
    std::fprintf(stderr, "fatal: class %s registered twice\n", name.c_str());
    std::abort();
  }
  auto cls = std::make_unique<Class>(name, std::move(factory));
  // The reference stays valid after the move, because the map owns the Class through a pointer and
  // never moves it.
  const Class& ref = *cls;
  r.classes.emplace(std::move(name), std::move(cls));
  return ref;
}

const Class* ClassRegistry::classNamed(const std::string& name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second.get();
}
