/*
 * Makes the module instance lazily on first use, attaches it, picks its method queue and registers
 * it in LiveModules, all under one mutex.
 */
#include "platform/runtime/modules/ModuleEntry.h"

#include "platform/runtime/modules/LiveModules.h"

ModuleEntry::Live ModuleEntry::live() {
  std::lock_guard lock(mutex_);
  // Once stop() has run, no instance is made and live() returns an empty Live.
  if (!instance_ && !stopped_) {
    auto instance = class_.make();
    instance->attach(bridge_, host_);
    queue_ = instance->methodQueue();
    // A module without a queue of its own gets one named after the module and owned by this entry.
    if (!queue_) {
      ownQueue_ = DispatchQueue::create(class_.moduleName);
      queue_ = ownQueue_.get();
    }
    instance_ = std::move(instance);
    LiveModules::add(instance_);
  }
  return Live{instance_, instance_ ? queue_ : nullptr};
}

std::shared_ptr<NativeModule> ModuleEntry::existing() {
  std::lock_guard lock(mutex_);
  return instance_;
}

void ModuleEntry::stop() {
  std::shared_ptr<DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    queue = ownQueue_;
  }
  // The owned queue is stopped outside the lock; a queue supplied by the module is left running.
  if (queue) queue->stop();
}
