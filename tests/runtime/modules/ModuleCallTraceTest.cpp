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

// Stands in as the receiver for traced calls; the lambdas passed to calling below never touch it,
// so a module with no members is enough.
struct NoModule : NativeModule {};

// Script arguments that are strings and booleans.
class Arguments final : public ScriptArguments {
 public:
  explicit Arguments(std::vector<Value> values) : values_(std::move(values)) {}
  std::size_t size() const { return values_.size(); }
  // Strings report String and every other value reports Boolean, which is enough for these
  // arguments; the trace then prints string(12) for the 12-character text and boolean for true,
  // without either value.
  ScriptType type(std::size_t i) const override {
    return values_[i].isString() ? ScriptType::String : ScriptType::Boolean;
  }
  bool boolean(std::size_t i) const override { return values_[i].asBoolean(); }
  // Number and bigInt answers are fixed because these arguments are only strings and booleans.
  double number(std::size_t) const override { return 0; }
  std::string string(std::size_t i) const override { return values_[i].asString(); }
  std::optional<std::int64_t> bigInt(std::size_t) const override { return std::nullopt; }
  std::optional<std::string> text(std::size_t i) const override { return string(i); }
  Value value(std::size_t i) const override { return values_[i]; }
  void warn(const std::string&) const override {}

 private:
  std::vector<Value> values_;
};

class ModuleCallTraceTest : public ::testing::Test {
 protected:
  // Each test turns tracing on and collects its output in lines; TearDown clears the sink first
  // because the sink lambda captures this.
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
    const Arguments arguments({Value("secret-value"), Value(true)});
    // The trace takes the call site, the arguments and how many of them to describe.
    ModuleCallTrace trace(site, arguments, arguments.size());
    // answering wraps the blocks so the trace sees how the promise ends, while every call still
    // reaches these counters.
    PromiseBlocks blocks = trace.answering(PromiseBlocks{
        [this](const Value&) { ++resolved; },
        [this](const std::string&, const std::string&, const Value&) { ++rejected; }});
    // false marks the method as not synchronous, so the trace reports how the promise ended rather
    // than a returned value; blocks is captured by reference so settle acts on the wrapped blocks.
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
         // The later resolve still reaches the counter, but the trace names only the first answer,
         // the rejection.
         b.reject("E_X", "secret-value", Value());
         b.resolve(Value(1));
       },
       "getAppId rejected 'E_X'"},
      {[](PromiseBlocks& b) { b = PromiseBlocks{}; }, "getAppId dropped its promise unsettled"},
  };
  for (const auto& c : cases) {
    // Clearing per case means each case checks exactly the call line and the ending line of its
    // own call.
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
  ModuleCallTrace trace({"DeveRerModule", "isQaApp", nullptr}, Arguments({}), 0);
  NoModule module;
  // true marks the call synchronous: the wrapper hands back the method's Value unchanged and the
  // trace names only its type.
  EXPECT_EQ(trace.calling([](NativeModule&) { return Value(false); }, true)(module), Value(false));
  EXPECT_THAT(lines, ElementsAre("trace: DeveRerModule isQaApp() from the script",
                                 "trace: DeveRerModule isQaApp returned boolean"));
}

TEST_F(ModuleCallTraceTest, AddsNothingWhileTheTraceIsOff) {
  // Turned off after SetUp installed the sink, so any trace line would still be caught; none is,
  // yet the call and its resolution still happen.
  Trace::setEnabled(false);
  promiseCall([](PromiseBlocks& b) { b.resolve(Value()); });
  EXPECT_THAT(lines, IsEmpty());
  EXPECT_EQ(resolved, 1);
}

}  // namespace
