// Remote notifications and the notification centre in the built package: the script's events on
// PushNotificationManager, fetches ended by the script or by the allowance, what happens while
// nobody listens, background delivery, the launch notification, bad event lines, and nothing held
// once the fetches are over.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <thread>
#include <vector>

#include "tests/support/QiroProcess.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer JavaScriptCore's concurrent collector can wait forever to suspend the
// script thread (the suspending signal is held back), which stalls a long run; the packages these
// tests start collect on the script thread instead.
const bool kCollectorOnScriptThread = setenv("JSC_useConcurrentGC", "false", 1) == 0;
#endif

// Logs every event of the module as "<event> <JSON>", and finishes each notification with
// FINISH_WITH (null: leaves it unfinished).
const char* kListeningBundle = R"JS(
const Push = NativeModules.PushNotificationManager;
const events = new NativeEventEmitter(Push);
for (const name of ['register', 'registrationError', 'localNotification'])
  events.addListener(name, (body) => console.log(name + ' ' + JSON.stringify(body)));
events.addListener('notification', (n) => {
  console.log('notification ' + JSON.stringify(n));
  if (FINISH_WITH !== null) Push.onFinishRemoteNotification(n.notificationId, FINISH_WITH);
});
AppRegistry.registerComponent('deverer', () => () => null);
)JS";

std::string listeningBundle(const std::string& finishWith = "'UIBackgroundFetchResultNewData'") {
  return "const FINISH_WITH = " + finishWith + ";\n" + kListeningBundle;
}

// The sample package with the given script; proxy false turns the app-services client's proxy off.
void preparePackage(const TestPackage& package, const std::string& script, bool proxy = true) {
  package.copyExamples();
  package.write("main.jsbundle", script);
  if (!proxy)
    package.write("Info.plist",
                  plistXML("<key>AppServicesAppDelegateProxyEnabled</key><false/>\n"));
}

// Standard-output lines that begin with the word prefix, without it.
Lines logged(const QiroRun& run, const std::string& prefix) {
  return run.outLines().startingWith(prefix + " ");
}

std::string fetchEnded(const std::string& id, const std::string& result) {
  return "System fetch completion handler for " + id + " called with " + result;
}

const std::string kHeldAtEnd = "PushNotificationManager fetch handlers held at termination: ";

// Busy threads beside the package while it lives, as on a machine under load.
class CpuLoad {
 public:
  explicit CpuLoad(int threads) {
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~CpuLoad() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace

TEST(Registration, TheScriptGetsTheTokenInHexOnceAfterLaunch) {
  TestPackage package;
  preparePackage(package, listeningBundle());
  auto run = runQiro(package, {});
  ASSERT_EQ(run.status, 0) << run.err;
  auto registered = logged(run, "register");
  ASSERT_EQ(registered.size(), 1u) << run.out;
  std::smatch token;
  ASSERT_TRUE(std::regex_match(registered[0], token,
                               std::regex(R"re(\{"deviceToken":"([0-9a-f]{64})"\})re")))
      << registered[0];
  // The token never reaches the trace in the clear.
  EXPECT_THAT(run.err, Not(HasSubstr(token[1].str())));
  auto trace = run.traceLines();
  EXPECT_LT(trace.indexOf("answered true"), trace.indexOf("PushService registration succeeded"));
  EXPECT_THAT(logged(run, "registrationError"), IsEmpty());
}

TEST(Registration, AnUnavailableServiceGivesTheScriptTheErrorOnce) {
  TestPackage package;
  preparePackage(package, listeningBundle());
  auto run = runQiro(package, {"--push-unavailable"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string message = "remote notifications are not available (--push-unavailable)";
  EXPECT_THAT(logged(run, "registrationError"),
              ElementsAre(R"({"code":3010,"details":{"NSLocalizedDescription":")" + message +
                          R"(","domain":"NSCocoaErrorDomain"},"message":")" + message + R"("})"));
  EXPECT_THAT(logged(run, "register"), IsEmpty());
  EXPECT_EQ(run.traceLines().countOf("registerForRemoteNotifications"), 1);
}

// The script's result reaches the system's handler, with the client's proxy and without it.
struct FinishCase {
  const char* scriptResult;
  const char* systemResult;
  bool proxy;
};

void PrintTo(const FinishCase& c, std::ostream* os) {
  *os << c.scriptResult << (c.proxy ? " through the proxy" : " without the proxy");
}

class FinishedFetch : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FinishedFetch, EachPushRaisesOneEventAndTheScriptsResultEndsItsFetch) {
  TestPackage package;
  preparePackage(package, listeningBundle(std::string("'") + GetParam().scriptResult + "'"),
                 GetParam().proxy);
  auto run = runQiro(package, {},
                     "push {\"aps\":{\"alert\":\"Hello\",\"badge\":2},\"order\":\"o-1\"}\n"
                     "push {\"aps\":{}}\n"
                     "push {\"aps\":{\"content-available\":1},\"n\":-3}\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(
      logged(run, "notification"),
      ElementsAre(
          R"({"aps":{"alert":"Hello","badge":2},"notificationId":"notification-1","order":"o-1","remote":true})",
          R"({"aps":{},"notificationId":"notification-2","remote":true})",
          R"({"aps":{"content-available":1},"n":-3,"notificationId":"notification-3","remote":true})"));
  auto trace = run.traceLines();
  for (const char* id : {"push-1", "push-2", "push-3"}) {
    EXPECT_EQ(trace.countOf(fetchEnded(id, GetParam().systemResult)), 1) << id << "\n" << run.err;
    EXPECT_EQ(trace.countOf(std::string("fetch completion handler for ") + id), 1) << id;
  }
  EXPECT_EQ(trace.countOf("AppServices proxy: remote notification"), GetParam().proxy ? 3 : 0);
  // The visible one was presented with the host's options first.
  EXPECT_LT(trace.indexOf("present push-1 with options 27 (banner,list,sound,badge)"),
            trace.indexOf("didReceiveRemoteNotification:push-1 -> delegate"));
  EXPECT_THAT(run.err, Not(HasSubstr("warning")));
  EXPECT_EQ(trace.countOf(kHeldAtEnd + "0"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Results, FinishedFetch,
    ::testing::Values(FinishCase{"UIBackgroundFetchResultNewData", "newData", true},
                      FinishCase{"UIBackgroundFetchResultNoData", "noData", true},
                      FinishCase{"UIBackgroundFetchResultFailed", "failed", true},
                      FinishCase{"UIBackgroundFetchResultNewData", "newData", false},
                      FinishCase{"UIBackgroundFetchResultFailed", "failed", false},
                      FinishCase{"noData", "noData", false}));

// A zero-delay timer set by a listener is work the line started: it runs before the next line is
// taken and before the end of input ends the application, in every run, under load too.
TEST(OrderUnderLoad, AListenersTimerRunsBeforeTheNextLineAndTheEnd) {
  const char* timerBundle = R"JS(
const Push = NativeModules.PushNotificationManager;
let n = 0;
new NativeEventEmitter(Push).addListener('notification', (e) => {
  const k = ++n;
  console.log('order event ' + k);
  setTimeout(() => {
    console.log('order timer ' + k);
    Push.onFinishRemoteNotification(e.notificationId, 'UIBackgroundFetchResultNewData');
  }, 0);
});
AppRegistry.registerComponent('deverer', () => () => null);
)JS";
  TestPackage package;
  preparePackage(package, timerBundle);
  constexpr int kPushes = 10;
  std::string events;
  Lines expected;
  for (int k = 1; k <= kPushes; ++k) {
    events += "push {\"aps\":{}}\n";
    expected.push_back("event " + std::to_string(k));
    expected.push_back("timer " + std::to_string(k));
  }
  CpuLoad load(10);
  for (int i = 0; i < 5; ++i) {
    auto run = runQiro(package, {}, events);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(logged(run, "order"), expected) << "run " << i;
    auto trace = run.traceLines();
    ASSERT_EQ(trace.countOf(kHeldAtEnd + "0"), 1) << "run " << i << "\n" << run.err;
    ASSERT_EQ(trace.countOf("called with newData"), kPushes) << "run " << i << "\n" << run.err;
  }
}

TEST(Responses, EachRespondLineRaisesOneLocalNotificationWithTheActionAndText) {
  TestPackage package;
  preparePackage(package, listeningBundle());
  auto run =
      runQiro(package, {},
              "push {\"aps\":{\"alert\":{\"title\":\"T\",\"body\":\"B\"},\"category\":\"MSG\"}}\n"
              "push {\"aps\":{\"alert\":\"second\"}}\n"
              "push {\"aps\":{\"alert\":\"third\"}}\n"
              "push {\"aps\":{\"alert\":\"fourth\"}}\n"
              "respond push-1 reply  on my way  \n"
              "respond push-2\n"
              "respond push-3 archive\n"
              "respond push-4 dismiss\n");
  ASSERT_EQ(run.status, 0) << run.err;
  auto responses = logged(run, "localNotification");
  ASSERT_EQ(responses.size(), 4u) << run.out << run.err;
  EXPECT_THAT(responses[0], HasSubstr(R"("actionIdentifier":"reply")"));
  EXPECT_THAT(responses[0], HasSubstr(R"("userText":"on my way  ")"));
  EXPECT_THAT(responses[0], HasSubstr(R"("title":"T")"));
  EXPECT_THAT(responses[0], HasSubstr(R"("category":"MSG")"));
  EXPECT_THAT(responses[0], HasSubstr(R"("identifier":"push-1")"));
  EXPECT_THAT(responses[0], HasSubstr(R"("userInteraction":true)"));
  EXPECT_THAT(responses[1],
              HasSubstr(R"("actionIdentifier":"com.apple.UNNotificationDefaultActionIdentifier")"));
  EXPECT_THAT(responses[2], HasSubstr(R"("actionIdentifier":"archive")"));
  EXPECT_THAT(responses[3],
              HasSubstr(R"("actionIdentifier":"com.apple.UNNotificationDismissActionIdentifier")"));
  for (std::size_t i = 1; i < responses.size(); ++i)
    EXPECT_THAT(responses[i], Not(HasSubstr("userText")));
  auto trace = run.traceLines();
  for (const char* id : {"push-1", "push-2", "push-3", "push-4"})
    EXPECT_EQ(trace.countOf(std::string("response for ") + id + " completed"), 1) << id;
  EXPECT_EQ(trace.countOf("called again"), 0);
}

TEST(Responses, ACloudMessagingMessageStillGetsTheHostsAnswerAndOneCompletion) {
  TestPackage package;
  preparePackage(package, listeningBundle());
  auto run = runQiro(package, {},
                     "push {\"aps\":{\"alert\":\"cm\"},\"gcm.message_id\":\"m-1\"}\n"
                     "respond push-1\n");
  ASSERT_EQ(run.status, 0) << run.err;
  auto trace = run.traceLines();
  EXPECT_EQ(trace.countOf("CloudMessaging message push-1 raised toward the script"), 1) << run.err;
  EXPECT_EQ(trace.countOf("presentation handler for push-1 called again with 27"), 1) << run.err;
  EXPECT_EQ(trace.countOf("response for push-1 completed"), 1);
  EXPECT_EQ(logged(run, "localNotification").size(), 1u);
  EXPECT_EQ(logged(run, "notification").size(), 1u);
}

TEST(NobodyListening, NothingIsRaisedOrKeptAndEveryHandlerIsStillCalled) {
  // The listener comes with the first link, after the first push and response were delivered.
  const char* lateBundle = R"JS(
const Push = NativeModules.PushNotificationManager;
new NativeEventEmitter(NativeModules.LinkingManager).addListener('url', () => {
  const events = new NativeEventEmitter(Push);
  for (const name of ['notification', 'localNotification'])
    events.addListener(name, (body) => console.log(name + ' ' + JSON.stringify(body)));
  console.log('listening');
});
AppRegistry.registerComponent('deverer', () => () => null);
)JS";
  TestPackage package;
  preparePackage(package, lateBundle);
  auto run = runQiro(package, {},
                     "push {\"aps\":{\"alert\":\"early\"},\"mark\":\"early\"}\n"
                     "respond push-1\n"
                     "openurl qiro://listen\n"
                     "push {\"aps\":{\"alert\":\"late\"},\"mark\":\"late\"}\n");
  ASSERT_EQ(run.status, 0) << run.err;
  auto trace = run.traceLines();
  EXPECT_EQ(trace.countOf(fetchEnded("push-1", "noData")), 1) << run.err;
  EXPECT_EQ(trace.countOf("response for push-1 completed"), 1);
  EXPECT_THAT(run.out, Not(HasSubstr("early")));
  EXPECT_THAT(logged(run, "localNotification"), IsEmpty());
  auto notifications = logged(run, "notification");
  ASSERT_EQ(notifications.size(), 1u) << run.out;
  EXPECT_THAT(notifications[0], HasSubstr(R"("mark":"late")"));
  EXPECT_LT(run.outLines().indexOf("listening"), run.outLines().indexOf("notification "));
}

TEST(Allowance, AnUnfinishedFetchEndsWithNoDataAndAWarning) {
  TestPackage package;
  preparePackage(package, listeningBundle("null"));
  QiroSession session(package, {"--trace", "--fetch-allowance-ms", "50"});
  session.send("push {\"aps\":{\"content-available\":1}}\n");
  EXPECT_TRUE(session.waitForTrace(fetchEnded("push-1", "noData"), std::chrono::seconds(60)));
  auto run = session.finish();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(logged(run, "notification").size(), 1u);
  auto trace = run.traceLines();
  EXPECT_EQ(trace.countOf(fetchEnded("push-1", "noData")), 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("did not finish notification notification-1 within 50 ms"));
  EXPECT_EQ(trace.countOf(kHeldAtEnd + "0"), 1);

  // Ended before the allowance runs out, the process still holds the handler, and that shows.
  auto ended = runQiro(package, {"--fetch-allowance-ms", "60000"},
                       "push {\"aps\":{\"content-available\":1}}\n");
  EXPECT_EQ(ended.traceLines().countOf(kHeldAtEnd + "1"), 1) << ended.err;
  EXPECT_EQ(ended.traceLines().countOf("fetch completion handler for push-1"), 0);
}

TEST(Background, OnlyContentAvailableReachesTheDelegate) {
  TestPackage package;
  preparePackage(package, listeningBundle());
  auto run = runQiro(package, {},
                     "background\n"
                     "push {\"aps\":{\"alert\":\"shown only\"}}\n"
                     "push {\"aps\":{\"content-available\":0,\"sound\":\"s\"}}\n"
                     "push {\"aps\":{\"content-available\":1},\"mark\":\"fetch\"}\n"
                     "respond push-1\n"
                     "foreground\n"
                     "push {\"aps\":{},\"mark\":\"front\"}\n");
  ASSERT_EQ(run.status, 0) << run.err;
  auto trace = run.traceLines();
  EXPECT_EQ(trace.countOf("didReceiveRemoteNotification:push-1"), 0);
  EXPECT_EQ(trace.countOf("didReceiveRemoteNotification:push-2"), 0);
  EXPECT_EQ(trace.countOf("didReceiveRemoteNotification:push-3 -> delegate"), 1);
  EXPECT_EQ(trace.countOf("didReceiveRemoteNotification:push-4 -> delegate"), 1);
  EXPECT_EQ(trace.countOf("willPresentNotification"), 0);  // nothing visible in the foreground
  auto notifications = logged(run, "notification");
  ASSERT_EQ(notifications.size(), 2u) << run.out;
  EXPECT_THAT(notifications[0], HasSubstr(R"("mark":"fetch")"));
  EXPECT_THAT(notifications[1], HasSubstr(R"("mark":"front")"));
  // A notification shown while in the background can still be answered.
  EXPECT_EQ(logged(run, "localNotification").size(), 1u);
}

TEST(LaunchNotification, GetInitialNotificationAnswersTheLaunchPayloadOrNothing) {
  const char* initialBundle = R"JS(
NativeModules.PushNotificationManager.getInitialNotification().then(
  (n) => console.log('initial ' + (n == null ? 'none' : JSON.stringify(n))),
  (e) => console.log('rejected ' + e.code));
AppRegistry.registerComponent('deverer', () => () => null);
)JS";
  TestPackage package;
  preparePackage(package, initialBundle);
  package.write("launch.apns", R"({"aps":{"alert":"opened"},"deal":42})");
  auto run = runQiro(package, {"--launch-notification", (package.path() / "launch.apns").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  auto initial = logged(run, "initial");
  ASSERT_EQ(initial.size(), 1u) << run.out << run.err;
  EXPECT_THAT(initial[0], HasSubstr(R"("aps":{"alert":"opened"})"));
  EXPECT_THAT(initial[0], HasSubstr(R"("deal":42)"));
  EXPECT_THAT(initial[0], HasSubstr(R"("remote":true)"));

  auto plain = runQiro(package, {});
  EXPECT_THAT(logged(plain, "initial"), ElementsAre("none"));

  package.write("bad.apns", R"({"alert":"no aps"})");
  auto bad = runQiro(package, {"--launch-notification", (package.path() / "bad.apns").string()});
  EXPECT_NE(bad.status, 0);
  EXPECT_THAT(bad.err, HasSubstr("--launch-notification"));
  EXPECT_THAT(bad.err, HasSubstr("no \"aps\" member"));
}

TEST(BadLines, EachGetsAClearErrorAndTheLoopGoesOn) {
  struct Bad {
    const char* line;
    const char* error;
  };
  const Bad bad[] = {
      {"push", "push: missing JSON or @FILE"},
      {"push {\"aps\":", "push: payload is not valid JSON"},
      {"push []", "push: payload must be a JSON object, not array"},
      {"push {\"aps\":1}", "push: payload's \"aps\" must be an object, not number"},
      {"push {\"alert\":\"x\"}", "push: payload has no \"aps\" member"},
      {"push @missing.apns", "missing.apns"},
      {"respond", "respond: missing ID"},
      {"respond push-99", "respond: no delivered notification has the identifier 'push-99'"},
      {"respond push-1 dismiss why", "respond: a dismissal carries no text"},
      {"pushh {}", "unknown event"},
  };
  std::string events;
  for (const auto& b : bad) events += std::string(b.line) + "\n";
  events += "push {\"aps\":{\"alert\":\"" + std::string(5000, 'x') + "\"}}\n";
  events += "push {\"aps\":{\"alert\":\"after\"},\"mark\":\"after\"}\n";
  events += "respond push-1\n";

  TestPackage package;
  preparePackage(package, listeningBundle());
  auto run = runQiro(package, {}, events);
  ASSERT_EQ(run.status, 0) << run.err;
  for (std::size_t i = 0; i < std::size(bad); ++i)
    EXPECT_THAT(run.err, HasSubstr("error: event line " + std::to_string(i + 1) + ": "))
        << bad[i].line;
  for (const auto& b : bad) EXPECT_THAT(run.err, HasSubstr(b.error)) << b.line;
  EXPECT_THAT(run.err, HasSubstr("error: event line 11: push: payload is"));
  EXPECT_THAT(run.err, HasSubstr("4096-byte limit"));
  // A malformed line delivers nothing and uses up no identifier.
  auto notifications = logged(run, "notification");
  ASSERT_EQ(notifications.size(), 1u) << run.err;
  EXPECT_THAT(notifications[0], HasSubstr(R"("mark":"after")"));
  EXPECT_EQ(run.traceLines().countOf("remote notification push-1 arrives"), 1);
  EXPECT_EQ(logged(run, "localNotification").size(), 1u);
}

TEST(Lifetime, TenThousandFinishedPushesLeaveNoHandlerHeld) {
  TestPackage package;
  preparePackage(package, listeningBundle());
  std::string events;
  for (int i = 0; i < 10000; ++i) events += "push {\"aps\":{\"content-available\":1}}\n";
  auto run = runQiro(package, {}, events);
  ASSERT_EQ(run.status, 0) << run.err.substr(run.err.size() > 2000 ? run.err.size() - 2000 : 0);
  auto trace = run.traceLines();
  EXPECT_EQ(logged(run, "notification").size(), 10000u);
  EXPECT_EQ(trace.countOf("called with newData"), 10000);
  EXPECT_EQ(trace.countOf(kHeldAtEnd + "0"), 1);
  EXPECT_THAT(run.err, Not(HasSubstr("warning")));
}

// Integers of a payload reach the script exactly, beyond 2^53 as BigInts, up to 2^64 - 1.
TEST(Payloads, IntegersUpTo64BitsArriveExact) {
  TestPackage package;
  preparePackage(package, R"JS(
const Push = NativeModules.PushNotificationManager;
new NativeEventEmitter(Push).addListener('notification', (n) => {
  console.log('numbers ' + [n.small, n.max, n.big].map((v) => typeof v + ':' + v).join(' '));
  Push.onFinishRemoteNotification(n.notificationId, 'UIBackgroundFetchResultNoData');
});
AppRegistry.registerComponent('deverer', () => () => null);
)JS");
  auto run = runQiro(package, {},
                     "push {\"aps\":{},\"small\":7,\"max\":9223372036854775807,"
                     "\"big\":18446744073709551615}\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(logged(run, "numbers"),
              ElementsAre("number:7 bigint:9223372036854775807 bigint:18446744073709551615"));
}
