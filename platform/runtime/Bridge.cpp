/*
 * Builds a bridge in two steps after construction. setUp asks the delegate for the source URL and
 * creates the script runtime with a weak pointer back to the bridge. start asks the delegate again
 * and hands the file path to the runtime's loader. The load callback either sets loaded_ and posts
 * the did-load notification on the main thread, or passes its error to reportLoadFailure.
 * runApplication queues onto the script thread and acts only once loaded_ is set.
 */
#include "platform/runtime/Bridge.h"

#include <cstdio>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Quote.h"
#include "platform/foundation/Trace.h"
#include "platform/runtime/script/ScriptRuntime.h"

std::shared_ptr<Bridge> Bridge::create(std::weak_ptr<BridgeDelegate> delegate,
                                       std::optional<NSDictionary> launchOptions) {
  // Built with new because the constructor is private. The shared_ptr must own the bridge before
  // setUp, since weak_from_this gives an empty pointer for an object that no shared_ptr owns yet.
  std::shared_ptr<Bridge> bridge(new Bridge(std::move(delegate), std::move(launchOptions)));
  bridge->setUp();
  bridge->start();
  return bridge;
}

Bridge::Bridge(std::weak_ptr<BridgeDelegate> delegate, std::optional<NSDictionary> launchOptions)
    : delegate_(std::move(delegate)), launchOptions_(std::move(launchOptions)) {}

Bridge::~Bridge() {
  invalidate();
}

namespace {

std::optional<NSURL> askSourceURL(const std::weak_ptr<BridgeDelegate>& delegate, Bridge* bridge,
                                  const char* when) {
  std::optional<NSURL> url;
  // An expired delegate gives no URL, the same as a delegate that answers none.
  if (auto d = delegate.lock()) url = d->sourceURLForBridge(bridge);
  Trace::line("Bridge", std::string("sourceURLForBridge: (") + when + ") -> " +
                            (url ? url->absoluteString() : "nil"));
  return url;
}

}  // namespace

void Bridge::setUp() {
  // start overwrites this answer, so only the second reply ends up in bundleURL_.
  bundleURL_ = askSourceURL(delegate_, this, "set-up");
  ScriptRuntime::Options options;
  options.bridge = weak_from_this();
  runtime_ = ScriptRuntime::create(std::move(options));
}

void Bridge::start() {
  bundleURL_ = askSourceURL(delegate_, this, "load");
  if (!bundleURL_) {
    reportLoadFailure("no script bundle URL (the package holds no main.jsbundle)");
    return;
  }
  auto path = bundleURL_->fileSystemPath();
  // fileSystemPath is empty for a URL that is not a file URL, so a remote URL ends as a load
  // failure and nothing is fetched.
  if (!path) {
    reportLoadFailure("cannot load a script from " + bundleURL_->absoluteString() +
                      ": only file URLs are supported");
    return;
  }
  std::weak_ptr<Bridge> weak = weak_from_this();
  // The callback holds only a weak pointer, so a bridge destroyed before the load finishes makes
  // the callback do nothing.
  runtime_->loadBundle(*path, [weak](std::optional<std::string> error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      self->reportLoadFailure(*error);
      return;
    }
    self->loaded_ = true;
    // Posted on the main queue, the same queue the failure notification uses.
    DispatchQueue::main().async([] {
      NSNotificationCenter::defaultCenter().postNotificationName(JavaScriptDidLoadNotification);
    });
  });
}

void Bridge::reportLoadFailure(const std::string& message) {
  // Reported on the main thread, after whatever the main thread is doing now (the launch) returns.
  DispatchQueue::main().async([message] {
    // The message is quoted on standard error but passed unquoted in userInfo under "error".
    std::fprintf(stderr, "error: the script failed to load: %s\n", quote(message).c_str());
    std::fflush(stderr);
    NSNotificationCenter::defaultCenter().postNotificationName(JavaScriptDidFailToLoadNotification,
                                                               {{"error", Value(message)}});
  });
}

void Bridge::runApplication(std::string moduleName, NSDictionary initialProperties) {
  // A bridge whose start found no URL never loads, so the call is dropped at once and nothing is
  // queued.
  if (!runtime_ || !bundleURL_) return;
  std::weak_ptr<Bridge> weak = weak_from_this();
  runtime_->scriptQueue().async(
      [weak, name = std::move(moduleName), props = std::move(initialProperties)]() mutable {
        auto self = weak.lock();
        // The check runs on the script thread. When loaded_ is false there, the call is dropped
        // and not retried.
        if (!self || !self->loaded_) return;
        self->runtime_->runApplication(std::move(name), std::move(props));
      });
}

void Bridge::invalidate() {
  // exchange lets invalidation run once, whether it comes from an explicit call or from the
  // destructor.
  if (invalidated_.exchange(true)) return;
  if (runtime_) runtime_->invalidate();
}
