#pragma once
// Named notifications, delivered synchronously on the posting thread to every observer of the name.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

struct NSNotification {
  std::string name;
  NSDictionary userInfo;
};

class NSNotificationCenter {
 public:
  using Observer = std::function<void(const NSNotification&)>;

  static NSNotificationCenter& defaultCenter();

  // Returns a token for removeObserver.
  std::uint64_t addObserverForName(std::string name, Observer observer);
  void removeObserver(std::uint64_t token);
  void postNotificationName(const std::string& name, NSDictionary userInfo = {});

 private:
  struct Entry {
    std::uint64_t token;
    std::string name;
    Observer observer;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t nextToken_ = 1;
};
