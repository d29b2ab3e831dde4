#pragma once
// The main run loop: runs the main queue and reads system events, one line at a time. A line is
// taken only once the application has finished what the previous one started (every posted block
// has run; delayed blocks count once due), so what a line causes comes before the next line's.
// The loop ends at the end of its input, once settled, on `terminate`, or on SIGTERM/SIGINT (see
// TerminationSignals) once settled. Meanwhile it reads ahead: an application that has not settled
// for TerminationWatchdog::kBound while a `terminate` line waits or the input has ended is ended by
// force (see TerminationWatchdog::endNow).

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/system/LineInput.h"
#include "platform/system/SystemEvent.h"
#include "platform/system/SystemEventRouter.h"

class MainRunLoop {
 public:
  MainRunLoop(LineInput& input, SystemEventParser parser, SystemEventRouter& router);
  ~MainRunLoop();

  // Returns why the loop ended: a TerminationWatchdog reason.
  int run();

  // Runs work on the main thread once the application has settled, before the next event line:
  // what the system delivers on its own (a push service's answer) comes after the launch has
  // finished, the script included. Main thread only.
  static void deliverWhenSettled(std::function<void()> work);

 private:
  using Clock = std::chrono::steady_clock;
  // Read ahead of the lines taken no further than this.
  static constexpr std::size_t kReadAheadBytes = 1 << 20;

  void handleLine(const LineInput::Line& line);
  // Waits for a block, a wake-up, or until; reads what the input has when watchInput.
  void waitForWork(std::optional<Clock::time_point> until, bool watchInput);
  // Ends the process when the application has not settled for the bound although the system
  // has asked it to end.
  void endIfHeld(Clock::time_point now, bool settled);
  // The request to end that waits behind the lines not yet taken: a `terminate` line, or the end
  // of input.
  std::optional<int> endRequestWaiting() const;

  LineInput& input_;
  SystemEventParser parser_;
  SystemEventRouter& router_;
  std::size_t lineNumber_ = 0;
  std::optional<Clock::time_point> waitUntil_;
  std::optional<Clock::time_point> unsettledSince_;
  bool inputHungUp_ = false;  // the writer has gone; lines may wait unread
  bool terminated_ = false;
};
