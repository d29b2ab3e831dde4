#pragma once
// The app-services client's cloud-messaging module. When launch has finished it takes the
// user-notification centre's delegate role, once per process, and passes every presentation request
// and response on to the delegate it found there, which it does not own. For a message of its own
// service (one that carries "gcm.message_id") it acts first.

#include <memory>
#include <mutex>

#include "platform/usernotifications/UNUserNotificationCenter.h"

class CloudMessaging : public UNUserNotificationCenterDelegate,
                       public std::enable_shared_from_this<CloudMessaging> {
 public:
  // The module's own options for presenting its messages.
  static constexpr UNNotificationPresentationOptions kOwnPresentationOptions =
      static_cast<UNNotificationPresentationOptions>(UNNotificationPresentationOptionBanner |
                                                     UNNotificationPresentationOptionSound);

  static std::shared_ptr<CloudMessaging> messaging();
  // Takes the delegate role when UIApplicationDidFinishLaunchingNotification is posted. Idempotent.
  static void observeLaunch();
  static bool isOwnMessage(const NSDictionary& userInfo);

  // Takes the role now (once; later calls do nothing).
  void takeDelegateRole(UNUserNotificationCenter& center);
  // Whether notifications' user information goes to the client before the delegate runs.
  void setHandsUserInfoToClient(bool on) { handsUserInfoToClient_ = on; }

  void userNotificationCenter_willPresentNotification_withCompletionHandler(
      UNUserNotificationCenter& center, const UNNotification& notification,
      PresentationCompletionHandler completionHandler) override;
  void userNotificationCenter_didReceiveNotificationResponse_withCompletionHandler(
      UNUserNotificationCenter& center, const UNNotificationResponse& response,
      ResponseCompletionHandler completionHandler) override;
  bool respondsToOpenSettingsForNotification() const override { return true; }
  void userNotificationCenter_openSettingsForNotification(
      UNUserNotificationCenter& center, const UNNotification* notification) override;

 private:
  std::mutex mutex_;
  bool tookRole_ = false;
  bool handsUserInfoToClient_ = false;
  std::weak_ptr<UNUserNotificationCenterDelegate> next_;
};
