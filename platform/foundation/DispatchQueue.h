#pragma once
// Serial dispatch queues. A queue made with create() runs its blocks one at a time, in the order
// they were posted, on a thread of its own; the main queue has no thread and is drained by the main
// run loop. Any thread may post to any queue.
//
// Every posted block counts as pending work until it has run (see PendingWork), so the run loop can
// tell when the process has finished what it was asked to do. A delayed block counts from the
// moment it is due, whether or not its queue has taken it up yet.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  using Block = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  static std::shared_ptr<DispatchQueue> create(std::string label);
  static DispatchQueue& main();

  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  void async(Block block);
  // Posts block once delay has passed. Returns a token for cancel().
  std::uint64_t asyncAfter(std::chrono::milliseconds delay, Block block);
  void cancel(std::uint64_t token);

  const std::string& label() const { return label_; }
  bool isCurrent() const;

  // Threaded queues: drops what is still queued and joins the thread. Idempotent.
  void stop();

  // Main queue only: runs every block that is due now; returns how many ran.
  std::size_t drain();
  // Main queue only: the time of the next delayed block, if any.
  std::optional<Clock::time_point> nextDeadline();
  // Main queue only: a descriptor that becomes readable when a block is posted (eventfd).
  int wakeupDescriptor() const { return wakeFd_; }
  void clearWakeup();
  // Main queue only: makes wakeupDescriptor() readable without posting anything.
  void signal() { wake(); }

  // What one queue is doing now, for a report of what still runs.
  struct Activity {
    std::string label;
    std::optional<Clock::duration> running;  // how long the block it runs has been running
    std::size_t queued = 0;                  // blocks waiting, due delayed ones included
  };
  // Every live queue that runs or holds a block now.
  static std::vector<Activity> activity();
  // Whether any live queue holds a delayed block due at now.
  static bool anyDue(Clock::time_point now);

 private:
  using TimerMap = std::multimap<Clock::time_point, std::pair<std::uint64_t, Block>>;

  DispatchQueue(std::string label, bool threaded);
  void run();
  void promoteDueTimersLocked(Clock::time_point now);
  void wake();
  void setRunning(bool running);

  std::string label_;
  bool threaded_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Block> blocks_;
  TimerMap timers_;  // by due time; equal times keep the order they were set in
  std::map<std::uint64_t, TimerMap::iterator> timerTokens_;
  std::uint64_t nextToken_ = 1;
  bool stopping_ = false;
  std::atomic<Clock::rep> runningSince_{0};  // when the running block began; 0: none runs
  std::thread thread_;
  std::thread::id threadId_;
  int wakeFd_ = -1;
};

// The process-wide count of posted blocks that have not run yet, plus blocks running now.
class PendingWork {
 public:
  static void add();
  static void done();
  static std::size_t count();
  // Nothing is queued or running, and no delayed block is due, on any queue.
  static bool settled();
  // Called with no lock held when the count drops to zero.
  static void setIdleHandler(std::function<void()> handler);
};
