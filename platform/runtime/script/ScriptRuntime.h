#pragma once
// The script side of the UI runtime: a script thread that owns the engine, the bundle, timers,
// device events and the native modules' script-facing half. The bridge owns one.
//
// Threads: every public member may be called from any thread. Script work runs on scriptQueue();
// once invalidate() has returned nothing more runs there (blocks still queued are dropped, done
// callbacks of unfinished loads included).

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"

class Bridge;
class ScriptEngine;

class ScriptRuntime : public std::enable_shared_from_this<ScriptRuntime> {
 public:
  struct Options {
    std::weak_ptr<Bridge> bridge;  // written into every module instance's `bridge` field
    // console.log/info/warn/error; default writes the text to stdout (warn/error prefixed
    // "warn: " / "error: "), one line per call, flushed.
    std::function<void(std::string_view level, std::string_view text)> console;
    // An uncaught exception after load (timer, event listener, component): default stderr.
    std::function<void(const std::string& message)> scriptError;
  };

  // Starts the script thread and sets up the script globals there.
  static std::shared_ptr<ScriptRuntime> create(Options options);
  ~ScriptRuntime();
  ScriptRuntime(const ScriptRuntime&) = delete;
  ScriptRuntime& operator=(const ScriptRuntime&) = delete;

  // Reads the bundle at path and evaluates it on the script thread; done runs there, with none on
  // success or the error: "cannot read bundle <path>: <errno text>", or "<path>:<line>: <Name>:
  // <message>" for a syntax error or an exception.
  void loadBundle(std::string path, std::function<void(std::optional<std::string> error)> done);
  // Posts AppRegistry.runApplication: calls the component registered as moduleName with props; an
  // unknown name or a throwing component is a scriptError.
  void runApplication(std::string moduleName, NSDictionary initialProps);
  // Posts an event to every script listener of eventName.
  void emitDeviceEvent(std::string eventName, Value body);

  DispatchQueue& scriptQueue() { return *scriptQueue_; }
  bool isScriptThread() const { return scriptQueue_->isCurrent(); }

  // Stops the script thread and the module queues and joins them; idempotent. Called on the
  // script thread, the engine goes once the running block returns.
  void invalidate();

 private:
  explicit ScriptRuntime(Options options);
  void start();
  // Posts block to the script thread; it runs only while the runtime is valid.
  void post(std::function<void()> block);
  // Runs block on the script thread, reporting what it throws as a script error.
  void guarded(const std::function<void()>& block);
  void afterBlock();
  void defineHostFunctions();
  void reportScriptError(const std::string& message);

  Options options_;
  std::shared_ptr<DispatchQueue> scriptQueue_;
  std::atomic<bool> invalidated_{false};
  // Script thread only.
  std::unique_ptr<ScriptEngine> engine_;
  std::map<std::int64_t, std::uint64_t> timers_;  // script timer id -> queue token
};
