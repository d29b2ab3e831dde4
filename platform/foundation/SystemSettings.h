#pragma once
// What the simulated system is set to, in place of a device's own settings: the system sets it once
// from the executable's options before the application starts, and the stand-ins that depend on it
// read it when they need it. Safe from any thread.

#include <chrono>
#include <optional>

#include "platform/foundation/NSURL.h"

struct SystemSettings {
  // How long a background fetch may stay unfinished (the system's allowance; 30 s on the device).
  std::chrono::milliseconds fetchAllowance{30000};
  // The redirect URI, with its state, of a sign-in flow under way from launch; none for no flow.
  std::optional<NSURL> signInRedirect;

  static SystemSettings current();
  static void set(SystemSettings settings);
};
