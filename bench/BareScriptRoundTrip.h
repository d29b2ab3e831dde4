#pragma once
// The least a script's promise query can cost on this engine and machine: a bare JavaScriptCore
// context whose host function `query()` returns a promise and hands the query to a C++ worker
// thread; the worker reads the file and finds the key; the answer comes back to the engine's
// thread, which resolves the promise, and the script's `then` makes the next call. Both hand-offs
// spin briefly, then park.

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <string>
#include <thread>

#include "bench/SpinThenParkSignal.h"

class BareScriptRoundTrip {
 public:
  // Each query reads the binary list at path and answers the ASCII string under key; with an
  // empty path the worker answers true at once. The engine settings are the process's: make the
  // package's runtime first, or call applyPackageEngineSettings() before the first context.
  BareScriptRoundTrip(std::string path, std::string key);
  ~BareScriptRoundTrip();
  BareScriptRoundTrip(const BareScriptRoundTrip&) = delete;
  BareScriptRoundTrip& operator=(const BareScriptRoundTrip&) = delete;

  // Runs a chain of n queries on the calling thread, which must be the same on every call;
  // returns once the last has settled. False when the script threw or a query found nothing.
  bool run(int n);

 private:
  static JSValueRef query(JSContextRef, JSObjectRef function, JSObjectRef, size_t,
                          const JSValueRef[], JSValueRef* exception);
  static JSValueRef done(JSContextRef, JSObjectRef function, JSObjectRef, size_t,
                         const JSValueRef[], JSValueRef*);
  static JSValueRef failed(JSContextRef, JSObjectRef function, JSObjectRef, size_t,
                           const JSValueRef[], JSValueRef*);
  void answerQueries();

  const std::string path_, key_;
  JSGlobalContextRef ctx_ = nullptr;
  JSObjectRef run_ = nullptr;      // protected
  JSObjectRef pending_ = nullptr;  // the waiting promise's resolve function, protected
  bool finished_ = false;
  bool failed_ = false;

  SpinThenParkSignal request_, answer_;
  std::atomic<bool> stopping_{false};
  std::string answerText_;  // written by the worker before answer_.post()
  bool answerFound_ = false;
  std::thread worker_;
};
