#include "platform/runtime/RootView.h"

#include "platform/runtime/Bridge.h"

RootView::RootView(std::shared_ptr<Bridge> bridge, std::string moduleName,
                   NSDictionary initialProperties)
    : UIView(CGRect{}),
      bridge_(std::move(bridge)),
      moduleName_(std::move(moduleName)),
      initialProperties_(std::move(initialProperties)) {
  setAccessibilityIdentifier("RootView:" + moduleName_);
  if (bridge_) bridge_->runApplication(moduleName_, initialProperties_);
}
