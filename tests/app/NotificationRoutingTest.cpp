// AppDelegate's notification callbacks in process: what reaches the push-notification module, the
// forwarding fetch handler, the presentation answer and the response road, called directly and
// through the app-services client's proxy and cloud-messaging module in front of the delegate.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "platform/runtime/PushNotificationManager.h"
#include "platform/services/AppDelegateProxy.h"
#include "platform/services/CloudMessaging.h"

using ::testing::ElementsAre;

namespace {

// The delegate's answer to a presentation. Its alert bit must be clear, which is checked below.
constexpr unsigned long kHostPresentation = 27;  // banner 16 | list 8 | sound 2 | badge 1

// Takes the push module's class-level operations in its place and records them.
class RecordingReceiver : public PushNotificationManager::Receiver {
 public:
  // A delivered payload together with the forwarding fetch handler the delegate passed. While the
  // handler is held, the system's handler stays alive.
  struct Notification {
    NSDictionary payload;
    FetchCompletionHandler handler;
  };

  void deviceToken(const NSData& deviceToken) override {
    std::lock_guard lock(mutex);
    tokens.push_back(deviceToken);
  }
  void registrationError(const NSError& error) override {
    std::lock_guard lock(mutex);
    errors.push_back(error);
  }
  void remoteNotification(NSDictionary notification, FetchCompletionHandler handler) override {
    std::lock_guard lock(mutex);
    notifications.push_back({std::move(notification), std::move(handler)});
  }
  // Keeps the response's address rather than a copy, so a test can check that the module got the
  // very object the centre delivered. log marks when the module was reached relative to the
  // completion handler.
  void notificationResponse(const UNNotificationResponse& response) override {
    std::lock_guard lock(mutex);
    responses.push_back(&response);
    log.push_back("module");
  }

  std::mutex mutex;
  std::vector<NSData> tokens;
  std::vector<NSError> errors;
  std::vector<Notification> notifications;
  std::vector<const UNNotificationResponse*> responses;
  std::vector<std::string> log;
};

// Builds a notification with only the fields the tests read; remote set to false makes it a local
// notification.
UNNotification makeNotification(const std::string& id, NSDictionary userInfo, bool remote = true) {
  UNNotification notification;
  notification.request.identifier = id;
  notification.request.remote = remote;
  notification.request.content.userInfo = std::move(userInfo);
  return notification;
}

// Who stands in front of AppDelegate: nobody, or the app-services client's proxy (application
// callbacks) and its cloud-messaging module holding the centre's delegate role.
enum class Front { None, AppServices };

// Names the two instantiations in test output.
std::string frontName(const ::testing::TestParamInfo<Front>& info) {
  return info.param == Front::None ? "Direct" : "ThroughAppServices";
}

class NotificationRouting : public ::testing::TestWithParam<Front> {
 protected:
  // The delegate takes the centre's delegate role first. In the AppServices case the
  // cloud-messaging module then takes that role, so centre callbacks reach the delegate only
  // through the module. The proxy wraps the delegate for application callbacks.
  void SetUp() override {
    PushNotificationManager::setReceiverForTesting(receiver_);
    auto& center = UNUserNotificationCenter::currentNotificationCenter();
    center.setDelegate(delegate_);
    if (GetParam() == Front::AppServices) {
      proxy_ = std::make_shared<AppDelegateProxy>(delegate_);
      messaging_ = std::make_shared<CloudMessaging>();
      messaging_->setHandsUserInfoToClient(true);
      messaging_->takeDelegateRole(center);
      // Confirms the module has replaced the delegate in the role before any test body runs.
      ASSERT_EQ(center.delegate(),
                std::static_pointer_cast<UNUserNotificationCenterDelegate>(messaging_));
    }
  }
  void TearDown() override {
    PushNotificationManager::setReceiverForTesting(nullptr);
    // The centre is process-wide; clearing its delegate keeps this test's module or delegate out
    // of the next test.
    UNUserNotificationCenter::currentNotificationCenter().setDelegate(nullptr);
  }

  // The object the system would call for application callbacks: the proxy when there is one,
  // otherwise the delegate.
  UIApplicationDelegate& applicationFront() {
    return proxy_ ? static_cast<UIApplicationDelegate&>(*proxy_) : *delegate_;
  }
  UNUserNotificationCenterDelegate& centreFront() {
    return messaging_ ? static_cast<UNUserNotificationCenterDelegate&>(*messaging_) : *delegate_;
  }
  UNUserNotificationCenter& centre() {
    return UNUserNotificationCenter::currentNotificationCenter();
  }

  // Delivers payload and returns what the system's handler was called with so far.
  struct Fetch {
    // Shared so the result list outlives deliver and can be checked after the system's handler is
    // called later.
    std::shared_ptr<std::vector<unsigned long>> results =
        std::make_shared<std::vector<unsigned long>>();
  };
  // Delivers through applicationFront. results stays empty until someone calls the forwarding
  // handler that the receiver recorded.
  Fetch deliver(const NSDictionary& payload) {
    Fetch fetch;
    applicationFront().application_didReceiveRemoteNotification_fetchCompletionHandler(
        application_, payload,
        [results = fetch.results](UIBackgroundFetchResult result) { results->push_back(result); });
    return fetch;
  }

  std::shared_ptr<RecordingReceiver> receiver_ = std::make_shared<RecordingReceiver>();
  std::shared_ptr<AppDelegate> delegate_ = std::make_shared<AppDelegate>();
  std::shared_ptr<AppDelegateProxy> proxy_;
  std::shared_ptr<CloudMessaging> messaging_;
  UIApplication application_;
};

}  // namespace

// Tokens cover empty data, a single zero byte, a short run with a zero inside, all 256 byte
// values, and 32 equal bytes sent twice. The module must see the same sequence, duplicates
// included.
TEST_P(NotificationRouting, DeviceTokensOfAnyLengthReachTheModuleWithTheSameBytesOncePerCall) {
  std::vector<NSData> tokens{NSData{}, NSData{{0x00}}, NSData{{0xde, 0xad, 0x00, 0xbe, 0xef}}};
  NSData everyByte;
  // i running from 0 to 255 gives the bytes 255 down to 0.
  for (int i = 0; i < 256; ++i) everyByte.bytes.push_back(static_cast<std::uint8_t>(255 - i));
  tokens.push_back(everyByte);
  tokens.push_back(NSData{std::vector<std::uint8_t>(32, 0xab)});
  tokens.push_back(tokens.back());  // the same token again is passed on again

  for (const auto& token : tokens)
    applicationFront().application_didRegisterForRemoteNotificationsWithDeviceToken(application_,
                                                                                    token);
  EXPECT_EQ(receiver_->tokens, tokens);
  EXPECT_TRUE(receiver_->errors.empty());
}

TEST_P(NotificationRouting, RegistrationFailuresReachTheModuleAsReceivedOncePerCall) {
  // A full error with a user-info dictionary is sent twice, then a bare one with an empty domain
  // and a negative code. All three must arrive in order, and no token may be recorded.
  NSError error{"NSCocoaErrorDomain",
                3010,
                {{NSLocalizedDescriptionKey, Value("no push service")}, {"extra", Value(-1)}}};
  NSError bare{"", -7, {}};
  for (const auto& e : {error, error, bare})
    applicationFront().application_didFailToRegisterForRemoteNotificationsWithError(application_,
                                                                                    e);
  EXPECT_THAT(receiver_->errors, ElementsAre(error, error, bare));
  EXPECT_TRUE(receiver_->tokens.empty());
}

TEST_P(NotificationRouting, NotificationsReachTheModuleUnchangedAndTheDelegateNeverEndsAFetch) {
  // Payloads range from empty to nested, with null, double and byte values inside. Each must reach
  // the module equal to what was delivered.
  const NSDictionary rich{
      {"aps", Value(NSDictionary{{"alert", Value("hi")}, {"badge", Value(3)}})},
      {"gcm.message_id", Value("m-1")},
      {"nested", Value(NSArray{Value(nullptr), Value(1.5), Value(NSData{{1, 2}})})}};
  for (const auto& payload : {NSDictionary{}, rich}) {
    auto fetch = deliver(payload);
    ASSERT_FALSE(receiver_->notifications.empty());
    auto& received = receiver_->notifications.back();
    EXPECT_EQ(received.payload, payload);
    ASSERT_TRUE(received.handler);
    // The delegate has returned without ending the fetch; only the module's handler ends it.
    EXPECT_TRUE(fetch.results->empty());
    // Calling the module's handler once passes the result straight through to the system's
    // handler.
    received.handler(UIBackgroundFetchResultNewData);
    EXPECT_THAT(*fetch.results, ElementsAre(UIBackgroundFetchResultNewData));
  }
  EXPECT_EQ(receiver_->notifications.size(), 2u);
}

TEST_P(NotificationRouting, ValidFetchResultsReachTheSystemUnchanged) {
  // Each of the three named fetch results, given to the module's handler, reaches the system's
  // handler once and unchanged.
  for (auto result : {UIBackgroundFetchResultNewData, UIBackgroundFetchResultNoData,
                      UIBackgroundFetchResultFailed}) {
    auto fetch = deliver({{"aps", Value(NSDictionary{})}});
    receiver_->notifications.back().handler(result);
    EXPECT_THAT(*fetch.results, ElementsAre(result)) << result;
  }
}

TEST_P(NotificationRouting, ReleasingTheForwardingHandlerReleasesTheSystemsHandler) {
  // After reset, the sentinel is owned only by the system handler's capture; watch shows when the
  // last holder lets go.
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  applicationFront().application_didReceiveRemoteNotification_fetchCompletionHandler(
      application_, {}, [sentinel](UIBackgroundFetchResult) {});
  sentinel.reset();
  ASSERT_EQ(receiver_->notifications.size(), 1u);
  EXPECT_FALSE(watch.expired());  // the module's handler keeps it alive
  // Clearing the recorded notification destroys the forwarding handler, and with it the last
  // reference to the system's handler.
  receiver_->notifications.clear();
  EXPECT_TRUE(watch.expired());
}

struct PresentedCase {
  const char* name;
  UNNotification notification;
};

void PrintTo(const PresentedCase& c, std::ostream* os) {
  *os << c.name;
}

// Four presented notifications: a local one with a title, a remote one with sound and badge, one
// with a category and body, and one with the message-id key in its user info.
std::vector<PresentedCase> presentedCases() {
  auto local = makeNotification("local", {}, false);
  local.request.content.title = "Reminder";
  auto withSoundAndBadge = makeNotification("sound-badge", {{"aps", Value(NSDictionary{})}});
  withSoundAndBadge.request.content.sound = "default";
  withSoundAndBadge.request.content.badge = 9;
  auto categorised = makeNotification("category", {{"aps", Value(NSDictionary{})}});
  categorised.request.content.categoryIdentifier = "MESSAGE";
  categorised.request.content.body = "hello";
  return {{"local", local},
          {"remote sound and badge", withSoundAndBadge},
          {"category", categorised},
          {"cloud-messaging message", makeNotification("gcm", {{"gcm.message_id", Value("m-1")},
                                                               {"aps", Value(NSDictionary{})}})}};
}

// The host's answer is the same for every kind of notification, whichever front is in place.
TEST_P(NotificationRouting, EveryPresentationGetsTheHostsAnswer27OnceBeforeReturning) {
  for (const auto& c : presentedCases()) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned long> answers;
    centreFront().userNotificationCenter_willPresentNotification_withCompletionHandler(
        centre(), c.notification,
        [&answers](UNNotificationPresentationOptions options) { answers.push_back(options); });
    // A cloud-messaging message is answered by the module first, then by the host all the same.
    bool ownMessage =
        messaging_ && CloudMessaging::isOwnMessage(c.notification.request.content.userInfo);
    // isOwnMessage decides from the user info alone. The module's extra first answer is expected
    // only when the module is in front.
    if (ownMessage)
      EXPECT_THAT(answers, ElementsAre(CloudMessaging::kOwnPresentationOptions, kHostPresentation));
    else
      EXPECT_THAT(answers, ElementsAre(kHostPresentation));
    // Whatever the front, the last answer given never has the alert bit set.
    EXPECT_EQ(answers.back() & UNNotificationPresentationOptionAlert, 0u);
  }
  // Presenting a notification is neither a response nor a delivered payload, so the receiver
  // records neither.
  EXPECT_TRUE(receiver_->responses.empty());
  EXPECT_TRUE(receiver_->notifications.empty());
}

TEST_P(NotificationRouting, EveryResponseReachesTheModuleOnceBeforeTheCompletionHandler) {
  // Responses cover the default, dismiss and a custom action, plus text replies with and without
  // text, for remote, local and message-id notifications.
  auto remote = makeNotification("push-1", {{"aps", Value(NSDictionary{{"alert", Value("hi")}})}});
  auto cloud = makeNotification("push-2",
                                {{"gcm.message_id", Value("m-2")}, {"aps", Value(NSDictionary{})}});
  auto local = makeNotification("local-1", {}, false);
  std::vector<std::unique_ptr<UNNotificationResponse>> responses;
  responses.push_back(
      std::make_unique<UNNotificationResponse>(remote, UNNotificationDefaultActionIdentifier));
  responses.push_back(
      std::make_unique<UNNotificationResponse>(local, UNNotificationDismissActionIdentifier));
  responses.push_back(std::make_unique<UNNotificationResponse>(remote, "archive"));
  responses.push_back(
      std::make_unique<UNTextInputNotificationResponse>(remote, "reply", "on my way"));
  responses.push_back(
      std::make_unique<UNNotificationResponse>(cloud, UNNotificationDefaultActionIdentifier));
  responses.push_back(std::make_unique<UNTextInputNotificationResponse>(cloud, "reply", ""));

  for (const auto& response : responses) {
    SCOPED_TRACE(response->actionIdentifier() + " " + response->notification().request.identifier);
    // log is cleared for each response, so the order check sees only this response's module call
    // and completion.
    receiver_->log.clear();
    std::size_t before = receiver_->responses.size();
    centreFront().userNotificationCenter_didReceiveNotificationResponse_withCompletionHandler(
        centre(), *response, [this] { receiver_->log.push_back("completion"); });
    // The module must be reached before the completion handler runs, and each exactly once.
    EXPECT_THAT(receiver_->log, ElementsAre("module", "completion"));
    ASSERT_EQ(receiver_->responses.size(), before + 1);
    // The same object, so a text reply stays one.
    EXPECT_EQ(receiver_->responses.back(), response.get());
  }
  // Index 3 is the text reply 'on my way'. Its dynamic type and its text survive the trip through
  // the delegate.
  auto text = dynamic_cast<const UNTextInputNotificationResponse*>(receiver_->responses[3]);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->userText(), "on my way");
}

// Each routing test runs twice: directly on the delegate, and behind the proxy and the module.
INSTANTIATE_TEST_SUITE_P(Fronts, NotificationRouting,
                         ::testing::Values(Front::None, Front::AppServices), frontName);

// The forwarding fetch handler in front of the system's own handler, no proxy between.
struct ForwardCase {
  // The result values include ones beyond the three named results.
  unsigned long result;
  bool otherThread;
};

void PrintTo(const ForwardCase& c, std::ostream* os) {
  *os << c.result << (c.otherThread ? " from another thread" : "");
}

class ForwardingFetchHandler : public ::testing::TestWithParam<ForwardCase> {
 protected:
  void SetUp() override { PushNotificationManager::setReceiverForTesting(receiver_); }
  void TearDown() override { PushNotificationManager::setReceiverForTesting(nullptr); }

  std::shared_ptr<RecordingReceiver> receiver_ = std::make_shared<RecordingReceiver>();
};

// The forwarding handler must run the system's handler synchronously, on whichever thread calls
// it, with the value unchanged, even when the value is not a named result.
TEST_P(ForwardingFetchHandler, CallsTheReceivedHandlerWithExactlyTheValueOnceOnTheCallingThread) {
  AppDelegate delegate;
  UIApplication application;
  struct Seen {
    std::mutex mutex;
    std::vector<unsigned long> results;
    std::thread::id thread;
  };
  auto seen = std::make_shared<Seen>();
  delegate.application_didReceiveRemoteNotification_fetchCompletionHandler(
      application, {{"aps", Value(NSDictionary{})}}, [seen](UIBackgroundFetchResult result) {
        std::lock_guard lock(seen->mutex);
        seen->results.push_back(result);
        seen->thread = std::this_thread::get_id();
      });
  ASSERT_EQ(receiver_->notifications.size(), 1u);
  // Moved out of the receiver so the test alone owns the forwarding handler.
  auto forward = std::move(receiver_->notifications[0].handler);
  ASSERT_TRUE(forward);
  // Nothing reaches the system's handler until the forwarding one is called.
  EXPECT_TRUE(seen->results.empty());

  auto value = static_cast<UIBackgroundFetchResult>(GetParam().result);
  auto call = [&] {
    forward(value);
    // Already called when the forwarding handler returns, on this thread.
    std::lock_guard lock(seen->mutex);
    EXPECT_THAT(seen->results, ElementsAre(GetParam().result));
    EXPECT_EQ(seen->thread, std::this_thread::get_id());
  };
  // In the other-thread case, call runs on a new thread and join waits for it, so its expectations
  // finish before the test ends.
  if (GetParam().otherThread)
    std::thread(call).join();
  else
    call();
}

INSTANTIATE_TEST_SUITE_P(Results, ForwardingFetchHandler,
                         ::testing::Values(ForwardCase{UIBackgroundFetchResultNewData, false},
                                           ForwardCase{UIBackgroundFetchResultNoData, false},
                                           ForwardCase{UIBackgroundFetchResultFailed, false},
                                           ForwardCase{7, false}, ForwardCase{ULONG_MAX, false},
                                           ForwardCase{UIBackgroundFetchResultFailed, true}));

// A null completion handler is allowed for presentation, response and fetch. None of these calls
// may throw, nor may the later call of the forwarding handler, and the response still reaches the
// module once.
TEST(NotificationCallbacks, EmptyCompletionHandlersAreNotCalled) {
  auto receiver = std::make_shared<RecordingReceiver>();
  PushNotificationManager::setReceiverForTesting(receiver);
  AppDelegate delegate;
  UIApplication application;
  auto& centre = UNUserNotificationCenter::currentNotificationCenter();
  UNNotificationResponse response(makeNotification("push-1", {}),
                                  UNNotificationDefaultActionIdentifier);
  EXPECT_NO_THROW({
    delegate.userNotificationCenter_willPresentNotification_withCompletionHandler(
        centre, response.notification(), nullptr);
    delegate.userNotificationCenter_didReceiveNotificationResponse_withCompletionHandler(
        centre, response, nullptr);
    delegate.application_didReceiveRemoteNotification_fetchCompletionHandler(application, {},
                                                                             nullptr);
    receiver->notifications.at(0).handler(UIBackgroundFetchResultNoData);
  });
  EXPECT_EQ(receiver->responses.size(), 1u);
  // The settings request is the cloud-messaging module's alone.
  EXPECT_FALSE(delegate.respondsToOpenSettingsForNotification());
  PushNotificationManager::setReceiverForTesting(nullptr);
}

// A host delegate that claims it can handle the settings request is still bypassed once the
// cloud-messaging module holds the centre's role. The module answers both requests itself, with
// and without a notification, and the host's counter stays at zero.
TEST(NotificationCallbacks, TheSettingsRequestNeverReachesTheHostEvenIfItCouldAnswer) {
  struct AnsweringHost : AppDelegate {
    bool respondsToOpenSettingsForNotification() const override { return true; }
    void userNotificationCenter_openSettingsForNotification(UNUserNotificationCenter&,
                                                            const UNNotification*) override {
      ++requests;
    }
    int requests = 0;
  };
  auto& centre = UNUserNotificationCenter::currentNotificationCenter();
  auto host = std::make_shared<AnsweringHost>();
  centre.setDelegate(host);
  auto messaging = std::make_shared<CloudMessaging>();
  messaging->takeDelegateRole(centre);
  // front is now the module that holds the role, not the host.
  auto front = centre.delegate();
  ASSERT_TRUE(front->respondsToOpenSettingsForNotification());
  auto notification = makeNotification("push-1", {{"gcm.message_id", Value("m1")}});
  front->userNotificationCenter_openSettingsForNotification(centre, &notification);
  front->userNotificationCenter_openSettingsForNotification(centre, nullptr);
  EXPECT_EQ(host->requests, 0);
  // Clears the process-wide centre's delegate, since this plain test has no fixture teardown to do
  // it.
  centre.setDelegate(nullptr);
}
