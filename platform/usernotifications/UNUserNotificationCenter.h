#pragma once
// The user-notification centre: notifications, the user's responses to them, and the delegate that
// the centre asks how to present a notification in the foreground.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// One bit each, as the platform defines them.
enum UNNotificationPresentationOptions : unsigned long {
  UNNotificationPresentationOptionNone = 0,
  UNNotificationPresentationOptionBadge = 1 << 0,
  UNNotificationPresentationOptionSound = 1 << 1,
  UNNotificationPresentationOptionAlert = 1 << 2,
  UNNotificationPresentationOptionList = 1 << 3,
  UNNotificationPresentationOptionBanner = 1 << 4,
};

inline constexpr const char* UNNotificationDefaultActionIdentifier =
    "com.apple.UNNotificationDefaultActionIdentifier";
inline constexpr const char* UNNotificationDismissActionIdentifier =
    "com.apple.UNNotificationDismissActionIdentifier";

struct UNNotificationContent {
  std::string title;
  std::string subtitle;
  std::string body;
  std::optional<std::int64_t> badge;
  std::optional<std::string> sound;
  std::string categoryIdentifier;
  std::string threadIdentifier;
  NSDictionary userInfo;  // the whole payload of a remote notification
};

struct UNNotificationRequest {
  std::string identifier;
  UNNotificationContent content;
  bool remote = false;  // delivered by the push service (a push trigger) rather than scheduled here
};

struct UNNotification {
  NSDate date;
  UNNotificationRequest request;
};

class UNNotificationResponse {
 public:
  UNNotificationResponse(UNNotification notification, std::string actionIdentifier)
      : notification_(std::move(notification)), actionIdentifier_(std::move(actionIdentifier)) {}
  virtual ~UNNotificationResponse() = default;

  const UNNotification& notification() const { return notification_; }
  const std::string& actionIdentifier() const { return actionIdentifier_; }

 private:
  UNNotification notification_;
  std::string actionIdentifier_;
};

// A response whose action let the user type a reply.
class UNTextInputNotificationResponse : public UNNotificationResponse {
 public:
  UNTextInputNotificationResponse(UNNotification notification, std::string actionIdentifier,
                                  std::string userText)
      : UNNotificationResponse(std::move(notification), std::move(actionIdentifier)),
        userText_(std::move(userText)) {}
  const std::string& userText() const { return userText_; }

 private:
  std::string userText_;
};

class UNUserNotificationCenter;

using PresentationCompletionHandler = std::function<void(UNNotificationPresentationOptions)>;
using ResponseCompletionHandler = std::function<void()>;

// The centre's delegate protocol; a callback that a delegate does not implement has this answer.
class UNUserNotificationCenterDelegate {
 public:
  virtual ~UNUserNotificationCenterDelegate() = default;
  // Not implemented: the notification is not shown (options none).
  virtual void userNotificationCenter_willPresentNotification_withCompletionHandler(
      UNUserNotificationCenter& center, const UNNotification& notification,
      PresentationCompletionHandler completionHandler);
  // Not implemented: the completion handler is called at once.
  virtual void userNotificationCenter_didReceiveNotificationResponse_withCompletionHandler(
      UNUserNotificationCenter& center, const UNNotificationResponse& response,
      ResponseCompletionHandler completionHandler);
  virtual bool respondsToOpenSettingsForNotification() const { return false; }
  virtual void userNotificationCenter_openSettingsForNotification(
      UNUserNotificationCenter& center, const UNNotification* notification);
};

class UNUserNotificationCenter {
 public:
  static UNUserNotificationCenter& currentNotificationCenter();

  // The centre does not own its delegate.
  std::shared_ptr<UNUserNotificationCenterDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<UNUserNotificationCenterDelegate>& delegate);

  // The system's side: a notification arriving in the foreground is presented with the options
  // the delegate answers (none without a delegate). Returns the options once answered.
  std::optional<UNNotificationPresentationOptions> presentNotification(
      const UNNotification& notification);
  // The system's side: the user acted on a delivered notification. Returns whether the delegate
  // called the completion handler before returning.
  bool deliverResponse(const UNNotificationResponse& response);

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<UNUserNotificationCenterDelegate> delegate_;
};

std::string describePresentationOptions(unsigned long options);
