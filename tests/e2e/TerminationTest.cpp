// How the package ends: a script that never returns does not hold the process after terminate, the
// end of input or a signal; a signal to an application that is not stuck ends it as terminate
// does; and descriptors 0-2 closed at start are not taken by the host's own files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "tests/support/QiroProcess.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using namespace std::chrono_literals;

// Far beyond the host's bound on ending: a process still there by then is held for good.
constexpr auto kLimit = 30s;

const char* kStuckAtTopLevel = R"JS(
AppRegistry.registerComponent('deverer', () => () => null);
console.log('ready');
while (true) {}
)JS";

const char* kStuckInListener = R"JS(
new NativeEventEmitter(NativeModules.LinkingManager).addListener('url', (e) => {
  console.log('ready');
  while (true) {}
});
AppRegistry.registerComponent('deverer', () => () => null);
)JS";

std::string signalName(int number) {
  return number == SIGTERM ? "SIGTERM" : "SIGINT";
}

void prepare(const TestPackage& package, const char* bundle) {
  package.copyExamples();
  package.write("main.jsbundle", bundle);
}

}  // namespace

struct StuckCase {
  const char* name;
  const char* bundle;
  const char* events;  // sent at start; the input stays open when the case ends it by a signal
  int signal;          // 0: the events end it
  int status;
  const char* reason;
};

void PrintTo(const StuckCase& c, std::ostream* os) {
  *os << c.name;
}

class StuckScript : public ::testing::TestWithParam<StuckCase> {};

TEST_P(StuckScript, DoesNotHoldTheProcessAndWhatRanIsReported) {
  const auto& c = GetParam();
  TestPackage package;
  prepare(package, c.bundle);
  QiroSession session(package, {"--trace"});
  session.send(c.events);
  ASSERT_TRUE(session.waitForLine("ready", kLimit));
  if (c.signal) session.signal(c.signal);
  auto run = session.finish(kLimit);
  ASSERT_FALSE(run.killedByTest) << run.err;
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_THAT(run.err, HasSubstr("error: the system ends the application: "));
  EXPECT_THAT(run.err, HasSubstr(c.reason));
  EXPECT_THAT(run.err, HasSubstr("still running: qiro.script (a block running for "));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StuckScript,
    ::testing::Values(
        StuckCase{"TerminateLine", kStuckAtTopLevel, "terminate\n", 0, 70,
                  "asked to end (terminate)"},
        StuckCase{"EndOfInput", kStuckInListener, "openurl qiro://a\nopenurl qiro://b\n", 0, 70,
                  "asked to end (the end of input)"},
        StuckCase{"Sigterm", kStuckAtTopLevel, "", SIGTERM, 128 + SIGTERM, "after SIGTERM"},
        StuckCase{"Sigint", kStuckInListener, "openurl qiro://a\n", SIGINT, 128 + SIGINT,
                  "after SIGINT"}),
    [](const auto& info) { return std::string(info.param.name); });

class Signal : public ::testing::TestWithParam<int> {};

TEST_P(Signal, EndsAnApplicationThatIsNotStuckAsTerminateDoes) {
  const char* listening = R"JS(
new NativeEventEmitter(NativeModules.LinkingManager)
  .addListener('url', (e) => console.log('url ' + e.url));
AppRegistry.registerComponent('deverer', () => () => null);
)JS";
  TestPackage package;
  prepare(package, listening);
  QiroSession session(package, {"--trace"});
  session.send("openurl qiro://first\nwait 60000\nopenurl qiro://never\n");
  ASSERT_TRUE(session.waitForLine("url qiro://first", kLimit));
  session.signal(GetParam());
  auto run = session.finish(kLimit);
  ASSERT_FALSE(run.killedByTest) << run.err;
  EXPECT_EQ(run.status, 128 + GetParam()) << run.err;
  auto trace = run.traceLines();
  const std::vector<std::string> ending{
      "System terminate (" + signalName(GetParam()) + ")",
      "UIApplicationMain the main loop has ended",
      "NSNotificationCenter post UIApplicationWillTerminateNotification",
      "PushNotificationManager fetch handlers held at termination: 0"};
  ASSERT_GE(trace.size(), ending.size()) << run.err;
  EXPECT_EQ(std::vector<std::string>(trace.end() - ending.size(), trace.end()), ending) << run.err;
  EXPECT_THAT(run.out, Not(HasSubstr("qiro://never")));
  EXPECT_THAT(run.err, Not(HasSubstr("error:")));
}

INSTANTIATE_TEST_SUITE_P(Ends, Signal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return signalName(info.param); });

// The bound is on an application that has stopped settling, not on the whole run: lines that each
// take a while are all taken although the end of input is known from the start.
TEST(Bound, SlowLinesThatEachSettleAreAllTakenBeforeTheEnd) {
  const char* slow = R"JS(
new NativeEventEmitter(NativeModules.LinkingManager).addListener('url', (e) => {
  const until = Date.now() + 2000;
  while (Date.now() < until) {}
  console.log('url ' + e.url);
});
AppRegistry.registerComponent('deverer', () => () => null);
)JS";
  TestPackage package;
  prepare(package, slow);
  QiroSession session(package, {});
  session.send("openurl qiro://1\nopenurl qiro://2\nopenurl qiro://3\n");
  auto run = session.finish(kLimit);
  ASSERT_FALSE(run.killedByTest) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.outLines(),
            (std::vector<std::string>{"url qiro://1", "url qiro://2", "url qiro://3"}));
}

class ClosedAtStart : public ::testing::TestWithParam<int> {};

TEST_P(ClosedAtStart, AStandardDescriptorIsNotTakenByTheHostsOwnFiles) {
  TestPackage package;
  prepare(package, "AppRegistry.registerComponent('deverer', () => () => null);");
  const int fd = GetParam();
  QiroSession session(package, {}, fd);
  if (fd != STDIN_FILENO) {
    // Once the main queue's wake-up descriptor exists, the closed one holds /dev/null.
    const auto dir = "/proc/" + std::to_string(session.pid()) + "/fd/";
    auto target = [&](const std::string& name) {
      char link[256] = {};
      auto n = readlink((dir + name).c_str(), link, sizeof link - 1);
      return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
    };
    auto hasEventDescriptor = [&] {
      for (int i = 0; i < 64; ++i)
        if (target(std::to_string(i)) == "anon_inode:[eventfd]") return true;
      return false;
    };
    for (int i = 0; i < 3000 && !hasEventDescriptor(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(hasEventDescriptor());
    EXPECT_EQ(target(std::to_string(fd)), "/dev/null");
  }
  // Its input ends (a closed standard input reads as empty) and so does the process.
  auto run = session.finish(kLimit);
  ASSERT_FALSE(run.killedByTest) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedAtStart, ::testing::Values(0, 1, 2));
