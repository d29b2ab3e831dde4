#include "platform/runtime/RuntimeAppDelegate.h"

#include <cstdio>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Quote.h"
#include "platform/foundation/Trace.h"
#include "platform/runtime/RootView.h"

RuntimeAppDelegate::RuntimeAppDelegate() {
  automaticallyLoadWindow_ = true;
}

RuntimeAppDelegate::~RuntimeAppDelegate() {
  if (terminateObserver_) NSNotificationCenter::defaultCenter().removeObserver(terminateObserver_);
  if (bridge_) bridge_->invalidate();
}

bool RuntimeAppDelegate::newArchEnabled() const {
  return false;
}
bool RuntimeAppDelegate::bridgelessEnabled() const {
  return newArchEnabled();
}
bool RuntimeAppDelegate::fabricEnabled() const {
  return newArchEnabled();
}
bool RuntimeAppDelegate::turboModuleEnabled() const {
  return newArchEnabled();
}

std::optional<NSURL> RuntimeAppDelegate::bundleURL() {
  std::fprintf(stderr,
               "warning: the application delegate does not say where its script bundle is\n");
  return std::nullopt;
}

std::optional<NSURL> RuntimeAppDelegate::sourceURLForBridge(Bridge*) {
  return bundleURL();
}

std::shared_ptr<UIView> RuntimeAppDelegate::createRootViewWithBridge_moduleName_initProps(
    const std::shared_ptr<Bridge>& bridge, const std::optional<std::string>& moduleName,
    const std::shared_ptr<const NSDictionary>& initProps) {
  auto view = std::make_shared<RootView>(bridge, moduleName.value_or(""),
                                         initProps ? *initProps : NSDictionary{});
  Trace::line("RuntimeAppDelegate", "root view created for " + quote(moduleName.value_or("")));
  return view;
}

bool RuntimeAppDelegate::application_didFinishLaunchingWithOptions(
    UIApplication&, const std::optional<NSDictionary>& launchOptions) {
  Trace::line("RuntimeAppDelegate", "application:didFinishLaunchingWithOptions:");
  factory_ = std::make_shared<RuntimeFactory>(
      std::static_pointer_cast<RuntimeFactoryDelegate>(shared_from_this()));
  if (factory_->newArchEnabled()) {
    std::fprintf(stderr, "error: this runtime has no new architecture; nothing is started\n");
    return true;
  }
  if (!automaticallyLoadWindow_) return true;

  std::weak_ptr<RuntimeAppDelegate> weakSelf = shared_from_this();
  terminateObserver_ = NSNotificationCenter::defaultCenter().addObserverForName(
      UIApplicationWillTerminateNotification, [weakSelf](const NSNotification&) {
        if (auto self = weakSelf.lock(); self && self->bridge_) self->bridge_->invalidate();
      });

  bridge_ = factory_->createBridge(std::static_pointer_cast<BridgeDelegate>(shared_from_this()),
                                   launchOptions);
  auto rootView =
      createRootViewWithBridge_moduleName_initProps(bridge_, moduleName_, initialProps_);
  auto controller = std::make_shared<UIViewController>();
  controller->setView(rootView);
  window_ = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
  window_->setRootViewController(controller);
  window_->makeKeyAndVisible();
  return true;
}
