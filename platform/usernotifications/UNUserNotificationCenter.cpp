/*
 * The centre's system side asks the delegate and collects its answer through a completion handler.
 * The delegate is held weakly behind a mutex, so presentNotification and deliverResponse first
 * take a strong reference and handle the no-delegate case themselves. Each wraps the handler
 * around shared state, so only the first call counts and later ones are traced and ignored. The
 * result reports only what was answered before the delegate call returned.
 */
#include "platform/usernotifications/UNUserNotificationCenter.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/foundation/Quote.h"
#include "platform/foundation/Trace.h"

namespace {

// The class of an object, as the trace names it ("AppDelegate").
template <class T>
std::string className(const T& object) {
  // typeid of a polymorphic reference names the dynamic type. __cxa_demangle returns a malloc'd
  // buffer, freed by std::free through the unique_ptr; if demangling fails, the mangled name is
  // used.
  const char* mangled = typeid(object).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : mangled;
}

}  // namespace

void UNUserNotificationCenterDelegate::
    userNotificationCenter_willPresentNotification_withCompletionHandler(
        UNUserNotificationCenter&, const UNNotification&,
        PresentationCompletionHandler completionHandler) {
  completionHandler(UNNotificationPresentationOptionNone);
}

void UNUserNotificationCenterDelegate::
    userNotificationCenter_didReceiveNotificationResponse_withCompletionHandler(
        UNUserNotificationCenter&, const UNNotificationResponse&,
        ResponseCompletionHandler completionHandler) {
  completionHandler();
}

void UNUserNotificationCenterDelegate::userNotificationCenter_openSettingsForNotification(
    UNUserNotificationCenter&, const UNNotification*) {}

UNUserNotificationCenter& UNUserNotificationCenter::currentNotificationCenter() {
  // Never destroyed, so the centre outlives every static that might use it.
  static UNUserNotificationCenter* center = new UNUserNotificationCenter;  // lives for the process
  return *center;
}

std::shared_ptr<UNUserNotificationCenterDelegate> UNUserNotificationCenter::delegate() const {
  std::lock_guard lock(mutex_);
  // lock() gives null once the delegate has been destroyed elsewhere.
  return delegate_.lock();
}

void UNUserNotificationCenter::setDelegate(
    const std::shared_ptr<UNUserNotificationCenterDelegate>& delegate) {
  {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
  }
  Trace::line("UNUserNotificationCenter",
              "setDelegate:" + (delegate ? className(*delegate) : "nil"));
}

std::string describePresentationOptions(unsigned long options) {
  // Words follow this table's order, not bit order. Example: 19 (16+2+1) prints "19
  // (banner,sound,badge)", and 0 prints "0 (none)". Bits not in the table appear only in the
  // number.
  static const std::pair<unsigned long, const char*> names[] = {
      {UNNotificationPresentationOptionBanner, "banner"},
      {UNNotificationPresentationOptionList, "list"},
      {UNNotificationPresentationOptionSound, "sound"},
      {UNNotificationPresentationOptionBadge, "badge"},
      {UNNotificationPresentationOptionAlert, "alert"}};
  std::string out = std::to_string(options);
  std::string words;
  for (auto [bit, name] : names)
    if (options & bit) words += (words.empty() ? "" : ",") + std::string(name);
  return out + " (" + (words.empty() ? "none" : words) + ")";
}

std::optional<UNNotificationPresentationOptions> UNUserNotificationCenter::presentNotification(
    const UNNotification& notification) {
  auto target = delegate();
  Trace::line("UNUserNotificationCenter",
              "willPresentNotification:" + notification.request.identifier + " -> delegate");
  // Without a delegate the answer is none, not an empty optional, so the caller still gets a
  // value.
  if (!target) return UNNotificationPresentationOptionNone;
  // The handler may outlive this call; what it writes is shared, not on this stack.
  struct State {
    std::mutex mutex;
    std::optional<UNNotificationPresentationOptions> answer;
  };
  // The handler holds a copy of the shared_ptr, so State stays alive if the delegate calls it
  // after this function returns.
  auto state = std::make_shared<State>();
  target->userNotificationCenter_willPresentNotification_withCompletionHandler(
      *this, notification,
      [state, id = notification.request.identifier](UNNotificationPresentationOptions options) {
        std::lock_guard lock(state->mutex);
        // The first answer wins; any later call is only traced.
        if (state->answer) {
          Trace::line("UNUserNotificationCenter",
                      "presentation handler for " + id + " called again with " +
                          describePresentationOptions(options) + "; ignored");
          return;
        }
        state->answer = options;
        Trace::line("UNUserNotificationCenter",
                    "present " + id + " with options " + describePresentationOptions(options));
      });
  // Empty if the delegate has not called the handler yet. A later call still records into State,
  // but this caller never sees it.
  std::lock_guard lock(state->mutex);
  return state->answer;
}

bool UNUserNotificationCenter::deliverResponse(const UNNotificationResponse& response) {
  auto target = delegate();
  const auto& id = response.notification().request.identifier;
  Trace::line("UNUserNotificationCenter", "didReceiveNotificationResponse:" + id + " action:" +
                                              quote(response.actionIdentifier()) + " -> delegate");
  if (!target) return false;
  // The counter is shared with the handler so a late call has somewhere to count. fetch_add marks
  // exactly one call as the first, even across threads.
  auto completed = std::make_shared<std::atomic<int>>(0);
  target->userNotificationCenter_didReceiveNotificationResponse_withCompletionHandler(
      *this, response, [completed, id] {
        if (completed->fetch_add(1) == 0)
          Trace::line("UNUserNotificationCenter", "response for " + id + " completed");
        else
          Trace::line("UNUserNotificationCenter",
                      "response handler for " + id + " called again; ignored");
      });
  // True only if the handler ran at least once before the delegate returned.
  return completed->load() > 0;
}
