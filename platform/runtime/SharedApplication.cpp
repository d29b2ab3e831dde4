#include "platform/runtime/SharedApplication.h"

#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UIApplication.h"

std::shared_ptr<UIApplication> RuntimeSharedApplication() {
  if (NSBundle::mainBundle()->pathExtension() == "appex") return nullptr;
  return UIApplication::sharedApplication();
}
