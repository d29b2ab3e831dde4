#include "platform/runtime/script/ScriptRuntime.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>

#include "platform/foundation/Quote.h"
#include "platform/runtime/modules/ArgumentError.h"
#include "platform/runtime/modules/ModuleCallTrace.h"
#include "platform/runtime/modules/ModuleEntry.h"
#include "platform/runtime/modules/ModuleRegistry.h"
#include "platform/runtime/modules/PromiseSettlement.h"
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

// The message is the script's: quoted, with room for a location and a short stack.
void writeScriptError(const std::string& message) {
  std::string line = "script error: " + quote(message, 4 * kQuoteMaxBytes) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// A count or id the prelude passed as a number; anything but a whole number in range is 0.
std::size_t wholeNumber(double d) {
  return d >= 0 && d < 9007199254740992.0 ? static_cast<std::size_t>(d) : 0;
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
  for (const ModuleClass* moduleClass : ModuleRegistry::classes())
    modules_.push_back(
        std::make_unique<ModuleEntry>(*moduleClass, options_.bridge, weak_from_this()));
  scriptQueue_ = DispatchQueue::create("qiro.script");
  post([this] {
    engine_ = std::make_unique<ScriptEngine>();
    defineHostFunctions();
    try {
      engine_->execute(utf8ToUtf16(preludeSource()), std::string(kPreludeSourceURL));
    } catch (const std::exception& error) {
      reportScriptError(std::string("the prelude failed: ") + error.what());
    }
  });
}

void ScriptRuntime::post(std::function<void()> block) {
  postTo(scriptQueue_, this, std::move(block));
}

void ScriptRuntime::postTo(const std::shared_ptr<DispatchQueue>& queue, ScriptRuntime* runtime,
                           std::function<void()> block) {
  // The queue is stopped before the runtime goes, so a block that runs finds it alive.
  queue->async([runtime, block = std::move(block)] {
    if (runtime->invalidated_.load()) return;
    block();
    runtime->afterBlock();
  });
}

void ScriptRuntime::afterBlock() {
  if (invalidated_.load()) {
    timers_.clear();
    engine_.reset();
    return;
  }
  // Left to itself the engine lets its heap grow by tens of MiB before it collects; a steady
  // stream of events would make the process grow that much. A full collection now and then keeps
  // it at what the script holds.
  if (engine_ && ++blocksSinceCollection_ >= kBlocksPerCollection) {
    blocksSinceCollection_ = 0;
    engine_->collectGarbage();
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
    auto id = static_cast<std::int64_t>(wholeNumber(call.number(0)));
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
  engine.defineFunction(
      "__qiroNative", "clearTimer", [this](HostCall& call) -> std::optional<Value> {
        auto it = timers_.find(static_cast<std::int64_t>(wholeNumber(call.number(0))));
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
                        [this](HostCall&) -> std::optional<Value> { return moduleConfig(); });
  engine.defineFunction("__qiroNative", "callModule",
                        [this](HostCall& call) { return callModule(call); });
}

Value ScriptRuntime::moduleConfig() const {
  // Sized up front: growing a vector of Values trips a false -Wmaybe-uninitialized in GCC 12.
  NSArray config(modules_.size());
  for (std::size_t m = 0; m < modules_.size(); ++m) {
    const ModuleClass& moduleClass = modules_[m]->moduleClass();
    NSArray methods(moduleClass.methods.size());
    for (std::size_t i = 0; i < methods.size(); ++i) {
      NSDictionary description;
      description["name"] = Value(moduleClass.methods[i].scriptName);
      description["kind"] = Value(methodKindName(moduleClass.methods[i].kind));
      methods[i] = Value(std::move(description));
    }
    NSDictionary module;
    module["name"] = Value(moduleClass.moduleName);
    module["methods"] = Value(std::move(methods));
    config[m] = Value(std::move(module));
  }
  return Value(std::move(config));
}

// callModule(moduleIndex, methodIndex, promiseId, ...arguments)
std::optional<Value> ScriptRuntime::callModule(HostCall& call) {
  constexpr std::size_t kFirstArgument = 3;
  auto index = [&](std::size_t i) { return wholeNumber(call.number(i)); };
  std::size_t moduleIndex = index(0), methodIndex = index(1);
  if (call.count() < kFirstArgument || moduleIndex >= modules_.size() ||
      methodIndex >= modules_[moduleIndex]->moduleClass().methods.size())
    throw ScriptThrow(ScriptThrow::Type::Error, "no such native method");
  ModuleEntry& entry = *modules_[moduleIndex];
  const ModuleClass& moduleClass = entry.moduleClass();
  const ModuleMethod& method = moduleClass.methods[methodIndex];
  CallSite site{moduleClass.moduleName, method.scriptName, &method.parameters};

  std::size_t given = call.count() - kFirstArgument;
  if (given != method.argumentCount)
    throw ScriptThrow(ScriptThrow::Type::TypeError, site.argumentCountMismatch(given));
  NSArray arguments;
  std::size_t parameter = 0;
  for (std::size_t i = 0; i < given; ++i, ++parameter) {
    while (!takesArgument(method.parameters[parameter].type)) ++parameter;
    try {
      arguments.push_back(call.argument(kFirstArgument + i));
    } catch (const ValueConversionError& error) {
      throw ScriptThrow(ScriptThrow::Type::TypeError,
                        site.parameter(parameter) + ": " + error.what());
    }
  }

  ModuleCallTrace trace(site, arguments);
  ModuleEntry::Live live = entry.live();
  if (!live.module)
    throw ScriptThrow(ScriptThrow::Type::Error, moduleClass.moduleName + " is gone");
  PromiseBlocks blocks;
  if (method.kind == MethodKind::Promise) {
    auto promiseId = static_cast<std::int64_t>(index(2));
    blocks = makePromiseBlocks(
        [queue = scriptQueue_, self = this, promiseId](Settlement settlement) {
          postTo(queue, self, [self, promiseId, settlement = std::move(settlement)] {
            self->guarded([&] {
              self->engine_->invoke(
                  "__qiro.settle",
                  {Value(promiseId), Value(settlement.fulfilled), settlement.value,
                   Value(settlement.code), Value(settlement.message), settlement.details});
            });
          });
        },
        moduleClass.moduleName + "." + method.scriptName +
            " dropped its resolver and rejecter without settling the promise");
    blocks = trace.answering(std::move(blocks));
  }
  BoundCall bound;
  try {
    bound = method.exported->binding.bind(site, arguments, blocks);
  } catch (const ArgumentError& error) {
    throw ScriptThrow(ScriptThrow::Type::TypeError, error.what());
  }
  bound = trace.calling(std::move(bound), method.kind == MethodKind::Sync);

  if (method.kind == MethodKind::Sync) return bound(*live.module);
  std::string name = moduleClass.moduleName + "." + method.scriptName;
  live.queue->async([bound = std::move(bound), module = live.module, valid = valid_,
                     report = options_.scriptError, name = std::move(name)]() mutable {
    if (!valid->load()) return;
    try {
      bound(*module);
    } catch (const std::exception& error) {
      report(name + " failed: " + error.what());
    }
  });
  return std::nullopt;
}

std::shared_ptr<NativeModule> ScriptRuntime::moduleInstance(std::type_index type) {
  for (const auto& entry : modules_)
    if (entry->moduleClass().type == type) return entry->live().module;
  return nullptr;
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
  valid_->store(false);
  for (auto& entry : modules_) entry->stop();
}
