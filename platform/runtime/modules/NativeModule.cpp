/*
 * Out-of-line destructor, and attach, which stores the weak references that bridge() and host()
 * lock.
 */
#include "platform/runtime/modules/NativeModule.h"

NativeModule::~NativeModule() = default;

void NativeModule::attach(std::weak_ptr<Bridge> bridge, std::weak_ptr<ModuleHost> host) {
  bridge_ = std::move(bridge);
  host_ = std::move(host);
}
