// Opened URLs and continued activities in the built package: the "url" events a listening script
// receives, links while nobody listens, sign-in redirects, the launch URL, and malformed lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/QiroProcess.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Logs "url <absoluteString>" for every "url" event.
const char* kListeningBundle = R"JS(
new NativeEventEmitter(NativeModules.LinkingManager)
  .addListener('url', (event) => console.log('url ' + event.url));
AppRegistry.registerComponent('deverer', () => () => null);
)JS";

// The trace lines of one receiver or of the system's answers, in order.
std::vector<std::string> linesOf(const QiroRun& run, const std::vector<std::string>& prefixes) {
  // Keeps each trace line that starts with any of the prefixes, in trace order; rfind(prefix, 0)
  // == 0 is a starts-with test, and a line matching two prefixes is added twice.
  std::vector<std::string> found;
  for (const auto& line : run.traceLines())
    for (const auto& prefix : prefixes)
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

}  // namespace

// Of six lines, three are openurl lines and three activities; four raise "url": the three URLs and
// the one web-browsing activity with a URL.
TEST(Links, EachOpenedURLAndWebPageActivityIsOneEventWithTheAbsoluteString) {
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", kListeningBundle);
  // The second openurl names a source application, which is why exactly one options trace carries
  // the source-application key.
  auto run = runQiro(package, {},
                     "openurl qiro://open/item?id=1&x=%20y#top\n"
                     "openurl mailto:a@b.example com.example.mail\n"
                     "activity NSUserActivityTypeBrowsingWeb https://qiro.example/p?q=1\n"
                     "activity com.qiro.view https://qiro.example/not-web-browsing\n"
                     "activity NSUserActivityTypeBrowsingWeb\n"
                     "openurl QIRO://Host/Path\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.outLines(),
              ElementsAre("url qiro://open/item?id=1&x=%20y#top", "url mailto:a@b.example",
                          "url https://qiro.example/p?q=1", "url QIRO://Host/Path"));
  auto trace = run.traceLines();
  EXPECT_EQ(trace.countOf("System application:openURL:options: answered YES"), 3);
  EXPECT_EQ(
      trace.countOf("System application:continueUserActivity:restorationHandler: answered YES"), 3);
  // Four events: three opened URLs plus the one web-browsing activity that carries a URL.
  EXPECT_EQ(trace.countOf("\"url\" raised by 1 observing instance"), 4);
  EXPECT_EQ(trace.countOf("activity 'com.qiro.view' ignored"), 1);
  EXPECT_EQ(trace.countOf("web-browsing activity without a web page URL ignored"), 1);
  EXPECT_EQ(trace.countOf("options:{UIApplicationOpenURLOptionsSourceApplicationKey}"), 1);
  // The system's restoration handler is never called.
  EXPECT_EQ(trace.countOf("restoration handler for"), 0);
}

TEST(Links, AURLWhileNobodyListensRaisesNothingAndIsNotKept) {
  // Each notification starts a listener, which "qiro://stop" takes away again. Each line is taken
  // once the script has handled the one before, so the order of the lines is the order it sees.
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", R"JS(
const events = new NativeEventEmitter(NativeModules.LinkingManager);
const Push = NativeModules.PushNotificationManager;
new NativeEventEmitter(Push).addListener('notification', (n) => {
  const subscription = events.addListener('url', (event) => {
    console.log('url ' + event.url);
    if (event.url === 'qiro://stop') subscription.remove();
  });
  console.log('listening');
  Push.onFinishRemoteNotification(n.notificationId, 'UIBackgroundFetchResultNoData');
});
AppRegistry.registerComponent('deverer', () => () => null);
)JS");
  // A push with an empty payload fires the script's notification listener, which adds a "url"
  // listener.
  const std::string listen = "push {\"aps\":{}}\n";
  auto run =
      runQiro(package, {},
              "openurl qiro://before-listening\n" + listen +
                  "openurl qiro://first\n"
                  "openurl qiro://stop\n"
                  "openurl qiro://after-the-last-listener\n"
                  "activity NSUserActivityTypeBrowsingWeb https://qiro.example/also-dropped\n" +
                  listen + "openurl qiro://last\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.outLines(), ElementsAre("listening", "url qiro://first", "url qiro://stop",
                                          "listening", "url qiro://last"));
  auto trace = run.traceLines();
  // Three unraised events: the two dropped URLs and the dropped web-browsing activity.
  EXPECT_EQ(trace.countOf("no instance observes, \"url\" not raised -> YES"), 3);
  // Still answered yes by the delegate.
  EXPECT_EQ(trace.countOf("System application:openURL:options: answered YES"), 5);
}

// The sign-in client accepts only the first matching redirect; the same URL a second time finds no
// flow, and every URL still reaches the script first.
TEST(Links, ASignInRedirectIsTheClientsAndStillReachesTheScript) {
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", kListeningBundle);
  auto run = runQiro(package, {"--sign-in-flow", "com.example.apps.1:/oauth2redirect?state=s1"},
                     "openurl qiro://not-sign-in\n"
                     "openurl com.example.apps.1:/oauth2redirect?state=s1&code=c\n"
                     "openurl com.example.apps.1:/oauth2redirect?state=s1&code=c\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.outLines(),
              ElementsAre("url qiro://not-sign-in",
                          "url com.example.apps.1:/oauth2redirect?state=s1&code=c",
                          "url com.example.apps.1:/oauth2redirect?state=s1&code=c"));
  const std::string linkYes =
      "LinkingManager application:openURL:options: \"url\" raised by 1 observing instance -> YES";
  const std::string answeredYes = "System application:openURL:options: answered YES";
  // For each URL the order is: the linking manager raises "url", then the sign-in client answers,
  // then the system answer, always YES.
  EXPECT_THAT(
      linesOf(run, {"LinkingManager application:openURL", "SignInClient handleURL",
                    "System application:openURL:options: answered"}),
      ElementsAre(linkYes, "SignInClient handleURL: -> NO (not the redirect of the flow under way)",
                  answeredYes, linkYes,
                  "SignInClient handleURL: -> YES (the redirect of the flow under way)",
                  answeredYes, linkYes, "SignInClient handleURL: -> NO (no flow under way)",
                  answeredYes));
}

// Both option forms, a separate value and "=value", are covered, and without the option the
// promise resolves to nothing.
TEST(Links, GetInitialURLResolvesTheLaunchURLOrNothing) {
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", R"JS(
new NativeEventEmitter(NativeModules.LinkingManager)
  .addListener('url', (event) => console.log('url ' + event.url));
NativeModules.LinkingManager.getInitialURL().then(
  (url) => console.log(url == null ? 'initial none' : 'initial ' + typeof url + ' ' + url),
  (error) => console.log('initial rejected ' + error.code));
AppRegistry.registerComponent('deverer', () => () => null);
)JS");
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {{"--launch-url", "qiro://launch/item?id=7#x"}, "initial string qiro://launch/item?id=7#x"},
      {{"--launch-url=https://qiro.example/a"}, "initial string https://qiro.example/a"},
      {{}, "initial none"},
  };
  // Each case starts a fresh process.
  for (const auto& c : cases) {
    auto run = runQiro(package, c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The launch URL is an answer, not an event.
    EXPECT_THAT(run.outLines(), ElementsAre(c.expected));
  }
}

TEST(Links, MalformedLinesGetAnErrorAndTheLoopGoesOn) {
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", kListeningBundle);
  // Each entry is either missing its argument, malformed, or a URL that the verb does not accept.
  const char* bad[] = {
      "openurl",
      "openurl relative/path",
      "openurl ht%tp://x",
      "openurl qiro://x com.example.mail extra",
      "activity",
      "activity NSUserActivityTypeBrowsingWeb ftp://qiro.example/",
      "activity NSUserActivityTypeBrowsingWeb https://a b",
      "activity NSUserActivityTypeBrowsingWeb https://exa%mple",
  };
  std::string events;
  std::vector<std::string> expectedOut;
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    events += std::string(bad[i]) + "\nopenurl qiro://ok/" + std::to_string(i) + "\n";
    expectedOut.push_back("url qiro://ok/" + std::to_string(i));
  }
  auto run = runQiro(package, {}, events);
  ASSERT_EQ(run.status, 0) << run.err;
  // Every good line is delivered, in order, and no bad line raises anything.
  EXPECT_EQ(run.outLines(), expectedOut);
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    // The verb is the text before the first space; for "openurl" and "activity" alone, find gives
    // npos and substr keeps the whole line.
    std::string word = std::string(bad[i]).substr(0, std::string(bad[i]).find(' '));
    EXPECT_THAT(run.err,
                HasSubstr("error: event line " + std::to_string(2 * i + 1) + ": " + word + ": "))
        << bad[i];
  }
  // No bad line leads to a NO answer.
  EXPECT_THAT(run.err, Not(HasSubstr("answered NO")));
}
