// The trace of a module call tells each way a call can end, with values hidden.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/Trace.h"
#include "platform/runtime/modules/ModuleCallTrace.h"
#include "platform/runtime/modules/NativeModule.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct NoModule : NativeModule {};

class ModuleCallTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Trace::setEnabled(true);
    Trace::setSink([this](const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override {
    Trace::setSink(nullptr);
    Trace::setEnabled(false);
  }

  // Runs a traced promise call whose method does what settle does with its blocks.
  void promiseCall(const std::function<void(PromiseBlocks&)>& settle) {
    ModuleCallTrace trace(site, NSArray{Value("secret-value"), Value(true)});
    PromiseBlocks blocks = trace.answering(PromiseBlocks{
        [this](const Value&) { ++resolved; },
        [this](const std::string&, const std::string&, const Value&) { ++rejected; }});
    auto call = trace.calling(
        [&blocks, &settle](NativeModule&) {
          settle(blocks);
          return Value();
        },
        false);
    NoModule module;
    call(module);
  }

  CallSite site{"DeveRerModule", "getAppId", nullptr};
  std::vector<std::string> lines;
  int resolved = 0, rejected = 0;
};

TEST_F(ModuleCallTraceTest, APromiseTellsHowItSettledOnce) {
  struct Case {
    std::function<void(PromiseBlocks&)> settle;
    std::string answer;
  } cases[] = {
      {[](PromiseBlocks& b) { b.resolve(Value("secret-value")); }, "getAppId resolved string(12)"},
      {[](PromiseBlocks& b) {
         b.reject("E_X", "secret-value", Value());
         b.resolve(Value(1));
       },
       "getAppId rejected 'E_X'"},
      {[](PromiseBlocks& b) { b = PromiseBlocks{}; }, "getAppId dropped its promise unsettled"},
  };
  for (const auto& c : cases) {
    lines.clear();
    promiseCall(c.settle);
    EXPECT_THAT(lines, ElementsAre("trace: DeveRerModule getAppId(string(12), boolean) from the "
                                   "script",
                                   "trace: DeveRerModule " + c.answer));
  }
  // Every call is passed on as made; the settlement behind the blocks keeps the first.
  EXPECT_EQ(resolved, 2);
  EXPECT_EQ(rejected, 1);
}

TEST_F(ModuleCallTraceTest, ASynchronousMethodTellsWhatItReturned) {
  ModuleCallTrace trace({"DeveRerModule", "isQaApp", nullptr}, {});
  NoModule module;
  EXPECT_EQ(trace.calling([](NativeModule&) { return Value(false); }, true)(module), Value(false));
  EXPECT_THAT(lines, ElementsAre("trace: DeveRerModule isQaApp() from the script",
                                 "trace: DeveRerModule isQaApp returned boolean"));
}

TEST_F(ModuleCallTraceTest, AddsNothingWhileTheTraceIsOff) {
  Trace::setEnabled(false);
  promiseCall([](PromiseBlocks& b) { b.resolve(Value()); });
  EXPECT_THAT(lines, IsEmpty());
  EXPECT_EQ(resolved, 1);
}

}  // namespace
