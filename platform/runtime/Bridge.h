#pragma once
// The runtime's bridge: asks its delegate where the script is, loads it on the script thread and
// reports a failed load on the main thread. Owns the script runtime and, through it, the native
// modules.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

class Bridge;
class ScriptRuntime;

class BridgeDelegate {
 public:
  virtual ~BridgeDelegate() = default;
  virtual std::optional<NSURL> sourceURLForBridge(Bridge* bridge) = 0;
};

// Posted on the main thread; userInfo "error" holds the message.
inline constexpr const char* JavaScriptDidFailToLoadNotification =
    "JavaScriptDidFailToLoadNotification";
inline constexpr const char* JavaScriptDidLoadNotification = "JavaScriptDidLoadNotification";

class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  // Sets the bridge up (the delegate is asked for the source URL), then starts loading the script
  // (the delegate is asked again). The launch options stay with the bridge for the runtime's
  // modules.
  static std::shared_ptr<Bridge> create(std::weak_ptr<BridgeDelegate> delegate,
                                        std::optional<NSDictionary> launchOptions);
  ~Bridge();

  const std::optional<NSDictionary>& launchOptions() const { return launchOptions_; }
  // The URL the script was loaded from; none when the delegate had none.
  const std::optional<NSURL>& bundleURL() const { return bundleURL_; }
  std::shared_ptr<ScriptRuntime> runtime() const { return runtime_; }

  // Runs the root component registered under moduleName once the script has loaded; nothing when
  // the load failed.
  void runApplication(std::string moduleName, NSDictionary initialProperties);

  // Stops the script thread and the module queues.
  void invalidate();

 private:
  Bridge(std::weak_ptr<BridgeDelegate> delegate, std::optional<NSDictionary> launchOptions);
  void setUp();
  void start();
  void reportLoadFailure(const std::string& message);

  std::weak_ptr<BridgeDelegate> delegate_;
  std::optional<NSDictionary> launchOptions_;
  std::optional<NSURL> bundleURL_;
  std::shared_ptr<ScriptRuntime> runtime_;
  std::atomic<bool> loaded_{false};  // written and read on the script thread
  std::atomic<bool> invalidated_{false};
};
