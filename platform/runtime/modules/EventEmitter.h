#pragma once
// The base of modules that raise events toward scripts. A script subscribes with
// `new NativeEventEmitter(NativeModules.X).addListener(name, fn)`, which calls the exported
// addListener(name); the subscription's remove() calls removeListeners(1). The emitter observes
// from its first listener until the count is back to zero, and raises events only meanwhile:
// an event sent while not observing is dropped, nothing is queued.
//
// Subclasses inherit the two exports ahead of their own (QIRO_MODULE(Sub, EventEmitter)), name
// their events in supportedEvents() and may start and stop their sources in the observing hooks.

#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/modules/LiveModules.h"
#include "platform/runtime/modules/NativeModule.h"

class EventEmitter : public NativeModule {
  QIRO_MODULE(EventEmitter, NativeModule);

  // The event names this emitter may send.
  virtual std::vector<std::string> supportedEvents() const { return {}; }

  // Exported, asynchronous: "addListener:(NSString *)eventName", "removeListeners:(double)count".
  void addListener(std::optional<std::string> eventName);
  void removeListeners(double count);

  // Raises name with body toward the script while observing; any thread. An unsupported name is
  // an error on stderr, and the event is dropped.
  void sendEventWithName(const std::string& name, Value body);

  bool isObserving() const;
  int listenerCount() const;

  // Sends to every live instance of T (of any runtime); those not observing drop it.
  template <class T>
  static void sendToAll(const std::string& name, const Value& body) {
    for (const auto& emitter : LiveModules::of<T>()) emitter->sendEventWithName(name, body);
  }

 protected:
  // Called on the method queue when the first listener comes and when the last one goes.
  virtual void startObserving() {}
  virtual void stopObserving() {}

 private:
  bool supports(const std::string& name) const;

  mutable std::mutex mutex_;
  int listeners_ = 0;
  bool observing_ = false;
};
