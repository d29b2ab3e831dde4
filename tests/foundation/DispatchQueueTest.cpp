#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "platform/foundation/DispatchQueue.h"

TEST(DispatchQueue, RunsBlocksInPostOrderOnItsOwnThread) {
  auto queue = DispatchQueue::create("test");
  std::vector<int> order;
  std::promise<void> done;
  for (int i = 0; i < 100; ++i) queue->async([&, i] { order.push_back(i); });
  queue->async([&] {
    EXPECT_TRUE(queue->isCurrent());
    done.set_value();
  });
  done.get_future().wait();
  EXPECT_FALSE(queue->isCurrent());
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(DispatchQueue, DelayedBlocksFireInDueOrderAndCancelledOnesNever) {
  auto queue = DispatchQueue::create("timers");
  std::vector<int> order;
  std::promise<void> done;
  queue->asyncAfter(std::chrono::milliseconds(30), [&] {
    order.push_back(3);
    done.set_value();
  });
  auto cancelled = queue->asyncAfter(std::chrono::milliseconds(10), [&] { order.push_back(99); });
  queue->asyncAfter(std::chrono::milliseconds(20), [&] { order.push_back(2); });
  queue->async([&] { order.push_back(1); });
  queue->cancel(cancelled);
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(DispatchQueue, PendingWorkCountsQueuedBlocksUntilTheyHaveRun) {
  auto queue = DispatchQueue::create("pending");
  std::promise<void> release;
  auto released = release.get_future().share();
  std::size_t before = PendingWork::count();
  queue->async([released] { released.wait(); });
  queue->async([] {});
  EXPECT_GE(PendingWork::count(), before + 1);
  release.set_value();
  queue->stop();
  EXPECT_EQ(PendingWork::count(), before);
}

TEST(DispatchQueue, MainQueueRunsOnlyWhenDrained) {
  auto& main = DispatchQueue::main();
  std::atomic<int> ran{0};
  std::thread poster([&] { main.async([&] { ++ran; }); });
  poster.join();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(main.drain(), 1u);
  EXPECT_EQ(ran.load(), 1);
  main.clearWakeup();
}

// A delayed block is pending from the moment it is due, before any queue has taken it up (the main
// queue takes its own only when drained).
struct DelayedCase {
  const char* name;
  int delayMs;
  int checkAfterMs;
  bool cancelFirst;
  bool settled;
};

class DelayedBlock : public ::testing::TestWithParam<DelayedCase> {};

TEST_P(DelayedBlock, CountsAsPendingOnceDue) {
  auto& main = DispatchQueue::main();
  ASSERT_TRUE(PendingWork::settled());
  bool ran = false;
  auto token = main.asyncAfter(std::chrono::milliseconds(GetParam().delayMs), [&] { ran = true; });
  if (GetParam().cancelFirst) main.cancel(token);
  std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().checkAfterMs));
  EXPECT_EQ(PendingWork::settled(), GetParam().settled);
  main.drain();
  main.cancel(token);
  main.clearWakeup();
  EXPECT_EQ(ran, !GetParam().settled);
  EXPECT_TRUE(PendingWork::settled());
}

INSTANTIATE_TEST_SUITE_P(Cases, DelayedBlock,
                         ::testing::Values(DelayedCase{"ZeroDelay", 0, 0, false, false},
                                           DelayedCase{"DueByTheCheck", 5, 20, false, false},
                                           DelayedCase{"NotDueYet", 60000, 0, false, true},
                                           DelayedCase{"Cancelled", 0, 0, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });
