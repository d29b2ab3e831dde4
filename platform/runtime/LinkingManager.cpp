/*
 * Turns opened URLs and web-browsing activities into "url" events, sent by each live
 * LinkingManager that observes. A test hook may then replace the yes answer given back to the
 * application. raiseURL sends the events and counts who took them, and raisedText turns that count
 * into trace text. getInitialURL reads the bridge's launch options: a string under the launch URL
 * key comes first, then a web-browsing activity with a string webpageURL, and otherwise null.
 */
#include "platform/runtime/LinkingManager.h"

#include "platform/foundation/Quote.h"
#include "platform/foundation/Trace.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/modules/ModuleRegistry.h"
#include "platform/uikit/UIApplication.h"

QIRO_EXPORT_METHODS(LinkingManager, QIRO_EXPORT_METHOD("getInitialURL",
                                                       "getInitialURL:(PromiseResolveBlock)resolve "
                                                       "reject:(PromiseRejectBlock)reject",
                                                       false, getInitialURL_reject))
QIRO_EXPORT_MODULE(LinkingManager)

namespace {

// Both hooks are empty by default, so both class-level calls answer yes until a test sets them.
LinkingManager::CallHooks gHooks;  // main thread only

// Hands the URL to every observing instance; returns how many took it.
int raiseURL(const std::string& absoluteString) {
  int raised = 0;
  // The body is built once and the same value goes to every instance's event.
  const Value body(NSDictionary{{"url", Value(absoluteString)}});
  for (const auto& instance : LiveModules::of<LinkingManager>()) {
    if (!instance->isObserving()) continue;
    instance->sendEventWithName("url", body);
    ++raised;
  }
  return raised;
}

std::string raisedText(int raised) {
  // For example, 0 gives the not-raised text, 1 gives "by 1 observing instance" and 3 gives "by 3
  // observing instances".
  if (raised == 0) return "no instance observes, \"url\" not raised";
  return "\"url\" raised by " + std::to_string(raised) + " observing instance" +
         (raised == 1 ? "" : "s");
}

std::string yesNo(bool answer) {
  return answer ? "YES" : "NO";
}

}  // namespace

void LinkingManager::setCallHooksForTesting(CallHooks hooks) {
  gHooks = std::move(hooks);
}

bool LinkingManager::application_openURL_options(UIApplication& application, const NSURL& url,
                                                 const NSDictionary& options) {
  // The URL is raised before the hook runs, so a hook that answers no cannot stop the event.
  std::string done = raisedText(raiseURL(url.absoluteString()));
  bool answer = true;
  if (gHooks.openURL)
    if (auto replaced = gHooks.openURL(application, url, options)) answer = *replaced;
  Trace::line("LinkingManager", "application:openURL:options: " + done + " -> " + yesNo(answer));
  return answer;
}

bool LinkingManager::application_continueUserActivity_restorationHandler(
    UIApplication& application, const NSUserActivity& userActivity,
    RestorationHandler restorationHandler) {
  std::string done;
  // Only a web-browsing activity with a web page URL is raised. The reason for skipping any other
  // goes to the trace, not to the script.
  if (userActivity.activityType() != NSUserActivityTypeBrowsingWeb)
    done = "activity " + quote(userActivity.activityType()) + " ignored";
  else if (!userActivity.webpageURL())
    done = "web-browsing activity without a web page URL ignored";
  else
    done = raisedText(raiseURL(userActivity.webpageURL()->absoluteString()));
  bool answer = true;
  // The hook runs even for ignored activities. It also receives the restoration handler, which the
  // manager itself never calls.
  if (gHooks.continueUserActivity)
    if (auto replaced = gHooks.continueUserActivity(application, userActivity, restorationHandler))
      answer = *replaced;
  Trace::line("LinkingManager", "application:continueUserActivity:restorationHandler: " + done +
                                    " -> " + yesNo(answer));
  return answer;
}

void LinkingManager::getInitialURL_reject(PromiseResolveBlock resolve, PromiseRejectBlock) {
  auto bridge = this->bridge();
  const NSDictionary* options =
      bridge && bridge->launchOptions() ? &*bridge->launchOptions() : nullptr;
  if (options) {
    if (auto it = options->find(UIApplicationLaunchOptionsURLKey);
        it != options->end() && it->second.isString()) {
      Trace::line("LinkingManager", "getInitialURL -> the launch URL");
      resolve(it->second);
      return;
    }
    if (auto it = options->find(UIApplicationLaunchOptionsUserActivityDictionaryKey);
        it != options->end()) {
      const Value* type = it->second.find(UIApplicationLaunchOptionsUserActivityTypeKey);
      const Value* url = it->second.find("webpageURL");
      // The activity's URL counts only when its type is exactly the web-browsing type and
      // webpageURL is a string. Anything else falls through to null.
      if (type && type->isString() && type->asString() == NSUserActivityTypeBrowsingWeb && url &&
          url->isString()) {
        Trace::line("LinkingManager", "getInitialURL -> the launch activity's web page URL");
        resolve(*url);
        return;
      }
    }
  }
  Trace::line("LinkingManager", "getInitialURL -> nil (not launched with a link)");
  resolve(Value());
}
