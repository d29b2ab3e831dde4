#pragma once
// The simulated push service: answers an application's registration for remote notifications on the
// main loop, once the application has settled after the call that asked for it (as a real service
// answers after a round trip), with a device token or an error.

#include <memory>

#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

class UIApplication;

class PushService {
 public:
  explicit PushService(bool available);

  // Installs the service as the application's registrar.
  void attach(UIApplication& application);
  const NSData& deviceToken() const { return token_; }
  static NSError unavailableError();

 private:
  bool available_;
  NSData token_;
};
