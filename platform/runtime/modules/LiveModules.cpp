/*
 * Keeps a process-wide list of weak pointers to module instances. add appends and all returns the
 * live ones in insertion order, and each first prunes expired entries under the one mutex.
 */
#include "platform/runtime/modules/LiveModules.h"

#include <algorithm>
#include <mutex>

namespace {

struct Instances {
  std::mutex mutex;
  std::vector<std::weak_ptr<NativeModule>> modules;

  void pruneLocked() {
    std::erase_if(modules, [](const auto& weak) { return weak.expired(); });
  }
};

Instances& instances() {
  // Never deleted, so the list stays usable from code that runs during static destruction at exit.
  static Instances* list = new Instances;  // lives for the process
  return *list;
}

}  // namespace

void LiveModules::add(const std::shared_ptr<NativeModule>& module) {
  Instances& list = instances();
  std::lock_guard lock(list.mutex);
  list.pruneLocked();
  list.modules.push_back(module);
}

std::vector<std::shared_ptr<NativeModule>> LiveModules::all() {
  Instances& list = instances();
  std::lock_guard lock(list.mutex);
  list.pruneLocked();
  std::vector<std::shared_ptr<NativeModule>> result;
  for (const auto& weak : list.modules)
    if (auto module = weak.lock()) result.push_back(std::move(module));
  return result;
}
