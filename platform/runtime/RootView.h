#pragma once
// The runtime's root view: shows the root component registered under its module name, with its
// initial properties, once the script has loaded.

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/UIView.h"

class Bridge;

class RootView : public UIView {
 public:
  RootView(std::shared_ptr<Bridge> bridge, std::string moduleName, NSDictionary initialProperties);

  const std::shared_ptr<Bridge>& bridge() const { return bridge_; }
  const std::string& moduleName() const { return moduleName_; }
  const NSDictionary& initialProperties() const { return initialProperties_; }

 private:
  std::shared_ptr<Bridge> bridge_;
  std::string moduleName_;
  NSDictionary initialProperties_;
};
