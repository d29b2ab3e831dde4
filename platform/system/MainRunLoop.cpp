#include "platform/system/MainRunLoop.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Trace.h"

namespace {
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

void MainRunLoop::run() {
  auto& main = DispatchQueue::main();
  while (!terminated_) {
    main.drain();
    if (terminated_) break;
    auto now = Clock::now();
    if (waitUntil_ && now < *waitUntil_) {
      waitForWork(waitUntil_, false);
      continue;
    }
    waitUntil_.reset();
    if (!PendingWork::settled()) {  // still settling what the last line started
      waitForWork(std::nullopt, false);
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
    if (input_.atEnd()) break;
    if (waitForWork(std::nullopt, true)) input_.fill();
  }
  main.drain();
}

bool MainRunLoop::waitForWork(std::optional<Clock::time_point> until, bool watchInput) {
  auto& main = DispatchQueue::main();
  auto deadline = main.nextDeadline();
  if (until && (!deadline || *until < *deadline)) deadline = until;
  int timeoutMs = 100;  // a bound, in case a wake-up is missed
  if (deadline) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    timeoutMs = static_cast<int>(std::clamp<long long>(ms, 0, timeoutMs));
  }
  pollfd fds[2] = {{main.wakeupDescriptor(), POLLIN, 0}, {input_.descriptor(), POLLIN, 0}};
  int n = poll(fds, watchInput ? 2 : 1, timeoutMs);
  if (n > 0 && (fds[0].revents & POLLIN)) main.clearWakeup();
  return watchInput && n > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR));
}

void MainRunLoop::handleLine(const LineInput::Line& line) {
  ++lineNumber_;
  auto report = [this](const std::string& message) {
    std::fprintf(stderr, "error: event line %zu: %s\n", lineNumber_, message.c_str());
    std::fflush(stderr);
  };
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
  if (auto error = router_.route(event); !error.empty()) report(error);
}
