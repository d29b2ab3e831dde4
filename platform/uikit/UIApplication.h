#pragma once
// The application object, its delegate protocol and the keys and names that come with them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserActivity.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIResponder.h"

class UIApplication;

// The outcome of a background fetch. An unsigned value: the system passes on whatever it is given.
enum UIBackgroundFetchResult : unsigned long {
  UIBackgroundFetchResultNewData = 0,
  UIBackgroundFetchResultNoData = 1,
  UIBackgroundFetchResultFailed = 2,
};
using FetchCompletionHandler = std::function<void(UIBackgroundFetchResult)>;

enum class UIApplicationState { Active, Inactive, Background };

// Launch-option keys. A URL is stored as its absolute string; a user activity as a dictionary with
// its type under UIApplicationLaunchOptionsUserActivityTypeKey and its web page URL under
// "webpageURL".
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* UIApplicationLaunchOptionsSourceApplicationKey =
    "UIApplicationLaunchOptionsSourceApplicationKey";
inline constexpr const char* UIApplicationLaunchOptionsRemoteNotificationKey =
    "UIApplicationLaunchOptionsRemoteNotificationKey";
inline constexpr const char* UIApplicationLaunchOptionsLocalNotificationKey =
    "UIApplicationLaunchOptionsLocalNotificationKey";
inline constexpr const char* UIApplicationLaunchOptionsUserActivityDictionaryKey =
    "UIApplicationLaunchOptionsUserActivityDictionaryKey";
inline constexpr const char* UIApplicationLaunchOptionsUserActivityTypeKey =
    "UIApplicationLaunchOptionsUserActivityTypeKey";
// Open-URL option keys.
inline constexpr const char* UIApplicationOpenURLOptionsSourceApplicationKey =
    "UIApplicationOpenURLOptionsSourceApplicationKey";

inline constexpr const char* UIApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* UIApplicationWillTerminateNotification =
    "UIApplicationWillTerminateNotification";

// The application delegate protocol. Every callback has the answer of a delegate that does not
// implement it.
class UIApplicationDelegate {
 public:
  virtual ~UIApplicationDelegate() = default;

  virtual bool application_didFinishLaunchingWithOptions(
      UIApplication& application, const std::optional<NSDictionary>& launchOptions);
  virtual bool application_openURL_options(UIApplication& application, const NSURL& url,
                                           const NSDictionary& options);
  virtual bool application_continueUserActivity_restorationHandler(
      UIApplication& application, const NSUserActivity& userActivity,
      RestorationHandler restorationHandler);
  virtual void application_didRegisterForRemoteNotificationsWithDeviceToken(
      UIApplication& application, const NSData& deviceToken);
  virtual void application_didFailToRegisterForRemoteNotificationsWithError(
      UIApplication& application, const NSError& error);
  virtual void application_didReceiveRemoteNotification_fetchCompletionHandler(
      UIApplication& application, const NSDictionary& userInfo,
      FetchCompletionHandler completionHandler);
};

class UIApplication : public UIResponder {
 public:
  // The process's application object; none before the main loop made it.
  static std::shared_ptr<UIApplication> sharedApplication();
  // The main loop makes the one application object.
  static std::shared_ptr<UIApplication> makeShared();
  static void resetSharedForTesting();

  // The delegate is kept for the life of the process.
  std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // Asks the push service for a device token; the outcome comes later through the delegate.
  void registerForRemoteNotifications();
  bool isRegisterForRemoteNotificationsRequested() const { return registrationRequests_ > 0; }
  // The system's push service: what registerForRemoteNotifications hands the request to.
  void setRemoteNotificationRegistrar(std::function<void()> registrar) {
    registrar_ = std::move(registrar);
  }

  std::int64_t applicationIconBadgeNumber() const { return badge_.load(); }
  void setApplicationIconBadgeNumber(std::int64_t number);

  UIApplicationState applicationState() const { return state_.load(); }
  void setApplicationState(UIApplicationState state) { state_ = state; }

 private:
  std::shared_ptr<UIApplicationDelegate> delegate_;
  std::function<void()> registrar_;
  int registrationRequests_ = 0;
  std::atomic<std::int64_t> badge_{0};
  std::atomic<UIApplicationState> state_{UIApplicationState::Active};
};
