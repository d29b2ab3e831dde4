#pragma once
// The bound on ending the application. Once the system has asked it to end (a signal, or the main
// loop having ended on `terminate` or at the end of input), the process must be gone within the
// bound; if it is not, whatever holds it (a script that never returns, a module blocked in a call),
// the watchdog says on standard error what was still running and ends the process.

#include <chrono>
#include <string>

class TerminationWatchdog {
 public:
  static constexpr std::chrono::milliseconds kBound{5000};
  // Exit status when the application was ended by force and not by a signal.
  static constexpr int kForcedStatus = 70;

  // Why the system ends the application: a signal number, or one of these.
  enum Reason : int { kTerminateLine = -1, kEndOfInput = -2 };

  // Starts the watchdog's thread, idle until armed. Once per process.
  static void start();
  // Arms the watchdog: the process must end within kBound from now. Only the first call counts.
  static void arm(int reason);
  // As arm(), from a signal handler.
  static void armFromSignal(int signal) noexcept;

  // Writes why and what was still running on standard error and ends the process now: by the
  // signal when reason is one, else with kForcedStatus.
  [[noreturn]] static void endNow(int reason, const std::string& why);

  static std::string describe(int reason);
};
