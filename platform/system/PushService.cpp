/*
 * Makes a random 32-byte device token when constructed and, on attach, installs a registrar that
 * answers each registration on the main loop once the application has settled. When the service is
 * available the token goes to the delegate's success method; otherwise unavailableError() goes to
 * its failure method. Nothing happens when the application has no delegate.
 */
#include "platform/system/PushService.h"

#include <random>

#include "platform/foundation/Trace.h"
#include "platform/system/MainRunLoop.h"
#include "platform/uikit/UIApplication.h"

PushService::PushService(bool available) : available_(available) {
  std::random_device random;
  token_.bytes.resize(32);
  // Each byte keeps the low eight bits of one random_device draw.
  for (auto& b : token_.bytes) b = static_cast<std::uint8_t>(random());
}

NSError PushService::unavailableError() {
  return NSError{"NSCocoaErrorDomain",
                 3010,
                 {{NSLocalizedDescriptionKey,
                   Value("remote notifications are not available (--push-unavailable)")}}};
}

void PushService::attach(UIApplication& application) {
  UIApplication* app = &application;
  // These values are copied into the closures, so each answer uses the values held at attach time
  // and never reaches back into this object.
  bool available = available_;
  NSData token = token_;
  application.setRemoteNotificationRegistrar([app, available, token] {
    MainRunLoop::deliverWhenSettled([app, available, token] {
      auto delegate = app->delegate();
      if (!delegate) return;
      if (available) {
        Trace::line("PushService", "registration succeeded: device token of " +
                                       std::to_string(token.bytes.size()) + " bytes -> delegate");
        delegate->application_didRegisterForRemoteNotificationsWithDeviceToken(*app, token);
      } else {
        Trace::line("PushService", "registration failed -> delegate");
        delegate->application_didFailToRegisterForRemoteNotificationsWithError(*app,
                                                                               unavailableError());
      }
    });
  });
}
