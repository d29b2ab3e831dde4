/*
 * A single process-wide instance. Once the launch notification arrives, it puts itself in place as
 * the notification centre's delegate and keeps a weak reference to the delegate it replaced. For
 * each presentation or response it writes trace lines and acts on its own messages, which are
 * those carrying gcm.message_id. It then forwards the call to the replaced delegate if that
 * delegate is still alive; otherwise it completes the call itself. mutex_ guards tookRole_ and
 * next_.
 */
#include "platform/services/CloudMessaging.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Trace.h"
#include "platform/uikit/UIApplication.h"

std::shared_ptr<CloudMessaging> CloudMessaging::messaging() {
  // A function-local static is initialized once, even when first reached from several threads.
  static std::shared_ptr<CloudMessaging> instance = std::make_shared<CloudMessaging>();
  return instance;
}

void CloudMessaging::observeLaunch() {
  static std::once_flag once;
  // call_once keeps repeated observeLaunch calls from registering more than one observer.
  std::call_once(once, [] {
    NSNotificationCenter::defaultCenter().addObserverForName(
        UIApplicationDidFinishLaunchingNotification, [](const NSNotification&) {
          messaging()->takeDelegateRole(UNUserNotificationCenter::currentNotificationCenter());
        });
  });
}

bool CloudMessaging::isOwnMessage(const NSDictionary& userInfo) {
  // Only the key's presence counts; its value is not inspected.
  return userInfo.count("gcm.message_id") > 0;
}

void CloudMessaging::takeDelegateRole(UNUserNotificationCenter& center) {
  {
    std::lock_guard lock(mutex_);
    if (tookRole_) return;
    tookRole_ = true;
    // The previous delegate is saved before being replaced; the weak reference does not keep it
    // alive.
    next_ = center.delegate();
  }
  Trace::line("CloudMessaging", "takes the notification centre's delegate role");
  // Called outside the lock; shared_from_this needs the shared_ptr owner that messaging()
  // provides.
  center.setDelegate(shared_from_this());
}

void CloudMessaging::userNotificationCenter_willPresentNotification_withCompletionHandler(
    UNUserNotificationCenter& center, const UNNotification& notification,
    PresentationCompletionHandler completionHandler) {
  const auto& userInfo = notification.request.content.userInfo;
  if (handsUserInfoToClient_) Trace::line("AppServices", "notification user info received");
  if (isOwnMessage(userInfo)) {
    Trace::line("CloudMessaging", "message " + notification.request.identifier +
                                      " raised toward the script; presented with its own options");
    completionHandler(kOwnPresentationOptions);
  }
  std::shared_ptr<UNUserNotificationCenterDelegate> next;
  {
    std::lock_guard lock(mutex_);
    // Gives null when there was no previous delegate or it has since been destroyed.
    next = next_.lock();
  }
  if (next)
    next->userNotificationCenter_willPresentNotification_withCompletionHandler(center, notification,
                                                                               completionHandler);
  else if (!isOwnMessage(userInfo))
    completionHandler(UNNotificationPresentationOptionNone);
}

void CloudMessaging::userNotificationCenter_didReceiveNotificationResponse_withCompletionHandler(
    UNUserNotificationCenter& center, const UNNotificationResponse& response,
    ResponseCompletionHandler completionHandler) {
  const auto& notification = response.notification();
  if (handsUserInfoToClient_) Trace::line("AppServices", "notification user info received");
  if (isOwnMessage(notification.request.content.userInfo))
    Trace::line("CloudMessaging", "response to message " + notification.request.identifier +
                                      " raised toward the script");
  std::shared_ptr<UNUserNotificationCenterDelegate> next;
  {
    std::lock_guard lock(mutex_);
    next = next_.lock();
  }
  if (next)
    next->userNotificationCenter_didReceiveNotificationResponse_withCompletionHandler(
        center, response, std::move(completionHandler));
  else
    completionHandler();
}

void CloudMessaging::userNotificationCenter_openSettingsForNotification(UNUserNotificationCenter&,
                                                                        const UNNotification*) {
  // Only traced; respondsToOpenSettingsForNotification returns true so the centre routes this call
  // here.
  Trace::line("CloudMessaging", "openSettingsForNotification: handled by the module");
}
