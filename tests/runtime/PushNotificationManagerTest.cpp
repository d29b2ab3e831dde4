// The push-notification module's fetch handlers at termination, in process: what the trace counts
// as held is exactly what the system never gets an answer for, whatever the script does after.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Trace.h"
#include "platform/runtime/PushNotificationManager.h"

using ::testing::Contains;
using ::testing::ElementsAre;

TEST(FetchesAtTermination, HeldOnesAreCountedAndNeverAnsweredAfterwards) {
  std::mutex mutex;
  std::vector<std::string> trace;
  std::vector<std::string> answered;
  Trace::setEnabled(true);
  Trace::setSink([&](const std::string& line) {
    std::lock_guard lock(mutex);
    trace.push_back(line);
  });

  auto module = std::make_shared<PushNotificationManager>();
  LiveModules::add(module);
  module->addListener("notification");
  for (int i = 1; i <= 3; ++i)
    PushNotificationManager::didReceiveRemoteNotification_fetchCompletionHandler(
        NSDictionary{{"aps", Value(NSDictionary{})}}, [&, i](UIBackgroundFetchResult) {
          std::lock_guard lock(mutex);
          answered.push_back("notification-" + std::to_string(i));
        });
  module->onFinishRemoteNotification_fetchResult("notification-1", "newData");

  NSNotificationCenter::defaultCenter().postNotificationName(
      UIApplicationWillTerminateNotification);
  // The script goes on and finishes the other two after the count.
  module->onFinishRemoteNotification_fetchResult("notification-2", "newData");
  module->onFinishRemoteNotification_fetchResult("notification-3", "failed");

  Trace::setSink(nullptr);
  std::lock_guard lock(mutex);
  EXPECT_THAT(answered, ElementsAre("notification-1"));
  EXPECT_THAT(trace,
              Contains("trace: PushNotificationManager fetch handlers held at termination: 2"));
  EXPECT_EQ(PushNotificationManager::pendingFetchCount(), 0u);
}
