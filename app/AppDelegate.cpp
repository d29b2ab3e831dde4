/*
 * Application delegate registered by class name for the runtime. The constructor fixes the root
 * component name, a dependency provider and empty initial props; launch sets up the bundled
 * services, the crash reporter and remote notifications, then hands over to the runtime's own
 * launch. Opened URLs and user activities go to the link manager, and URLs also to the sign-in
 * client. Push and notification-centre callbacks go to the push manager, and the root view the
 * runtime builds gets the boot splash laid over it.
 */
#include "app/AppDelegate.h"

#include "platform/foundation/NSBundle.h"
#include "platform/runtime/BootSplash.h"
#include "platform/runtime/DependencyProvider.h"
#include "platform/runtime/LinkingManager.h"
#include "platform/runtime/PushNotificationManager.h"
#include "platform/services/AppServices.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/SignInClient.h"

QIRO_REGISTER_CLASS(AppDelegate)

AppDelegate::AppDelegate() {
  // Must match the name the script bundle registers its root component under; the bare launch
  // program defaults to the same name.
  setModuleName("deverer");
  setDependencyProvider(std::make_shared<DependencyProvider>());
  // An empty, immutable dictionary: the root component starts with no props.
  setInitialProps(std::make_shared<const NSDictionary>());
}

bool AppDelegate::application_didFinishLaunchingWithOptions(
    UIApplication& application, const std::optional<NSDictionary>& launchOptions) {
  // Services are configured only when the list is in the main bundle and its contents parse;
  // otherwise launch goes on without them, and the crash reporter still starts.
  if (auto path = NSBundle::mainBundle()->pathForResource_ofType("GoogleService-Info", "plist")) {
    if (auto options = AppServicesOptions::initWithContentsOfFile(*path))
      AppServices::configureWithOptions(options);
  }
  CrashReporter::start();
  // shared_from_this needs this object already owned by a shared pointer; the cast gives the
  // centre the AppDelegate view of it.
  UNUserNotificationCenter::currentNotificationCenter().setDelegate(
      std::dynamic_pointer_cast<AppDelegate>(shared_from_this()));
  application.registerForRemoteNotifications();
  // The runtime's own launch comes last, after the services and the notification delegate are in
  // place, and its answer is returned.
  return RuntimeAppDelegate::application_didFinishLaunchingWithOptions(application, launchOptions);
}

std::optional<NSURL> AppDelegate::sourceURLForBridge(Bridge*) {
  return bundleURL();
}

std::optional<NSURL> AppDelegate::bundleURL() {
  return NSBundle::mainBundle()->URLForResource_withExtension("main", "jsbundle");
}

bool AppDelegate::application_openURL_options(UIApplication& application, const NSURL& url,
                                              const NSDictionary& options) {
  // Both are asked, in this order, whatever the first answers.
  bool linked = LinkingManager::application_openURL_options(application, url, options);
  bool signedIn = SignInClient::sharedInstance()->handleURL(url);
  // True when either the link manager or the sign-in client took the URL.
  return linked || signedIn;
}

bool AppDelegate::application_continueUserActivity_restorationHandler(
    UIApplication& application, const NSUserActivity& userActivity,
    RestorationHandler restorationHandler) {
  // Holds the system's handler for as long as the link manager keeps this one.
  RestorationHandler forward = [restorationHandler = std::move(restorationHandler)](
                                   const RestorableObjects& restorableObjects) {
    // With an empty system handler the wrapper does nothing, so the link manager may call it
    // without checking.
    if (restorationHandler) restorationHandler(restorableObjects);
  };
  return LinkingManager::application_continueUserActivity_restorationHandler(
      application, userActivity, std::move(forward));
}

void AppDelegate::application_didRegisterForRemoteNotificationsWithDeviceToken(
    UIApplication&, const NSData& deviceToken) {
  PushNotificationManager::didRegisterForRemoteNotificationsWithDeviceToken(
      NSData{deviceToken.bytes});
}

void AppDelegate::application_didFailToRegisterForRemoteNotificationsWithError(
    UIApplication&, const NSError& error) {
  PushNotificationManager::didFailToRegisterForRemoteNotificationsWithError(error);
}

void AppDelegate::application_didReceiveRemoteNotification_fetchCompletionHandler(
    UIApplication&, const NSDictionary& userInfo, FetchCompletionHandler completionHandler) {
  // The only way the received handler is ever called: with the given result, on the caller's
  // thread. An empty handler is not called (it would throw).
  FetchCompletionHandler forward =
      [completionHandler = std::move(completionHandler)](UIBackgroundFetchResult result) {
        if (completionHandler) completionHandler(result);
      };
  PushNotificationManager::didReceiveRemoteNotification_fetchCompletionHandler(
      NSDictionary(userInfo), std::move(forward));
}

void AppDelegate::userNotificationCenter_didReceiveNotificationResponse_withCompletionHandler(
    UNUserNotificationCenter&, const UNNotificationResponse& response,
    ResponseCompletionHandler completionHandler) {
  PushNotificationManager::didReceiveNotificationResponse(response);
  // Called after the push manager has seen the response, and skipped when empty.
  if (completionHandler) completionHandler();
}

void AppDelegate::userNotificationCenter_willPresentNotification_withCompletionHandler(
    UNUserNotificationCenter&, const UNNotification&,
    PresentationCompletionHandler completionHandler) {
  // 27, whatever the notification; never alert.
  if (completionHandler)
    completionHandler(static_cast<UNNotificationPresentationOptions>(
        UNNotificationPresentationOptionBanner | UNNotificationPresentationOptionList |
        UNNotificationPresentationOptionSound | UNNotificationPresentationOptionBadge));
}

std::shared_ptr<UIView> AppDelegate::createRootViewWithBridge_moduleName_initProps(
    const std::shared_ptr<Bridge>& bridge, const std::optional<std::string>& moduleName,
    const std::shared_ptr<const NSDictionary>& initProps) {
  // Any absent argument gives no view, and the runtime's builder is not called.
  if (!bridge || !moduleName || !initProps) return nullptr;
  auto rootView = RuntimeAppDelegate::createRootViewWithBridge_moduleName_initProps(
      bridge, moduleName, initProps);
  // The splash from the "BootSplash" storyboard is laid over the new view before it is returned.
  BootSplash::initWithStoryboard_rootView("BootSplash", rootView);
  return rootView;
}
