/*
 * Declares one delegate class that is both the runtime's application delegate and the notification
 * centre's delegate, so a single object takes launch, URL, activity and remote-notification
 * callbacks from the application and presentation and response callbacks from the centre.
 */
#pragma once
// Qiro's application delegate: names the root component, starts the platform services at launch,
// says where the script bundle is and lays the launch splash over the root view.

#include <memory>
#include <optional>
#include <string>

#include "platform/runtime/RuntimeAppDelegate.h"
#include "platform/uikit/ClassRegistry.h"
#include "platform/usernotifications/UNUserNotificationCenter.h"

class AppDelegate : public RuntimeAppDelegate, public UNUserNotificationCenterDelegate {
 public:
  // The registered class object; main() passes its name to UIApplicationMain so the application
  // makes this delegate.
  static const Class& class_();

  AppDelegate();

  // Uses shared_from_this, so the delegate must be owned by a shared pointer when this is called.
  bool application_didFinishLaunchingWithOptions(
      UIApplication& application, const std::optional<NSDictionary>& launchOptions) override;
  std::optional<NSURL> sourceURLForBridge(Bridge* bridge) override;
  std::optional<NSURL> bundleURL() override;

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

  void userNotificationCenter_didReceiveNotificationResponse_withCompletionHandler(
      UNUserNotificationCenter& center, const UNNotificationResponse& response,
      ResponseCompletionHandler completionHandler) override;
  // Answers the same presentation options for every notification.
  void userNotificationCenter_willPresentNotification_withCompletionHandler(
      UNUserNotificationCenter& center, const UNNotification& notification,
      PresentationCompletionHandler completionHandler) override;

  // No view when the bridge, module name or props are absent; otherwise the runtime's view with
  // the splash over it.
  std::shared_ptr<UIView> createRootViewWithBridge_moduleName_initProps(
      const std::shared_ptr<Bridge>& bridge, const std::optional<std::string>& moduleName,
      const std::shared_ptr<const NSDictionary>& initProps) override;
};
