#pragma once
// The native module through which the script bundle reads the build's configuration (client
// identifiers and service keys from the package's property lists), asks a few fixed questions, and
// sets the icon badge. It keeps no state between calls.

#include <optional>
#include <string>

#include "platform/runtime/modules/NativeModule.h"

class DeveRerModule : public NativeModule {
  QIRO_MODULE(DeveRerModule, NativeModule);

  // Empty: the script sees the module under its class name.
  static std::string moduleName() { return ""; }

  void isBrowserAvailableResolver_isBrowserAvailableRejecter(PromiseResolveBlock resolve,
                                                             PromiseRejectBlock reject);
  void navBarColor_lightIcons_changeNavigationBarColorResolver_changeNavigationBarColorRejecter(
      std::optional<std::string> color, BOOL light, PromiseResolveBlock resolve,
      PromiseRejectBlock reject);
  void getIOSClientIDResolver_getIOSClientIDRejecter(PromiseResolveBlock resolve,
                                                     PromiseRejectBlock reject);
  void getGoogleWebClientIDResolver_getGoogleWebClientIDRejecter(PromiseResolveBlock resolve,
                                                                 PromiseRejectBlock reject);
  void getMixPanelTokenResolver_getMixPanelTokenRejecter(PromiseResolveBlock resolve,
                                                         PromiseRejectBlock reject);
  void getAppsFlyerSDKKeyResolver_getAppsFlyerSDKKeyRejecter(PromiseResolveBlock resolve,
                                                             PromiseRejectBlock reject);
  void getAppIdSDKKeyResolver_getAppIdSDKKeyRejecter(PromiseResolveBlock resolve,
                                                     PromiseRejectBlock reject);
  void setBadgeCount(NSInteger number);
  Value isQaApp();

 private:
  // The package's property lists, read whole on every call; none when missing or malformed.
  static std::optional<NSDictionary> readInfoPlist();
  static std::optional<NSDictionary> readGoogleServiceInfoPlist();
};
