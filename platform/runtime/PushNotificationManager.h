#pragma once
// The runtime's push-notification module. It raises toward the script the device token
// ("register", {deviceToken: lower-case hex}), a failed registration ("registrationError",
// {message, code, details}), remote notifications ("notification": the payload's keys with
// notificationId and remote: true) and the user's responses to notifications
// ("localNotification"). A remote notification's fetch handler is kept under its notificationId
// until the script calls onFinishRemoteNotification(id, result), or until the system's allowance
// for a fetch (SystemSettings) runs out, when the module ends it with "no data". At termination the
// module lets go of the handlers it still holds, unanswered, and the trace tells how many: a script
// that finishes one afterwards no longer reaches the system.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/modules/EventEmitter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

class PushNotificationManager : public EventEmitter {
  QIRO_MODULE(PushNotificationManager, EventEmitter);

  static std::string moduleName() { return ""; }

  // Test seam: while a receiver is set, the four class-level operations go to it instead of the
  // module, unchanged (the same response object, the fetch handler as handed in).
  class Receiver {
   public:
    virtual ~Receiver() = default;
    virtual void deviceToken(const NSData& deviceToken) = 0;
    virtual void registrationError(const NSError& error) = 0;
    virtual void remoteNotification(NSDictionary notification, FetchCompletionHandler handler) = 0;
    virtual void notificationResponse(const UNNotificationResponse& response) = 0;
  };
  static void setReceiverForTesting(std::shared_ptr<Receiver> receiver);

  static void didRegisterForRemoteNotificationsWithDeviceToken(const NSData& deviceToken);
  static void didFailToRegisterForRemoteNotificationsWithError(const NSError& error);
  static void didReceiveRemoteNotification_fetchCompletionHandler(NSDictionary notification,
                                                                  FetchCompletionHandler handler);
  static void didReceiveNotificationResponse(const UNNotificationResponse& response);

  // Fetch handlers the module holds now.
  static std::size_t pendingFetchCount();
  // Two lower-case hex digits per byte, in order.
  static std::string hexString(const NSData& data);
  // The script-facing record of a notification response.
  static NSDictionary responseRecord(const UNNotificationResponse& response);

  std::vector<std::string> supportedEvents() const override {
    return {"register", "registrationError", "notification", "localNotification"};
  }

  // Exported. result: "UIBackgroundFetchResultNewData", "UIBackgroundFetchResultNoData" or
  // "UIBackgroundFetchResultFailed" (or "newData", "noData", "failed").
  void onFinishRemoteNotification_fetchResult(std::optional<std::string> notificationId,
                                              std::optional<std::string> fetchResult);
  // Exported: the notification that launched the application, or null.
  void getInitialNotification_reject(PromiseResolveBlock resolve, PromiseRejectBlock reject);
};
