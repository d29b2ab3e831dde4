/*
 * Runs one script engine on its own dispatch queue and connects it to the registered native
 * modules. Every engine use is posted through postTo, which drops blocks once the runtime is
 * invalidated and runs afterBlock after each block to report pending promise rejections and to
 * collect garbage now and then. Host functions under __qiroNative let the prelude write to the
 * console, keep timers on the same queue, report errors and call module methods by index. Promise
 * methods settle through a block posted back to the script queue. create must be used because
 * start needs weak_from_this; invalidate tears down the engine on its thread, then stops the queue
 * and the modules.
 */
#include "platform/runtime/script/ScriptRuntime.h"

#include <cmath>
#include <cstdio>
#include <future>
#include <mutex>

#include "platform/foundation/Quote.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/Utf16.h"
#include "platform/runtime/modules/ArgumentError.h"
#include "platform/runtime/modules/ModuleCallTrace.h"
#include "platform/runtime/modules/ModuleEntry.h"
#include "platform/runtime/modules/ModuleRegistry.h"
#include "platform/runtime/modules/PromiseSettlement.h"
#include "platform/runtime/script/Prelude.h"
#include "platform/runtime/script/ScriptEngine.h"

namespace {

// The line is built before the lock is taken, so the static mutex is held only for the write and
// lines from different threads never interleave. Only warn and error get a level prefix.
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

// Unlike writeScriptError, the message is written as given, without quoting.
void writeWarning(const std::string& message) {
  std::string line = "warning: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The script arguments of a module call: the host call's arguments from the first one on.
class ModuleCallArguments final : public ScriptArguments {
 public:
  // Shifts every index by first, so index 0 here is the host call's argument at first. It keeps
  // references to the call and to the warning function, so it must not outlive the host call that
  // made it.
  ModuleCallArguments(const HostCall& call, std::size_t first,
                      const std::function<void(const std::string&)>& warning)
      : call_(call), first_(first), warning_(warning) {}

  ScriptType type(std::size_t i) const override { return call_.type(first_ + i); }
  bool boolean(std::size_t i) const override { return call_.boolean(first_ + i); }
  double number(std::size_t i) const override { return call_.number(first_ + i); }
  std::string string(std::size_t i) const override { return call_.string(first_ + i); }
  std::optional<std::int64_t> bigInt(std::size_t i) const override {
    return call_.bigInt(first_ + i);
  }
  // A ValueConversionError is rethrown as UnconvertibleArgument, so the module binding sees an
  // argument error type and not an engine error type.
  std::optional<std::string> text(std::size_t i) const override {
    try {
      return call_.text(first_ + i);
    } catch (const ValueConversionError& error) {
      throw UnconvertibleArgument(error.what());
    }
  }
  Value value(std::size_t i) const override {
    try {
      return call_.argument(first_ + i);
    } catch (const ValueConversionError& error) {
      throw UnconvertibleArgument(error.what());
    }
  }
  void warn(const std::string& message) const override { warning_(message); }

 private:
  const HostCall& call_;
  std::size_t first_;
  const std::function<void(const std::string&)>& warning_;
};

// A count or id the prelude passed as a number; anything but a whole number in range is 0.
std::size_t wholeNumber(double d) {
  // 9007199254740992 is 2^53. NaN fails both comparisons, so NaN, negatives and 2^53 or more give
  // 0; a fraction truncates, so 3.7 gives 3.
  return d >= 0 && d < 9007199254740992.0 ? static_cast<std::size_t>(d) : 0;
}

}  // namespace

// start runs only after the shared_ptr owns the runtime, because the module entries are given
// weak_from_this(), which is empty before that.
std::shared_ptr<ScriptRuntime> ScriptRuntime::create(Options options) {
  std::shared_ptr<ScriptRuntime> runtime(new ScriptRuntime(std::move(options)));
  runtime->start();
  return runtime;
}

// Missing callbacks get the stdout and stderr writers, so later code calls them without a null
// check.
ScriptRuntime::ScriptRuntime(Options options) : options_(std::move(options)) {
  if (!options_.console) options_.console = writeConsole;
  if (!options_.scriptError) options_.scriptError = writeScriptError;
  if (!options_.warning) options_.warning = writeWarning;
}

ScriptRuntime::~ScriptRuntime() {
  invalidate();
}

// The module entries are made on the calling thread. The engine is made on the script queue, where
// invalidate or afterBlock destroys it. Host functions are defined before the prelude runs, so
// they already exist while it loads. A failing prelude is reported, and the runtime keeps running.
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

// Takes the queue and runtime as arguments, so promise settlement blocks can post without holding
// this.
void ScriptRuntime::postTo(const std::shared_ptr<DispatchQueue>& queue, ScriptRuntime* runtime,
                           std::function<void()> block) {
  // The queue is stopped before the runtime goes, so a block that runs finds it alive.
  queue->async([runtime, block = std::move(block)] {
    // A block queued before invalidate but run after it is dropped unrun, and afterBlock is
    // skipped as well.
    if (runtime->invalidated_.load()) return;
    block();
    runtime->afterBlock();
  });
}

// When the block itself invalidated the runtime on the script thread, invalidate did not tear down
// the engine, so it is done here, still on the script thread.
void ScriptRuntime::afterBlock() {
  if (invalidated_.load()) {
    timers_.clear();
    engine_.reset();
    return;
  }
  // Rejections the block left unhandled, now that its promise jobs have run.
  if (engine_ && rejectionsPending_) {
    // The flag is set by the rejectionsPending host function during the block. Reporting waits
    // until here because the engine runs promise jobs only when its outermost call returns.
    rejectionsPending_ = false;
    guarded([&] { engine_->invoke("__qiro.reportRejections", {}); });
  }
  // Left to itself the engine lets its heap grow by tens of MiB before it collects; a steady
  // stream of events would make the process grow that much. A full collection now and then keeps
  // it at what the script holds.
  if (engine_ && ++blocksSinceCollection_ >= kBlocksPerCollection) {
    // Timer firings call afterBlock too, so they count toward kBlocksPerCollection.
    blocksSinceCollection_ = 0;
    engine_->collectGarbage();
  }
}

// Does nothing once the engine is gone. Any std::exception becomes a script error report instead
// of escaping the queue block.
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

// Every function captures this and runs only inside an engine call on the script queue, so timers_
// and the flags are touched from that one thread.
void ScriptRuntime::defineHostFunctions() {
  ScriptEngine& engine = *engine_;
  engine.defineFunction("__qiroNative", "console", [this](HostCall& call) -> std::optional<Value> {
    // Missing arguments read as null, so they fail the isString checks and raise a TypeError.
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
    // The negated test also sends NaN to 0. The cap of 2147483647 ms is about 24.8 days.
    if (!(ms > 0)) ms = 0;
    if (ms > 2147483647.0) ms = 2147483647.0;
    // The timer block goes straight to asyncAfter, not through postTo, so it checks invalidated_
    // and calls afterBlock itself.
    std::uint64_t token = scriptQueue_->asyncAfter(
        std::chrono::milliseconds(static_cast<std::int64_t>(ms)), [this, id] {
          if (invalidated_.load()) return;
          // The id is erased before the script runs, so fireTimer may set a new timer under the
          // same id without it being erased afterwards.
          timers_.erase(id);
          guarded([&] { engine_->invoke("__qiro.fireTimer", {Value(id)}); });
          afterBlock();
        });
    timers_[id] = token;
    return std::nullopt;
  });
  engine.defineFunction(
      "__qiroNative", "clearTimer", [this](HostCall& call) -> std::optional<Value> {
        // An unknown id, or one whose timer already fired, is ignored.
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
  engine.defineFunction("__qiroNative", "rejectionsPending",
                        [this](HostCall&) -> std::optional<Value> {
                          // Only records the request; afterBlock calls __qiro.reportRejections
                          // once the block's promise jobs have run.
                          rejectionsPending_ = true;
                          return std::nullopt;
                        });
  engine.defineFunction(
      "__qiroNative", "reportRejection", [this](HostCall& call) -> std::optional<Value> {
        // An object is described by location and name. For anything else String(value) is used,
        // with a fixed text when that conversion throws.
        bool described = call.type(0) == ScriptType::Object;  // an Error: its place and name
        std::string reason =
            described ? call.errorText(0) : call.text(0).value_or("a value without a text form");
        options_.warning("possible unhandled promise rejection: " +
                         quote(reason, 4 * kQuoteMaxBytes));
        return std::nullopt;
      });
  engine.defineFunction("__qiroNative", "moduleConfig",
                        [this](HostCall&) -> std::optional<Value> { return moduleConfig(); });
  engine.defineFunction("__qiroNative", "callModule",
                        [this](HostCall& call) { return callModule(call); });
}

// Modules keep registry order and methods keep class order, so the positions in this array are the
// moduleIndex and methodIndex that callModule takes. Each module is {name, methods: [{name,
// kind}]}.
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
  // A missing or non-numeric index reads as 0. The count check below still rejects a call with
  // fewer than three arguments.
  std::size_t moduleIndex = index(0), methodIndex = index(1);
  if (call.count() < kFirstArgument || moduleIndex >= modules_.size() ||
      methodIndex >= modules_[moduleIndex]->moduleClass().methods.size())
    throw ScriptThrow(ScriptThrow::Type::Error, "no such native method");
  ModuleEntry& entry = *modules_[moduleIndex];
  const ModuleClass& moduleClass = entry.moduleClass();
  const ModuleMethod& method = moduleClass.methods[methodIndex];
  CallSite site{moduleClass.moduleName, method.scriptName, &method.parameters};

  // For example, five host arguments give 2 script arguments, and these must equal argumentCount
  // exactly; there are no optional arguments.
  std::size_t given = call.count() - kFirstArgument;
  if (given != method.argumentCount)
    throw ScriptThrow(ScriptThrow::Type::TypeError, site.argumentCountMismatch(given));
  ModuleCallArguments arguments(call, kFirstArgument, options_.warning);

  ModuleCallTrace trace(site, arguments, given);
  ModuleEntry::Live live = entry.live();
  // The entry can outlive its module; a call after the module is gone raises an Error.
  if (!live.module)
    throw ScriptThrow(ScriptThrow::Type::Error, moduleClass.moduleName + " is gone");
  PromiseBlocks blocks;
  if (method.kind == MethodKind::Promise) {
    auto promiseId = static_cast<std::int64_t>(index(2));
    // Settlements are posted through postTo, so one that arrives after invalidate is dropped. The
    // second argument is the message used when the resolver and rejecter are dropped without
    // settling.
    blocks = makePromiseBlocks(
        [queue = scriptQueue_, self = this, promiseId,
         name = moduleClass.moduleName + "." + method.scriptName](Settlement settlement) {
          postTo(queue, self, [self, promiseId, name, settlement = std::move(settlement)] {
            self->settlePromise(promiseId, name, settlement);
          });
        },
        moduleClass.moduleName + "." + method.scriptName +
            " dropped its resolver and rejecter without settling the promise");
    blocks = trace.answering(std::move(blocks));
  }
  BoundCall bound;
  try {
    // A binding that rejects the arguments raises a TypeError in the script.
    bound = method.exported->binding.bind(site, arguments, blocks);
  } catch (const ArgumentError& error) {
    throw ScriptThrow(ScriptThrow::Type::TypeError, error.what());
  }
  bound = trace.calling(std::move(bound), method.kind == MethodKind::Sync);

  // A sync method runs now, on the script thread, and its result is the call's value. Every other
  // kind is posted to the module's queue and returns undefined at once.
  if (method.kind == MethodKind::Sync) return bound(*live.module);
  std::string name = moduleClass.moduleName + "." + method.scriptName;
  // The block captures valid_, the module and the report function rather than this, and checks
  // valid because it can run after invalidate.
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

// Arguments are converted before __qiro.settle runs. A value the script cannot take therefore
// turns into a rejection with kValueConversionCode naming the method. A failure of that second
// invoke is reported by guarded.
void ScriptRuntime::settlePromise(std::int64_t promiseId, const std::string& method,
                                  const Settlement& settlement) {
  guarded([&] {
    try {
      engine_->invoke("__qiro.settle",
                      {Value(promiseId), Value(settlement.fulfilled), settlement.value,
                       Value(settlement.code), Value(settlement.message), settlement.details});
    } catch (const ValueConversionError& error) {
      // Nothing reached the script: the arguments are converted before the call.
      std::string message =
          settlement.fulfilled
              ? method + " resolved a value the script cannot take: " + error.what()
              : method + " rejected (" + settlement.code + ": " + settlement.message +
                    ") with details the script cannot take: " + error.what();
      engine_->invoke("__qiro.settle", {Value(promiseId), Value(false), Value(),
                                        Value(kValueConversionCode), Value(message), Value()});
    }
  });
}

// Gives nullptr both for a type with no registered module and for one whose module is gone.
std::shared_ptr<NativeModule> ScriptRuntime::moduleInstance(std::type_index type) {
  for (const auto& entry : modules_)
    if (entry->moduleClass().type == type) return entry->live().module;
  return nullptr;
}

// A read or script failure goes to done and not to the script error report; done runs on the
// script queue. A UTF-8 byte order mark is removed before conversion.
void ScriptRuntime::loadBundle(std::string path,
                               std::function<void(std::optional<std::string>)> done) {
  post([this, path = std::move(path), done = std::move(done)] {
    const RegularFile file = RegularFile::read(path, kMaxBundleBytes);
    if (!file) {
      if (done) done(file.failure("bundle " + path));
      return;
    }
    std::string_view text = file.bytes;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::optional<std::string> error;
    try {
      // Set before execute, so runApplication can name the bundle in its problem report even when
      // execute failed.
      bundlePath_ = path;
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
      const Value problem =
          engine_->call("__qiro.runApplication", {Value(std::move(name)), Value(std::move(props))});
      // A string result is a problem the prelude found when starting the application; any other
      // result is ignored.
      if (problem.isString()) reportScriptError(bundlePath_ + ": " + problem.asString().str());
    });
  });
}

void ScriptRuntime::emitDeviceEvent(std::string eventName, Value body) {
  post([this, name = std::move(eventName), body = std::move(body)]() mutable {
    // Events posted after invalidate are dropped by postTo.
    guarded([&] { engine_->invoke("__qiro.emit", {Value(std::move(name)), std::move(body)}); });
  });
}

void ScriptRuntime::invalidate() {
  // Only the first call does anything. Blocks that are already queued see the flag and skip.
  if (invalidated_.exchange(true)) return;
  if (!scriptQueue_) return;
  // Off the script thread, a block queued directly, not through postTo, so it runs despite the
  // flag, tears down the engine there, and the wait keeps gone alive. On the script thread,
  // afterBlock does the teardown once the current block returns.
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
  // Module blocks that are already queued see this and skip their call.
  valid_->store(false);
  for (auto& entry : modules_) entry->stop();
}
