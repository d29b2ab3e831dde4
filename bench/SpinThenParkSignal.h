#pragma once
// A one-shot signal between two threads that waits the cheapest way this machine allows: the
// waiter spins for a short while, then parks on a futex; the poster makes the wake-up call only
// when the waiter has parked. While it spins, a waiter that shares its CPU with the thread that
// will post yields to it, so that the spin never holds up the answer it waits for. One poster and
// one waiter at a time.

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

class SpinThenParkSignal {
 public:
  // Long enough to cover an answer due in microseconds, short enough that an idle thread parks.
  static constexpr std::chrono::microseconds kSpin{50};

  // Called by the thread that will post next, once it runs (after its own wait has returned).
  void posterRunsHere() { posterCpu_.store(sched_getcpu(), std::memory_order_relaxed); }

  void post() {
    if (state_.exchange(kPosted, std::memory_order_release) == kParked) futex(FUTEX_WAKE, 1);
  }

  void wait() {
    auto until = std::chrono::steady_clock::now() + kSpin;
    for (int i = 1;; ++i) {
      if (take()) return;
      if (i % 16 == 0) {
        if (std::chrono::steady_clock::now() >= until) break;
        if (posterCpu_.load(std::memory_order_relaxed) == sched_getcpu()) sched_yield();
      }
      relax();
    }
    for (;;) {
      std::uint32_t expected = kEmpty;
      if (state_.compare_exchange_strong(expected, kParked, std::memory_order_acquire) ||
          expected == kParked) {
        futex(FUTEX_WAIT, kParked);
        continue;
      }
      if (take()) return;  // expected was kPosted
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0, kPosted = 1, kParked = 2;

  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  bool take() {
    std::uint32_t expected = kPosted;
    return state_.compare_exchange_strong(expected, kEmpty, std::memory_order_acquire);
  }
  void futex(int op, std::uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state_), op | FUTEX_PRIVATE_FLAG, value,
            nullptr, nullptr, 0);
  }

  std::atomic<std::uint32_t> state_{kEmpty};
  std::atomic<int> posterCpu_{-1};
};
