#pragma once
// Every live module instance made by a runtime, held weakly, so a class can reach its instances
// (for example, raise an event in every runtime that observes it).

#include <memory>
#include <vector>

#include "platform/runtime/modules/NativeModule.h"

class LiveModules {
 public:
  static void add(const std::shared_ptr<NativeModule>& module);
  // The live instances of T and of its subclasses, oldest first.
  template <class T>
  static std::vector<std::shared_ptr<T>> of() {
    std::vector<std::shared_ptr<T>> result;
    for (auto& module : all())
      if (auto instance = std::dynamic_pointer_cast<T>(module))
        result.push_back(std::move(instance));
    return result;
  }

 private:
  static std::vector<std::shared_ptr<NativeModule>> all();
};
