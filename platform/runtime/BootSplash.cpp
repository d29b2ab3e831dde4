/*
 * Keeps one process-wide splash behind a mutex. The show operation counts each run, adds a single
 * failure observer on its first run, loads the named storyboard and lays a resizing view over the
 * root view. hideSplash takes the view out of the shared state and removes it from the screen.
 * Both the exported hide and the script-failed-to-load notification go through hideSplash, so
 * whichever comes first removes the view and the other finds nothing.
 */
#include "platform/runtime/BootSplash.h"

#include <cstdio>
#include <mutex>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Quote.h"
#include "platform/foundation/Trace.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/Storyboard.h"
#include "platform/runtime/modules/ModuleRegistry.h"
#include "platform/uikit/UIView.h"

QIRO_EXPORT_METHODS(BootSplash, QIRO_EXPORT_METHOD("hide",
                                                   "hide:(PromiseResolveBlock)resolve "
                                                   "reject:(PromiseRejectBlock)reject",
                                                   false, hide_reject))
QIRO_EXPORT_MODULE(BootSplash)

namespace {

// One instance is shared by every call. mutex guards the other three fields, and view stays empty
// whenever no splash is shown.
struct SplashState {
  std::mutex mutex;
  std::shared_ptr<UIView> view;
  int shows = 0;
  bool observing = false;
};

SplashState& state() {
  static SplashState* s = new SplashState;  // lives for the process
  return *s;
}

}  // namespace

void BootSplash::initWithStoryboard_rootView(const std::string& storyboardName,
                                             const std::shared_ptr<UIView>& rootView) {
  auto& s = state();
  bool observe;
  {
    std::lock_guard lock(s.mutex);
    ++s.shows;
    // observing is set only once, so the failure observer is added on the first show alone and
    // later shows reuse it.
    observe = !s.observing;
    s.observing = true;
  }
  // The trace and the count come before the checks below, so a show with a null root view or a
  // missing storyboard still counts and still traces.
  Trace::line("BootSplash", "show storyboard:" + quote(storyboardName) + " over " +
                                (rootView ? rootView->accessibilityIdentifier() : "nil"));
  if (observe) {
    NSNotificationCenter::defaultCenter().addObserverForName(
        JavaScriptDidFailToLoadNotification,
        [](const NSNotification&) { BootSplash::hideSplash("the script failed to load"); });
  }
  // With no root view there is nothing to lay the splash over, but the observer and the count stay
  // in place.
  if (!rootView) return;
  auto path = NSBundle::mainBundle()->pathForResource_ofType(storyboardName, "storyboard");
  if (!path) {
    std::fprintf(stderr, "warning: BootSplash: no storyboard %s in the application package\n",
                 quote(storyboardName).c_str());
    return;
  }
  auto loaded = loadStoryboardInitialView(*path);
  if (!loaded.view) {
    std::fprintf(stderr, "warning: BootSplash: cannot load storyboard %s: %s\n",
                 quote(storyboardName).c_str(), loaded.error.c_str());
    return;
  }
  // The splash is a fresh view sized to the root view's bounds. The storyboard's loaded view is
  // not added itself; only its viewId goes into the accessibility identifier.
  auto splash = std::make_shared<UIView>(rootView->bounds());
  splash->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  splash->setAccessibilityIdentifier("BootSplash:" + loaded.view->viewId);
  rootView->addSubview(splash);
  // The view is published only after it is in the hierarchy, so hideSplash never takes a view that
  // has not been attached yet.
  std::lock_guard lock(s.mutex);
  s.view = std::move(splash);
}

void BootSplash::hide_reject(PromiseResolveBlock resolve, PromiseRejectBlock) {
  hideSplash("the script asked");
  // Resolves whether or not a splash was shown; the reject block is never called.
  resolve(Value());
}

void BootSplash::hideSplash(const std::string& reason) {
  auto& s = state();
  std::shared_ptr<UIView> view;
  {
    std::lock_guard lock(s.mutex);
    // Moving the view out under the lock means only one caller removes it, and a later hide finds
    // nothing. The removal itself runs outside the lock.
    view = std::move(s.view);
  }
  if (!view) return;
  view->removeFromSuperview();
  Trace::line("BootSplash", "hide (" + reason + ")");
}

std::shared_ptr<UIView> BootSplash::splashView() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.view;
}

int BootSplash::showCount() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.shows;
}
