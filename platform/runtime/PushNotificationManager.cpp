#include "platform/runtime/PushNotificationManager.h"

void PushNotificationManager::setFetchAllowance(std::chrono::milliseconds) {}
void PushNotificationManager::didRegisterForRemoteNotificationsWithDeviceToken(const NSData&) {}
void PushNotificationManager::didFailToRegisterForRemoteNotificationsWithError(const NSError&) {}
void PushNotificationManager::didReceiveRemoteNotification_fetchCompletionHandler(
    NSDictionary, FetchCompletionHandler handler) {
  handler(UIBackgroundFetchResultNoData);
}
void PushNotificationManager::didReceiveNotificationResponse(const UNNotificationResponse&) {}
