#pragma once
// SIGTERM and SIGINT as the system's request to end the application: while an instance lives,
// either one is recorded, wakes the main loop and arms the termination watchdog; the main loop then
// ends as on `terminate`. The previous handling comes back when the instance goes.

#include <csignal>

class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // The first signal received, or 0.
  static int received();
  // Ends the process by signal as its default action does, so that its status is the one a shell
  // expects of a process ended by it.
  [[noreturn]] static void endBy(int signal);

 private:
  struct sigaction previousTerm_ {};
  struct sigaction previousInt_ {};
};
