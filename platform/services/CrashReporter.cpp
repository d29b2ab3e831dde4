/*
 * Keeps one CrashReporter per process under gMutex and counts every start call; repeated starts
 * return the same instance, and resetForTesting clears both the instance and the count.
 */
#include "platform/services/CrashReporter.h"

#include <mutex>

#include "platform/foundation/Trace.h"

namespace {
std::mutex gMutex;
std::shared_ptr<CrashReporter> gRunning;
int gStarts = 0;
}  // namespace

std::shared_ptr<CrashReporter> CrashReporter::start() {
  std::lock_guard lock(gMutex);
  ++gStarts;
  if (!gRunning) gRunning = std::make_shared<CrashReporter>();
  Trace::line("CrashReporter", "start");
  return gRunning;
}

int CrashReporter::startCount() {
  std::lock_guard lock(gMutex);
  return gStarts;
}

void CrashReporter::resetForTesting() {
  std::lock_guard lock(gMutex);
  gRunning.reset();
  gStarts = 0;
}
