/*
 * Implements serial queues and the process-wide pending-work count. The count is kept in one
 * 64-bit atomic whose low half counts queued and running blocks and whose high half counts adds. A
 * threaded queue runs blocks in run() on its own thread, sleeping on a condition variable until a
 * block arrives or the earliest timer is due. The main queue writes an eventfd and runs blocks
 * only in drain(). Delayed blocks wait uncounted in timers_, indexed by token, until promotion
 * counts them and moves them into blocks_. Where both are held, the registry lock is taken before
 * a queue's own mutex.
 */
#include "platform/foundation/DispatchQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Blocks queued or running in the low half; the high half counts every add(), so a reader can tell
// that nothing was added between two loads.
std::atomic<std::uint64_t> gPending{0};
constexpr std::uint64_t kCountMask = 0xffffffffu;
// Adds 1 to both halves: 0x0000000200000001 becomes 0x0000000300000002, one more add and one more
// pending block.
constexpr std::uint64_t kOneAdded = (std::uint64_t{1} << 32) | 1;
std::mutex gIdleMutex;
std::function<void()> gIdleHandler;

// Every live queue, the main one included.
struct QueueRegistry {
  std::mutex mutex;
  std::vector<DispatchQueue*> queues;
};

QueueRegistry& registry() {
  static QueueRegistry* r = new QueueRegistry;  // lives for the process
  return *r;
}

}  // namespace

void PendingWork::add() {
  gPending.fetch_add(kOneAdded, std::memory_order_acq_rel);
}

void PendingWork::done() {
  // fetch_sub returns the old value, so an old low half of 1 means this was the last pending
  // block. The handler is copied under the lock and called outside it, on whichever thread
  // finished that block.
  if ((gPending.fetch_sub(1, std::memory_order_acq_rel) & kCountMask) == 1) {
    std::function<void()> handler;
    {
      std::lock_guard lock(gIdleMutex);
      handler = gIdleHandler;
    }
    if (handler) handler();
  }
}

std::size_t PendingWork::count() {
  return gPending.load(std::memory_order_acquire) & kCountMask;
}

bool PendingWork::settled() {
  // A block sets its delayed blocks before it is done, and a queue adds a delayed block to the
  // count before it takes it off its timers: so with nothing running or added meanwhile, a due
  // block not seen on any queue's timers has run.
  const auto before = gPending.load(std::memory_order_acquire);
  if ((before & kCountMask) != 0) return false;
  if (DispatchQueue::anyDue(DispatchQueue::Clock::now())) return false;
  // An unchanged whole word means no add() ran between the loads. Since the low half was zero, no
  // done() could have run without an add first.
  return gPending.load(std::memory_order_acquire) == before;
}

void PendingWork::setIdleHandler(std::function<void()> handler) {
  std::lock_guard lock(gIdleMutex);
  gIdleHandler = std::move(handler);
}

std::vector<DispatchQueue::Activity> DispatchQueue::activity() {
  std::vector<Activity> busy;
  auto& r = registry();
  std::lock_guard registryLock(r.mutex);
  const auto now = Clock::now();
  for (DispatchQueue* queue : r.queues) {
    std::lock_guard lock(queue->mutex_);
    Activity a{queue->label_, std::nullopt, queue->blocks_.size()};
    if (auto since = queue->runningSince_.load(std::memory_order_relaxed))
      a.running = now - Clock::time_point(Clock::duration(since));
    for (auto it = queue->timers_.begin(); it != queue->timers_.end() && it->first <= now; ++it)
      ++a.queued;
    if (a.running || a.queued > 0) busy.push_back(std::move(a));
  }
  return busy;
}

bool DispatchQueue::anyDue(Clock::time_point now) {
  auto& r = registry();
  std::lock_guard registryLock(r.mutex);
  for (DispatchQueue* queue : r.queues) {
    std::lock_guard lock(queue->mutex_);
    if (!queue->timers_.empty() && queue->timers_.begin()->first <= now) return true;
  }
  return false;
}

std::shared_ptr<DispatchQueue> DispatchQueue::create(std::string label) {
  std::shared_ptr<DispatchQueue> queue(new DispatchQueue(std::move(label), true));
  return queue;
}

DispatchQueue& DispatchQueue::main() {
  // threadId_ becomes the thread that makes this first call, so isCurrent() on the main queue
  // means that thread.
  static DispatchQueue* queue = new DispatchQueue("main", false);  // lives for the process
  return *queue;
}

DispatchQueue::DispatchQueue(std::string label, bool threaded)
    : label_(std::move(label)), threaded_(threaded) {
  if (threaded_) {
    thread_ = std::thread([this] { run(); });
    threadId_ = thread_.get_id();
  } else {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    threadId_ = std::this_thread::get_id();
  }
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.queues.push_back(this);
}

DispatchQueue::~DispatchQueue() {
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Leaves the registry before stopping, so activity() and anyDue() cannot reach a queue being
    // torn down.
    std::erase(r.queues, this);
  }
  stop();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void DispatchQueue::async(Block block) {
  // Counted before the lock and undone if the queue is stopping. The undo may itself fire the idle
  // handler.
  PendingWork::add();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      PendingWork::done();
      return;
    }
    blocks_.push_back(std::move(block));
  }
  wake();
}

std::uint64_t DispatchQueue::asyncAfter(std::chrono::milliseconds delay, Block block) {
  std::uint64_t token;
  {
    std::lock_guard lock(mutex_);
    // Tokens start at 1, so 0 marks a refused post and cancel(0) finds nothing.
    if (stopping_) return 0;
    token = nextToken_++;
    auto it = timers_.emplace(Clock::now() + delay, std::make_pair(token, std::move(block)));
    timerTokens_.emplace(token, it);
  }
  wake();
  return token;
}

void DispatchQueue::cancel(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  auto it = timerTokens_.find(token);
  // A due timer has already been promoted and its token erased, so cancel() can no longer stop it.
  if (it == timerTokens_.end()) return;
  timers_.erase(it->second);
  timerTokens_.erase(it);
}

bool DispatchQueue::isCurrent() const {
  return std::this_thread::get_id() == threadId_;
}

void DispatchQueue::setRunning(bool running) {
  runningSince_.store(running ? Clock::now().time_since_epoch().count() : 0,
                      std::memory_order_relaxed);
}

void DispatchQueue::wake() {
  if (threaded_) {
    cv_.notify_one();
  } else {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
  }
}

void DispatchQueue::clearWakeup() {
  std::uint64_t value;
  // One read returns and resets the whole eventfd counter, so several wakes clear at once. With
  // nothing pending, the non-blocking read fails rather than waiting.
  [[maybe_unused]] auto n = read(wakeFd_, &value, sizeof value);
}

void DispatchQueue::promoteDueTimersLocked(Clock::time_point now) {
  while (!timers_.empty() && timers_.begin()->first <= now) {
    auto node = timers_.extract(timers_.begin());
    timerTokens_.erase(node.mapped().first);
    // Counted while holding the queue's lock, which anyDue() also takes, so a scan sees either the
    // timer or the counted block, never neither.
    PendingWork::add();
    blocks_.push_back(std::move(node.mapped().second));
  }
}

void DispatchQueue::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    promoteDueTimersLocked(Clock::now());
    if (blocks_.empty()) {
      if (!timers_.empty()) {
        const auto due = timers_.begin()->first;  // a copy: the timer may be cancelled meanwhile
        // Woken by a post, a new timer, stop() or the due time; the loop re-checks everything
        // either way.
        cv_.wait_until(lock, due);
      } else
        cv_.wait(lock);
      continue;
    }
    Block block = std::move(blocks_.front());
    blocks_.pop_front();
    // The block runs unlocked, so it may post to its own queue.
    lock.unlock();
    setRunning(true);
    block();
    block = nullptr;  // release what the block captured before the work counts as done
    setRunning(false);
    PendingWork::done();
    lock.lock();
  }
}

void DispatchQueue::stop() {
  std::deque<Block> dropped;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    dropped.swap(blocks_);
    timers_.clear();
    timerTokens_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) {
    // Joining from the queue's own thread would wait on itself, so that case detaches instead.
    if (std::this_thread::get_id() == thread_.get_id())
      thread_.detach();
    else
      thread_.join();
  }
  // Only the dropped blocks were counted; the cleared timers were not yet due and never added.
  for (std::size_t i = 0; i < dropped.size(); ++i) PendingWork::done();
}

std::size_t DispatchQueue::drain() {
  std::deque<Block> ready;
  {
    std::lock_guard lock(mutex_);
    promoteDueTimersLocked(Clock::now());
    // Only blocks due at this moment run; anything posted meanwhile waits for the next drain().
    ready.swap(blocks_);
  }
  std::size_t ran = 0;
  for (auto& block : ready) {
    setRunning(true);
    block();
    block = nullptr;
    setRunning(false);
    PendingWork::done();
    ++ran;
  }
  return ran;
}

std::optional<DispatchQueue::Clock::time_point> DispatchQueue::nextDeadline() {
  std::lock_guard lock(mutex_);
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first;
}
