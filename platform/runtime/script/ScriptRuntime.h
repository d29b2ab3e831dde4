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
#include <typeindex>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/modules/ModuleHost.h"
#include "platform/runtime/modules/NativeModule.h"

class Bridge;
class ScriptEngine;
class HostCall;
class ModuleEntry;
struct Settlement;

class ScriptRuntime : public std::enable_shared_from_this<ScriptRuntime>, public ModuleHost {
 public:
  struct Options {
    std::weak_ptr<Bridge> bridge;  // written into every module instance's `bridge` field
    // console.log/info/warn/error; default writes the text to stdout (warn/error prefixed
    // "warn: " / "error: "), one line per call, flushed.
    std::function<void(std::string_view level, std::string_view text)> console;
    // An uncaught exception after load (timer, event listener, component): default stderr.
    std::function<void(const std::string& message)> scriptError;
    // A module argument bound to a default, a possible unhandled promise rejection: default
    // "warning: <text>" on stderr.
    std::function<void(const std::string& message)> warning;
  };

  // Starts the script thread and sets up the script globals there, with one NativeModules entry
  // per registered module class.
  static std::shared_ptr<ScriptRuntime> create(Options options);
  ~ScriptRuntime();
  ScriptRuntime(const ScriptRuntime&) = delete;
  ScriptRuntime& operator=(const ScriptRuntime&) = delete;

  // Reads the bundle at path (a regular file of at most kMaxBundleBytes) and evaluates it on the
  // script thread; done runs there, with none on success or the error: "cannot read bundle <path>:
  // <errno text>", "bundle <path> is a directory" (or another reason it was not read), or
  // "<path>:<line>: <Name>: <message>" for a syntax error or an exception.
  void loadBundle(std::string path, std::function<void(std::optional<std::string> error)> done);
  static constexpr std::size_t kMaxBundleBytes = 256u << 20;
  // Posts AppRegistry.runApplication: calls the component registered as moduleName with props. A
  // throwing component is a scriptError; so is a name the bundle did not register, reported as
  // "<bundle path>: no component is registered as "<name>" (registered: <names, or none>)".
  void runApplication(std::string moduleName, NSDictionary initialProps);
  // Posts an event to every script listener of eventName.
  void emitDeviceEvent(std::string eventName, Value body) override;

  // The instance of module class M for this runtime, made on first need (any thread); none when M
  // is not a registered module class, or when it was not made before invalidate().
  template <class M>
  std::shared_ptr<M> module() {
    return std::static_pointer_cast<M>(moduleInstance(typeid(M)));
  }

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
  static void postTo(const std::shared_ptr<DispatchQueue>& queue, ScriptRuntime* runtime,
                     std::function<void()> block);
  // Runs block on the script thread, reporting what it throws as a script error.
  void guarded(const std::function<void()>& block);
  void afterBlock();
  void defineHostFunctions();
  void reportScriptError(const std::string& message);
  std::shared_ptr<NativeModule> moduleInstance(std::type_index type);
  Value moduleConfig() const;
  std::optional<Value> callModule(HostCall& call);
  // Settles the script's promise; a settlement whose value cannot cross rejects it with
  // E_VALUE_CONVERSION instead.
  void settlePromise(std::int64_t promiseId, const std::string& method,
                     const Settlement& settlement);

  Options options_;
  std::shared_ptr<DispatchQueue> scriptQueue_;
  std::atomic<bool> invalidated_{false};
  // Cleared by invalidate(); module-queue blocks check it (a queue may outlive the runtime).
  std::shared_ptr<std::atomic<bool>> valid_ = std::make_shared<std::atomic<bool>>(true);
  std::vector<std::unique_ptr<ModuleEntry>> modules_;  // fixed once started
  // Script thread only.
  std::unique_ptr<ScriptEngine> engine_;
  std::string bundlePath_ = "the bundle";         // the path of the bundle loaded, once one is
  std::map<std::int64_t, std::uint64_t> timers_;  // script timer id -> queue token
  static constexpr int kBlocksPerCollection = 1000;
  int blocksSinceCollection_ = 0;
  bool rejectionsPending_ = false;  // the prelude noted a rejection since the last report
};
