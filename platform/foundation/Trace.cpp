/*
 * Keeps one process-wide trace switch and destination. line() checks the flag, builds one
 * printable line, and under the mutex hands it to the installed sink or writes it to standard
 * error with a newline. Each Origin pushes itself onto a per-thread chain through a thread-local
 * pointer, saving the one it shadows and restoring it when destroyed, so current() names the
 * innermost.
 */
#include "platform/foundation/Trace.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/foundation/Quote.h"
#include "platform/foundation/Value.h"

namespace {

// The flag is read with a relaxed load outside the mutex, so a disabled trace costs one atomic
// read; the mutex guards only the sink and the writing.
std::atomic<bool> gEnabled{false};
std::mutex gMutex;
Trace::Sink gSink;

}  // namespace

bool Trace::enabled() {
  return gEnabled.load(std::memory_order_relaxed);
}

void Trace::setEnabled(bool enabled) {
  gEnabled.store(enabled, std::memory_order_relaxed);
}

void Trace::setSink(Sink sink) {
  std::lock_guard lock(gMutex);
  gSink = std::move(sink);
}

void Trace::line(const std::string& who, const std::string& what) {
  if (!enabled()) return;
  // Callers quote what came from outside; this keeps a line one line should one slip through.
  std::string text = printableLine("trace: " + who + (what.empty() ? "" : " " + what));
  // The lock is held across the sink call and the write, so lines from different threads never
  // interleave and setSink cannot swap the sink in the middle of a line.
  std::lock_guard lock(gMutex);
  if (gSink) {
    gSink(text);
  } else {
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

namespace {
thread_local const Trace::Origin* tOrigin = nullptr;
}  // namespace

Trace::Origin::Origin(std::string event) : event_(std::move(event)), outer_(tOrigin) {
  tOrigin = this;
}

Trace::Origin::~Origin() {
  tOrigin = outer_;
}

const std::string* Trace::Origin::current() {
  return tOrigin ? &tOrigin->event_ : nullptr;
}

std::string redacted(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::String:
      return "string(" + std::to_string(value.asString().size()) + ")";
    case Value::Kind::Data:
      return "data(" + std::to_string(value.asData().size()) + ")";
    case Value::Kind::Array:
      return "array(" + std::to_string(value.asArray().size()) + ")";
    case Value::Kind::Dictionary:
      return "dictionary(" + std::to_string(value.asDictionary().size()) +
             (value.asDictionary().size() == 1 ? " key)" : " keys)");
    default:
      return Value::kindName(value.kind());
  }
}
