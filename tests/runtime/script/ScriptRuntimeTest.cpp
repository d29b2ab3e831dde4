/*
 * Tests `ScriptRuntime`, which loads bundles and runs script on its own thread. It also covers
 * console output, timers, registered components, device events, unhandled promise rejections and
 * shutdown. The fixture routes the console, script-error and warning callbacks into mutex-guarded
 * lists. Tests block on these lists with `waitFor`, because the callbacks arrive from the script
 * thread. `settle` posts a no-op to the script queue and waits for it, so everything posted
 * earlier has run. `TearDown` invalidates the runtime before deleting the bundle files the test
 * wrote.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>

#include "platform/foundation/Quote.h"
#include "platform/runtime/script/ScriptRuntime.h"
#include "tests/support/FifoAtPath.h"

namespace {

using namespace std::chrono_literals;

// A runtime whose console and script errors land in lists the test can wait on.
class ScriptRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptRuntime::Options options;
    // The callbacks run on the script thread, so each one appends under the lock and wakes
    // waiters.
    options.console = [this](std::string_view level, std::string_view text) {
      record(lines, std::string(level) + " " + std::string(text));
    };
    options.scriptError = [this](const std::string& message) { record(errors, message); };
    options.warning = [this](const std::string& message) { record(warnings, message); };
    runtime = ScriptRuntime::create(std::move(options));
  }
  void TearDown() override {
    runtime->invalidate();
    for (const auto& path : files) std::remove(path.c_str());
  }

  void record(std::vector<std::string>& list, std::string entry) {
    std::lock_guard lock(mutex);
    list.push_back(std::move(entry));
    changed.notify_all();
  }
  // Waits until list has at least n entries; returns a copy.
  std::vector<std::string> waitFor(std::vector<std::string>& list, std::size_t n) {
    std::unique_lock lock(mutex);
    // Gives up after 5 s and returns whatever is there, so a missing entry shows up as a failed
    // comparison rather than a hang.
    changed.wait_for(lock, 5s, [&] { return list.size() >= n; });
    return list;
  }
  // Lets the script thread finish what was posted before.
  void settle() {
    std::promise<void> done;
    // Relies on the script queue running tasks in order. Capturing `done` by reference is sound
    // only because this function blocks until the task has run.
    runtime->scriptQueue().async([&] { done.set_value(); });
    done.get_future().wait();
  }

  std::string writeBundle(const std::string& source) {
    // The process id and the count of files written so far keep the path unique across tests and
    // concurrent processes.
    std::string path = ::testing::TempDir() + "bundle-" + std::to_string(getpid()) + "-" +
                       std::to_string(files.size()) + ".js";
    std::ofstream(path, std::ios::binary) << source;
    files.push_back(path);
    return path;
  }
  std::optional<std::string> loadPath(const std::string& path) {
    std::promise<std::optional<std::string>> result;
    // Blocks until the completion, which must run on the script thread. An empty optional means
    // the bundle loaded and ran without error.
    runtime->loadBundle(path, [&](std::optional<std::string> error) {
      EXPECT_TRUE(runtime->isScriptThread());
      result.set_value(std::move(error));
    });
    return result.get_future().get();
  }
  std::optional<std::string> load(const std::string& source) {
    return loadPath(writeBundle(source));
  }

  std::shared_ptr<ScriptRuntime> runtime;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines, errors, warnings;
  std::vector<std::string> files;
};

TEST_F(ScriptRuntimeTest, LoadFailuresAreClearMessages) {
  // Reading failures carry the system error text, while a directory or a FIFO is named by what it
  // is.
  EXPECT_EQ(loadPath("/nonexistent/app.js"),
            "cannot read bundle /nonexistent/app.js: No such file or directory");
  EXPECT_EQ(loadPath("/"), "bundle / is a directory");
  {
    FifoAtPath fifo(::testing::TempDir() + "bundle-fifo-" + std::to_string(getpid()) + ".js");
    EXPECT_EQ(loadPath(fifo.path()), "bundle " + fifo.path() + " is not a regular file");
    EXPECT_FALSE(fifo.rescued());
  }
  auto error = load("const a = 1;\nconst b = ;\n");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find(".js:2: SyntaxError: "), std::string::npos) << *error;
  error = load("\n\nundefinedFunction();");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find(".js:3: ReferenceError: Can't find variable: undefinedFunction"),
            std::string::npos)
      << *error;
  EXPECT_EQ(load("console.log('fine');"), std::nullopt);
}

// The line of the prelude's source that holds text, counted from 1; 0 if none does.
int preludeLineOf(const std::string& text) {
  std::ifstream prelude(QIRO_PRELUDE_PATH);
  std::string line;
  for (int number = 1; std::getline(prelude, line); ++number)
    if (line.find(text) != std::string::npos) return number;
  return 0;
}

TEST_F(ScriptRuntimeTest, AnErrorThrownInThePreludeNamesItsFileAndLine) {
  const std::string message = "setTimeout: the callback is not a function";
  int line = preludeLineOf(message);
  ASSERT_GT(line, 0);
  // The bad call passes the bundle's check, so the error is raised inside the prelude and reported
  // against prelude.js.
  auto error = load("setTimeout('not a function', 1);");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "prelude.js:" + std::to_string(line) + ": TypeError: " + message);
}

TEST_F(ScriptRuntimeTest, ConsoleFormatsArgumentsAndKeepsTheLevel) {
  // Each console call is one line prefixed by its level. Strings print bare, objects print as JSON
  // with cycles shown as [Circular], Errors print as "Name: message", and undefined prints by
  // name.
  ASSERT_EQ(load("console.log('a', 1, {b: [1, 'x']}, null, undefined, true);"
                 "console.warn('careful'); console.error(new TypeError('bad'));"
                 "const c = {}; c.c = c; console.info(c, 'caf\\u00e9');"),
            std::nullopt);
  EXPECT_EQ(waitFor(lines, 4), (std::vector<std::string>{
                                   R"(log a 1 {"b":[1,"x"]} null undefined true)", "warn careful",
                                   "error TypeError: bad", "info {\"c\":[Circular]} caf\xC3\xA9"}));
}

TEST_F(ScriptRuntimeTest, TimersFireInDueOrderAndClearedOnesNever) {
  // The promise job logs first, then timers fire by due time with any extra arguments passed on.
  // The cleared timer never logs. The throwing timer goes to `errors`, not `lines`.
  ASSERT_EQ(load("setTimeout(() => console.log('late'), 30);"
                 "const t = setTimeout(() => console.log('cleared'), 10);"
                 "setTimeout((a, b) => console.log('soon', a, b), 0, 1, 2);"
                 "clearTimeout(t);"
                 "Promise.resolve().then(() => console.log('job'));"
                 "setTimeout(() => { throw new Error('in a timer'); }, 5);"),
            std::nullopt);
  EXPECT_EQ(waitFor(lines, 3), (std::vector<std::string>{"log job", "log soon 1 2", "log late"}));
  EXPECT_EQ(waitFor(errors, 1).at(0).find("Error: in a timer") != std::string::npos, true);
}

TEST_F(ScriptRuntimeTest, RunApplicationCallsTheRegisteredComponentWithProps) {
  // The bundle is a single line, which is why the `Broken` error is reported at ":1:".
  const std::string bundle = writeBundle(
      "AppRegistry.registerComponent('Main', () => (props) =>"
      " console.log('props', props.launch, props.n));"
      "AppRegistry.registerComponent('Broken', () => () => { throw new Error('nope'); });"
      "AppRegistry.registerComponent('NoFunction', () => 42);");
  ASSERT_EQ(loadPath(bundle), std::nullopt);
  // The four calls report in call order: one log line, then three errors for `Missing`, `Broken`
  // and `NoFunction`.
  runtime->runApplication("Main", {{"launch", "url"}, {"n", 3}});
  runtime->runApplication("Missing", {});
  runtime->runApplication("Broken", {});
  runtime->runApplication("NoFunction", {});
  EXPECT_EQ(waitFor(lines, 1), (std::vector<std::string>{"log props url 3"}));
  auto reported = waitFor(errors, 3);
  ASSERT_EQ(reported.size(), 3u);
  // What is wrong with the bundle's registrations is said of the bundle, with what it registered.
  EXPECT_EQ(reported[0], bundle +
                             ": no component is registered as \"Missing\" (registered: \"Main\", "
                             "\"Broken\", \"NoFunction\")");
  EXPECT_NE(reported[1].find(bundle + ":1: Error: nope"), std::string::npos) << reported[1];
  EXPECT_EQ(reported[2], bundle +
                             ": the component provider of \"NoFunction\" returned number, "
                             "not a function");
}

TEST_F(ScriptRuntimeTest, DeviceEventsReachTheListenersOfThatNameUntilRemoved) {
  // Listeners of one name run in the order they were added. A throwing listener is reported as one
  // script error and does not stop the listeners after it.
  ASSERT_EQ(load("const events = new NativeEventEmitter();"
                 "const a = events.addListener('ping', (b) => console.log('a', b.n));"
                 "events.addListener('ping', (b) => { throw new Error('listener failed'); });"
                 "events.addListener('ping', (b) => console.log('c', b.n));"
                 "events.addListener('other', (b) => console.log('other'));"
                 "globalThis.removeA = () => a.remove();"),
            std::nullopt);
  runtime->emitDeviceEvent("ping", NSDictionary{{"n", 1}});
  EXPECT_EQ(waitFor(lines, 2), (std::vector<std::string>{"log a 1", "log c 1"}));
  EXPECT_EQ(waitFor(errors, 1).size(), 1u);
  // Calling `remove` twice is harmless: the load succeeds.
  ASSERT_EQ(load("removeA(); removeA();"), std::nullopt);
  runtime->emitDeviceEvent("ping", NSDictionary{{"n", 2}});
  runtime->emitDeviceEvent("unheard", Value());
  // Makes sure both emits have run before the exact comparison, which shows that `a` is gone and
  // that an event with no listeners logs nothing.
  settle();
  EXPECT_EQ(waitFor(lines, 3), (std::vector<std::string>{"log a 1", "log c 1", "log c 2"}));
}

// A bundle's promises and the rejections reported of them; "@" in a report is the bundle's path.
struct RejectionCase {
  const char* name;
  const char* bundle;
  std::vector<std::string> reports;
  friend void PrintTo(const RejectionCase& c, std::ostream* out) { *out << c.bundle; }
};

class UnhandledRejections : public ScriptRuntimeTest,
                            public ::testing::WithParamInterface<RejectionCase> {};

TEST_P(UnhandledRejections, AreReportedOnceAndHandledOnesNever) {
  const RejectionCase& c = GetParam();
  // The appended timer goes on a new line, so line numbers in the bundle are unchanged. Its "end"
  // log marks that earlier jobs and timers have run.
  std::string bundle =
      writeBundle(std::string(c.bundle) + "\nsetTimeout(() => console.log('end'), 20);");
  ASSERT_EQ(loadPath(bundle), std::nullopt);
  waitFor(lines, 1);
  settle();
  std::vector<std::string> expected;
  for (std::string report : c.reports) {
    if (auto at = report.find('@'); at != std::string::npos) report.replace(at, 1, bundle);
    // Each warning is the fixed prefix followed by the quoted report, with the quote limit set to
    // four times `kQuoteMaxBytes`.
    expected.push_back("possible unhandled promise rejection: " +
                       quote(report, 4 * kQuoteMaxBytes));
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(warnings, expected);
  // Rejections are warnings only: none may reach the script-error callback.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// A rejection counts as handled if a `catch`, an `await` or a combinator attaches a handler.
// `then` without a rejection handler, and `finally`, pass the rejection on. A rejection after
// `resolve` is ignored. A non-Error value is reported as its text, without a location.
INSTANTIATE_TEST_SUITE_P(
    Promises, UnhandledRejections,
    ::testing::Values(
        RejectionCase{"ThenCallbackThrows",
                      "Promise.resolve(1).then(() => {\n  throw new Error('boom');\n});",
                      {"@:2: Error: boom"}},
        RejectionCase{"CaughtInTheSameBlock",
                      "Promise.resolve(1).then(() => { throw new Error('x'); }).catch(() => {});",
                      {}},
        RejectionCase{"Awaited",
                      "(async () => { try { await Promise.resolve().then(() => {"
                      " throw new Error('x'); }); } catch (e) {} })();",
                      {}},
        RejectionCase{
            "PromiseReject", "Promise.reject(new TypeError('r'));", {"@:1: TypeError: r"}},
        RejectionCase{"RejectedByATimerLater",
                      "new Promise((_, reject) => setTimeout(() => reject(new Error('late')), 0));",
                      {"@:1: Error: late"}},
        RejectionCase{"ExecutorThrows",
                      "new Promise(() => { throw new RangeError('ex'); });",
                      {"@:1: RangeError: ex"}},
        RejectionCase{"NotAnError", "Promise.reject('plain text');", {"plain text"}},
        RejectionCase{"RejectAfterResolve",
                      "new Promise((resolve, reject) => { resolve(1); reject(new Error('no')); });",
                      {}},
        RejectionCase{"PassedOnWithoutAHandler",
                      "Promise.reject(new Error('p')).then(() => 1);",
                      {"@:1: Error: p"}},
        RejectionCase{"ACallbackReturnsARejectedPromise",
                      "Promise.resolve().then(() => Promise.reject(new Error('inner')));",
                      {"@:1: Error: inner"}},
        RejectionCase{"FinallyWithoutCatch",
                      "Promise.reject(new Error('f')).finally(() => {});",
                      {"@:1: Error: f"}},
        RejectionCase{"HandledThroughAll",
                      "Promise.all([Promise.reject(new Error('a')), 1]).catch(() => {});"
                      "Promise.allSettled([Promise.reject(new Error('b'))]);",
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptRuntimeTest, NothingRunsAfterInvalidate) {
  ASSERT_EQ(load("globalThis.later = () => setTimeout(() => console.log('timer'), 20);"),
            std::nullopt);
  runtime->emitDeviceEvent("x", Value());
  // A second `invalidate` is harmless.
  runtime->invalidate();
  runtime->invalidate();
  bool called = false;
  // After `invalidate`, a load neither runs nor calls its completion, and the event emitted just
  // before produces no output.
  runtime->loadBundle(writeBundle("console.log('after');"), [&](auto) { called = true; });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(called);
  EXPECT_TRUE(lines.empty());
}

// Each runtime is destroyed at the end of its iteration with an event still posted. The test
// passes if the destructor returns without hanging or crashing.
TEST(ScriptRuntime, DestroyingAStartedRuntimeJoinsItsThreads) {
  for (int i = 0; i < 3; ++i) {
    auto runtime = ScriptRuntime::create({});
    runtime->emitDeviceEvent("x", Value());
  }
}

}  // namespace
