#pragma once
// A runtime's entry for one module class: the instance, made on first need by any thread, and the
// queue its asynchronous and promise methods run on.

#include <memory>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/runtime/modules/ModuleClass.h"

class ModuleEntry {
 public:
  ModuleEntry(const ModuleClass& moduleClass, std::weak_ptr<Bridge> bridge,
              std::weak_ptr<ModuleHost> host)
      : class_(moduleClass), bridge_(std::move(bridge)), host_(std::move(host)) {}

  const ModuleClass& moduleClass() const { return class_; }

  struct Live {
    std::shared_ptr<NativeModule> module;
    DispatchQueue* queue = nullptr;
  };
  // The instance and its method queue, made now when needed; none once stopped.
  Live live();
  // The instance if it has been made.
  std::shared_ptr<NativeModule> existing();
  // Stops and joins the queue the entry made (not one the module named); no instance is made
  // afterwards.
  void stop();

 private:
  const ModuleClass& class_;
  std::weak_ptr<Bridge> bridge_;
  std::weak_ptr<ModuleHost> host_;
  std::mutex mutex_;
  bool stopped_ = false;
  std::shared_ptr<NativeModule> instance_;
  std::shared_ptr<DispatchQueue> ownQueue_;
  DispatchQueue* queue_ = nullptr;
};
