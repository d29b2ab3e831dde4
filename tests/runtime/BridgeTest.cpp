// The bridge as its runtime's modules see it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/foundation/DispatchQueue.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/modules/ModuleRegistry.h"
#include "platform/runtime/script/ScriptRuntime.h"

namespace {

// A module with one no-op export, so the runtime has an RKBridgeProbe to hand back.
class RKBridgeProbe : public NativeModule {
  QIRO_MODULE(RKBridgeProbe, NativeModule);
  void ping() {}
};

QIRO_EXPORT_METHODS(RKBridgeProbe, QIRO_EXPORT_METHOD("", "ping", false, ping))
QIRO_EXPORT_MODULE(RKBridgeProbe)

// Points the bridge at a bundle file of its own.
class BundleDelegate : public BridgeDelegate {
 public:
  // The file name carries the process id so that parallel test processes do not share a bundle;
  // the destructor deletes the file.
  BundleDelegate() : path_(::testing::TempDir() + "bridge-" + std::to_string(getpid()) + ".js") {
    std::ofstream(path_) << "AppRegistry.registerComponent('probe', () => () => null);";
  }
  ~BundleDelegate() override { std::remove(path_.c_str()); }
  std::optional<NSURL> sourceURLForBridge(Bridge*) override {
    return NSURL::fileURLWithPath(path_);
  }

 private:
  std::string path_;
};

TEST(Bridge, AModuleSeesItsRuntimesBridgeWithoutKeepingItAlive) {
  auto delegate = std::make_shared<BundleDelegate>();
  auto bridge = Bridge::create(delegate, std::nullopt);
  auto runtime = bridge->runtime();
  auto module = runtime->module<RKBridgeProbe>();
  ASSERT_TRUE(module);
  EXPECT_EQ(module->bridge(), bridge);

  // Once the test's only strong pointer is gone the bridge dies, so the runtime and the module
  // hold it only weakly, and module->bridge() turns null.
  std::weak_ptr<Bridge> watched = bridge;
  bridge.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(module->bridge(), nullptr);
  runtime->invalidate();
  // Runs what invalidate posted to the main queue before the test ends.
  DispatchQueue::main().drain();
}

}  // namespace
