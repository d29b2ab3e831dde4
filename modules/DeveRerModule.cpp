/*
 * Exports nine methods to the script bundle and implements them. Seven answer through a promise,
 * and none of them rejects: one resolves true, the navigation-bar request resolves a fixed
 * dictionary, and five resolve a value from a property list of the main bundle, or null. The list
 * is read from disk anew on each call. setBadgeCount forwards to the shared application, and
 * isQaApp returns its answer directly.
 */
#include "modules/DeveRerModule.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/plist/NSDictionaryFile.h"
#include "platform/runtime/SharedApplication.h"
#include "platform/runtime/modules/ModuleRegistry.h"
#include "platform/uikit/UIApplication.h"

// Each entry pairs the name the script calls and an Objective-C-style selector with the member
// that handles it. The member takes the selector's arguments in the same order: the navigation-bar
// method takes the colour string, the BOOL, then the resolver and rejecter.
QIRO_EXPORT_METHODS(
    DeveRerModule,
    QIRO_EXPORT_METHOD("isBrowserAvailable",
                       "isBrowserAvailableResolver:(PromiseResolveBlock)resolve "
                       "isBrowserAvailableRejecter:(PromiseRejectBlock)reject",
                       false, isBrowserAvailableResolver_isBrowserAvailableRejecter),
    QIRO_EXPORT_METHOD(
        "changeNavigationBarColor",
        "navBarColor:(NSString *)color lightIcons:(BOOL)light "
        "changeNavigationBarColorResolver:(PromiseResolveBlock)resolve "
        "changeNavigationBarColorRejecter:(PromiseRejectBlock)reject",
        false,
        navBarColor_lightIcons_changeNavigationBarColorResolver_changeNavigationBarColorRejecter),
    QIRO_EXPORT_METHOD("getIOSClientID",
                       "getIOSClientIDResolver:(PromiseResolveBlock)resolve "
                       "getIOSClientIDRejecter:(PromiseRejectBlock)reject",
                       false, getIOSClientIDResolver_getIOSClientIDRejecter),
    QIRO_EXPORT_METHOD("getGoogleWebClientID",
                       "getGoogleWebClientIDResolver:(PromiseResolveBlock)resolve "
                       "getGoogleWebClientIDRejecter:(PromiseRejectBlock)reject",
                       false, getGoogleWebClientIDResolver_getGoogleWebClientIDRejecter),
    QIRO_EXPORT_METHOD("getMixPanelToken",
                       "getMixPanelTokenResolver:(PromiseResolveBlock)resolve "
                       "getMixPanelTokenRejecter:(PromiseRejectBlock)reject",
                       false, getMixPanelTokenResolver_getMixPanelTokenRejecter),
    QIRO_EXPORT_METHOD("getAppsFlyerSDKKey",
                       "getAppsFlyerSDKKeyResolver:(PromiseResolveBlock)resolve "
                       "getAppsFlyerSDKKeyRejecter:(PromiseRejectBlock)reject",
                       false, getAppsFlyerSDKKeyResolver_getAppsFlyerSDKKeyRejecter),
    QIRO_EXPORT_METHOD("getAppId",
                       "getAppIdSDKKeyResolver:(PromiseResolveBlock)resolve "
                       "getAppIdSDKKeyRejecter:(PromiseRejectBlock)reject",
                       false, getAppIdSDKKeyResolver_getAppIdSDKKeyRejecter),
    QIRO_EXPORT_METHOD("", "setBadgeCount:(NSInteger)number", false, setBadgeCount),
    QIRO_EXPORT_METHOD("", "isQaApp", true, isQaApp))

QIRO_EXPORT_MODULE(DeveRerModule)

namespace {

// The answer to every navigation-bar request, made once.
const Value kNavigationBarAnswer = Value(NSDictionary{{"success", Value(true)}});

// The main bundle's list <name>.plist. The file is opened without being looked up first: a missing
// one answers none from the open itself, as it would from the lookup.
std::optional<NSDictionary> readPlist(const char* name) {
  // For name "Info" the path is <resourcePath>/Info.plist.
  return dictionaryWithContentsOfFile(NSBundle::mainBundle()->resourcePath() + "/" + name +
                                      ".plist");
}

// The value under key, exactly as stored; null without a dictionary or an entry.
Value lookUp(const std::optional<NSDictionary>& dictionary, const char* key) {
  // Returns the stored value whatever its type. A missing list and a missing key both give null,
  // so the script cannot tell them apart.
  if (!dictionary) return Value();
  auto it = dictionary->find(key);
  return it == dictionary->end() ? Value() : it->second;
}

}  // namespace

std::optional<NSDictionary> DeveRerModule::readInfoPlist() {
  return readPlist("Info");
}

std::optional<NSDictionary> DeveRerModule::readGoogleServiceInfoPlist() {
  return readPlist("GoogleService-Info");
}

// Resolves true without checking anything.
void DeveRerModule::isBrowserAvailableResolver_isBrowserAvailableRejecter(
    PromiseResolveBlock resolve, PromiseRejectBlock) {
  resolve(Value(true));
}

// The colour and icon flag are ignored; every call resolves the same {success: true} dictionary.
void DeveRerModule::
    navBarColor_lightIcons_changeNavigationBarColorResolver_changeNavigationBarColorRejecter(
        std::optional<std::string>, BOOL, PromiseResolveBlock resolve, PromiseRejectBlock) {
  resolve(kNavigationBarAnswer);
}

void DeveRerModule::getIOSClientIDResolver_getIOSClientIDRejecter(PromiseResolveBlock resolve,
                                                                  PromiseRejectBlock) {
  // Only this getter reads GoogleService-Info; the other four read Info.
  resolve(lookUp(readGoogleServiceInfoPlist(), "CLIENT_ID"));
}

void DeveRerModule::getGoogleWebClientIDResolver_getGoogleWebClientIDRejecter(
    PromiseResolveBlock resolve, PromiseRejectBlock) {
  resolve(lookUp(readInfoPlist(), "GoogleWebClientId"));
}

void DeveRerModule::getMixPanelTokenResolver_getMixPanelTokenRejecter(PromiseResolveBlock resolve,
                                                                      PromiseRejectBlock) {
  resolve(lookUp(readInfoPlist(), "MixPanelToken"));
}

void DeveRerModule::getAppsFlyerSDKKeyResolver_getAppsFlyerSDKKeyRejecter(
    PromiseResolveBlock resolve, PromiseRejectBlock) {
  resolve(lookUp(readInfoPlist(), "AppsFlyerSDKKey"));
}

void DeveRerModule::getAppIdSDKKeyResolver_getAppIdSDKKeyRejecter(PromiseResolveBlock resolve,
                                                                  PromiseRejectBlock) {
  resolve(lookUp(readInfoPlist(), "AppId"));
}

// With no shared application the count is dropped without an error.
void DeveRerModule::setBadgeCount(NSInteger number) {
  if (auto application = RuntimeSharedApplication())
    application->setApplicationIconBadgeNumber(number);
}

// Answers false on every call.
Value DeveRerModule::isQaApp() {
  return Value(false);
}
