// The application delegate's link and activity routing in process: both receivers of an opened URL
// and their combined answer, the arguments each receiver gets, activities, the forwarding
// restoration handler, and what a listening script receives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/AppDelegate.h"
#include "platform/runtime/LinkingManager.h"
#include "platform/runtime/script/ScriptRuntime.h"
#include "platform/services/SignInClient.h"
#include "platform/uikit/UIApplication.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using namespace std::chrono_literals;

// Test helper that dereferences the parsed URL directly, so it must only be given text that
// parses.
NSURL url(const char* text) {
  return *NSURL::URLWithString(text);
}

// The redirect a sign-in flow is begun with. A later URL belongs to that flow only when its path
// and state value match. The order of query parameters does not matter, and scheme and host are
// compared without regard to case.
const char* kRedirectURI = "com.example.apps.1:/oauth2redirect?state=s1";

// Installs the seams of both receivers and records every call to them, in order.
class LinkRouting : public ::testing::Test {
 protected:
  // One link-manager call as the hook saw it. The application is kept as a raw pointer only to
  // compare its identity with the fixture's application.
  struct LinkCall {
    UIApplication* application;
    std::string url;
    NSDictionary options;
  };

  // Replaces the link manager's two entry points with hooks. Each hook appends to calls before
  // answering, so calls records the exact order in which the delegate reached each receiver.
  void SetUp() override {
    LinkingManager::setCallHooksForTesting({
        .openURL =
            [this](UIApplication& application, const NSURL& u, const NSDictionary& options) {
              calls.push_back("link " + u.absoluteString());
              linkCalls.push_back({&application, u.absoluteString(), options});
              return linkAnswer;
            },
        .continueUserActivity =
            [this](UIApplication&, const NSUserActivity& activity,
                   const RestorationHandler& handler) {
              calls.push_back("activity " + activity.activityType());
              // onActivity lets a test grab the restoration handler that the delegate hands on to
              // the link manager.
              if (onActivity) onActivity(handler);
              return activityAnswer;
            },
    });
    // The observer sees every URL the sign-in client is handed, together with its yes or no
    // answer. The delegate's call to this second receiver is therefore recorded even when the
    // answer is no.
    SignInClient::sharedInstance()->setURLObserverForTesting([this](const NSURL& u, bool answer) {
      calls.push_back("sign-in " + u.absoluteString() + (answer ? " YES" : " NO"));
    });
  }
  void TearDown() override {
    // The hooks, the observer and the sign-in flow are process-wide. Clearing them and cancelling
    // any flow still under way keeps one test's state out of the next.
    LinkingManager::setCallHooksForTesting({});
    SignInClient::sharedInstance()->setURLObserverForTesting(nullptr);
    SignInClient::sharedInstance()->cancelFlow();
  }

  // Opens a URL through the delegate the way the system would and returns the delegate's combined
  // answer.
  bool open(const char* text, const NSDictionary& options = {}) {
    return delegate->application_openURL_options(*application, url(text), options);
  }

  std::shared_ptr<UIApplication> application = std::make_shared<UIApplication>();
  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::optional<bool> linkAnswer;      // none: the link manager's own answer
  std::optional<bool> activityAnswer;  // likewise
  std::function<void(const RestorationHandler&)> onActivity;
  // Entries look like 'link <url>', 'sign-in <url> YES' or 'sign-in <url> NO', and 'activity
  // <type>'.
  std::vector<std::string> calls;
  std::vector<LinkCall> linkCalls;
};

}  // namespace

// For each URL the delegate calls the link manager first and the sign-in client second, each
// exactly once. An answer from the first receiver, whether yes or no, never stops the call to the
// second.
TEST_F(LinkRouting, EveryURLGoesToTheLinkManagerThenToTheSignInClientOnce) {
  // The flow must be under way before its redirect arrives, or the sign-in client will not claim
  // it.
  ASSERT_TRUE(SignInClient::sharedInstance()->beginFlow(url(kRedirectURI)));
  EXPECT_TRUE(open("qiro://a"));
  EXPECT_TRUE(
      open("com.example.apps.1:/oauth2redirect?state=s1&code=c",
           {{UIApplicationOpenURLOptionsSourceApplicationKey, Value("com.example.browser")}}));
  linkAnswer = false;  // a no from the first receiver does not skip the second either
  EXPECT_FALSE(open("qiro://b"));
  EXPECT_THAT(calls, ElementsAre("link qiro://a", "sign-in qiro://a NO",
                                 "link com.example.apps.1:/oauth2redirect?state=s1&code=c",
                                 "sign-in com.example.apps.1:/oauth2redirect?state=s1&code=c YES",
                                 "link qiro://b", "sign-in qiro://b NO"));
}

namespace {

// One row of the answer table: what the link hook returns, whether a flow is begun first, the URL
// to open, the sign-in answer the observer must report, and the delegate's expected answer, which
// is the OR of the two receivers.
struct AnswerCase {
  const char* name;
  std::optional<bool> linkAnswer;
  bool flowUnderWay;
  const char* url;
  bool signInAnswer;
  bool delegateAnswer;
};

// Prints the case's name in test output in place of gtest's default byte dump.
void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkRoutingAnswer : public LinkRouting, public ::testing::WithParamInterface<AnswerCase> {};

}  // namespace

TEST_P(LinkRoutingAnswer, IsYesWhenEitherReceiverSaysYes) {
  const AnswerCase& c = GetParam();
  linkAnswer = c.linkAnswer;
  if (c.flowUnderWay) {
    ASSERT_TRUE(SignInClient::sharedInstance()->beginFlow(url(kRedirectURI)));
  }
  EXPECT_EQ(open(c.url), c.delegateAnswer);
  // Each open must produce exactly two calls, link and then sign-in. Only the sign-in entry is
  // compared here, because the link answer is set by the case.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], std::string("sign-in ") + c.url + (c.signInAnswer ? " YES" : " NO"));
}

// With linkAnswer empty, the link manager answers yes for these URLs on its own, as the first two
// rows show. In LinkNoSignInYes the state and code parameters swap places and the redirect still
// matches the flow.
INSTANTIATE_TEST_SUITE_P(
    Pairs, LinkRoutingAnswer,
    ::testing::Values(
        AnswerCase{"LinkYesSignInYes", std::nullopt, true,
                   "com.example.apps.1:/oauth2redirect?state=s1&code=c", true, true},
        AnswerCase{"LinkYesSignInNo", std::nullopt, false, "qiro://open?id=1", false, true},
        AnswerCase{"LinkNoSignInYes", false, true,
                   "com.example.apps.1:/oauth2redirect?code=c&state=s1", true, true},
        AnswerCase{"LinkNoSignInNo", false, false, "qiro://open?id=1", false, false},
        // With a flow under way, only its own redirect is the sign-in client's.
        AnswerCase{"LinkNoOtherState", false, true,
                   "com.example.apps.1:/oauth2redirect?state=s2&code=c", false, false},
        AnswerCase{"LinkNoOtherPath", false, true, "com.example.apps.1:/elsewhere?state=s1", false,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// The host is part of the match. A URL with the flow's path and state but a different host is
// refused and leaves the flow running. A URL that differs only in the case of scheme and host,
// with its query in another order, is accepted and ends the flow.
TEST_F(LinkRouting, SignInRedirectMustMatchTheHostOfTheFlow) {
  linkAnswer = false;
  ASSERT_TRUE(SignInClient::sharedInstance()->beginFlow(url("qiro://signin/done?state=s1")));
  EXPECT_FALSE(open("qiro://elsewhere/done?state=s1&code=c"));
  EXPECT_TRUE(SignInClient::sharedInstance()->hasFlowUnderWay());
  EXPECT_TRUE(open("QIRO://SignIn/done?code=c&state=s1"));
  EXPECT_FALSE(SignInClient::sharedInstance()->hasFlowUnderWay());
}

TEST_F(LinkRouting, TheLinkManagerGetsTheApplicationAndOptionsUnchanged) {
  // Option sets range from empty to mixed value types: an empty string, false, a negative integer,
  // and a nested dictionary holding an array with a null value. Each must arrive equal to what was
  // passed.
  const NSDictionary cases[] = {
      {},
      {{UIApplicationOpenURLOptionsSourceApplicationKey, Value("com.example.mail")}},
      {{UIApplicationOpenURLOptionsSourceApplicationKey, Value("")},
       {"UIApplicationOpenURLOptionsOpenInPlaceKey", Value(false)},
       {"count", Value(std::int64_t{-3})},
       {"annotation", Value(NSDictionary{{"nested", Value(NSArray{Value(1.5), Value()})}})}},
  };
  for (const auto& options : cases) {
    linkCalls.clear();
    // The URL carries a percent escape and a fragment, and both must reach the link manager
    // unaltered in absoluteString.
    open("qiro://x?y=%20z#f", options);
    ASSERT_EQ(linkCalls.size(), 1u);
    EXPECT_EQ(linkCalls[0].application, application.get());
    EXPECT_EQ(linkCalls[0].url, "qiro://x?y=%20z#f");
    EXPECT_EQ(linkCalls[0].options, options);
  }
}

TEST_F(LinkRouting, AnActivityGoesToTheLinkManagerAloneWithItsAnswerUnchanged) {
  // Runs once with the link manager's own answer, expected to be true, and once with a forced no.
  // The delegate must return that answer unchanged, and the only call recorded is the activity, so
  // the sign-in client is never involved.
  for (std::optional<bool> answer : {std::optional<bool>(), std::optional<bool>(false)}) {
    calls.clear();
    activityAnswer = answer;
    NSUserActivity activity(NSUserActivityTypeBrowsingWeb);
    activity.setWebpageURL(url("https://qiro.example/p"));
    EXPECT_EQ(delegate->application_continueUserActivity_restorationHandler(*application, activity,
                                                                            [](const auto&) {}),
              answer.value_or(true));
    EXPECT_THAT(calls, ElementsAre("activity NSUserActivityTypeBrowsingWeb"));
  }
}

namespace {

// A restorable object with no behaviour; only its identity matters in the lists below.
struct Restorable : UIUserActivityRestoring {
  void restoreUserActivityState(const NSUserActivity&) override {}
};

}  // namespace

TEST_F(LinkRouting, TheForwardingHandlerPassesTheListAsGivenAndOutlivesTheCall) {
  std::shared_ptr<UIUserActivityRestoring> a = std::make_shared<Restorable>(),
                                           b = std::make_shared<Restorable>(),
                                           c = std::make_shared<Restorable>();
  // The three shapes a restoration list can take: absent, present but empty, and three objects in
  // a set order.
  const RestorableObjects lists[] = {
      std::nullopt,
      RestorableObjects(std::in_place),
      RestorableObjects(std::in_place, {c, a, b}),
  };
  RestorationHandler kept;
  onActivity = [&](const RestorationHandler& handler) { kept = handler; };
  std::vector<RestorableObjects> received;
  // token is captured only by the system's handler, so its use count shows whether that handler is
  // still alive.
  auto token = std::make_shared<int>();
  {
    // The system's handler leaves scope at the closing brace. Only the forwarding handler kept
    // from the hook can still hold it after that.
    RestorationHandler system = [&received, token](const RestorableObjects& objects) {
      received.push_back(objects);
    };
    delegate->application_continueUserActivity_restorationHandler(
        *application, NSUserActivity("com.qiro.view"), std::move(system));
  }
  ASSERT_TRUE(kept);
  EXPECT_THAT(received, IsEmpty());
  EXPECT_GT(token.use_count(), 1);  // the system's handler lives on in the forwarding one

  // Called after the delegate has returned, each time with one list.
  for (const auto& list : lists) kept(list);
  // Each list reaches the system's handler as given: absent stays absent, empty stays empty, and
  // the order c, a, b is kept.
  ASSERT_EQ(received.size(), 3u);
  EXPECT_FALSE(received[0].has_value());
  ASSERT_TRUE(received[1].has_value());
  EXPECT_THAT(*received[1], IsEmpty());
  ASSERT_TRUE(received[2].has_value());
  EXPECT_THAT(*received[2], ElementsAre(c, a, b));

  // Dropping the forwarding handler releases the system's handler, so the count falls back to the
  // test's own reference.
  kept = nullptr;
  EXPECT_EQ(token.use_count(), 1);

  // A call that came with no handler at all forwards to nothing.
  delegate->application_continueUserActivity_restorationHandler(
      *application, NSUserActivity("com.qiro.view"), RestorationHandler());
  // Even with an empty system handler, the link manager still receives a callable forwarding
  // handler, and calling it must not fail.
  ASSERT_TRUE(kept);
  kept(RestorableObjects(std::in_place, {a}));
}

namespace {

// A script runtime whose bundle logs every "url" event it receives ("url <absoluteString>").
class ListeningScript : public LinkRouting {
 protected:
  // Builds a script runtime whose console output goes into console_. The link manager is taken
  // from this runtime, so its isObserving reflects the script's listeners.
  void SetUp() override {
    LinkRouting::SetUp();
    ScriptRuntime::Options options;
    // Console lines may arrive from the script's thread, hence the lock.
    options.console = [this](std::string_view, std::string_view text) {
      std::lock_guard lock(mutex_);
      console_.emplace_back(text);
    };
    runtime_ = ScriptRuntime::create(std::move(options));
    linking_ = runtime_->module<LinkingManager>();
    ASSERT_TRUE(linking_);
  }
  void TearDown() override {
    // The runtime is invalidated before the base teardown clears the hooks, and the bundle file is
    // removed.
    runtime_->invalidate();
    std::remove(bundle_.c_str());
    LinkRouting::TearDown();
  }

  void run(const std::string& source) {
    // The process id in the file name keeps parallel test processes that share TempDir apart. Each
    // run within one test overwrites the same file.
    bundle_ = ::testing::TempDir() + "links-" + std::to_string(getpid()) + ".js";
    std::ofstream(bundle_, std::ios::binary) << source;
    std::promise<std::optional<std::string>> loaded;
    // Blocks until the runtime reports the load. An error string fails the assertion and is
    // printed with it.
    runtime_->loadBundle(bundle_, [&](auto error) { loaded.set_value(error); });
    auto error = loaded.get_future().get();
    ASSERT_EQ(error, std::nullopt) << *error;
  }
  // Running the subscribing bundle does not make the native side observe at once, so the test
  // polls isObserving rather than assume the listener is active.
  void listen() {
    run("globalThis.subscription = new NativeEventEmitter(NativeModules.LinkingManager)"
        "  .addListener('url', (event) => console.log('url ' + event.url));");
    waitUntilObserving(true);
  }
  void stopListening() {
    run("subscription.remove();");
    waitUntilObserving(false);
  }
  void waitUntilObserving(bool observing) {
    // Polls every millisecond for up to ten seconds. The final assertion fails if the state never
    // changes.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (linking_->isObserving() != observing && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(linking_->isObserving(), observing);
  }
  // What the script logged once it has run every event posted so far.
  std::vector<std::string> console() {
    // Queues an empty task on the script queue and waits for it. Tasks on the queue run in order,
    // so every event posted earlier has been logged by the time it runs.
    std::promise<void> done;
    runtime_->scriptQueue().async([&] { done.set_value(); });
    done.get_future().wait();
    std::lock_guard lock(mutex_);
    return console_;
  }
  // Sends an activity of the given type, with a web page only when page is non-null, and counts
  // calls to the system's restoration handler.
  bool continueActivity(const char* type, const char* page, int& systemHandlerCalls) {
    NSUserActivity activity(type);
    if (page) activity.setWebpageURL(url(page));
    return delegate->application_continueUserActivity_restorationHandler(
        *application, activity, [&](const RestorableObjects&) { ++systemHandlerCalls; });
  }

  std::shared_ptr<ScriptRuntime> runtime_;
  std::shared_ptr<LinkingManager> linking_;
  std::string bundle_;
  std::mutex mutex_;
  std::vector<std::string> console_;
};

}  // namespace

// URLs opened before the first listener or after it is removed are dropped, not queued; the second
// listen receives nothing kept. The sign-in redirect both reaches the script and is claimed by the
// sign-in client.
TEST_F(ListeningScript, OpenedURLsReachTheScriptOnlyWhileItListens) {
  EXPECT_TRUE(open("qiro://before"));
  listen();
  EXPECT_TRUE(open("qiro://during/path?q=%41#frag"));
  ASSERT_TRUE(SignInClient::sharedInstance()->beginFlow(url(kRedirectURI)));
  EXPECT_TRUE(open("com.example.apps.1:/oauth2redirect?state=s1&code=c"));
  stopListening();
  EXPECT_TRUE(open("qiro://after"));
  listen();  // nothing was kept for a later listener
  EXPECT_THAT(console(), ElementsAre("url qiro://during/path?q=%41#frag",
                                     "url com.example.apps.1:/oauth2redirect?state=s1&code=c"));
  // Each call still reached the sign-in client, and the redirect was its own.
  EXPECT_THAT(
      calls, ::testing::Contains("sign-in com.example.apps.1:/oauth2redirect?state=s1&code=c YES"));
}

// Only an activity whose type is exactly the web-browsing constant, and which has a page URL,
// raises a url event; the all-lower-case spelling does not count. All four calls answer yes, and
// none of them calls the system's handler.
TEST_F(ListeningScript, OnlyAWebBrowsingActivityWithAPageRaisesAndNoneCallsTheHandler) {
  listen();
  int handlerCalls = 0;
  EXPECT_TRUE(continueActivity("com.qiro.view", "https://qiro.example/other-type", handlerCalls));
  EXPECT_TRUE(
      continueActivity("nsuseractivitytypebrowsingweb", "https://qiro.example/case", handlerCalls));
  EXPECT_TRUE(continueActivity(NSUserActivityTypeBrowsingWeb, nullptr, handlerCalls));
  EXPECT_TRUE(
      continueActivity(NSUserActivityTypeBrowsingWeb, "https://qiro.example/p?x=1", handlerCalls));
  EXPECT_THAT(console(), ElementsAre("url https://qiro.example/p?x=1"));
  EXPECT_EQ(handlerCalls, 0);
}
