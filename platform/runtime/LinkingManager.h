#pragma once
// The runtime's link manager: turns opened URLs and continued web-browsing activities into "url"
// events for the script.

#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserActivity.h"
#include "platform/foundation/Value.h"

class UIApplication;

class LinkingManager {
 public:
  static bool application_openURL_options(UIApplication& application, const NSURL& url,
                                          const NSDictionary& options);
  static bool application_continueUserActivity_restorationHandler(
      UIApplication& application, const NSUserActivity& userActivity,
      RestorationHandler restorationHandler);
};
