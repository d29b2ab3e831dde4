#pragma once
// Turns system events into what the operating system does with them: calls on the application's
// delegate and on the user-notification centre. Runs on the main thread.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/system/SystemEvent.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

class UIApplication;

class SystemEventRouter {
 public:
  explicit SystemEventRouter(UIApplication& application) : application_(application) {}

  // Returns an error message for an event that cannot be carried out (say, a response to a
  // notification that was never delivered); empty otherwise.
  std::string route(const SystemEvent& event);

  // A notification made from a payload as the system shows it (aps.alert, badge, sound, category).
  static UNNotification notificationFromPayload(const NSDictionary& payload, std::string identifier,
                                                bool remote);

 private:
  std::string openURL(const OpenURLEvent& event);
  std::string continueActivity(const UserActivityEvent& event);
  std::string receivePush(const RemoteNotificationEvent& event);
  std::string respond(const NotificationResponseEvent& event);

  UIApplication& application_;
  std::uint64_t nextNotification_ = 1;
  // What the notification centre still shows, oldest first; a response removes its notification.
  static constexpr std::size_t kMaxDelivered = 64;
  std::map<std::string, UNNotification> delivered_;
  std::deque<std::string> deliveredOrder_;
};
