#include "platform/runtime/LinkingManager.h"

bool LinkingManager::application_openURL_options(UIApplication&, const NSURL&, const NSDictionary&) {
  return true;
}
bool LinkingManager::application_continueUserActivity_restorationHandler(UIApplication&,
                                                                         const NSUserActivity&,
                                                                         RestorationHandler) {
  return true;
}
