/*
 * Runs the main thread. Each turn drains the main queue, asks PendingWork whether the application
 * has settled, and then does at most one thing, in this order: act on a signal, honour a wait
 * line, wait for settling, run a settled delivery, or take the next line. When nothing is ready,
 * it blocks in poll on the queue's wake-up descriptor and the input. endIfHeld runs each turn to
 * force an exit when the application stays unsettled while an end request waits.
 */
#include "platform/system/MainRunLoop.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Trace.h"
#include "platform/system/TerminationSignals.h"
#include "platform/system/TerminationWatchdog.h"

namespace {
// One item is popped per settled turn, so work that a delivery starts settles before the next
// delivery or line.
std::deque<std::function<void()>> gSettledDeliveries;  // main thread only
}  // namespace

void MainRunLoop::deliverWhenSettled(std::function<void()> work) {
  gSettledDeliveries.push_back(std::move(work));
}

MainRunLoop::MainRunLoop(LineInput& input, SystemEventParser parser, SystemEventRouter& router)
    : input_(input), parser_(std::move(parser)), router_(router) {
  PendingWork::setIdleHandler([] { DispatchQueue::main().signal(); });
}

MainRunLoop::~MainRunLoop() {
  PendingWork::setIdleHandler(nullptr);
}

int MainRunLoop::run() {
  auto& main = DispatchQueue::main();
  int reason = TerminationWatchdog::kEndOfInput;
  while (!terminated_) {
    main.drain();
    if (terminated_) break;
    const auto now = Clock::now();
    const bool settled = PendingWork::settled();
    endIfHeld(now, settled);
    // A signal ends the loop only once settled; until then the loop waits without reading input,
    // so no new line starts.
    if (int signal = TerminationSignals::received()) {
      if (settled) {
        Trace::line("System", "terminate (" + TerminationWatchdog::describe(signal) + ")");
        reason = signal;
        break;
      }
      waitForWork(std::nullopt, false);
      continue;
    }
    // A wait line holds back later lines until its time; queued blocks still run meanwhile.
    if (waitUntil_ && now < *waitUntil_) {
      waitForWork(waitUntil_, true);
      continue;
    }
    waitUntil_.reset();
    if (!settled) {  // still settling what the last line started
      waitForWork(std::nullopt, true);
      continue;
    }
    if (!gSettledDeliveries.empty()) {
      auto work = std::move(gSettledDeliveries.front());
      gSettledDeliveries.pop_front();
      work();
      continue;
    }
    if (auto line = input_.nextLine()) {
      handleLine(*line);
      continue;
    }
    // atEnd also needs the buffer empty and no over-long line still being skipped.
    if (input_.atEnd()) break;
    waitForWork(std::nullopt, true);
  }
  // A terminate line overrides the reason from a signal or end of input.
  if (terminated_) reason = TerminationWatchdog::kTerminateLine;
  main.drain();
  return reason;
}

void MainRunLoop::endIfHeld(Clock::time_point now, bool settled) {
  if (settled) {
    unsettledSince_.reset();
    return;
  }
  // Marks the start of the current unsettled stretch; any settled turn clears it.
  if (!unsettledSince_) unsettledSince_ = now;
  const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(now - *unsettledSince_);
  // After a signal the watchdog's bound, from the signal, is the one that holds.
  if (held < TerminationWatchdog::kBound || TerminationSignals::received()) return;
  // Forced only while an end request waits, for example after kBound unsettled with a terminate
  // line already buffered ahead.
  if (auto reason = endRequestWaiting())
    TerminationWatchdog::endNow(*reason, "asked to end (" + TerminationWatchdog::describe(*reason) +
                                             "), it has not settled for " +
                                             std::to_string(held.count()) + " ms");
}

std::optional<int> MainRunLoop::endRequestWaiting() const {
  // Parses buffered lines without taking them; a blank, comment or malformed line does not count.
  if (input_.holdsLine([this](std::string_view text) {
        auto parsed = parser_.parse(text);
        return parsed && parsed.value() && std::holds_alternative<TerminateEvent>(*parsed.value());
      }))
    return TerminationWatchdog::kTerminateLine;
  if (input_.ended() || inputHungUp_) return TerminationWatchdog::kEndOfInput;
  return std::nullopt;
}

void MainRunLoop::waitForWork(std::optional<Clock::time_point> until, bool watchInput) {
  auto& main = DispatchQueue::main();
  auto deadline = main.nextDeadline();
  if (until && (!deadline || *until < *deadline)) deadline = until;
  int timeoutMs = 100;  // a bound, in case a wake-up is missed
  if (deadline) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // Rounded up and bounded: a deadline 30.2 ms away gives 31, a passed one 0, and anything past
    // 100 ms gives 100.
    timeoutMs = static_cast<int>(std::clamp<long long>(ms, 0, timeoutMs));
  }
  // Past the read-ahead the input is watched only for its writer going away.
  const bool watching = watchInput && !input_.ended() && !inputHungUp_;
  const bool reading = input_.buffered() < kReadAheadBytes;
  pollfd fds[2] = {{main.wakeupDescriptor(), POLLIN, 0},
                   {input_.descriptor(), static_cast<short>(reading ? POLLIN : 0), 0}};
  int n = poll(fds, watching ? 2 : 1, timeoutMs);
  if (n <= 0) return;
  if (fds[0].revents & POLLIN) main.clearWakeup();
  if (!watching || !fds[1].revents) return;
  if (reading)
    input_.fill();
  else if (fds[1].revents & (POLLHUP | POLLERR))
    inputHungUp_ = true;
}

void MainRunLoop::handleLine(const LineInput::Line& line) {
  ++lineNumber_;
  auto report = [this](const std::string& message) {
    std::fprintf(stderr, "error: event line %zu: %s\n", lineNumber_, message.c_str());
    std::fflush(stderr);
  };
  // A too-long line still takes a line number, so later numbers stay right.
  if (line.tooLong) {
    report("line longer than " + std::to_string(SystemEventParser::kMaxLineBytes) +
           " bytes; skipped");
    return;
  }
  auto parsed = parser_.parse(line.text);
  if (!parsed) {
    report(parsed.error());
    return;
  }
  if (!parsed.value()) return;  // blank or comment
  const SystemEvent& event = *parsed.value();
  if (auto wait = std::get_if<WaitEvent>(&event)) {
    Trace::line("System", "wait " + std::to_string(wait->duration.count()) + " ms");
    waitUntil_ = Clock::now() + wait->duration;
    return;
  }
  if (std::holds_alternative<TerminateEvent>(event)) {
    Trace::line("System", "terminate");
    terminated_ = true;
    return;
  }
  // A routing error is reported and the loop goes on.
  if (auto error = router_.route(event); !error.empty()) report(error);
}
