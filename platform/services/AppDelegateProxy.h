#pragma once
// The app-services client's proxy in front of the application delegate: each URL, user-activity and
// remote-notification callback reaches the client's own handlers first and then the delegate, with
// the same arguments. A remote notification's fetch completion handler becomes a combined one that
// answers the system once every participant, the delegate included, has reported a result: new
// data if any had new data, else failed if any failed, else no data.

#include <memory>

#include "platform/uikit/UIApplication.h"

// The "Info" property list's Boolean that turns the proxy off when false.
inline constexpr const char* AppServicesAppDelegateProxyEnabledKey =
    "AppServicesAppDelegateProxyEnabled";

class AppDelegateProxy : public UIApplicationDelegate {
 public:
  explicit AppDelegateProxy(std::shared_ptr<UIApplicationDelegate> delegate)
      : delegate_(std::move(delegate)) {}

  // Places a proxy in front of the application's delegate unless the main bundle's "Info" list
  // turns it off. Returns whether it did.
  static bool installIfEnabled(UIApplication& application);
  static bool isEnabledInMainBundle();

  const std::shared_ptr<UIApplicationDelegate>& delegate() const { return delegate_; }

  bool application_openURL_options(UIApplication& application, const NSURL& url,
                                   const NSDictionary& options) override;
  bool application_continueUserActivity_restorationHandler(
      UIApplication& application, const NSUserActivity& userActivity,
      RestorationHandler restorationHandler) override;
  void application_didRegisterForRemoteNotificationsWithDeviceToken(
      UIApplication& application, const NSData& deviceToken) override;
  void application_didFailToRegisterForRemoteNotificationsWithError(UIApplication& application,
                                                                    const NSError& error) override;
  void application_didReceiveRemoteNotification_fetchCompletionHandler(
      UIApplication& application, const NSDictionary& userInfo,
      FetchCompletionHandler completionHandler) override;

 private:
  std::shared_ptr<UIApplicationDelegate> delegate_;
};
