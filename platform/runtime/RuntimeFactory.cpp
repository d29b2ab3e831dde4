#include "platform/runtime/RuntimeFactory.h"

#include "platform/foundation/Trace.h"
#include "platform/runtime/Bridge.h"

bool RuntimeFactory::newArchEnabled() const {
  auto delegate = delegate_.lock();
  bool on = delegate && delegate->newArchEnabled();
  Trace::line("RuntimeFactory", std::string("newArchEnabled -> ") + (on ? "true" : "false"));
  return on;
}

std::shared_ptr<Bridge> RuntimeFactory::createBridge(
    std::weak_ptr<BridgeDelegate> bridgeDelegate, std::optional<NSDictionary> launchOptions) const {
  Trace::line("RuntimeFactory", std::string("create bridge, launch options ") +
                                    (launchOptions ? redacted(Value(*launchOptions)) : "nil"));
  return Bridge::create(std::move(bridgeDelegate), std::move(launchOptions));
}
