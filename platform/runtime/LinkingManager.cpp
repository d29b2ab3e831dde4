#include "platform/runtime/LinkingManager.h"

#include "platform/foundation/Trace.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/modules/ModuleRegistry.h"
#include "platform/uikit/UIApplication.h"

QIRO_EXPORT_METHODS(LinkingManager,
                    QIRO_EXPORT_METHOD("getInitialURL",
                                       "getInitialURL:(PromiseResolveBlock)resolve "
                                       "reject:(PromiseRejectBlock)reject",
                                       false, getInitialURL_reject))
QIRO_EXPORT_MODULE(LinkingManager)

namespace {

void raiseURL(const std::string& absoluteString) {
  Trace::line("LinkingManager", "raise \"url\" to observing instances");
  EventEmitter::sendToAll<LinkingManager>("url", Value(NSDictionary{{"url", Value(absoluteString)}}));
}

}  // namespace

bool LinkingManager::application_openURL_options(UIApplication&, const NSURL& url,
                                                 const NSDictionary&) {
  raiseURL(url.absoluteString());
  return true;
}

bool LinkingManager::application_continueUserActivity_restorationHandler(
    UIApplication&, const NSUserActivity& userActivity, RestorationHandler) {
  if (userActivity.activityType() == NSUserActivityTypeBrowsingWeb && userActivity.webpageURL())
    raiseURL(userActivity.webpageURL()->absoluteString());
  else
    Trace::line("LinkingManager", "activity " + userActivity.activityType() + " ignored");
  return true;
}

void LinkingManager::getInitialURL_reject(PromiseResolveBlock resolve, PromiseRejectBlock) {
  auto bridge = this->bridge();
  const NSDictionary* options =
      bridge && bridge->launchOptions() ? &*bridge->launchOptions() : nullptr;
  if (options) {
    if (auto it = options->find(UIApplicationLaunchOptionsURLKey);
        it != options->end() && it->second.isString()) {
      resolve(it->second);
      return;
    }
    if (auto it = options->find(UIApplicationLaunchOptionsUserActivityDictionaryKey);
        it != options->end()) {
      const Value* type = it->second.find(UIApplicationLaunchOptionsUserActivityTypeKey);
      const Value* url = it->second.find("webpageURL");
      if (type && type->isString() && type->asString() == NSUserActivityTypeBrowsingWeb && url &&
          url->isString()) {
        resolve(*url);
        return;
      }
    }
  }
  resolve(Value());
}
