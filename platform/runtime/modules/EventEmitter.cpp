/*
 * Keeps a listener count, changed by the exported addListener and removeListeners, and starts
 * observing when the count leaves zero and stops when it returns there. sendEventWithName forwards
 * an event to the host runtime only while observing. The count and flag change under mutex_, but
 * the hooks run after the lock is released, so a hook may call isObserving or listenerCount
 * without deadlocking on the non-recursive mutex.
 */
#include "platform/runtime/modules/EventEmitter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/Quote.h"

QIRO_EXPORT_METHODS(EventEmitter,
                    QIRO_EXPORT_METHOD("", "addListener:(NSString *)eventName", false, addListener),
                    QIRO_EXPORT_METHOD("", "removeListeners:(double)count", false, removeListeners))

namespace {

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

void complain(const char* level, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", level, text.c_str());
  std::fflush(stderr);
}

}  // namespace

bool EventEmitter::supports(const std::string& name) const {
  auto events = supportedEvents();
  return std::find(events.begin(), events.end(), name) != events.end();
}

void EventEmitter::addListener(std::optional<std::string> eventName) {
  if (!eventName) {
    complain("error", "addListener: an event name is needed");
    return;
  }
  // Counted even when unsupported: the subscription's remove() will call removeListeners(1).
  if (!supports(*eventName))
    complain("error", "addListener: " + quote(*eventName) + " is not an event this emitter sends");
  bool start;
  {
    std::lock_guard lock(mutex_);
    // Only the call that takes the count from 0 to 1 while not already observing starts;
    // observing_ keeps a racing caller from starting twice.
    start = ++listeners_ == 1 && !observing_;
    if (start) observing_ = true;
  }
  if (start) startObserving();
}

void EventEmitter::removeListeners(double count) {
  // The negated test also rejects NaN, which compares false with every number.
  if (!(count >= 0)) {
    complain("warn", "removeListeners: ignoring a count of " + number(count));
    return;
  }
  bool stop;
  {
    std::lock_guard lock(mutex_);
    // Fractions are floored: a count of 1.7 removes one listener. With 1 listener and a count of
    // 3, left is -2, which is warned about and clamped to zero.
    double left = listeners_ - std::floor(count);
    if (left < 0) {
      complain("warn", "removeListeners: " + number(count) + " removed, but only " +
                           std::to_string(listeners_) + " were listening; the count stays at zero");
      left = 0;
    }
    listeners_ = static_cast<int>(left);
    stop = listeners_ == 0 && observing_;
    if (stop) observing_ = false;
  }
  if (stop) stopObserving();
}

void EventEmitter::sendEventWithName(const std::string& name, Value body) {
  if (!supports(name)) {
    complain("error", "sendEventWithName: " + quote(name) +
                          " is not an event this emitter sends; it is dropped");
    return;
  }
  // An unsupported name is reported even with no listeners; a supported event sent while not
  // observing is dropped without a message.
  if (!isObserving()) return;
  // If host() yields nothing, the event is dropped.
  if (auto runtime = host()) runtime->emitDeviceEvent(name, std::move(body));
}

bool EventEmitter::isObserving() const {
  std::lock_guard lock(mutex_);
  return observing_;
}

int EventEmitter::listenerCount() const {
  std::lock_guard lock(mutex_);
  return listeners_;
}
