/*
 * Bounds how long the application may take to end once told to. start launches a single detached
 * thread that blocks on a semaphore. The first arm, from a signal, a terminate line or the end of
 * input, records its reason and posts the semaphore. After kBound the thread reports which queues
 * are still busy and ends the process. A reason armed before start is recorded but posts nothing,
 * because gArmed is still null.
 */
#include "platform/system/TerminationWatchdog.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/foundation/DispatchQueue.h"
#include "platform/system/TerminationSignals.h"

namespace {

std::atomic<int> gReason{0};
sem_t* gArmed = nullptr;  // lives for the process once started

std::string seconds(DispatchQueue::Clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
  return text;
}

std::string stillRunning() {
  std::string text;
  for (const auto& queue : DispatchQueue::activity()) {
    if (!text.empty()) text += ", ";
    text += queue.label + " (";
    // For example, "main (a block running for 12.3 s, 2 queued)".
    if (queue.running) text += "a block running for " + seconds(*queue.running);
    if (queue.running && queue.queued) text += ", ";
    if (queue.queued) text += std::to_string(queue.queued) + " queued";
    text += ")";
  }
  return text.empty() ? "no queue runs a block; the main thread is held" : text;
}

}  // namespace

std::string TerminationWatchdog::describe(int reason) {
  switch (reason) {
    case kTerminateLine:
      return "terminate";
    case kEndOfInput:
      return "the end of input";
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return "signal " + std::to_string(reason);
  }
}

void TerminationWatchdog::start() {
  static bool started = false;
  if (started) return;
  started = true;
  gArmed = new sem_t;
  sem_init(gArmed, 0, 0);
  std::thread([] {
    // Waiting resumes when a signal interrupts it.
    while (sem_wait(gArmed) != 0 && errno == EINTR) {
    }
    std::this_thread::sleep_for(kBound);
    const int reason = gReason.load();
    endNow(reason,
           "it has not ended " + std::to_string(kBound.count()) + " ms after " + describe(reason));
  }).detach();
}

void TerminationWatchdog::arm(int reason) {
  armFromSignal(reason);
}

void TerminationWatchdog::armFromSignal(int reason) noexcept {
  int none = 0;
  // Only the first reason is kept and posts; later arms return at once.
  if (!gReason.compare_exchange_strong(none, reason)) return;
  // sem_post may be called from a signal handler, which is why armFromSignal can run in onSignal.
  if (gArmed) sem_post(gArmed);
}

void TerminationWatchdog::endNow(int reason, const std::string& why) {
  std::string line = "error: the system ends the application: " + why +
                     "; still running: " + stillRunning() + "\n";
  // Written past stdio: a thread that is held may hold its lock.
  [[maybe_unused]] auto n = write(STDERR_FILENO, line.data(), line.size());
  // A positive reason is a signal, and the process ends by that signal; any other reason exits
  // with kForcedStatus.
  if (reason > 0) TerminationSignals::endBy(reason);
  _exit(kForcedStatus);
}
