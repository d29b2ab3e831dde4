// A long run through the package: links, pushes that the script finishes and responses, one after
// another. Nothing is lost, nothing is held afterwards, and the process does not grow with the
// number of events.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/QiroProcess.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const char* kCountingBundle = R"JS(
const P = NativeModules.PushNotificationManager;
const links = new NativeEventEmitter(NativeModules.LinkingManager);
const push = new NativeEventEmitter(P);
let urls = 0, notifications = 0, responses = 0;
function counted() {
  const total = urls + notifications + responses;
  if (total % 3 === 0)
    console.log('received ' + total + ' (urls ' + urls + ', notifications ' + notifications +
                ', responses ' + responses + ')');
}
links.addListener('url', () => { urls++; counted(); });
push.addListener('notification', (n) => {
  notifications++;
  P.onFinishRemoteNotification(n.notificationId, 'UIBackgroundFetchResultNewData');
  counted();
});
push.addListener('localNotification', () => { responses++; counted(); });
AppRegistry.registerComponent('deverer', () => () => console.log('listening'));
)JS";

// AddressSanitizer holds freed memory in quarantine and maps shadow memory, so the package it
// builds grows by design; the memory figure is only meaningful without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeaningful = false;
#else
constexpr bool kMemoryIsMeaningful = true;
#endif

int eventCount() {
  const char* env = std::getenv("QIRO_LOAD_EVENTS");
  int n = env ? std::atoi(env) : 100000;
  return n < 3000 ? 3000 : n + (3 - n % 3) % 3;  // whole triples, at least the number asked
}

// Events number 3k+1 .. 3k+3 for k in [first, last): a link, a push, the response to that push.
std::string events(int first, int last) {
  std::string text;
  for (int k = first; k < last; ++k) {
    text += "openurl qiro://load/" + std::to_string(k) + "\n";
    text += "push {\"aps\":{\"alert\":\"load " + std::to_string(k) +
            "\"},\"n\":" + std::to_string(k) + "}\n";
    text += "respond push-" + std::to_string(k + 1) + "\n";
  }
  return text;
}

std::string receivedLine(int total) {
  return "received " + std::to_string(total) + " (urls " + std::to_string(total / 3) +
         ", notifications " + std::to_string(total / 3) + ", responses " +
         std::to_string(total / 3) + ")";
}

}  // namespace

TEST(Load, EveryEventArrivesAndMemoryStaysFlat) {
  const int total = eventCount();
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", kCountingBundle);
  QiroSession session(package, {});
  ASSERT_TRUE(session.waitForLine("listening", std::chrono::seconds(60)));

  session.send(events(0, 1000 / 3 + 1));  // 1,002 events
  ASSERT_TRUE(session.waitForLine(receivedLine(1002), std::chrono::seconds(120)));
  long early = session.residentKiB();

  session.send(events(1000 / 3 + 1, total / 3));
  ASSERT_TRUE(session.waitForLine(receivedLine(total), std::chrono::seconds(1800)))
      << "the script did not count every event";
  long late = session.residentKiB();

  auto run = session.finish();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, Not(HasSubstr("error:")));
  EXPECT_THAT(run.err, Not(HasSubstr("warning:")));
  std::printf(
      "load: %d events; resident %ld KiB after 1,002 events, %ld KiB after all (%+ld KiB)\n", total,
      early, late, late - early);
  ASSERT_GT(early, 0);
  if (kMemoryIsMeaningful) {
    EXPECT_LE(late - early, 5 * 1024)
        << "resident " << early << " KiB after 1,002 events, " << late << " KiB after " << total;
  }
}
