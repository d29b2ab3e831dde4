#include "platform/foundation/SystemSettings.h"

#include <mutex>

namespace {
// Made on first use: stand-ins made by static initialisers of other files may ask first.
struct Store {
  std::mutex mutex;
  SystemSettings settings;
};

Store& store() {
  static Store instance;
  return instance;
}
}  // namespace

SystemSettings SystemSettings::current() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  return s.settings;
}

void SystemSettings::set(SystemSettings settings) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.settings = std::move(settings);
}
