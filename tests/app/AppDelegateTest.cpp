// The application delegate in process: its construction, the launch handler's steps and their
// order, the bundle location and the root view under the splash.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "app/AppDelegate.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Trace.h"
#include "platform/runtime/BootSplash.h"
#include "platform/runtime/RootView.h"
#include "platform/services/AppServices.h"
#include "platform/services/CrashReporter.h"
#include "tests/support/QiroProcess.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Captures every trace line while it exists. The constructor turns tracing on and routes lines
// into lines_, and the destructor detaches the sink and turns tracing off. A test must therefore
// create it before the calls whose trace it checks.
class TraceRecorder {
 public:
  TraceRecorder() {
    Trace::setEnabled(true);
    // The sink may be called from threads other than the test's, so each append holds mutex_. The
    // lambda captures this, which is why the destructor clears the sink before lines_ is
    // destroyed.
    Trace::setSink([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~TraceRecorder() {
    // The sink is cleared before tracing is switched off, so later trace calls cannot write into a
    // recorder that is gone.
    Trace::setSink(nullptr);
    Trace::setEnabled(false);
  }
  // Returns a copy taken under the lock, so the caller can search it while tracing continues.
  Lines lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  Lines lines_;
};

// Each launch test starts from reset service state and a fresh package directory. That directory
// holds the example files plus a one-line script bundle and is registered as the main bundle.
class AppDelegateLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both services keep process-wide state, such as the default app and the start count.
    // Resetting them before each test stops counts and configuration from an earlier test from
    // carrying over.
    AppServices::resetForTesting();
    CrashReporter::resetForTesting();
    package_.copyExamples();
    package_.write("main.jsbundle", "AppRegistry.registerComponent('deverer', () => () => null);");
    // The bundle registers the component name 'deverer', the module name the delegate reports.
    // Because bundleURL looks main.jsbundle up in this directory each time it is called, removing
    // the file later changes its answer.
    NSBundle::setMainBundlePath(package_.path().string());
    application_ = std::make_shared<UIApplication>();
  }
  void TearDown() override {
    // Runs the work the launch queued on the main queue. It then clears the centre's delegate,
    // which launch set to this test's delegate and which would otherwise carry into the next test.
    DispatchQueue::main().drain();
    UNUserNotificationCenter::currentNotificationCenter().setDelegate(nullptr);
  }

  TestPackage package_;
  std::shared_ptr<UIApplication> application_;
};

}  // namespace

// A delegate that has not been launched already has the module name, an empty initial-props
// dictionary and a provider that has not been asked for anything. Its window loads automatically
// and all four architecture switches are off.
TEST(AppDelegateInit, SetsTheThreeSettingsAndLeavesTheArchitectureOff) {
  auto delegate = std::make_shared<AppDelegate>();
  EXPECT_EQ(delegate->moduleName(), std::optional<std::string>("deverer"));
  ASSERT_TRUE(delegate->initialProps());
  EXPECT_TRUE(delegate->initialProps()->empty());
  ASSERT_TRUE(delegate->dependencyProvider());
  EXPECT_FALSE(delegate->dependencyProvider()->wasAsked());
  EXPECT_TRUE(delegate->automaticallyLoadWindow());
  EXPECT_FALSE(delegate->newArchEnabled());
  EXPECT_FALSE(delegate->bridgelessEnabled());
  EXPECT_FALSE(delegate->fabricEnabled());
  EXPECT_FALSE(delegate->turboModuleEnabled());
  // Each delegate gets a provider of its own.
  EXPECT_NE(AppDelegate().dependencyProvider(), delegate->dependencyProvider());
}

TEST(AppDelegateInit, TheMainLoopIsGivenTheClassOfAppDelegateItself) {
  // The class must round-trip by name: NSStringFromClass gives 'AppDelegate', NSClassFromString
  // finds it again, and makeInstance on the result yields an AppDelegate. A delegate can then be
  // built from its class name alone.
  EXPECT_EQ(NSStringFromClass(AppDelegate::class_()), "AppDelegate");
  const Class* cls = NSClassFromString("AppDelegate");
  ASSERT_NE(cls, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<AppDelegate>(cls->makeInstance()), nullptr);
}

TEST_F(AppDelegateLaunch, RunsEveryStepInOrderAndAnswersTrue) {
  // Created before the delegate, so tracing is on for the whole launch and every step's line is
  // captured.
  TraceRecorder trace;
  auto delegate = std::make_shared<AppDelegate>();
  ASSERT_TRUE(delegate->application_didFinishLaunchingWithOptions(*application_, std::nullopt));

  EXPECT_TRUE(AppServices::defaultApp());
  EXPECT_EQ(CrashReporter::startCount(), 1);
  EXPECT_EQ(UNUserNotificationCenter::currentNotificationCenter().delegate(),
            std::static_pointer_cast<UNUserNotificationCenterDelegate>(delegate));
  EXPECT_TRUE(application_->isRegisterForRemoteNotificationsRequested());
  ASSERT_TRUE(delegate->window());
  EXPECT_TRUE(delegate->window()->isKeyWindow());
  EXPECT_FALSE(delegate->window()->isHidden());
  EXPECT_EQ(delegate->window()->frame(), UIScreen::mainScreen().bounds());
  // Launch does not consult the dependency provider at all.
  EXPECT_FALSE(delegate->dependencyProvider()->wasAsked());
  ASSERT_TRUE(delegate->bridge());
  EXPECT_FALSE(delegate->bridge()->launchOptions().has_value());

  // Each indexOf gives the position of a step's trace line. The chain of comparisons below fixes
  // the order: services configure, crash reporter start, notification-centre delegate, remote
  // registration, bundle source lookup, root view.
  auto lines = trace.lines();
  long configure = lines.indexOf("AppServices configure");
  long crash = lines.indexOf("CrashReporter start");
  long centre = lines.indexOf("setDelegate:AppDelegate");
  long registration = lines.indexOf("registerForRemoteNotifications");
  long source = lines.indexOf("sourceURLForBridge: (set-up)");
  long root = lines.indexOf("root view created");
  ASSERT_GE(configure, 0);
  EXPECT_LT(configure, crash);
  EXPECT_LT(crash, centre);
  EXPECT_LT(centre, registration);
  EXPECT_LT(registration, source);
  EXPECT_LT(source, root);
}

TEST_F(AppDelegateLaunch, PassesTheLaunchOptionsOnWithTheSameEntries) {
  auto delegate = std::make_shared<AppDelegate>();
  // One entry under the URL launch key. The bridge must end up holding a dictionary equal to this
  // one.
  NSDictionary options{{UIApplicationLaunchOptionsURLKey, Value("qiro://launch")}};
  delegate->application_didFinishLaunchingWithOptions(*application_, options);
  ASSERT_TRUE(delegate->bridge()->launchOptions());
  EXPECT_EQ(*delegate->bridge()->launchOptions(), options);
}

TEST_F(AppDelegateLaunch, WithoutGoogleServiceInfoTheClientIsNotConfiguredButTheRestRuns) {
  // Without this file the services client stays unconfigured, so defaultApp is empty. Launch still
  // answers true, and the crash reporter, remote registration and key window all still happen.
  package_.remove("GoogleService-Info.plist");
  auto delegate = std::make_shared<AppDelegate>();
  EXPECT_TRUE(delegate->application_didFinishLaunchingWithOptions(*application_, std::nullopt));
  EXPECT_FALSE(AppServices::defaultApp());
  EXPECT_EQ(CrashReporter::startCount(), 1);
  EXPECT_TRUE(application_->isRegisterForRemoteNotificationsRequested());
  EXPECT_TRUE(delegate->window()->isKeyWindow());
}

TEST_F(AppDelegateLaunch, EachRootViewIsTheBaseClassViewWithTheSplashLaidOverItOnce) {
  auto delegate = std::make_shared<AppDelegate>();
  delegate->application_didFinishLaunchingWithOptions(*application_, std::nullopt);
  auto rootView = delegate->window()->rootViewController()->view();
  // The root view must really be a RootView (checked by dynamic cast), carrying the module name
  // 'deverer' and empty initial properties.
  auto typed = std::dynamic_pointer_cast<RootView>(rootView);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->moduleName(), "deverer");
  EXPECT_TRUE(typed->initialProperties().empty());
  auto splash = BootSplash::splashView();
  ASSERT_TRUE(splash);
  // The splash is a direct subview of the root view and fills exactly its bounds.
  EXPECT_EQ(splash->superview(), rootView);
  EXPECT_EQ(splash->frame(), rootView->bounds());

  // A root view made later gets the splash too, shown once more.
  auto bridge = delegate->bridge();
  // showCount is process-wide, so the test compares against the count before this call rather than
  // a fixed number. One more successful create must make it before + 1.
  int before = BootSplash::showCount();
  auto props = std::make_shared<const NSDictionary>();
  auto view = delegate->createRootViewWithBridge_moduleName_initProps(bridge, "deverer", props);
  ASSERT_TRUE(view);
  EXPECT_EQ(BootSplash::showCount(), before + 1);
  EXPECT_EQ(BootSplash::splashView()->superview(), view);

  // Any precondition missing: no view and no splash.
  EXPECT_FALSE(delegate->createRootViewWithBridge_moduleName_initProps(nullptr, "deverer", props));
  // Bridge, module name and props are each required. A null bridge, an empty module name or null
  // props returns no view and leaves showCount at before + 1.
  EXPECT_FALSE(
      delegate->createRootViewWithBridge_moduleName_initProps(bridge, std::nullopt, props));
  EXPECT_FALSE(delegate->createRootViewWithBridge_moduleName_initProps(bridge, "deverer", nullptr));
  EXPECT_EQ(BootSplash::showCount(), before + 1);
}

TEST_F(AppDelegateLaunch, BundleURLIsTheMainJsbundleOrNone) {
  // bundleURL is read before and after the bundle file is removed, so its answer depends on the
  // file on disk at call time. sourceURLForBridge returns the same value in both states.
  AppDelegate delegate;
  auto url = delegate.bundleURL();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->fileSystemPath(), (package_.path() / "main.jsbundle").string());
  EXPECT_EQ(delegate.sourceURLForBridge(nullptr), url);

  package_.remove("main.jsbundle");
  EXPECT_FALSE(delegate.bundleURL());
  EXPECT_FALSE(delegate.sourceURLForBridge(nullptr));
}

TEST_F(AppDelegateLaunch, SourceURLForBridgeAnswersWithADerivedClassOverride) {
  // sourceURLForBridge reaches bundleURL through virtual dispatch, so overriding bundleURL changes
  // the bridge's source. A null bridge argument is enough to get the answer.
  struct Derived : AppDelegate {
    std::optional<NSURL> bundleURL() override {
      return NSURL::URLWithString("file:///elsewhere.js");
    }
  };
  Derived delegate;
  EXPECT_EQ(delegate.sourceURLForBridge(nullptr)->absoluteString(), "file:///elsewhere.js");
}
