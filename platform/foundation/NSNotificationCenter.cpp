/*
 * Keeps observers in registration order, each with a unique increasing token, under one mutex.
 * Posting copies the matching observers under the lock and calls them after releasing it. An
 * observer may therefore add or remove observers, or post again, without deadlock. One removed
 * during a post may still receive that post.
 */
#include "platform/foundation/NSNotificationCenter.h"

#include <algorithm>

#include "platform/foundation/Trace.h"

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
  // Never deleted, so no destructor runs at process exit.
  static NSNotificationCenter* center = new NSNotificationCenter;  // lives for the process
  return *center;
}

std::uint64_t NSNotificationCenter::addObserverForName(std::string name, Observer observer) {
  std::lock_guard lock(mutex_);
  auto token = nextToken_++;
  entries_.push_back({token, std::move(name), std::move(observer)});
  return token;
}

void NSNotificationCenter::removeObserver(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  // An unknown token, or one already removed, removes nothing.
  std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void NSNotificationCenter::postNotificationName(const std::string& name, NSDictionary userInfo) {
  Trace::line("NSNotificationCenter", "post " + name);
  std::vector<Observer> observers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
      if (e.name == name) observers.push_back(e.observer);
  }
  NSNotification notification{name, std::move(userInfo)};
  for (const auto& observer : observers) observer(notification);
}
