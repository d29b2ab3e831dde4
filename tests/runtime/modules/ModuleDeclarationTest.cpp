// The declaration side of native modules: method text, names, the checks made at registration,
// and promise settlement. No engine involved.
#include <gtest/gtest.h>

#include <thread>

#include "platform/runtime/modules/ModuleClass.h"
#include "platform/runtime/modules/PromiseSettlement.h"
#include "tests/runtime/ValuePrinter.h"

namespace {

// parseMethodText gives an empty result on failure and writes the reason into error, which each
// ASSERT prints.
TEST(MethodText, ParsesPartsTypesAndNamesAcrossBlanksAndLineBreaks) {
  std::string error;
  auto signature = parseMethodText(
      "navBarColor:(NSString *)color lightIcons:(BOOL)light\n"
      "   changeNavigationBarColorResolver:(PromiseResolveBlock)resolve "
      "changeNavigationBarColorRejecter:(PromiseRejectBlock)reject",
      error);
  ASSERT_TRUE(signature) << error;
  // The function name joins each part's label with underscores and drops the colons; blanks and
  // line breaks between parts don't count.
  EXPECT_EQ(signature->functionName(),
            "navBarColor_lightIcons_changeNavigationBarColorResolver_"
            "changeNavigationBarColorRejecter");
  ASSERT_EQ(signature->parameters.size(), 4u);
  EXPECT_EQ(signature->parameters[0].type, ParameterType::String);
  EXPECT_EQ(signature->parameters[0].name, "color");
  EXPECT_EQ(signature->parameters[1].type, ParameterType::Boolean);
  EXPECT_EQ(signature->parameters[3].type, ParameterType::Rejecter);
  // Of the four parameters, the two promise blocks are not script arguments, so the script passes
  // 2.
  EXPECT_EQ(signature->argumentCount(), 2u);
  EXPECT_TRUE(signature->namesPromiseBlock());

  // Text with no colon is a bare name with no parameters; blanks around it are trimmed.
  signature = parseMethodText("  getConstants \n", error);
  ASSERT_TRUE(signature) << error;
  EXPECT_EQ(signature->functionName(), "getConstants");
  EXPECT_TRUE(signature->parameters.empty());

  signature = parseMethodText("setBadgeCount:(NSInteger)count", error);
  ASSERT_TRUE(signature) << error;
  EXPECT_EQ(signature->functionName(), "setBadgeCount");
  // Pointer types are accepted with or without spaces around the star and inside the parentheses.
  EXPECT_EQ(parseMethodText("a:(NSDictionary*)x b:( NSArray * )y c:(id)z d:(double)w", error)
                ->parameters.size(),
            4u);

  // Each breaks the grammar once: empty text, a type with no name, a type without parentheses, a
  // type not accepted (float), an unclosed parenthesis, two words without a colon, a trailing
  // label with no parameter, and a part with no label.
  for (const char* bad : {"", "record:(NSInteger)", "record:NSInteger n", "record:(float)n",
                          "record:(NSInteger n", "two words", "a:(id)x b", ":(id)x"}) {
    EXPECT_FALSE(parseMethodText(bad, error)) << bad;
    EXPECT_NE(error.find("malformed method text"), std::string::npos) << error;
  }
}

TEST(MethodText, ScriptNameIsTheTextUpToTheFirstColonTrimmed) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"setBadgeCount:(NSInteger)count", "setBadgeCount"},
      {"  \n\t isBrowserAvailableResolver:(PromiseResolveBlock)r x:(PromiseRejectBlock)j",
       "isBrowserAvailableResolver"},
      {"\n  getConstants  \n", "getConstants"},
      {"open :(NSString *)url", "open"},
  };
  // Only the text before the first colon counts, trimmed on both sides, so "open :(NSString *)url"
  // gives open.
  for (const auto& c : cases) EXPECT_EQ(scriptNameFromMethodText(c.text), c.name) << c.text;
}

TEST(ModuleNames, DropOnlyTheRuntimePrefixes) {
  struct Case {
    const char* className;
    const char* moduleName;
  } cases[] = {{"RCTLinking", "Linking"},
               {"RKBadge", "Badge"},
               {"Plain", "Plain"},
               {"RCT", "RCT"},
               {"RCTRKBoth", "RKBoth"},
               {"qiro::RCTSpaced", "Spaced"},
               {"Rct", "Rct"},
               {"ARCTName", "ARCTName"}};
  // One leading RCT or RK goes, and only when something is left: RCT stays whole, RCTRKBoth loses
  // only RCT, a namespace qualifier is dropped before the check, and the match is case-sensitive
  // and only at the very start.
  for (const auto& c : cases) EXPECT_EQ(defaultModuleName(c.className), c.moduleName);
}

// A class whose members the records below bind to.
class Probe : public NativeModule {
 public:
  // Members the records below are checked against by parameter and return types; their bodies
  // never run here.
  void record(NSInteger) {}
  void setFlag(BOOL) {}
  Value answer(std::optional<std::string>) { return Value(); }
  void fetchResolver_fetchRejecter(PromiseResolveBlock, PromiseRejectBlock) {}
};

// Each record pairs a declaration (script name, method text, synchronous flag) with a bound
// member; every k-record after kFetch breaks exactly one registration check.
constexpr ExportedMethod kRecord{{"", "record:(NSInteger)n", false},
                                 bindMethod<&Probe::record>("record")};
constexpr ExportedMethod kAnswer{{"ask", "answer:(NSString *)q", true},
                                 bindMethod<&Probe::answer>("answer")};
constexpr ExportedMethod kFetch{
    {"", "\n  fetchResolver:(PromiseResolveBlock)resolve fetchRejecter:(PromiseRejectBlock)reject",
     true},
    bindMethod<&Probe::fetchResolver_fetchRejecter>("fetchResolver_fetchRejecter")};
constexpr ExportedMethod kTypeMismatch{{"", "record:(BOOL)n", false},
                                       bindMethod<&Probe::record>("record")};
constexpr ExportedMethod kCountMismatch{{"", "record:(NSInteger)n extra:(id)x", false},
                                        bindMethod<&Probe::record>("record_extra")};
constexpr ExportedMethod kWrongMember{{"", "setCount:(NSInteger)n", false},
                                      bindMethod<&Probe::record>("record")};
constexpr ExportedMethod kSyncVoid{{"", "setFlag:(BOOL)on", true},
                                   bindMethod<&Probe::setFlag>("setFlag")};
constexpr ExportedMethod kAsyncValue{{"", "answer:(NSString *)q", false},
                                     bindMethod<&Probe::answer>("answer")};
constexpr ExportedMethod kMalformed{{"", "record:(NSInteger)", false},
                                    bindMethod<&Probe::record>("record")};
constexpr ExportedMethod kSameName{{"record", "setFlag:(BOOL)on", false},
                                   bindMethod<&Probe::setFlag>("setFlag")};

// Every case registers under the class RCTProbe, which the checks name as module Probe.
ModuleClassParts parts(std::vector<const ExportedMethod*> exports) {
  return ModuleClassParts{"RCTProbe", "", typeid(Probe), nullptr, std::move(exports)};
}

TEST(ModuleRegistration, WorksOutEachMethodOnce) {
  std::string error;
  auto moduleClass = checkModuleClass(parts({&kRecord, &kAnswer, &kFetch}), error);
  ASSERT_TRUE(moduleClass) << error;
  EXPECT_EQ(moduleClass->moduleName, "Probe");
  ASSERT_EQ(moduleClass->methods.size(), 3u);
  const auto& m = moduleClass->methods;
  EXPECT_EQ(m[0].scriptName, "record");
  // Without promise blocks the synchronous flag decides: false gives Async, true gives Sync.
  EXPECT_EQ(m[0].kind, MethodKind::Async);
  EXPECT_EQ(m[0].argumentCount, 1u);
  EXPECT_EQ(m[1].scriptName, "ask");  // the stored name wins
  EXPECT_EQ(m[1].kind, MethodKind::Sync);
  EXPECT_EQ(m[2].scriptName, "fetchResolver");
  EXPECT_EQ(m[2].kind, MethodKind::Promise);  // promise blocks outrank the synchronous flag
  // Both parameters are promise blocks, so the script passes no arguments.
  EXPECT_EQ(m[2].argumentCount, 0u);
  // The worked-out method points back at the very record it came from.
  EXPECT_EQ(m[2].exported, &kFetch);
}

TEST(ModuleRegistration, MismatchesAreProgrammingErrors) {
  struct Case {
    const ExportedMethod* method;
    const char* message;
  } cases[] = {
      {&kTypeMismatch, "declares (BOOL), but record takes (NSInteger)"},
      {&kCountMismatch, "declares (NSInteger, id), but record_extra takes (NSInteger)"},
      {&kWrongMember, "maps to the member setCount, but is bound to record"},
      {&kSyncVoid, "is synchronous: its member returns a Value"},
      {&kAsyncValue, "is not synchronous: its member returns void"},
      {&kMalformed, "malformed method text"},
      {&kSameName, "the script name record is exported twice"},
  };
  for (const auto& c : cases) {
    std::string error;
    // Only the duplicate-name case keeps kRecord first, so its script name record clashes; every
    // other case registers its record alone so only its own mismatch is reported.
    std::vector<const ExportedMethod*> exports{&kRecord};
    if (c.method != &kSameName) exports.clear();
    exports.push_back(c.method);
    EXPECT_FALSE(checkModuleClass(parts(exports), error)) << c.message;
    // Every error starts with the module and class names so the failing declaration can be found.
    EXPECT_NE(error.find("module Probe (class RCTProbe): "), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(ModuleRegistrationDeathTest, AMismatchStopsTheProcessWithTheReason) {
  // The threadsafe style re-runs the test binary for the death check instead of forking the
  // current process, which matters once other tests have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // moduleClassOrAbort turns the same error into a fatal message and ends the process.
  EXPECT_DEATH(moduleClassOrAbort(parts({&kTypeMismatch})),
               "fatal: native module declaration: module Probe .*declares \\(BOOL\\)");
}

// Collects what a promise's deliver function is given.
struct Delivered {
  std::mutex mutex;
  std::vector<Settlement> settlements;
  // The returned function captures this, so Delivered must outlive every promise made with it; the
  // mutex guards the vector against deliveries from several threads.
  std::function<void(Settlement)> deliver() {
    return [this](Settlement s) {
      std::lock_guard lock(mutex);
      settlements.push_back(std::move(s));
    };
  }
};

TEST(PromiseSettlement, TheFirstAnswerWinsFromAnyThread) {
  Delivered delivered;
  {
    // The inner scope destroys the blocks before the count is checked, so a drop rejection after
    // the first answer would show up as a second settlement.
    PromiseBlocks blocks = makePromiseBlocks(delivered.deliver(), "dropped");
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      // Odd threads resolve and even threads reject, all racing on the same blocks.
      threads.emplace_back([&, i] {
        if (i % 2)
          blocks.resolve(Value(i));
        else
          blocks.reject("E_" + std::to_string(i), "no", Value());
      });
    }
    for (auto& t : threads) t.join();
  }
  ASSERT_EQ(delivered.settlements.size(), 1u);  // and no drop rejection after it
}

TEST(PromiseSettlement, DroppingBothBlocksUnsettledRejects) {
  Delivered delivered;
  PromiseBlocks blocks = makePromiseBlocks(delivered.deliver(), "X.y dropped it");
  // Moving the rejecter out keeps one block alive; the drop rejection waits until both are gone.
  PromiseRejectBlock keptRejecter = std::move(blocks.reject);
  blocks = {};
  EXPECT_TRUE(delivered.settlements.empty());  // the rejecter still lives
  // Releasing the last block unsettled delivers a rejection with code E_PROMISE_DROPPED and the
  // message given at creation.
  keptRejecter = nullptr;
  ASSERT_EQ(delivered.settlements.size(), 1u);
  EXPECT_FALSE(delivered.settlements[0].fulfilled);
  EXPECT_EQ(delivered.settlements[0].code, "E_PROMISE_DROPPED");
  EXPECT_EQ(delivered.settlements[0].message, "X.y dropped it");
}

}  // namespace
