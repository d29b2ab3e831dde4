/*
 * Keeps the process-wide default AppServices behind gMutex. initWithContentsOfFile builds options
 * from a property list whose root must be a dictionary. configureWithOptions creates the default
 * only once; that first call also places the delegate proxy, tells cloud messaging whether the
 * proxy went in, and sets up its launch observer.
 */
#include "platform/services/AppServices.h"

#include <cstdio>
#include <mutex>

#include "platform/foundation/Quote.h"
#include "platform/foundation/Trace.h"
#include "platform/foundation/plist/PropertyList.h"
#include "platform/services/AppDelegateProxy.h"
#include "platform/services/CloudMessaging.h"
#include "platform/uikit/UIApplication.h"

namespace {
std::mutex gMutex;
std::shared_ptr<AppServices> gDefault;
}  // namespace

std::shared_ptr<AppServicesOptions> AppServicesOptions::initWithContentsOfFile(
    const std::string& path) {
  auto result = plist::parseFile(path);
  // There are two failure cases: parsing failed, in which case the reader's error is used, or the
  // root is of another kind.
  if (!result.value || !result.value->isDictionary()) {
    // The reader's message names the file already.
    std::string why = result.value
                          ? quote(path) + ": its root is " + Value::kindName(result.value->kind()) +
                                ", not a dictionary"
                          : result.error;
    std::fprintf(stderr, "warning: AppServices: cannot make options: %s\n", why.c_str());
    Trace::line("AppServicesOptions", "initWithContentsOfFile: -> nil");
    return nullptr;
  }
  // The dictionary is moved out of the parse result, not copied.
  auto options = std::make_shared<AppServicesOptions>(std::move(result.value->asDictionary()));
  Trace::line("AppServicesOptions", "initWithContentsOfFile: -> options (" +
                                        std::to_string(options->contents().size()) + " keys)");
  return options;
}

void AppServices::configureWithOptions(const std::shared_ptr<AppServicesOptions>& options) {
  if (!options) {
    std::fprintf(stderr, "error: AppServices: configure called without options; ignored\n");
    return;
  }
  {
    std::lock_guard lock(gMutex);
    // The first configure wins. A later one, even with other options, returns before the proxy and
    // messaging steps, so those steps run only for the call that created the default.
    if (gDefault) {
      std::fprintf(stderr, "warning: AppServices: the default app is already configured\n");
      return;
    }
    gDefault = std::make_shared<AppServices>(options);
  }
  Trace::line("AppServices", "configure default app");
  // The client's modules come up with it: the proxy in front of the application delegate and the
  // cloud-messaging module, which takes the notification centre's delegate role after launch.
  bool proxied = false;
  // Without a shared application no proxy is placed, and proxied stays false.
  if (auto application = UIApplication::sharedApplication())
    proxied = AppDelegateProxy::installIfEnabled(*application);
  // This decides whether the messaging module's notification handlers write the user-info trace
  // line.
  CloudMessaging::messaging()->setHandsUserInfoToClient(proxied);
  CloudMessaging::observeLaunch();
}

std::shared_ptr<AppServices> AppServices::defaultApp() {
  std::lock_guard lock(gMutex);
  return gDefault;
}

// Only the default is cleared; a proxy already in place and the launch observer are left as they
// are.
void AppServices::resetForTesting() {
  std::lock_guard lock(gMutex);
  gDefault.reset();
}
