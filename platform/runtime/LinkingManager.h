#pragma once
// The runtime's link manager: turns opened URLs and continued web-browsing activities into "url"
// events for the script ({url: absoluteString}), raised by every instance that observes. Scripts
// also ask it for the link that launched the application (getInitialURL).

#include <functional>
#include <optional>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserActivity.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/modules/EventEmitter.h"

class UIApplication;

class LinkingManager : public EventEmitter {
  QIRO_MODULE(LinkingManager, EventEmitter);

  static std::string moduleName() { return ""; }

  // Raises the URL and answers yes, for every URL; the application object and the options are
  // not used.
  static bool application_openURL_options(UIApplication& application, const NSURL& url,
                                          const NSDictionary& options);
  // Raises the web page URL of a web-browsing activity that has one; ignores every other
  // activity. Answers yes and never calls the restoration handler.
  static bool application_continueUserActivity_restorationHandler(
      UIApplication& application, const NSUserActivity& userActivity,
      RestorationHandler restorationHandler);

  // Test seam: each hook sees the class-level call with its arguments, after the manager has done
  // its own work; an answer it returns replaces the manager's. Main thread only.
  struct CallHooks {
    std::function<std::optional<bool>(UIApplication&, const NSURL&, const NSDictionary&)> openURL;
    std::function<std::optional<bool>(UIApplication&, const NSUserActivity&,
                                      const RestorationHandler&)>
        continueUserActivity;
  };
  static void setCallHooksForTesting(CallHooks hooks);

  std::vector<std::string> supportedEvents() const override { return {"url"}; }

  // Exported: the launch URL, else a web-browsing activity's URL from the launch options; null
  // when launched without one.
  void getInitialURL_reject(PromiseResolveBlock resolve, PromiseRejectBlock reject);
};
