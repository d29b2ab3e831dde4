#pragma once
// The runtime's application-delegate base class. An application's delegate derives from it, sets
// the root component name, the dependency provider and the initial properties, and answers the
// bundle-location hooks. On launch it creates the runtime's factory, the bridge, the root view and
// a key, visible window.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/DependencyProvider.h"
#include "platform/runtime/RuntimeFactory.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"

class RuntimeAppDelegate : public RuntimeFactoryDelegate,
                           public UIApplicationDelegate,
                           public BridgeDelegate,
                           public std::enable_shared_from_this<RuntimeAppDelegate> {
 public:
  RuntimeAppDelegate();
  ~RuntimeAppDelegate() override;

  // Settings, kept as the very objects given.
  const std::optional<std::string>& moduleName() const { return moduleName_; }
  void setModuleName(std::optional<std::string> name) { moduleName_ = std::move(name); }
  const std::shared_ptr<DependencyProvider>& dependencyProvider() const {
    return dependencyProvider_;
  }
  void setDependencyProvider(std::shared_ptr<DependencyProvider> provider) {
    dependencyProvider_ = std::move(provider);
  }
  // None when absent; an empty dictionary is present.
  const std::shared_ptr<const NSDictionary>& initialProps() const { return initialProps_; }
  void setInitialProps(std::shared_ptr<const NSDictionary> props) {
    initialProps_ = std::move(props);
  }
  bool automaticallyLoadWindow() const { return automaticallyLoadWindow_; }
  void setAutomaticallyLoadWindow(bool on) { automaticallyLoadWindow_ = on; }

  // Architecture switches: the new architecture is off; the other three follow it.
  bool newArchEnabled() const override;
  virtual bool bridgelessEnabled() const;
  virtual bool fabricEnabled() const;
  virtual bool turboModuleEnabled() const;

  // Hooks the application's delegate answers; the base class has no usable answer.
  virtual std::optional<NSURL> bundleURL();
  std::optional<NSURL> sourceURLForBridge(Bridge* bridge) override;
  virtual std::shared_ptr<UIView> createRootViewWithBridge_moduleName_initProps(
      const std::shared_ptr<Bridge>& bridge, const std::optional<std::string>& moduleName,
      const std::shared_ptr<const NSDictionary>& initProps);

  bool application_didFinishLaunchingWithOptions(
      UIApplication& application, const std::optional<NSDictionary>& launchOptions) override;

  const std::shared_ptr<UIWindow>& window() const { return window_; }
  const std::shared_ptr<Bridge>& bridge() const { return bridge_; }
  const std::shared_ptr<RuntimeFactory>& factory() const { return factory_; }

 private:
  std::optional<std::string> moduleName_;
  std::shared_ptr<DependencyProvider> dependencyProvider_;
  std::shared_ptr<const NSDictionary> initialProps_;
  bool automaticallyLoadWindow_ = false;
  std::shared_ptr<RuntimeFactory> factory_;
  std::shared_ptr<Bridge> bridge_;
  std::shared_ptr<UIWindow> window_;
  std::uint64_t terminateObserver_ = 0;
};
