/*
 * Carries out each parsed SystemEvent against the application. route dispatches on the variant:
 * URLs and activities go to the delegate, background and foreground set the application state, and
 * pushes become notifications. receivePush keeps visible notifications in delivered_ and
 * deliveredOrder_ until respond takes one out or the cap evicts the oldest. Its choices depend on
 * the state the background and foreground events set. Each handler returns an empty string on
 * success or a message for an event that cannot be carried out.
 */
#include "platform/system/SystemEventRouter.h"

#include <chrono>
#include <memory>

#include "platform/foundation/Quote.h"
#include "platform/foundation/Trace.h"
#include "platform/system/PushPayload.h"
#include "platform/uikit/UIApplication.h"

namespace {

std::string yesNo(bool b) {
  return b ? "YES" : "NO";
}

// Gives "unknown" for any value outside the three listed results.
const char* fetchResultName(UIBackgroundFetchResult result) {
  switch (result) {
    case UIBackgroundFetchResultNewData:
      return "newData";
    case UIBackgroundFetchResultNoData:
      return "noData";
    case UIBackgroundFetchResultFailed:
      return "failed";
  }
  return "unknown";
}

NSDate now() {
  using namespace std::chrono;
  // Unix time is counted in fractional seconds, and the constant then shifts it to the epoch
  // NSDate counts from.
  double unix = duration<double>(system_clock::now().time_since_epoch()).count();
  return NSDate{unix - 978307200.0};
}

// The keys alone, "{A, B}": values are the caller's.
std::string optionKeys(const NSDictionary& options) {
  std::string text = "{";
  // The separator is added only once text holds more than "{", so one key gives "{K}" and two give
  // "{A, B}".
  for (const auto& [key, value] : options) text += (text.size() > 1 ? ", " : "") + key.str();
  return text + "}";
}

// Null when the key is absent, so callers can test presence and type in one condition.
const Value* member(const NSDictionary& dict, const char* key) {
  auto it = dict.find(key);
  return it == dict.end() ? nullptr : &it->second;
}

}  // namespace

std::string SystemEventRouter::route(const SystemEvent& event) {
  return std::visit(
      [this](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, OpenURLEvent>) {
          return openURL(e);
        } else if constexpr (std::is_same_v<T, UserActivityEvent>) {
          return continueActivity(e);
        } else if constexpr (std::is_same_v<T, RemoteNotificationEvent>) {
          return receivePush(e);
        } else if constexpr (std::is_same_v<T, NotificationResponseEvent>) {
          return respond(e);
        } else if constexpr (std::is_same_v<T, BackgroundEvent>) {
          // The state set here is what receivePush reads to choose between presenting and only
          // tracing.
          application_.setApplicationState(UIApplicationState::Background);
          Trace::line("System", "application entered the background");
          return {};
        } else if constexpr (std::is_same_v<T, ForegroundEvent>) {
          application_.setApplicationState(UIApplicationState::Active);
          Trace::line("System", "application is active in the foreground");
          return {};
        } else {
          return {};  // wait and terminate belong to the run loop
        }
      },
      event);
}

std::string SystemEventRouter::openURL(const OpenURLEvent& event) {
  auto delegate = application_.delegate();
  if (!delegate) return "openurl: the application has no delegate";
  // The options hold the source-application key only when the event line named one; otherwise the
  // delegate gets an empty dictionary.
  NSDictionary options;
  if (event.sourceApplication)
    options[UIApplicationOpenURLOptionsSourceApplicationKey] = Value(*event.sourceApplication);
  Trace::line("System", "application:openURL:" + event.url.redactedString() +
                            " options:" + optionKeys(options) + " -> delegate");
  // The delegate's answer is only traced; route succeeds whatever it says.
  bool handled = delegate->application_openURL_options(application_, event.url, options);
  Trace::line("System", "application:openURL:options: answered " + yesNo(handled));
  return {};
}

std::string SystemEventRouter::continueActivity(const UserActivityEvent& event) {
  auto delegate = application_.delegate();
  if (!delegate) return "activity: the application has no delegate";
  NSUserActivity activity(event.activityType);
  activity.setWebpageURL(event.webpageURL);
  Trace::line("System", "application:continueUserActivity:" + quote(event.activityType) +
                            (event.webpageURL ? " " + event.webpageURL->redactedString() : "") +
                            " -> delegate");
  // A copy of the type is captured so the restoration handler can trace correctly even if called
  // after event is gone.
  auto type = event.activityType;
  bool handled = delegate->application_continueUserActivity_restorationHandler(
      application_, activity, [type](const RestorableObjects& objects) {
        Trace::line("System", "restoration handler for " + quote(type) + " called with " +
                                  (objects ? std::to_string(objects->size()) + " objects" : "nil"));
      });
  Trace::line("System",
              "application:continueUserActivity:restorationHandler: answered " + yesNo(handled));
  return {};
}

UNNotification SystemEventRouter::notificationFromPayload(const NSDictionary& payload,
                                                          std::string identifier, bool remote) {
  UNNotification notification;
  notification.date = now();
  notification.request.identifier = std::move(identifier);
  notification.request.remote = remote;
  auto& content = notification.request.content;
  // userInfo is always the whole payload. When aps is missing or not an object, every other
  // content field keeps its default.
  content.userInfo = payload;
  const Value* aps = member(payload, "aps");
  if (!aps || !aps->isDictionary()) return notification;
  const auto& a = aps->asDictionary();
  // A string alert is the body. An object alert supplies title, subtitle and body, each only when
  // it is a string, and other alert types are ignored.
  if (const Value* alert = member(a, "alert")) {
    if (alert->isString()) {
      content.body = alert->asString();
    } else if (alert->isDictionary()) {
      const auto& d = alert->asDictionary();
      if (auto v = member(d, "title"); v && v->isString()) content.title = v->asString();
      if (auto v = member(d, "subtitle"); v && v->isString()) content.subtitle = v->asString();
      if (auto v = member(d, "body"); v && v->isString()) content.body = v->asString();
    }
  }
  // Only integer badges count, so a badge like 1.5, which PushPayload reads as Real, is dropped.
  if (auto v = member(a, "badge"); v && v->isInteger()) content.badge = v->asInteger();
  // The sound is either a string or an object whose string "name" member is taken.
  if (auto v = member(a, "sound")) {
    if (v->isString())
      content.sound = v->asString();
    else if (v->isDictionary())
      if (auto n = member(v->asDictionary(), "name"); n && n->isString())
        content.sound = n->asString();
  }
  if (auto v = member(a, "category"); v && v->isString())
    content.categoryIdentifier = v->asString();
  if (auto v = member(a, "thread-id"); v && v->isString()) content.threadIdentifier = v->asString();
  return notification;
}

std::string SystemEventRouter::receivePush(const RemoteNotificationEvent& event) {
  // Identifiers count from 1 for the router's life, so the first push is "push-1", matching what
  // respond expects.
  std::string id = "push-" + std::to_string(nextNotification_++);
  auto notification = notificationFromPayload(event.payload, id, true);
  const auto& content = notification.request.content;
  // A notification shows when any text field is non-empty or a badge or sound was set; otherwise
  // it is silent.
  bool visible = !content.title.empty() || !content.subtitle.empty() || !content.body.empty() ||
                 content.badge || content.sound;
  bool foreground = application_.applicationState() == UIApplicationState::Active;
  bool contentAvailable = isContentAvailable(event.payload);
  Trace::line("System", "remote notification " + id + " arrives (" +
                            (foreground ? "foreground" : "background") +
                            (contentAvailable ? ", content-available" : "") +
                            (visible ? ", visible" : ", silent") + ")");
  if (visible) {
    delivered_.emplace(id, notification);
    deliveredOrder_.push_back(id);
    // With kMaxDelivered at 64, the 65th visible push evicts the oldest, and a later respond to
    // that identifier fails.
    if (deliveredOrder_.size() > kMaxDelivered) {
      delivered_.erase(deliveredOrder_.front());
      deliveredOrder_.pop_front();
    }
    if (foreground)
      UNUserNotificationCenter::currentNotificationCenter().presentNotification(notification);
    else
      Trace::line("System", "notification " + id + " shown in the notification centre");
  }
  // The delegate hears of the push only in the foreground or for content-available payloads, so a
  // plain background push just shows in the centre.
  if (!foreground && !contentAvailable) return {};
  auto delegate = application_.delegate();
  if (!delegate) return "push: the application has no delegate";
  Trace::line("System", "application:didReceiveRemoteNotification:" + id + " -> delegate");
  Trace::Origin origin(id);
  // The counter is shared by every copy of the handler: the first call is reported and later calls
  // are traced as ignored, and the atomic lets calls come from any thread.
  auto calls = std::make_shared<std::atomic<int>>(0);
  delegate->application_didReceiveRemoteNotification_fetchCompletionHandler(
      application_, event.payload, [id, calls](UIBackgroundFetchResult result) {
        if (calls->fetch_add(1) == 0)
          Trace::line("System", "fetch completion handler for " + id + " called with " +
                                    fetchResultName(result));
        else
          Trace::line("System", "fetch completion handler for " + id + " called again with " +
                                    fetchResultName(result) + "; ignored");
      });
  return {};
}

std::string SystemEventRouter::respond(const NotificationResponseEvent& event) {
  // Only identifiers still in delivered_ can be answered, so a second response to the same
  // notification fails.
  auto it = delivered_.find(event.notificationIdentifier);
  if (it == delivered_.end())
    return "respond: no delivered notification has the identifier " +
           quote(event.notificationIdentifier);
  std::unique_ptr<UNNotificationResponse> response;
  // Text turns the response into a text-input response; otherwise it is plain and carries the
  // action identifier alone.
  if (event.userText)
    response = std::make_unique<UNTextInputNotificationResponse>(it->second, event.actionIdentifier,
                                                                 *event.userText);
  else
    response = std::make_unique<UNNotificationResponse>(it->second, event.actionIdentifier);
  // Removing the notification from both the map and the order list before delivery keeps the two
  // containers holding the same identifiers.
  delivered_.erase(it);
  std::erase(deliveredOrder_, event.notificationIdentifier);
  UNUserNotificationCenter::currentNotificationCenter().deliverResponse(*response);
  return {};
}
