// Native modules seen from a script: the calls of each kind, argument checks and conversion,
// promise settlement and module instances, through a real runtime.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/runtime/modules/ModuleRegistry.h"
#include "platform/runtime/script/ScriptRuntime.h"
#include "tests/runtime/ValuePrinter.h"

namespace {

using namespace std::chrono_literals;

// Records what reaches it, and keeps the promise blocks it is given for the test to answer.
class RCTTestRecorder : public NativeModule {
  QIRO_MODULE(RCTTestRecorder, NativeModule);

  void record(NSInteger n) {
    std::lock_guard lock(mutex);
    recorded.push_back(n);
    threads.push_back(std::this_thread::get_id());
  }
  Value echo(Value value) {
    std::lock_guard lock(mutex);
    threads.push_back(std::this_thread::get_id());
    return value;
  }
  Value convert_number_text_list(BOOL flag, NSInteger number, std::optional<std::string> text,
                                 std::optional<NSArray> list) {
    Value result(NSArray{Value(flag), Value(number), text ? Value(*text) : Value(),
                         list ? Value(*list) : Value("none")});
    std::lock_guard lock(mutex);
    conversions.push_back(result);
    return result;
  }
  void keep_resolver_rejecter(std::optional<std::string> tag, PromiseResolveBlock resolve,
                              PromiseRejectBlock reject) {
    std::lock_guard lock(mutex);
    kept[tag.value_or("")] = PromiseBlocks{std::move(resolve), std::move(reject)};
    changed.notify_all();
  }
  void flushResolver_flushRejecter(PromiseResolveBlock resolve, PromiseRejectBlock) {
    std::lock_guard lock(mutex);
    resolve(Value(static_cast<std::int64_t>(recorded.size())));
  }
  void fail(Value) { throw std::runtime_error("the module failed"); }

  PromiseBlocks take(const std::string& tag) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 5s, [&] { return kept.count(tag) > 0; });
    auto node = kept.extract(tag);
    return node ? std::move(node.mapped()) : PromiseBlocks{};
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<NSInteger> recorded;
  std::vector<std::thread::id> threads;
  std::vector<Value> conversions;
  std::map<std::string, PromiseBlocks> kept;
};

QIRO_EXPORT_METHODS(
    RCTTestRecorder, QIRO_EXPORT_METHOD("", "record:(NSInteger)n", false, record),
    QIRO_EXPORT_METHOD("", "echo:(id)value", true, echo),
    QIRO_EXPORT_METHOD("convert",
                       "convert:(BOOL)flag number:(NSInteger)number "
                       "text:(NSString *)text list:(NSArray *)list",
                       true, convert_number_text_list),
    QIRO_EXPORT_METHOD("",
                       "\n   keep:(NSString *)tag\n resolver:(PromiseResolveBlock)resolve "
                       "rejecter:(PromiseRejectBlock)reject",
                       false, keep_resolver_rejecter),
    QIRO_EXPORT_METHOD("flush",
                       "flushResolver:(PromiseResolveBlock)resolve "
                       "flushRejecter:(PromiseRejectBlock)reject",
                       false, flushResolver_flushRejecter),
    QIRO_EXPORT_METHOD("", "fail:(id)anything", false, fail))
QIRO_EXPORT_MODULE(RCTTestRecorder)

// Named by its class; runs its methods on a queue it names.
class RKNamed : public NativeModule {
  QIRO_MODULE(RKNamed, NativeModule);
  static std::string moduleName() { return "CustomName"; }
  DispatchQueue* methodQueue() override { return queue.get(); }
  void ping() { pinged.set_value(std::this_thread::get_id()); }

  std::shared_ptr<DispatchQueue> queue = DispatchQueue::create("named-queue");
  std::promise<std::thread::id> pinged;
};

QIRO_EXPORT_METHODS(RKNamed, QIRO_EXPORT_METHOD("", "ping", false, ping))
QIRO_EXPORT_MODULE(RKNamed)

class NativeModuleCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptRuntime::Options options;
    options.console = [this](std::string_view, std::string_view text) {
      std::lock_guard lock(mutex);
      lines.emplace_back(text);
      changed.notify_all();
    };
    options.scriptError = [this](const std::string& message) {
      std::lock_guard lock(mutex);
      errors.push_back(message);
      changed.notify_all();
    };
    runtime = ScriptRuntime::create(std::move(options));
    recorder = runtime->module<RCTTestRecorder>();
  }
  void TearDown() override {
    runtime->invalidate();
    if (!bundle.empty()) std::remove(bundle.c_str());
  }

  void run(const std::string& source) {
    bundle = ::testing::TempDir() + "modules-" + std::to_string(getpid()) + ".js";
    std::ofstream(bundle, std::ios::binary) << source;
    std::promise<std::optional<std::string>> loaded;
    runtime->loadBundle(bundle, [&](auto error) { loaded.set_value(error); });
    auto error = loaded.get_future().get();
    ASSERT_EQ(error, std::nullopt) << *error;
  }
  std::vector<std::string> waitForLines(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 5s, [&] { return lines.size() >= n; });
    return lines;
  }
  std::thread::id scriptThread() {
    std::promise<std::thread::id> id;
    runtime->scriptQueue().async([&] { id.set_value(std::this_thread::get_id()); });
    return id.get_future().get();
  }

  std::shared_ptr<ScriptRuntime> runtime;
  std::shared_ptr<RCTTestRecorder> recorder;
  std::string bundle;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines, errors;
};

TEST_F(NativeModuleCallTest, ScriptsSeeTheModulesByNameWithTheirMethods) {
  run("const R = NativeModules.TestRecorder;"
      "console.log(Object.keys(R).join());"
      "console.log(typeof NativeModules.CustomName.ping, typeof NativeModules.Named);");
  EXPECT_EQ(waitForLines(2), (std::vector<std::string>{"record,echo,convert,keep,flush,fail",
                                                       "function undefined"}));
}

TEST_F(NativeModuleCallTest, AsynchronousCallsRunOnTheModuleQueueInCallOrder) {
  run("for (let i = 0; i < 200; ++i) NativeModules.TestRecorder.record(i);"
      "console.log(String(NativeModules.TestRecorder.record(7)));"
      "NativeModules.TestRecorder.flush().then((n) => console.log('flushed', n));");
  EXPECT_EQ(waitForLines(2), (std::vector<std::string>{"undefined", "flushed 201"}));
  std::lock_guard lock(recorder->mutex);
  ASSERT_EQ(recorder->recorded.size(), 201u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(recorder->recorded[i], i);
  std::thread::id script = scriptThread();
  for (auto id : recorder->threads) {
    EXPECT_EQ(id, recorder->threads[0]);
    EXPECT_NE(id, script);
  }
}

TEST_F(NativeModuleCallTest, ASynchronousCallAnswersOnTheCallingThreadBeforeTheNextStatement) {
  run("const v = NativeModules.TestRecorder.echo({a: [1, 'x'], big: 2n ** 60n});"
      "console.log(JSON.stringify(v.a), typeof v.big, v.big === 2n ** 60n);");
  EXPECT_EQ(waitForLines(1), (std::vector<std::string>{R"([1,"x"] bigint true)"}));
  std::lock_guard lock(recorder->mutex);
  ASSERT_EQ(recorder->threads.size(), 1u);
  EXPECT_EQ(recorder->threads[0], scriptThread());
}

TEST_F(NativeModuleCallTest, PromisesSettleOnceFromAnyThread) {
  run("const R = NativeModules.TestRecorder;"
      "const show = (tag) => [(v) => console.log(tag, 'resolved', typeof v, JSON.stringify(v)),"
      "  (e) => console.log(tag, 'rejected', e instanceof Error, e.code, e.message,"
      "                     JSON.stringify(e.details))];"
      "R.keep('value').then(...show('value'));"
      "R.keep('null').then(...show('null'));"
      "R.keep('reject').then(...show('reject'));"
      "R.keep('dropped').then(...show('dropped'));");
  // From this (the test's) thread, in an order different from the calls.
  PromiseBlocks rejected = recorder->take("reject");
  rejected.reject("E_NOPE", "it failed", Value(NSDictionary{{"why", "because"}}));
  rejected.resolve(Value(1));  // ignored: the first answer won
  waitForLines(1);
  PromiseBlocks value = recorder->take("value");
  std::thread other([&] {
    value.resolve(Value(NSDictionary{{"n", 1}}));
    value.resolve(Value(2));
    value.reject("E_LATE", "late", Value());
  });
  other.join();
  waitForLines(2);
  recorder->take("null").resolve(Value());
  waitForLines(3);
  recorder->take("dropped");  // both blocks go unsettled
  EXPECT_EQ(waitForLines(4),
            (std::vector<std::string>{
                R"(reject rejected true E_NOPE it failed {"why":"because"})",
                R"(value resolved object {"n":1})", "null resolved undefined undefined",
                "dropped rejected true E_PROMISE_DROPPED TestRecorder.keep dropped its resolver "
                "and rejecter without settling the promise null"}));
  std::this_thread::sleep_for(20ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines.size(), 4u);
}

TEST_F(NativeModuleCallTest, BadCallsThrowTypeErrorsAndNeverReachTheModule) {
  struct Case {
    const char* call;
    const char* error;
  } cases[] = {
      {"R.record()", "TypeError: TestRecorder.record takes 1 argument (n: NSInteger), got 0"},
      {"R.record(1, 2)", "TypeError: TestRecorder.record takes 1 argument (n: NSInteger), got 2"},
      {"R.record('1')",
       "TypeError: TestRecorder.record: parameter 'n' (NSInteger) cannot take a value of kind "
       "string"},
      {"R.record(2 ** 63)",
       "TypeError: TestRecorder.record: parameter 'n' (NSInteger) cannot take a number outside "
       "the 64-bit range"},
      {"R.record(NaN)",
       "TypeError: TestRecorder.record: parameter 'n' (NSInteger) cannot take a number outside "
       "the 64-bit range"},
      {"R.record(() => 1)",
       "TypeError: TestRecorder.record: parameter 'n' (NSInteger): a function has no value form"},
      {"R.convert({}, 1, 'a', [])",
       "TypeError: TestRecorder.convert: parameter 'flag' (BOOL) cannot take a value of kind "
       "dictionary"},
      {"R.convert(true, 1, 5, [])",
       "TypeError: TestRecorder.convert: parameter 'text' (NSString *) cannot take a value of "
       "kind integer"},
      {"R.convert(true, 1, 'a', {})",
       "TypeError: TestRecorder.convert: parameter 'list' (NSArray *) cannot take a value of kind "
       "dictionary"},
      {"R.keep()", "TypeError: TestRecorder.keep takes 1 argument (tag: NSString *), got 0"},
      {"R.keep(Symbol('s'))",
       "TypeError: TestRecorder.keep: parameter 'tag' (NSString *): a symbol has no value form"},
      {"R.flush(1)", "TypeError: TestRecorder.flush takes 0 arguments, got 1"},
  };
  std::string script = "const R = NativeModules.TestRecorder; let p;";
  for (const auto& c : cases)
    script += std::string("try { p = ") + c.call +
              "; console.log('no error'); } catch (e) { console.log(e.name + ': ' + e.message); }";
  run(script);
  auto got = waitForLines(std::size(cases));
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].error) << cases[i].call;
  // Anything that did reach the module queue has run once flush answers.
  run("NativeModules.TestRecorder.flush().then((n) => console.log('flushed', n));");
  EXPECT_EQ(waitForLines(got.size() + 1).back(), "flushed 0");
  std::lock_guard lock(recorder->mutex);
  EXPECT_TRUE(recorder->recorded.empty());
  EXPECT_TRUE(recorder->conversions.empty());
  EXPECT_TRUE(recorder->kept.empty());
}

TEST_F(NativeModuleCallTest, ArgumentsConvertByTheDeclaredTypes) {
  struct Case {
    const char* arguments;
    Value expected;
  } cases[] = {
      {"true, 1, 'a', [1]", NSArray{true, 1, "a", NSArray{1}}},
      {"false, -0, '', []", NSArray{false, 0, "", NSArray{}}},
      {"null, null, null, null", NSArray{false, 0, Value(), "none"}},
      {"undefined, undefined, undefined, undefined", NSArray{false, 0, Value(), "none"}},
      {"0, 2.9, 'caf\\u00e9', null", NSArray{false, 2, "caf\xC3\xA9", "none"}},
      {"2, -2.9, 'a\\u0000b', null", NSArray{true, -2, std::string("a\0b", 3), "none"}},
      {"-0.5, 9007199254740993n, 'x', null",
       NSArray{true, std::int64_t{9007199254740993}, "x", "none"}},
      {"NaN, -(2 ** 63), 'x', null",
       NSArray{false, std::numeric_limits<std::int64_t>::min(), "x", "none"}},
      {"1e300, 1e18, 'x', null", NSArray{true, std::int64_t{1000000000000000000}, "x", "none"}},
  };
  std::string script;
  for (const auto& c : cases)
    script += std::string("NativeModules.TestRecorder.convert(") + c.arguments + ");";
  run(script);
  std::lock_guard lock(recorder->mutex);
  ASSERT_EQ(recorder->conversions.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(recorder->conversions[i], cases[i].expected) << cases[i].arguments;
}

TEST_F(NativeModuleCallTest, OneInstancePerRuntimeOnTheQueueItNames) {
  EXPECT_EQ(runtime->module<RCTTestRecorder>(), recorder);
  EXPECT_EQ(recorder->bridge(), nullptr);  // the options named no bridge
  auto other = ScriptRuntime::create({});
  EXPECT_NE(other->module<RCTTestRecorder>(), recorder);
  other->invalidate();

  auto named = runtime->module<RKNamed>();
  std::promise<std::thread::id> queueThread;
  named->queue->async([&] { queueThread.set_value(std::this_thread::get_id()); });
  run("NativeModules.CustomName.ping();");
  EXPECT_EQ(named->pinged.get_future().get(), queueThread.get_future().get());
  named->queue->stop();
}

TEST_F(NativeModuleCallTest, AModuleThatThrowsOnItsQueueIsAScriptError) {
  run("NativeModules.TestRecorder.fail(1);");
  std::unique_lock lock(mutex);
  changed.wait_for(lock, 5s, [&] { return !errors.empty(); });
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "TestRecorder.fail failed: the module failed");
}

}  // namespace
