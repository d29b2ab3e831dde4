#pragma once
// The main run loop: runs the main queue and reads system events, one line at a time. A line is
// taken only once the application has finished what the previous one started (every posted block
// has run; delayed blocks count once due), so what a line causes comes before the next line's.
// The loop ends at the end of its input, once settled, or on `terminate`.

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

  void run();

  // Runs work on the main thread once the application has settled, before the next event line:
  // what the system delivers on its own (a push service's answer) comes after the launch has
  // finished, the script included. Main thread only.
  static void deliverWhenSettled(std::function<void()> work);

 private:
  using Clock = std::chrono::steady_clock;

  void handleLine(const LineInput::Line& line);
  // Returns whether the input has something to read.
  bool waitForWork(std::optional<Clock::time_point> until, bool watchInput);

  LineInput& input_;
  SystemEventParser parser_;
  SystemEventRouter& router_;
  std::size_t lineNumber_ = 0;
  std::optional<Clock::time_point> waitUntil_;
  bool terminated_ = false;
};
