/*
 * Holds one process-wide settings value under a mutex; current returns a copy, so a later set
 * never changes what was already read.
 */
#include "platform/foundation/SystemSettings.h"

#include <mutex>

namespace {
std::mutex gMutex;
SystemSettings gSettings;
}  // namespace

SystemSettings SystemSettings::current() {
  std::lock_guard lock(gMutex);
  return gSettings;
}

void SystemSettings::set(SystemSettings settings) {
  std::lock_guard lock(gMutex);
  gSettings = std::move(settings);
}
