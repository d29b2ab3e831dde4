/*
 * Wraps an application delegate: each callback writes a trace line and then hands the same
 * arguments to the wrapped delegate, returning its answer. installIfEnabled swaps the proxy in,
 * unless the main bundle's Info list turns it off. A remote notification's system completion
 * handler is called once, after two reports have arrived: the proxy's own immediate no-data report
 * and the delegate's report. The two results are merged by combine.
 */
#include "platform/services/AppDelegateProxy.h"

#include <atomic>
#include <mutex>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/plist/NSDictionaryFile.h"
#include "platform/foundation/Trace.h"

namespace {

// The result for the system from two participants' results.
UIBackgroundFetchResult combine(UIBackgroundFetchResult a, UIBackgroundFetchResult b) {
  // Precedence is new data, then failed, then no data; for example NoData with Failed gives
  // Failed, and Failed with NewData gives NewData, so NoData leaves the other result unchanged.
  if (a == UIBackgroundFetchResultNewData || b == UIBackgroundFetchResultNewData)
    return UIBackgroundFetchResultNewData;
  if (a == UIBackgroundFetchResultFailed || b == UIBackgroundFetchResultFailed)
    return UIBackgroundFetchResultFailed;
  return UIBackgroundFetchResultNoData;
}

}  // namespace

// Enabled by default: a missing or unreadable Info list, a missing key, or a non-Boolean value all
// give true, and only an explicit false turns the proxy off.
bool AppDelegateProxy::isEnabledInMainBundle() {
  auto path = NSBundle::mainBundle()->pathForResource_ofType("Info", "plist");
  if (!path) return true;
  auto info = dictionaryWithContentsOfFile(*path);
  if (!info) return true;
  auto it = info->find(AppServicesAppDelegateProxyEnabledKey);
  return it == info->end() || !it->second.isBoolean() || it->second.asBoolean();
}

bool AppDelegateProxy::installIfEnabled(UIApplication& application) {
  auto delegate = application.delegate();
  // With no delegate there is nothing to wrap; an existing proxy is not wrapped a second time.
  if (!delegate || std::dynamic_pointer_cast<AppDelegateProxy>(delegate)) return false;
  if (!isEnabledInMainBundle()) {
    Trace::line("AppServices", "application-delegate proxy turned off by the Info list");
    return false;
  }
  application.setDelegate(std::make_shared<AppDelegateProxy>(delegate));
  Trace::line("AppServices", "application-delegate proxy placed in front of the delegate");
  return true;
}

bool AppDelegateProxy::application_openURL_options(UIApplication& application, const NSURL& url,
                                                   const NSDictionary& options) {
  Trace::line("AppServices", "proxy: openURL seen by the client");
  return delegate_->application_openURL_options(application, url, options);
}

bool AppDelegateProxy::application_continueUserActivity_restorationHandler(
    UIApplication& application, const NSUserActivity& userActivity,
    RestorationHandler restorationHandler) {
  Trace::line("AppServices", "proxy: user activity seen by the client");
  return delegate_->application_continueUserActivity_restorationHandler(
      application, userActivity, std::move(restorationHandler));
}

void AppDelegateProxy::application_didRegisterForRemoteNotificationsWithDeviceToken(
    UIApplication& application, const NSData& deviceToken) {
  Trace::line("AppServices", "proxy: device token taken by cloud messaging");
  delegate_->application_didRegisterForRemoteNotificationsWithDeviceToken(application, deviceToken);
}

void AppDelegateProxy::application_didFailToRegisterForRemoteNotificationsWithError(
    UIApplication& application, const NSError& error) {
  Trace::line("AppServices", "proxy: registration failure seen by the client");
  delegate_->application_didFailToRegisterForRemoteNotificationsWithError(application, error);
}

void AppDelegateProxy::application_didReceiveRemoteNotification_fetchCompletionHandler(
    UIApplication& application, const NSDictionary& userInfo,
    FetchCompletionHandler completionHandler) {
  // Two participants: the client itself, which has nothing to fetch, and the delegate.
  struct Combined {
    // Shared by report and by the delegate's handler, so it lives until the last of them is gone,
    // even when the delegate completes later.
    std::mutex mutex;
    UIBackgroundFetchResult result = UIBackgroundFetchResultNoData;
    // One count per participant: the proxy itself and the delegate.
    int outstanding = 2;
    FetchCompletionHandler system;
  };
  auto combined = std::make_shared<Combined>();
  combined->system = std::move(completionHandler);
  auto report = [combined](UIBackgroundFetchResult result) {
    FetchCompletionHandler system;
    UIBackgroundFetchResult answer;
    {
      std::lock_guard lock(combined->mutex);
      // Once the system has been answered, any later report is dropped.
      if (combined->outstanding == 0) return;
      combined->result = combine(combined->result, result);
      if (--combined->outstanding > 0) return;
      // The handler is moved out and called after the lock is released, so it never runs with the
      // mutex held.
      system = std::move(combined->system);
      answer = combined->result;
    }
    if (system) system(answer);
  };
  Trace::line("AppServices", "proxy: remote notification seen by the client");
  // The proxy's own report leaves outstanding at 1, so the delegate's report is the one that
  // answers the system; if the delegate reports Failed, NoData combined with Failed gives Failed.
  report(UIBackgroundFetchResultNoData);
  auto delegateReported = std::make_shared<std::atomic<bool>>(false);
  delegate_->application_didReceiveRemoteNotification_fetchCompletionHandler(
      application, userInfo, [report, delegateReported](UIBackgroundFetchResult result) {
        // exchange returns the previous flag, so only the delegate's first call counts.
        if (delegateReported->exchange(true)) return;  // one result per participant
        report(result);
      });
}
