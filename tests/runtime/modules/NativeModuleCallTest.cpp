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
#include "platform/runtime/script/ScriptEngine.h"
#include "platform/runtime/script/ScriptRuntime.h"
#include "tests/runtime/ValuePrinter.h"

namespace {

using namespace std::chrono_literals;

// Records what reaches it, and keeps the promise blocks it is given for the test to answer.
class RCTTestRecorder : public NativeModule {
  // Scripts reach this module as NativeModules.TestRecorder, its class name without the RCT
  // prefix.
  QIRO_MODULE(RCTTestRecorder, NativeModule);

  // Exported as not synchronous, so it runs on the module queue; the thread id is kept to check
  // that every call shares one thread apart from the script's.
  void record(NSInteger n) {
    std::lock_guard lock(mutex);
    recorded.push_back(n);
    threads.push_back(std::this_thread::get_id());
  }
  // Exported as synchronous, so it runs on the script thread and its value goes straight back to
  // the caller.
  Value echo(Value value) {
    std::lock_guard lock(mutex);
    threads.push_back(std::this_thread::get_id());
    return value;
  }
  // An absent text becomes null and an absent list becomes "none", so the recorded array shows
  // what the script's null or undefined turned into.
  Value convert_number_text_list(BOOL flag, NSInteger number, std::optional<std::string> text,
                                 std::optional<NSArray> list) {
    Value result(NSArray{Value(flag), Value(number), text ? Value(*text) : Value(),
                         list ? Value(*list) : Value("none")});
    std::lock_guard lock(mutex);
    conversions.push_back(result);
    return result;
  }
  // The blocks are parked under their tag, an absent tag under the empty string, and any take
  // waiting for them is woken.
  void keep_resolver_rejecter(std::optional<std::string> tag, PromiseResolveBlock resolve,
                              PromiseRejectBlock reject) {
    std::lock_guard lock(mutex);
    kept[tag.value_or("")] = PromiseBlocks{std::move(resolve), std::move(reject)};
    changed.notify_all();
  }
  // Resolves with the count so far; running on the same queue after earlier records, it counts
  // every record called before it.
  void flushResolver_flushRejecter(PromiseResolveBlock resolve, PromiseRejectBlock) {
    std::lock_guard lock(mutex);
    resolve(Value(static_cast<std::int64_t>(recorded.size())));
  }
  // Throws on the module queue; the runtime reports this as a script error.
  void fail(Value) { throw std::runtime_error("the module failed"); }

  // Waits up to five seconds because keep runs later on the module queue, and gives empty blocks
  // on timeout; extracting them means the map no longer holds them, so dropping what is returned
  // leaves the promise unsettled with no block alive.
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

// Each entry gives a script name (empty means the text up to the first colon), the method text,
// the synchronous flag and the member; keep and flush take promise blocks, so scripts get promises
// from them whatever the flag says.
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
  // The static moduleName replaces the name derived from the class, so scripts see CustomName and
  // no Named.
  QIRO_MODULE(RKNamed, NativeModule);
  static std::string moduleName() { return "CustomName"; }
  // Methods of this module run on the queue returned here, which the instance test compares with
  // the thread ping reports.
  DispatchQueue* methodQueue() override { return queue.get(); }
  void ping() { pinged.set_value(std::this_thread::get_id()); }

  std::shared_ptr<DispatchQueue> queue = DispatchQueue::create("named-queue");
  std::promise<std::thread::id> pinged;
};

QIRO_EXPORT_METHODS(RKNamed, QIRO_EXPORT_METHOD("", "ping", false, ping))
QIRO_EXPORT_MODULE(RKNamed)

// One method per scalar parameter type; each records what it received (none as null).
class ArgumentProbe : public NativeModule {
  QIRO_MODULE(ArgumentProbe, NativeModule);
  // Each method hands its converted parameter to received, so values holds one entry per call in
  // call order.
  Value text(std::optional<std::string> value) { return received(value ? Value(*value) : Value()); }
  Value flag(BOOL value) { return received(Value(value)); }
  Value integer(NSInteger value) { return received(Value(value)); }
  void integerLater(NSInteger value) { received(Value(value)); }

  Value received(Value value) {
    std::lock_guard lock(mutex);
    values.push_back(value);
    return value;
  }
  std::mutex mutex;
  std::vector<Value> values;
};

QIRO_EXPORT_METHODS(ArgumentProbe, QIRO_EXPORT_METHOD("", "text:(NSString *)value", true, text),
                    QIRO_EXPORT_METHOD("", "flag:(BOOL)value", true, flag),
                    QIRO_EXPORT_METHOD("", "integer:(NSInteger)value", true, integer),
                    QIRO_EXPORT_METHOD("", "integerLater:(NSInteger)value", false, integerLater))
QIRO_EXPORT_MODULE(ArgumentProbe)

class NativeModuleCallTest : public ::testing::Test {
 protected:
  // Console output, script errors and warnings arrive from the runtime's threads, so each is
  // collected under the mutex and wakes waiters on changed.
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
    options.warning = [this](const std::string& message) {
      std::lock_guard lock(mutex);
      warnings.push_back(message);
      changed.notify_all();
    };
    runtime = ScriptRuntime::create(std::move(options));
    // module gives this runtime's instance, the object the scripts call.
    recorder = runtime->module<RCTTestRecorder>();
  }
  void TearDown() override {
    // The runtime is stopped before the bundle file is removed.
    runtime->invalidate();
    if (!bundle.empty()) std::remove(bundle.c_str());
  }

  void run(const std::string& source) {
    // The process id keeps parallel test processes apart; each run in one test overwrites the same
    // file.
    bundle = ::testing::TempDir() + "modules-" + std::to_string(getpid()) + ".js";
    std::ofstream(bundle, std::ios::binary) << source;
    std::promise<std::optional<std::string>> loaded;
    // The callback passes an error text or none; waiting on the future makes run return only once
    // loading has finished.
    runtime->loadBundle(bundle, [&](auto error) { loaded.set_value(error); });
    auto error = loaded.get_future().get();
    // *error is read only when the assertion fails, that is when error holds a value.
    ASSERT_EQ(error, std::nullopt) << *error;
  }
  std::vector<std::string> waitForLines(std::size_t n) {
    std::unique_lock lock(mutex);
    // Returns what has arrived after five seconds even if short of n, so the checks report a short
    // list instead of hanging.
    changed.wait_for(lock, 5s, [&] { return lines.size() >= n; });
    return lines;
  }
  std::thread::id scriptThread() {
    std::promise<std::thread::id> id;
    // A task posted to the script queue reports the thread scripts run on.
    runtime->scriptQueue().async([&] { id.set_value(std::this_thread::get_id()); });
    return id.get_future().get();
  }

  std::shared_ptr<ScriptRuntime> runtime;
  std::shared_ptr<RCTTestRecorder> recorder;
  std::string bundle;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines, errors, warnings;
};

TEST_F(NativeModuleCallTest, ScriptsSeeTheModulesByNameWithTheirMethods) {
  run("const R = NativeModules.TestRecorder;"
      "console.log(Object.keys(R).join());"
      "console.log(typeof NativeModules.CustomName.ping, typeof NativeModules.Named);");
  // Keys come in export order; CustomName has ping and Named is undefined because the static name
  // replaces the derived one.
  EXPECT_EQ(waitForLines(2), (std::vector<std::string>{"record,echo,convert,keep,flush,fail",
                                                       "function undefined"}));
}

TEST_F(NativeModuleCallTest, AsynchronousCallsRunOnTheModuleQueueInCallOrder) {
  // 200 records, then a 201st whose asynchronous call returns undefined, then flush, which queues
  // behind all of them.
  run("for (let i = 0; i < 200; ++i) NativeModules.TestRecorder.record(i);"
      "console.log(String(NativeModules.TestRecorder.record(7)));"
      "NativeModules.TestRecorder.flush().then((n) => console.log('flushed', n));");
  // flush answers 201 because it runs on the same queue after every record.
  EXPECT_EQ(waitForLines(2), (std::vector<std::string>{"undefined", "flushed 201"}));
  std::lock_guard lock(recorder->mutex);
  ASSERT_EQ(recorder->recorded.size(), 201u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(recorder->recorded[i], i);
  std::thread::id script = scriptThread();
  // Every record ran on one shared thread that is not the script thread.
  for (auto id : recorder->threads) {
    EXPECT_EQ(id, recorder->threads[0]);
    EXPECT_NE(id, script);
  }
}

TEST_F(NativeModuleCallTest, ASynchronousCallAnswersOnTheCallingThreadBeforeTheNextStatement) {
  // The object crosses into a Value and back; 2n ** 60n stays a bigint with its exact value.
  run("const v = NativeModules.TestRecorder.echo({a: [1, 'x'], big: 2n ** 60n});"
      "console.log(JSON.stringify(v.a), typeof v.big, v.big === 2n ** 60n);");
  EXPECT_EQ(waitForLines(1), (std::vector<std::string>{R"([1,"x"] bigint true)"}));
  std::lock_guard lock(recorder->mutex);
  ASSERT_EQ(recorder->threads.size(), 1u);
  // The one recorded thread is the script thread: a synchronous call runs where it is made.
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
  // Details reach the script as e.details, and the rejection is an Error with the given code and
  // message.
  rejected.reject("E_NOPE", "it failed", Value(NSDictionary{{"why", "because"}}));
  rejected.resolve(Value(1));  // ignored: the first answer won
  waitForLines(1);
  PromiseBlocks value = recorder->take("value");
  // Settling from another thread works the same; only the first resolve counts, and the later
  // resolve and reject are ignored.
  std::thread other([&] {
    value.resolve(Value(NSDictionary{{"n", 1}}));
    value.resolve(Value(2));
    value.reject("E_LATE", "late", Value());
  });
  other.join();
  waitForLines(2);
  // An empty Value arrives as undefined, which JSON.stringify also renders as undefined.
  recorder->take("null").resolve(Value());
  waitForLines(3);
  // The returned blocks are a temporary destroyed at once, so both go unsettled; the drop message
  // names the module and method, and details are null.
  recorder->take("dropped");  // both blocks go unsettled
  EXPECT_EQ(waitForLines(4),
            (std::vector<std::string>{
                R"(reject rejected true E_NOPE it failed {"why":"because"})",
                R"(value resolved object {"n":1})", "null resolved undefined undefined",
                "dropped rejected true E_PROMISE_DROPPED TestRecorder.keep dropped its resolver "
                "and rejecter without settling the promise null"}));
  // A short pause gives any late second answer time to show up; the count must stay four.
  std::this_thread::sleep_for(20ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines.size(), 4u);
}

TEST_F(NativeModuleCallTest, ASettlementWhoseValueCannotCrossRejectsWithTheReason) {
  run("const R = NativeModules.TestRecorder;"
      "for (const tag of ['resolved', 'rejected'])"
      "  R.keep(tag).then((v) => console.log(tag, 'settled with a value'),"
      "                   (e) => console.log(tag, e.code, e.message));"
      "R.keep('unobserved');");
  Value deep("bottom");
  // Wraps the string in 2000 arrays, deeper than the conversion accepts, so each settlement below
  // becomes an E_VALUE_CONVERSION rejection.
  for (int i = 0; i < 2000; ++i) deep = Value(NSArray{std::move(deep)});
  recorder->take("resolved").resolve(deep);
  // A rejection whose details can't cross still rejects, with the original code and message folded
  // into the new message.
  recorder->take("rejected").reject("E_MINE", "it failed", deep);
  // Nothing handles this promise, so its conversion rejection becomes the one unhandled-rejection
  // warning checked below.
  recorder->take("unobserved").resolve(deep);
  auto got = waitForLines(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].rfind("resolved E_VALUE_CONVERSION TestRecorder.keep resolved a value the "
                         "script cannot take: nesting deeper than ",
                         0),
            0u)
      << got[0];
  EXPECT_EQ(got[1].rfind("rejected E_VALUE_CONVERSION TestRecorder.keep rejected (E_MINE: it "
                         "failed) with details the script cannot take: nesting deeper than ",
                         0),
            0u)
      << got[1];
  // A rejection the script does not handle is said, without a place: the runtime made it.
  std::unique_lock lock(mutex);
  changed.wait_for(lock, 5s, [&] { return !warnings.empty(); });
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("possible unhandled promise rejection: 'Error: TestRecorder.keep "
                              "resolved a value the script cannot take: nesting deeper than ",
                              0),
            0u)
      << warnings[0];
  // The unhandled rejection is only a warning, not a script error.
  EXPECT_TRUE(errors.empty());
}

TEST_F(NativeModuleCallTest, BadCallsThrowTypeErrorsAndNeverReachTheModule) {
  struct Case {
    const char* call;
    const char* error;
  } cases[] = {
      {"R.record()", "TypeError: TestRecorder.record takes 1 argument (n: NSInteger), got 0"},
      {"R.record(1, 2)", "TypeError: TestRecorder.record takes 1 argument (n: NSInteger), got 2"},
      {"R.echo(() => 1)",
       "TypeError: TestRecorder.echo: parameter 'value' (id): a function has no value form"},
      {"R.echo([Symbol('s')])",
       "TypeError: TestRecorder.echo: parameter 'value' (id): a symbol has no value form"},
      {"R.convert(true, 1, 'a', {})",
       "TypeError: TestRecorder.convert: parameter 'list' (NSArray *) cannot take an object"},
      {"R.convert(true, 1, 'a', 'x')",
       "TypeError: TestRecorder.convert: parameter 'list' (NSArray *) cannot take a string"},
      {"R.keep()", "TypeError: TestRecorder.keep takes 1 argument (tag: NSString *), got 0"},
      {"R.flush(1)", "TypeError: TestRecorder.flush takes 0 arguments, got 1"},
  };
  // Each call is wrapped in try and catch so one script checks every case in order; a call that
  // throws never assigns p.
  std::string script = "const R = NativeModules.TestRecorder; let p;";
  for (const auto& c : cases)
    script += std::string("try { p = ") + c.call +
              "; console.log('no error'); } catch (e) { console.log(e.name + ': ' + e.message); }";
  run(script);
  auto got = waitForLines(std::size(cases));
  ASSERT_EQ(got.size(), std::size(cases));
  // A call that did not throw would log "no error" here and fail the match.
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
    // Numbers truncate toward zero (2.9 gives 2, -2.9 gives -2), flags follow truthiness (-0.5 is
    // true, NaN false), null and undefined give false, 0, null and "none", a bigint past 2^53 and
    // -(2^63) keep their exact 64-bit values, and text keeps an embedded NUL as three bytes.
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
  // Every call is synchronous, so all have run once run returns.
  run(script);
  std::lock_guard lock(recorder->mutex);
  ASSERT_EQ(recorder->conversions.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(recorder->conversions[i], cases[i].expected) << cases[i].arguments;
}

// What each scalar parameter type receives for one kind of script value, and whether binding it
// warned; the call never throws.
struct BindingCase {
  const char* name;
  const char* expression;
  std::optional<std::string> text;  // none: the parameter got none
  // Each Warns field says whether binding that type gave exactly one warning.
  bool textWarns;
  bool flag;
  bool flagWarns;
  std::int64_t integer;
  bool integerWarns;
  bool textIsPrefix = false;  // the text depends on the time zone past this prefix
  // Failure output shows the expression; test names come from name.
  friend void PrintTo(const BindingCase& c, std::ostream* out) { *out << c.expression; }
};

class ArgumentBinding : public NativeModuleCallTest,
                        public ::testing::WithParamInterface<BindingCase> {};

TEST_P(ArgumentBinding, EachScalarTypeTakesTheValueTheWayTheRuntimeConvertsIt) {
  const BindingCase& c = GetParam();
  auto probe = runtime->module<ArgumentProbe>();
  struct Method {
    const char* name;
    const char* type;
    bool warns;
    const char* passedAs;
  } methods[] = {{"text", "NSString *", c.textWarns, "none"},
                 {"flag", "BOOL", c.flagWarns, "false"},
                 {"integer", "NSInteger", c.integerWarns, "0"}};
  // Each method runs in its own bundle so its warnings can be counted from before to after.
  for (const Method& m : methods) {
    std::size_t before = warnings.size();  // the calls below run before run() returns
    run(std::string("{ const v = (") + c.expression + ");" + "try { NativeModules.ArgumentProbe." +
        m.name + "(v); console.log('returned'); }" + "catch (e) { console.log('threw ' + e); } }");
    std::lock_guard lock(mutex);
    ASSERT_EQ(warnings.size() - before, m.warns ? 1u : 0u) << m.name;
    if (m.warns) {
      const std::string& warning = warnings.back();
      std::string start = std::string("ArgumentProbe.") + m.name + ": parameter 'value' (" +
                          m.type + ") cannot take ";
      EXPECT_EQ(warning.rfind(start, 0), 0u) << warning;
      // The warning ends with the fallback actually passed: none, false or 0.
      EXPECT_TRUE(warning.ends_with(std::string(": passed as ") + m.passedAs)) << warning;
    }
  }
  EXPECT_EQ(waitForLines(3), (std::vector<std::string>{"returned", "returned", "returned"}));
  std::lock_guard lock(probe->mutex);
  ASSERT_EQ(probe->values.size(), 3u);
  if (c.textIsPrefix) {
    ASSERT_TRUE(probe->values[0].isString());
    EXPECT_TRUE(probe->values[0].asString().view().starts_with(*c.text))
        << probe->values[0].asString().str();
  } else {
    EXPECT_EQ(probe->values[0], c.text ? Value(*c.text) : Value());
  }
  EXPECT_EQ(probe->values[1], Value(c.flag));
  EXPECT_EQ(probe->values[2], Value(c.integer));
}

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// Columns are text, text warns, flag, flag warns, integer, integer warns and, for Date, whether
// the text is a prefix. For example ' 12abc' gives integer 12 and '-007' gives -7, numbers
// truncate (12.9 to 12, -2.5 to -2), and NaN and out-of-range numbers, strings and bigints warn
// and pass 0; arrays, objects, dates, symbols and functions warn for flag and integer, and text
// warns only when toString throws.
INSTANTIATE_TEST_SUITE_P(
    ScriptValues, ArgumentBinding,
    ::testing::Values(
        BindingCase{"String", "'yes'", "yes", false, true, false, 0, false},
        BindingCase{"StringWithLeadingInteger", "' 12abc'", " 12abc", false, true, false, 12,
                    false},
        BindingCase{"StringWithoutDigits", "'abc'", "abc", false, false, false, 0, false},
        BindingCase{"SignedZeroPaddedString", "'-007'", "-007", false, true, false, -7, false},
        BindingCase{"StringBeyond64Bits", "'99999999999999999999'", "99999999999999999999", false,
                    true, false, 0, true},
        BindingCase{"Number", "12.9", "12.9", false, true, false, 12, false},
        BindingCase{"NegativeFraction", "-2.5", "-2.5", false, true, false, -2, false},
        BindingCase{"Zero", "0", "0", false, false, false, 0, false},
        BindingCase{"NaN", "NaN", "NaN", false, false, false, 0, true},
        BindingCase{"NumberBeyond64Bits", "2 ** 63", "9223372036854776000", false, true, false, 0,
                    true},
        BindingCase{"True", "true", "true", false, true, false, 1, false},
        BindingCase{"False", "false", "false", false, false, false, 0, false},
        BindingCase{"Null", "null", std::nullopt, false, false, false, 0, false},
        BindingCase{"Undefined", "undefined", std::nullopt, false, false, false, 0, false},
        BindingCase{"BigInt", "-(2n ** 63n)", "-9223372036854775808", false, true, false, kInt64Min,
                    false},
        BindingCase{"BigIntBeyond64Bits", "2n ** 64n", "18446744073709551616", false, true, false,
                    0, true},
        BindingCase{"Array", "['#fff']", "#fff", false, false, true, 0, true},
        BindingCase{"NestedArray", "[1, [2, null], undefined, 'x']", "1,2,,,x", false, false, true,
                    0, true},
        BindingCase{"Object", "({a: 1})", "[object Object]", false, false, true, 0, true},
        BindingCase{"Date", "new Date(2020, 5, 15, 12)", "Mon Jun 15 2020 12:00:00", false, false,
                    true, 0, true, true},
        BindingCase{"Symbol", "Symbol('s')", "Symbol(s)", false, false, true, 0, true},
        BindingCase{"ValueOfThrows", "({valueOf() { throw new Error('no'); }})", "[object Object]",
                    false, false, true, 0, true},
        BindingCase{"ToStringThrows", "({toString() { throw new Error('no'); }})", std::nullopt,
                    true, false, true, 0, true},
        BindingCase{"Function", "() => 1", "() => 1", false, false, true, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NativeModuleCallTest, ArgumentsAreConvertedWithinABudgetAndOnlyAsFarAsTheirTypeNeeds) {
  // shared doubles its reach at each of 30 levels over one object, reaching 2^30 leaves through 31
  // proxied objects, and plain does the same without proxies; flag and integer must read no
  // element, text and id must stop at the budget, and a length over the budget is refused
  // outright.
  run(R"JS(
const P = NativeModules.ArgumentProbe, R = NativeModules.TestRecorder;
let reads = 0;  // element reads through the proxies
const counted = (target) => new Proxy(target, {
  get(t, k, r) { if (typeof k === 'string' && /^[0-9]+$/.test(k)) ++reads; return Reflect.get(t, k, r); },
});
function attempt(label, f) {
  reads = 0;
  try { f(); console.log(label + ' returned, reads ' + reads); }
  catch (e) { console.log(label + ' threw ' + e.name + ': ' + e.message + ', reads ' + reads); }
}
// 2^30 elements reached through 31 objects.
let shared = counted([]), plain = [];
for (let i = 0; i < 30; ++i) { shared = counted([shared, shared]); plain = [plain, plain]; }
attempt('flag', () => P.flag(shared));
attempt('integer', () => P.integer(shared));
attempt('text', () => P.text(plain));
attempt('id', () => R.echo(plain));
const big = counted(new Array(1000000).fill(1));
attempt('big flag', () => P.flag(big));
attempt('big integer', () => P.integer(big));
// Longer than the budget: refused before any element is read.
const long = [];
Object.defineProperty(long, 0, { get() { ++reads; return 0; } });
long.length = 2 ** 21;
attempt('long', () => R.echo(long));
)JS");
  auto got = waitForLines(7);
  const std::string budget =
      "more than " + std::to_string(kConversionBudget) + " values to convert";
  ASSERT_EQ(got.size(), 7u);
  // Flag and integer conversion of an array reads no element through the proxy, even with a
  // million entries.
  EXPECT_EQ(got[0], "flag returned, reads 0");
  EXPECT_EQ(got[1], "integer returned, reads 0");
  // Text conversion of the 2^30-leaf nesting stops at the budget with a TypeError.
  EXPECT_EQ(
      got[2].rfind(
          "text threw TypeError: ArgumentProbe.text: parameter 'value' (NSString *): " + budget, 0),
      0u)
      << got[2];
  EXPECT_EQ(
      got[3].rfind("id threw TypeError: TestRecorder.echo: parameter 'value' (id): " + budget, 0),
      0u)
      << got[3];
  EXPECT_EQ(got[4], "big flag returned, reads 0");
  EXPECT_EQ(got[5], "big integer returned, reads 0");
  EXPECT_EQ(
      got[6].rfind("long threw TypeError: TestRecorder.echo: parameter 'value' (id): " + budget, 0),
      0u)
      << got[6];
  // The long array is refused from its length alone, before its getter runs.
  EXPECT_TRUE(got[6].ends_with(", reads 0")) << got[6];
  std::lock_guard lock(recorder->mutex);
  // Every echo attempt threw before the call, so the module never ran.
  EXPECT_TRUE(recorder->threads.empty());  // echo was never reached
}

TEST_F(NativeModuleCallTest, OneInstancePerRuntimeOnTheQueueItNames) {
  // Asking again gives the same instance.
  EXPECT_EQ(runtime->module<RCTTestRecorder>(), recorder);
  EXPECT_EQ(recorder->bridge(), nullptr);  // the options named no bridge
  // A second runtime builds its own instance.
  auto other = ScriptRuntime::create({});
  EXPECT_NE(other->module<RCTTestRecorder>(), recorder);
  other->invalidate();

  auto named = runtime->module<RKNamed>();
  std::promise<std::thread::id> queueThread;
  // A task on the module's queue reports that queue's thread, which ping must share.
  named->queue->async([&] { queueThread.set_value(std::this_thread::get_id()); });
  run("NativeModules.CustomName.ping();");
  EXPECT_EQ(named->pinged.get_future().get(), queueThread.get_future().get());
  // The module's own queue is stopped here before TearDown invalidates the runtime.
  named->queue->stop();
}

TEST_F(NativeModuleCallTest, AModuleThatThrowsOnItsQueueIsAScriptError) {
  run("NativeModules.TestRecorder.fail(1);");
  std::unique_lock lock(mutex);
  changed.wait_for(lock, 5s, [&] { return !errors.empty(); });
  ASSERT_EQ(errors.size(), 1u);
  // The message names the module and method, then the exception's text.
  EXPECT_EQ(errors[0], "TestRecorder.fail failed: the module failed");
}

}  // namespace
