// Event emitters: the observing count, events raised only while observing, and the inherited
// exports, through a real runtime.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

#include "platform/runtime/modules/EventEmitter.h"
#include "platform/runtime/modules/ModuleRegistry.h"
#include "platform/runtime/script/ScriptRuntime.h"

namespace {

using namespace std::chrono_literals;

// Scripts reach it as NativeModules.TestEmitter; started and stopped count the calls that begin
// and end observing.
class RCTTestEmitter : public EventEmitter {
  QIRO_MODULE(RCTTestEmitter, EventEmitter);

  std::vector<std::string> supportedEvents() const override { return {"tick", "tock"}; }
  // Answers once the calls posted before it have run.
  void readyResolver_readyRejecter(PromiseResolveBlock resolve, PromiseRejectBlock) {
    // Scripts log "ready n" from this, recording the listener count at that point.
    resolve(Value(listenerCount()));
  }

  // Atomic, as the test thread reads them while the emitter's own calls change them.
  std::atomic<int> started{0}, stopped{0};

 protected:
  void startObserving() override { ++started; }
  void stopObserving() override { ++stopped; }
};

QIRO_EXPORT_METHODS(RCTTestEmitter, QIRO_EXPORT_METHOD("ready",
                                                       "readyResolver:(PromiseResolveBlock)resolve "
                                                       "readyRejecter:(PromiseRejectBlock)reject",
                                                       false, readyResolver_readyRejecter))
QIRO_EXPORT_MODULE(RCTTestEmitter)

class EventEmitterTest : public ::testing::Test {
 protected:
  // Each console line is appended under the mutex and wakes waitFor; into must outlive the
  // runtime, since the callback keeps a reference to it.
  std::shared_ptr<ScriptRuntime> makeRuntime(std::vector<std::string>& into) {
    ScriptRuntime::Options options;
    options.console = [this, &into](std::string_view, std::string_view text) {
      std::lock_guard lock(mutex);
      into.emplace_back(text);
      changed.notify_all();
    };
    return ScriptRuntime::create(std::move(options));
  }
  void SetUp() override {
    runtime = makeRuntime(lines);
    emitter = runtime->module<RCTTestEmitter>();
  }
  void TearDown() override {
    runtime->invalidate();
    std::remove(bundle.c_str());
  }
  void run(ScriptRuntime& target, const std::string& source) {
    // One path per process, rewritten on each run; TearDown removes it.
    bundle = ::testing::TempDir() + "emitter-" + std::to_string(getpid()) + ".js";
    std::ofstream(bundle, std::ios::binary) << source;
    std::promise<std::optional<std::string>> loaded;
    target.loadBundle(bundle, [&](auto error) { loaded.set_value(error); });
    // Blocks until loadBundle reports, so loaded, which the callback captures by reference,
    // outlives the callback.
    auto error = loaded.get_future().get();
    // A load error ends the test and shows its text.
    ASSERT_EQ(error, std::nullopt) << *error;
  }
  void run(const std::string& source) { run(*runtime, source); }
  // Runs source, then waits until the emitter's queue has run what it posted and the answer has
  // come back to the script.
  void runAndSettle(const std::string& source) {
    // waitFor with 0 returns at once, and its size is the line count before this run.
    std::size_t before = waitFor(lines, 0).size();
    run(source + ";NativeModules.TestEmitter.ready().then((n) => console.log('ready', n));");
    // Returns once the script's "ready" line has arrived, or when the 5 s wait runs out.
    waitFor(lines, before + 1);
  }
  std::vector<std::string> waitFor(std::vector<std::string>& list, std::size_t n) {
    std::unique_lock lock(mutex);
    // On timeout the list is returned short, so the test fails on its comparison instead of
    // hanging.
    changed.wait_for(lock, 5s, [&] { return list.size() >= n; });
    return list;
  }
  // Lets the script thread run what was posted to it so far.
  void drainScript(ScriptRuntime& target) {
    std::promise<void> done;
    // The queue runs tasks in order, so when this one runs, everything posted before it has run.
    target.scriptQueue().async([&] { done.set_value(); });
    done.get_future().wait();
  }

  std::shared_ptr<ScriptRuntime> runtime;
  std::shared_ptr<RCTTestEmitter> emitter;
  std::string bundle;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
};

TEST_F(EventEmitterTest, SubclassesInheritTheListenerExportsFirst) {
  run("console.log(Object.keys(NativeModules.TestEmitter).join());");
  // addListener and removeListeners, inherited from EventEmitter, come before the subclass's own
  // ready.
  EXPECT_EQ(waitFor(lines, 1), (std::vector<std::string>{"addListener,removeListeners,ready"}));
}

TEST_F(EventEmitterTest, EventsReachScriptsOnlyWhileSomeoneListens) {
  emitter->sendEventWithName("tick", Value(0));  // before the first listener: dropped
  runAndSettle(
      "const events = new NativeEventEmitter(NativeModules.TestEmitter);"
      "globalThis.first = events.addListener('tick', (n) => console.log('first', n));"
      "globalThis.second = events.addListener('tick', (n) => console.log('second', n));");
  EXPECT_TRUE(emitter->isObserving());
  // Two listeners start observing only once.
  EXPECT_EQ(emitter->started, 1);
  emitter->sendEventWithName("tick", Value(1));
  // The lines so far are "ready 2", then "first 1" and "second 1".
  waitFor(lines, 3);

  runAndSettle("first.remove(); first.remove();");  // the second remove() is a no-op
  EXPECT_EQ(emitter->listenerCount(), 1);
  emitter->sendEventWithName("tick", Value(2));
  waitFor(lines, 5);

  runAndSettle("second.remove();");
  EXPECT_FALSE(emitter->isObserving());
  EXPECT_EQ(emitter->stopped, 1);
  emitter->sendEventWithName("tick", Value(3));  // after the last removal: dropped
  // Lets any delivery of tick 3 reach the script before the lines are compared.
  drainScript(*runtime);

  EXPECT_EQ(waitFor(lines, 0), (std::vector<std::string>{"ready 2", "first 1", "second 1",
                                                         "ready 1", "second 2", "ready 0"}));
  // Observing again starts the source again.
  runAndSettle("new NativeEventEmitter(NativeModules.TestEmitter).addListener('tock', () => {});");
  // A new listener after stopping starts observing a second time.
  EXPECT_EQ(emitter->started, 2);
}

TEST_F(EventEmitterTest, UnsupportedEventsAndOverRemovalAreReportedAndHarmless) {
  // Errors are written to stderr, which is captured until GetCapturedStderr.
  testing::internal::CaptureStderr();
  runAndSettle(
      "new NativeEventEmitter(NativeModules.TestEmitter).addListener('nope', (b) => "
      "console.log('heard nope'));");
  emitter->sendEventWithName("nope", Value());
  // Removes 3 listeners where only 1 listens; the count stops at 0 and the excess is reported.
  runAndSettle("NativeModules.TestEmitter.removeListeners(3);");
  drainScript(*runtime);
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("'nope' is not an event this emitter sends"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("sendEventWithName: 'nope' is not an event this emitter sends; it is "
                        "dropped"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("removeListeners: 3 removed, but only 1 were listening"), std::string::npos)
      << errors;
  EXPECT_EQ(emitter->listenerCount(), 0);
  // "heard nope" never appears, because the unsupported event is dropped.
  EXPECT_EQ(waitFor(lines, 0), (std::vector<std::string>{"ready 1", "ready 0"}));
}

TEST_F(EventEmitterTest, SendToAllReachesOnlyTheObservingInstances) {
  std::vector<std::string> otherLines;
  auto other = makeRuntime(otherLines);
  auto otherEmitter = other->module<RCTTestEmitter>();
  // A script listener that does not subscribe through the module: its emitter never observes.
  run(*other, "DeviceEventEmitter.addListener('tock', (b) => console.log('other heard', b.n));");
  runAndSettle(
      "new NativeEventEmitter(NativeModules.TestEmitter).addListener('tock', (b) =>"
      " console.log('heard', b.n));");
  ASSERT_FALSE(otherEmitter->isObserving());
  // sendToAll sends only through this runtime's emitter, which is observing; the other runtime's
  // listener hears only 8, which is sent to it directly.
  EventEmitter::sendToAll<RCTTestEmitter>("tock", Value(NSDictionary{{"n", 7}}));
  other->emitDeviceEvent("tock", Value(NSDictionary{{"n", 8}}));  // the listener does work
  EXPECT_EQ(waitFor(lines, 2), (std::vector<std::string>{"ready 1", "heard 7"}));
  EXPECT_EQ(waitFor(otherLines, 1), (std::vector<std::string>{"other heard 8"}));
  // The other runtime is not the fixture's, so it is invalidated here, while TearDown handles
  // runtime.
  other->invalidate();
}

}  // namespace
