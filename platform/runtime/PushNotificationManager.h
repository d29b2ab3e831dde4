#pragma once
// The runtime's push-notification module.

#include <chrono>

#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIApplication.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

class PushNotificationManager {
 public:
  static void setFetchAllowance(std::chrono::milliseconds allowance);
  static void didRegisterForRemoteNotificationsWithDeviceToken(const NSData& deviceToken);
  static void didFailToRegisterForRemoteNotificationsWithError(const NSError& error);
  static void didReceiveRemoteNotification_fetchCompletionHandler(NSDictionary notification,
                                                                  FetchCompletionHandler handler);
  static void didReceiveNotificationResponse(const UNNotificationResponse& response);
};
