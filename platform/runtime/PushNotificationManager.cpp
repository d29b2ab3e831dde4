/*
 * Passes remote-notification callbacks to the script as events and holds each background fetch's
 * completion handler until something finishes it. A held fetch sits in a process-wide table under
 * a generated identifier, with a main-queue timer beside it. Whichever of
 * onFinishRemoteNotification, the timer or termination takes the entry first acts on it, and the
 * others find nothing. The answering mutex keeps those three takers apart, so the termination
 * count never overlaps an answer. A test receiver, when set, takes every system callback in place
 * of this handling.
 */
#include "platform/runtime/PushNotificationManager.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Quote.h"
#include "platform/foundation/SystemSettings.h"
#include "platform/foundation/Trace.h"
#include "platform/runtime/Bridge.h"
#include "platform/runtime/modules/ModuleRegistry.h"

QIRO_EXPORT_METHODS(PushNotificationManager,
                    QIRO_EXPORT_METHOD("onFinishRemoteNotification",
                                       "onFinishRemoteNotification:(NSString *)notificationId "
                                       "fetchResult:(NSString *)fetchResult",
                                       false, onFinishRemoteNotification_fetchResult),
                    QIRO_EXPORT_METHOD("getInitialNotification",
                                       "getInitialNotification:(PromiseResolveBlock)resolve "
                                       "reject:(PromiseRejectBlock)reject",
                                       false, getInitialNotification_reject))
QIRO_EXPORT_MODULE(PushNotificationManager)

namespace {

// timer is the main queue's handle for the expiry task, kept so the task can be cancelled once the
// fetch is taken.
struct PendingFetch {
  FetchCompletionHandler handler;
  std::uint64_t timer = 0;
};

// The fetch handlers held, by notification identifier; shared by every instance.
struct Fetches {
  std::mutex mutex;
  // Keys look like "notification-1". An entry leaves the table only through takeFetch or
  // takeAllAtTermination.
  std::map<std::string, PendingFetch> pending;
  // Held while a fetch is taken and answered, and while the held ones are counted at termination:
  // an answer under way is never counted as held, and nothing is answered after the count.
  std::mutex answering;
  bool terminated = false;  // under mutex
  // Atomic, so identifiers stay distinct without holding mutex; the first one is 1.
  std::atomic<std::uint64_t> nextId{1};
};

Fetches& fetches() {
  // Never freed, so the termination observer and late timer tasks can still reach the table.
  static Fetches* f = new Fetches;  // lives for the process
  return *f;
}

std::mutex gReceiverMutex;
// When set, this receiver gets each system callback in place of the manager's own handling.
std::shared_ptr<PushNotificationManager::Receiver> gReceiver;

std::shared_ptr<PushNotificationManager::Receiver> receiver() {
  std::lock_guard lock(gReceiverMutex);
  return gReceiver;
}

// Takes every held handler out of the table: the system gets no answer for these.
std::size_t takeAllAtTermination() {
  auto& f = fetches();
  std::map<std::string, PendingFetch> held;
  {
    std::lock_guard lock(f.mutex);
    f.terminated = true;
    // The swap empties the table under the lock, alongside setting terminated. From then on
    // takeFetch finds nothing here, and a late finish from the script is only traced.
    held.swap(f.pending);
  }
  // Timers are cancelled outside mutex. A timer task already running still finds its entry gone
  // and returns.
  for (const auto& [id, fetch] : held) DispatchQueue::main().cancel(fetch.timer);
  return held.size();
}

bool terminated() {
  auto& f = fetches();
  std::lock_guard lock(f.mutex);
  return f.terminated;
}

// A handler still held when the process ends is one the system never got an answer for.
const bool kReportsAtTermination = [] {
  NSNotificationCenter::defaultCenter().addObserverForName(
      UIApplicationWillTerminateNotification, [](const NSNotification&) {
        // answering is taken first, so an answer already under way completes before the count and
        // none starts after it.
        std::lock_guard answering(fetches().answering);
        auto held = takeAllAtTermination();
        Trace::line("PushNotificationManager",
                    "fetch handlers held at termination: " + std::to_string(held));
        // For example, two held fetches give a trace of 2 and a warning with 2, while none gives
        // only the trace.
        if (held > 0) {
          std::fprintf(stderr,
                       "warning: PushNotificationManager: %zu fetches were never finished when the "
                       "application ended\n",
                       held);
          std::fflush(stderr);
        }
      });
  return true;
}();

// Takes the handler held under id out of the table; empty when none. Callers hold
// fetches().answering until they have called it.
FetchCompletionHandler takeFetch(const std::string& id) {
  auto& f = fetches();
  std::lock_guard lock(f.mutex);
  auto it = f.pending.find(id);
  // An unknown identifier and one already taken both give an empty handler, so finishing the same
  // fetch twice looks like an unknown identifier.
  if (it == f.pending.end()) return nullptr;
  auto handler = std::move(it->second.handler);
  // Cancelling here keeps the expiry task from firing for a fetch already answered. When the
  // expiry task is itself the taker, it cancels its own timer.
  DispatchQueue::main().cancel(it->second.timer);
  f.pending.erase(it);
  return handler;
}

// True as soon as one live instance observes; decides whether an event would reach anyone.
bool anyObserving() {
  for (const auto& module : LiveModules::of<PushNotificationManager>())
    if (module->isObserving()) return true;
  return false;
}

std::optional<UIBackgroundFetchResult> fetchResultNamed(const std::string& name) {
  // Both the full constant name and the short form are accepted. Anything else, the empty string
  // included, is unknown.
  if (name == "UIBackgroundFetchResultNewData" || name == "newData")
    return UIBackgroundFetchResultNewData;
  if (name == "UIBackgroundFetchResultNoData" || name == "noData")
    return UIBackgroundFetchResultNoData;
  if (name == "UIBackgroundFetchResultFailed" || name == "failed")
    return UIBackgroundFetchResultFailed;
  return std::nullopt;
}

}  // namespace

void PushNotificationManager::setReceiverForTesting(std::shared_ptr<Receiver> receiver) {
  std::lock_guard lock(gReceiverMutex);
  gReceiver = std::move(receiver);
}

std::size_t PushNotificationManager::pendingFetchCount() {
  auto& f = fetches();
  std::lock_guard lock(f.mutex);
  return f.pending.size();
}

std::string PushNotificationManager::hexString(const NSData& data) {
  // Two lowercase digits per byte, high nibble first: bytes 0x0a and 0xff give "0aff", and empty
  // data gives an empty string.
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(data.bytes.size() * 2);
  for (auto b : data.bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 0xf];
  }
  return hex;
}

void PushNotificationManager::didRegisterForRemoteNotificationsWithDeviceToken(
    const NSData& deviceToken) {
  // The test receiver, when set, replaces the event completely.
  if (auto seam = receiver()) return seam->deviceToken(deviceToken);
  Trace::line(
      "PushNotificationManager",
      "device token of " + std::to_string(deviceToken.bytes.size()) + " bytes; raise \"register\"");
  sendToAll<PushNotificationManager>(
      "register", Value(NSDictionary{{"deviceToken", Value(hexString(deviceToken))}}));
}

void PushNotificationManager::didFailToRegisterForRemoteNotificationsWithError(
    const NSError& error) {
  if (auto seam = receiver()) return seam->registrationError(error);
  Trace::line("PushNotificationManager", "registration failed (" + error.domain + " " +
                                             std::to_string(error.code) +
                                             "); raise \"registrationError\"");
  // The error's userInfo is copied and given a "domain" key, overwriting any "domain" entry it
  // already held.
  NSDictionary details = error.userInfo;
  details["domain"] = Value(error.domain);
  sendToAll<PushNotificationManager>(
      "registrationError", Value(NSDictionary{{"message", Value(error.localizedDescription())},
                                              {"code", Value(error.code)},
                                              {"details", Value(std::move(details))}}));
}

void PushNotificationManager::didReceiveRemoteNotification_fetchCompletionHandler(
    NSDictionary notification, FetchCompletionHandler handler) {
  // The receiver takes the handler, and nothing is stored in the table.
  if (auto seam = receiver())
    return seam->remoteNotification(std::move(notification), std::move(handler));
  auto& f = fetches();
  // The counter also advances for fetches dropped below, so identifiers stay distinct but may skip
  // numbers.
  std::string id = "notification-" + std::to_string(f.nextId++);
  // Ties the identifier to the system's, which the script never sees.
  const auto* system = Trace::Origin::current();
  const std::string named = id + (system ? " for system notification " + *system : "");
  // With no observer, the handler is answered at once with noData, and a null handler is simply
  // skipped.
  if (!anyObserving()) {
    // Nobody will finish it: the event is dropped and the fetch ends at once.
    Trace::line(
        "PushNotificationManager",
        "remote notification " + named + " while nobody listens: dropped, fetch ended with noData");
    if (handler) handler(UIBackgroundFetchResultNoData);
    return;
  }
  // The allowance is read once per notification and serves both the timer and the warning text.
  auto allowance = SystemSettings::current().fetchAllowance;
  {
    std::lock_guard lock(f.mutex);
    // operator[] inserts under the fresh identifier, which cannot already be in the table.
    auto& pending = f.pending[id];
    pending.handler = std::move(handler);
    // The timer is set while mutex is held, so the entry has its timer before any taker can look
    // it up. The task itself locks answering and then mutex, through takeFetch.
    pending.timer = DispatchQueue::main().asyncAfter(allowance, [id, allowance] {
      std::lock_guard answering(fetches().answering);
      auto expired = takeFetch(id);
      // Empty when the script or termination took the fetch first; the expiry then does nothing.
      if (!expired) return;
      std::fprintf(stderr,
                   "warning: PushNotificationManager: the script did not finish notification %s "
                   "within %lld ms; its fetch ends with no data\n",
                   id.c_str(), static_cast<long long>(allowance.count()));
      std::fflush(stderr);
      // The handler runs while answering is still held, so the termination count cannot fall
      // between the take and the answer.
      expired(UIBackgroundFetchResultNoData);
    });
  }
  // The keys are added after the fetch is stored, so a script that answers at once finds its entry
  // in the table.
  notification["notificationId"] = Value(id);
  notification["remote"] = Value(true);
  Trace::line("PushNotificationManager",
              "remote notification " + named + "; raise \"notification\"");
  sendToAll<PushNotificationManager>("notification", Value(std::move(notification)));
}

NSDictionary PushNotificationManager::responseRecord(const UNNotificationResponse& response) {
  const auto& request = response.notification().request;
  const auto& content = request.content;
  NSDictionary record{{"identifier", Value(request.identifier)},
                      {"title", Value(content.title)},
                      {"subtitle", Value(content.subtitle)},
                      {"body", Value(content.body)},
                      {"category", Value(content.categoryIdentifier)},
                      {"threadId", Value(content.threadIdentifier)},
                      {"userInfo", Value(content.userInfo)},
                      {"remote", Value(request.remote)},
                      {"userInteraction", Value(true)},
                      {"actionIdentifier", Value(response.actionIdentifier())}};
  // badge and sound are always in the record, null when the content has none.
  record["badge"] = content.badge ? Value(*content.badge) : Value();
  record["sound"] = content.sound ? Value(*content.sound) : Value();
  // Only text-input responses add userText; other responses leave the key out.
  if (auto text = dynamic_cast<const UNTextInputNotificationResponse*>(&response))
    record["userText"] = Value(text->userText());
  return record;
}

void PushNotificationManager::didReceiveNotificationResponse(
    const UNNotificationResponse& response) {
  if (auto seam = receiver()) return seam->notificationResponse(response);
  const std::string& id = response.notification().request.identifier;
  // A response has no handler waiting for an answer, so dropping it only writes a trace.
  if (!anyObserving()) {
    Trace::line("PushNotificationManager", "response to " + id + " while nobody listens: dropped");
    return;
  }
  Trace::line("PushNotificationManager", "response to " + id + "; raise \"localNotification\"");
  sendToAll<PushNotificationManager>("localNotification", Value(responseRecord(response)));
}

void PushNotificationManager::onFinishRemoteNotification_fetchResult(
    std::optional<std::string> notificationId, std::optional<std::string> fetchResult) {
  // A missing identifier becomes empty and matches no held fetch. A missing or unknown result
  // falls back to noData with a warning, and the fetch is still finished.
  std::string id = notificationId.value_or("");
  auto result = fetchResultNamed(fetchResult.value_or(""));
  if (!result) {
    std::fprintf(
        stderr,
        "warning: PushNotificationManager.onFinishRemoteNotification: unknown fetch result %s "
        "for %s; ending the fetch with no data\n",
        fetchResult ? quote(*fetchResult).c_str() : "null", quote(id).c_str());
    result = UIBackgroundFetchResultNoData;
  }
  // answering covers both the take and the handler call, so termination cannot count this fetch as
  // held while it is being answered.
  std::lock_guard answering(fetches().answering);
  auto handler = takeFetch(id);
  // After termination the table is empty, so a missing handler there is expected and only traced,
  // with no warning.
  if (!handler && terminated()) {
    Trace::line("PushNotificationManager",
                "script finished " + id + " after termination; the system no longer waits");
    return;
  }
  if (!handler) {
    std::fprintf(stderr,
                 "warning: PushNotificationManager.onFinishRemoteNotification: no unfinished "
                 "notification %s; ignored\n",
                 quote(id).c_str());
    return;
  }
  Trace::line("PushNotificationManager", "script finished " + id);
  handler(*result);
}

void PushNotificationManager::getInitialNotification_reject(PromiseResolveBlock resolve,
                                                            PromiseRejectBlock) {
  auto bridge = this->bridge();
  if (bridge && bridge->launchOptions()) {
    const auto& options = *bridge->launchOptions();
    // A remote notification payload is resolved with remote and userInteraction set to true.
    if (auto it = options.find(UIApplicationLaunchOptionsRemoteNotificationKey);
        it != options.end() && it->second.isDictionary()) {
      NSDictionary record = it->second.asDictionary();
      record["remote"] = Value(true);
      record["userInteraction"] = Value(true);
      resolve(Value(std::move(record)));
      return;
    }
    if (auto it = options.find(UIApplicationLaunchOptionsLocalNotificationKey);
        it != options.end() && it->second.isDictionary()) {
      resolve(it->second);
      return;
    }
  }
  // With no bridge, no launch options or neither key, the promise resolves null.
  resolve(Value());
}
