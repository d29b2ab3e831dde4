#pragma once
// The runtime's factory: asks its delegate which architecture to run and makes the bridge.

#include <memory>
#include <optional>

#include "platform/foundation/Value.h"
#include "platform/uikit/UIResponder.h"

class Bridge;
class BridgeDelegate;

// The factory's default delegate.
class RuntimeFactoryDelegate : public UIResponder {
 public:
  virtual bool newArchEnabled() const { return false; }
};

class RuntimeFactory {
 public:
  explicit RuntimeFactory(std::weak_ptr<RuntimeFactoryDelegate> delegate)
      : delegate_(std::move(delegate)) {}

  bool newArchEnabled() const;
  std::shared_ptr<Bridge> createBridge(std::weak_ptr<BridgeDelegate> bridgeDelegate,
                                       std::optional<NSDictionary> launchOptions) const;

 private:
  std::weak_ptr<RuntimeFactoryDelegate> delegate_;
};
