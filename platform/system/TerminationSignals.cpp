/*
 * Installs one handler for SIGTERM and SIGINT that keeps the first signal, arms the watchdog and
 * writes to the main queue's wake-up descriptor so the loop can read received(). The destructor
 * restores the saved handlers.
 */
#include "platform/system/TerminationSignals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/foundation/DispatchQueue.h"
#include "platform/system/TerminationWatchdog.h"

namespace {

std::atomic<int> gReceived{0};
int gWakeFd = -1;

void onSignal(int signal) {
  // The write below may change errno, and the handler can interrupt any code, so errno is put back
  // before returning.
  const int savedErrno = errno;
  int none = 0;
  // The exchange succeeds only from 0, so a later signal never replaces the first.
  gReceived.compare_exchange_strong(none, signal);
  TerminationWatchdog::armFromSignal(signal);
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(gWakeFd, &one, sizeof one);
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals() {
  gWakeFd = DispatchQueue::main().wakeupDescriptor();
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &previousTerm_);
  sigaction(SIGINT, &action, &previousInt_);
}

TerminationSignals::~TerminationSignals() {
  sigaction(SIGTERM, &previousTerm_, nullptr);
  sigaction(SIGINT, &previousInt_, nullptr);
}

int TerminationSignals::received() {
  return gReceived.load();
}

void TerminationSignals::endBy(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  std::abort();  // not reached: the default action of both signals ends the process
}
