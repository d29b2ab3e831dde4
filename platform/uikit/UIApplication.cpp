/*
 * Gives each delegate callback its default: launching succeeds, URLs and user activities are
 * declined, and the push callbacks do nothing. Also keeps the shared application object behind a
 * mutex: makeShared creates it on the first call and returns the same object afterwards,
 * sharedApplication only reads it (null before makeShared), and resetSharedForTesting clears it.
 */
#include "platform/uikit/UIApplication.h"

#include <mutex>

#include "platform/foundation/Trace.h"

bool UIApplicationDelegate::application_didFinishLaunchingWithOptions(
    UIApplication&, const std::optional<NSDictionary>&) {
  return true;
}
bool UIApplicationDelegate::application_openURL_options(UIApplication&, const NSURL&,
                                                        const NSDictionary&) {
  return false;
}
bool UIApplicationDelegate::application_continueUserActivity_restorationHandler(
    UIApplication&, const NSUserActivity&, RestorationHandler) {
  return false;
}
void UIApplicationDelegate::application_didRegisterForRemoteNotificationsWithDeviceToken(
    UIApplication&, const NSData&) {}
void UIApplicationDelegate::application_didFailToRegisterForRemoteNotificationsWithError(
    UIApplication&, const NSError&) {}
void UIApplicationDelegate::application_didReceiveRemoteNotification_fetchCompletionHandler(
    UIApplication&, const NSDictionary&, FetchCompletionHandler) {}

namespace {
// The mutex guards gShared for all three static accessors.
std::mutex gSharedMutex;
std::shared_ptr<UIApplication> gShared;
}  // namespace

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
  std::lock_guard lock(gSharedMutex);
  return gShared;
}

std::shared_ptr<UIApplication> UIApplication::makeShared() {
  std::lock_guard lock(gSharedMutex);
  if (!gShared) gShared = std::make_shared<UIApplication>();
  return gShared;
}

void UIApplication::resetSharedForTesting() {
  std::lock_guard lock(gSharedMutex);
  gShared.reset();
}

void UIApplication::registerForRemoteNotifications() {
  // Counted even when no registrar is set, so isRegisterForRemoteNotificationsRequested turns true
  // after any call.
  ++registrationRequests_;
  Trace::line("UIApplication", "registerForRemoteNotifications");
  if (registrar_) registrar_();
}

void UIApplication::setApplicationIconBadgeNumber(std::int64_t number) {
  // badge_ is atomic, so applicationIconBadgeNumber can read it from another thread.
  badge_.store(number);
  Trace::line("UIApplication", "setApplicationIconBadgeNumber:" + std::to_string(number));
}
