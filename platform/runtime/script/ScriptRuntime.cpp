#include "platform/runtime/script/ScriptRuntime.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>

#include "platform/runtime/script/Prelude.h"
#include "platform/runtime/script/ScriptEngine.h"
#include "platform/runtime/script/Utf16.h"

namespace {

void writeConsole(std::string_view level, std::string_view text) {
  static std::mutex mutex;
  std::string line;
  if (level == "warn" || level == "error") line.append(level).append(": ");
  line.append(text).append("\n");
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void writeScriptError(const std::string& message) {
  std::string line = "script error: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The file's bytes, or the error text.
std::optional<std::string> readFile(const std::string& path, std::string& contents) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return "cannot read bundle " + path + ": " + std::strerror(errno);
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) contents.append(buffer, n);
  int error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (error) return "cannot read bundle " + path + ": " + std::strerror(error);
  return std::nullopt;
}

}  // namespace

std::shared_ptr<ScriptRuntime> ScriptRuntime::create(Options options) {
  std::shared_ptr<ScriptRuntime> runtime(new ScriptRuntime(std::move(options)));
  runtime->start();
  return runtime;
}

ScriptRuntime::ScriptRuntime(Options options) : options_(std::move(options)) {
  if (!options_.console) options_.console = writeConsole;
  if (!options_.scriptError) options_.scriptError = writeScriptError;
}

ScriptRuntime::~ScriptRuntime() {
  invalidate();
}

void ScriptRuntime::start() {
  scriptQueue_ = DispatchQueue::create("qiro.script");
  post([this] {
    engine_ = std::make_unique<ScriptEngine>();
    defineHostFunctions();
    try {
      engine_->execute(utf8ToUtf16(preludeSource()), "qiro-prelude.js");
    } catch (const std::exception& error) {
      reportScriptError(std::string("the prelude failed: ") + error.what());
    }
  });
}

void ScriptRuntime::post(std::function<void()> block) {
  scriptQueue_->async([this, block = std::move(block)] {
    if (invalidated_.load()) return;
    block();
    afterBlock();
  });
}

void ScriptRuntime::afterBlock() {
  if (invalidated_.load()) {
    timers_.clear();
    engine_.reset();
  }
}

void ScriptRuntime::guarded(const std::function<void()>& block) {
  if (!engine_) return;
  try {
    block();
  } catch (const std::exception& error) {
    reportScriptError(error.what());
  }
}

void ScriptRuntime::reportScriptError(const std::string& message) {
  options_.scriptError(message);
}

void ScriptRuntime::defineHostFunctions() {
  ScriptEngine& engine = *engine_;
  engine.defineFunction("__qiroNative", "console", [this](HostCall& call) -> std::optional<Value> {
    Value level = call.argument(0);
    Value text = call.argument(1);
    if (!level.isString() || !text.isString())
      throw ScriptThrow(ScriptThrow::Type::TypeError, "console: expected a level and a text");
    options_.console(level.asString(), text.asString());
    return std::nullopt;
  });
  engine.defineFunction("__qiroNative", "setTimer", [this](HostCall& call) -> std::optional<Value> {
    auto id = static_cast<std::int64_t>(call.number(0));
    double ms = call.number(1);
    if (!(ms > 0)) ms = 0;
    if (ms > 2147483647.0) ms = 2147483647.0;
    std::uint64_t token = scriptQueue_->asyncAfter(
        std::chrono::milliseconds(static_cast<std::int64_t>(ms)), [this, id] {
          if (invalidated_.load()) return;
          timers_.erase(id);
          guarded([&] { engine_->invoke("__qiro.fireTimer", {Value(id)}); });
          afterBlock();
        });
    timers_[id] = token;
    return std::nullopt;
  });
  engine.defineFunction("__qiroNative", "clearTimer",
                        [this](HostCall& call) -> std::optional<Value> {
                          auto it = timers_.find(static_cast<std::int64_t>(call.number(0)));
                          if (it != timers_.end()) {
                            scriptQueue_->cancel(it->second);
                            timers_.erase(it);
                          }
                          return std::nullopt;
                        });
  engine.defineFunction("__qiroNative", "reportError",
                        [this](HostCall& call) -> std::optional<Value> {
                          reportScriptError(call.errorText(0));
                          return std::nullopt;
                        });
  engine.defineFunction("__qiroNative", "moduleConfig",
                        [](HostCall&) -> std::optional<Value> { return Value(NSArray{}); });
}

void ScriptRuntime::loadBundle(std::string path,
                               std::function<void(std::optional<std::string>)> done) {
  post([this, path = std::move(path), done = std::move(done)] {
    std::string contents;
    if (auto error = readFile(path, contents)) {
      if (done) done(error);
      return;
    }
    std::string_view text = contents;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::optional<std::string> error;
    try {
      engine_->execute(utf8ToUtf16(text), path);
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    if (done) done(std::move(error));
  });
}

void ScriptRuntime::runApplication(std::string moduleName, NSDictionary initialProps) {
  post([this, name = std::move(moduleName), props = std::move(initialProps)]() mutable {
    guarded([&] {
      engine_->invoke("__qiro.runApplication", {Value(std::move(name)), Value(std::move(props))});
    });
  });
}

void ScriptRuntime::emitDeviceEvent(std::string eventName, Value body) {
  post([this, name = std::move(eventName), body = std::move(body)]() mutable {
    guarded([&] { engine_->invoke("__qiro.emit", {Value(std::move(name)), std::move(body)}); });
  });
}

void ScriptRuntime::invalidate() {
  if (invalidated_.exchange(true)) return;
  if (!scriptQueue_) return;
  if (!scriptQueue_->isCurrent()) {
    // The engine is made and destroyed on the script thread.
    std::promise<void> gone;
    scriptQueue_->async([this, &gone] {
      timers_.clear();
      engine_.reset();
      gone.set_value();
    });
    gone.get_future().wait();
  }
  scriptQueue_->stop();
}
