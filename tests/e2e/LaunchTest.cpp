// The package launches: the launch sequence in its order, the script bundle running the root
// component, and packages with something missing or broken launching without a crash.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/QiroProcess.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Registers the root component as 'deverer' and prints its props as JSON, so "props {}" on
// standard output shows that the bundle ran and the component function was called with an empty
// props object.
const char* kLoggingBundle = R"JS(
function Deverer(props) { console.log('props ' + JSON.stringify(props)); return null; }
AppRegistry.registerComponent('deverer', () => Deverer);
)JS";

}  // namespace

// Each expected step is searched for from just past the previous match, so the test checks that
// every step is present and that they come in this order; other trace lines may sit between them.
TEST(Launch, SamplePackageRunsTheLaunchSequenceInOrder) {
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", kLoggingBundle);
  // No extra arguments and no event text are passed; the exit status must be 0 before the trace is
  // read, and standard error is printed when it is not.
  auto run = runQiro(package, {});
  ASSERT_EQ(run.status, 0) << run.err;
  auto trace = run.traceLines();
  const char* steps[] = {
      "pathForResource:'GoogleService-Info' ofType:'plist'",
      "AppServicesOptions initWithContentsOfFile: -> options",
      "AppServices configure default app",
      "CrashReporter start",
      "UNUserNotificationCenter setDelegate:AppDelegate",
      "UIApplication registerForRemoteNotifications",
      "Bridge sourceURLForBridge: (set-up) -> file://",
      "Bridge sourceURLForBridge: (load) -> file://",
      "root view created for 'deverer'",
      "BootSplash show storyboard:'BootSplash'",
      "UIWindow makeKeyAndVisible",
      "didFinishLaunchingWithOptions: answered true",
  };
  // The earliest index where the next step may match. Example: if the first step is found at index
  // 3, the search for the second starts at 4, so a step that only appears before its predecessor
  // yields a negative index and fails.
  long at = 0;
  for (auto step : steps) {
    long found = trace.indexOf(step, at);
    ASSERT_GE(found, 0) << "missing or out of order: " << step << "\n" << run.err;
    // Moving to found + 1 rather than found stops two steps that match the same line from both
    // being satisfied by that one line.
    at = found + 1;
  }
  EXPECT_THAT(run.out, HasSubstr("props {}"));
  // Exactly two source URL queries are expected, the set-up one and the load one; a third query
  // would fail here.
  EXPECT_EQ(trace.countOf("sourceURLForBridge:"), 2);
  // Nothing read from a property list goes into the trace in the clear.
  EXPECT_THAT(run.err, Not(HasSubstr("sampleiosclientid")));
}

// One damaged package: how to damage it and what the launch must still show.
struct BrokenPackage {
  const char* name;
  // Runs on a package that already holds the examples and the logging bundle, so each case only
  // removes or overwrites a file.
  void (*prepare)(const TestPackage&);
  bool configured;      // the app-services client was configured
  const char* message;  // expected on standard error ("" for none)
  // Whether "props {}" must appear on standard output.
  bool scriptRuns;
};

// Lets failure messages show the case by its name instead of the struct's raw bytes.
void PrintTo(const BrokenPackage& c, std::ostream* os) {
  *os << c.name;
}

class LaunchWithBrokenPackage : public ::testing::TestWithParam<BrokenPackage> {};

// Every case must exit with status 0 and still reach the common launch steps listed below,
// whatever was damaged.
TEST_P(LaunchWithBrokenPackage, LaunchesWithoutACrash) {
  const auto& c = GetParam();
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", kLoggingBundle);
  // prepare runs after the logging bundle is written, so the cases that overwrite or remove
  // main.jsbundle replace it.
  c.prepare(package);
  auto run = runQiro(package, {});
  ASSERT_EQ(run.status, 0) << run.err;
  auto trace = run.traceLines();
  // Checked both ways: the configure line must be absent when configured is false, not just
  // present when it is true.
  EXPECT_EQ(trace.indexOf("AppServices configure") >= 0, c.configured) << run.err;
  // Every launch still starts the crash reporter, sets the delegate, requests registration and
  // brings up the window under the splash.
  for (auto step :
       {"CrashReporter start", "setDelegate:AppDelegate", "registerForRemoteNotifications",
        "BootSplash show", "makeKeyAndVisible", "answered true"})
    EXPECT_GE(trace.indexOf(step), 0) << step << "\n" << run.err;
  // An empty message skips this check, so NoGoogleServiceInfo requires no error text at all.
  if (*c.message) {
    EXPECT_THAT(run.err, HasSubstr(c.message));
  }
  // Also checked both ways, so a case with scriptRuns false fails if the component was still
  // called.
  EXPECT_EQ(run.out.find("props {}") != std::string::npos, c.scriptRuns) << run.out;
}

// The last lambda makes each case's name the test-name suffix, so names must be unique and usable
// as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Packages, LaunchWithBrokenPackage,
    ::testing::Values(
        BrokenPackage{"NoGoogleServiceInfo",
                      [](const TestPackage& p) { p.remove("GoogleService-Info.plist"); }, false, "",
                      true},
        BrokenPackage{
            "MalformedGoogleServiceInfo",
            [](const TestPackage& p) { p.write("GoogleService-Info.plist", "<plist><dict><key>"); },
            false, "cannot make options", true},
        BrokenPackage{"GoogleServiceInfoNotADictionary",
                      [](const TestPackage& p) {
                        // A well-formed list whose root is an array, unlike the truncated one
                        // above, so the "not a dictionary" path is reached.
                        p.write("GoogleService-Info.plist",
                                "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
                      },
                      false, "not a dictionary", true},
        BrokenPackage{"NoScriptBundle", [](const TestPackage& p) { p.remove("main.jsbundle"); },
                      true, "the script failed to load", false},
        BrokenPackage{"ScriptThrows",
                      [](const TestPackage& p) {
                        // A top-level throw; the property list is untouched, so configuration
                        // still succeeds while the component is never called.
                        p.write("main.jsbundle", "throw new Error('boom at top');");
                      },
                      true, "boom at top", false},
        BrokenPackage{"ScriptSyntaxError",
                      [](const TestPackage& p) { p.write("main.jsbundle", "function (\n"); }, true,
                      "the script failed to load", false},
        BrokenPackage{
            "EmptyScriptBundle", [](const TestPackage& p) { p.write("main.jsbundle", ""); }, true,
            "main.jsbundle: no component is registered as \"deverer\" (registered: none)", false},
        BrokenPackage{"ScriptRegistersAnotherName",
                      [](const TestPackage& p) {
                        // 'Deverer' differs from 'deverer' only in case and must not match; the
                        // message lists the registered names in the order they were registered.
                        p.write("main.jsbundle",
                                "AppRegistry.registerComponent('other', () => () => null);"
                                "AppRegistry.registerComponent('Deverer', () => () => null);");
                      },
                      true,
                      "main.jsbundle: no component is registered as \"deverer\" (registered: "
                      "\"other\", \"Deverer\")",
                      false},
        BrokenPackage{"NoSplashStoryboard",
                      [](const TestPackage& p) { p.remove("BootSplash.storyboard"); }, true,
                      "no storyboard", true},
        BrokenPackage{"SplashStoryboardIsADirectory",
                      [](const TestPackage& p) {
                        // The storyboard is removed first so that a directory of the same name can
                        // be created in its place.
                        p.remove("BootSplash.storyboard");
                        std::filesystem::create_directory(p.path() / "BootSplash.storyboard");
                      },
                      true, "BootSplash.storyboard' is a directory", true},
        BrokenPackage{"SplashStoryboardOf100MB",
                      [](const TestPackage& p) {
                        // 100 << 20 is 104857600 bytes, the size the expected message reports; the
                        // limit it names, 1048576, is 1 << 20.
                        std::filesystem::resize_file(p.path() / "BootSplash.storyboard", 100 << 20);
                      },
                      true, "BootSplash.storyboard' is 104857600 bytes, over the limit of 1048576",
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the examples are copied, with no main.jsbundle written, and both source URL queries are
// expected to answer nil.
TEST(Launch, FailedScriptLoadIsReportedAfterLaunchAndHidesTheSplash) {
  TestPackage package;
  package.copyExamples();
  auto run = runQiro(package, {});
  ASSERT_EQ(run.status, 0) << run.err;
  auto trace = run.traceLines();
  EXPECT_EQ(trace.countOf("sourceURLForBridge: (set-up) -> nil"), 1);
  EXPECT_EQ(trace.countOf("sourceURLForBridge: (load) -> nil"), 1);
  // The splash is hidden only after the launch method has answered, so a failed load does not cut
  // the launch short.
  long answered = trace.indexOf("didFinishLaunchingWithOptions: answered true");
  long hidden = trace.indexOf("BootSplash hide (the script failed to load)");
  ASSERT_GE(answered, 0);
  EXPECT_GT(hidden, answered) << run.err;
  // On standard error the load failure must also follow "answered true", reported after launch and
  // not during it.
  auto failure = run.err.find("error: the script failed to load");
  ASSERT_NE(failure, std::string::npos);
  EXPECT_GT(failure, run.err.find("answered true"));
}

// The exit status is not asserted here; only the nil launch options passed to the delegate and the
// bridge are.
TEST(Launch, WithoutOptionsTheRuntimeGetsNone) {
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", kLoggingBundle);
  auto run = runQiro(package, {});
  auto trace = run.traceLines();
  EXPECT_GE(trace.indexOf("application:didFinishLaunchingWithOptions: nil -> delegate"), 0)
      << run.err;
  EXPECT_GE(trace.indexOf("create bridge, launch options nil"), 0) << run.err;
}

TEST(Launch, BadOptionsAndEventLinesGetClearErrors) {
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", kLoggingBundle);
  // An unknown option is a usage error with status 64, and the message names the option.
  auto bad = runQiro(package, {"--no-such-option"});
  EXPECT_EQ(bad.status, 64);
  EXPECT_THAT(bad.err, HasSubstr("--no-such-option"));

  auto run = runQiro(package, {}, "frobnicate now\nwait 10\n\n# comment\nwait x\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("error: event line 1"));
  EXPECT_THAT(run.err, HasSubstr("error: event line 5"));
  EXPECT_THAT(run.out, HasSubstr("props {}"));
}

TEST(Launch, PathsOfTheWrongKindAreUsageErrors) {
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", kLoggingBundle);
  const std::string dir = package.path().string();
  const std::string file = dir + "/Info.plist";
  // Each case pairs the arguments with the message expected on standard error.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bundle-path", dir + "/missing"},
       "--bundle-path: cannot read '" + dir + "/missing': No such file or directory"},
      {{"--bundle-path", file}, "--bundle-path: '" + file + "' is not a directory"},
      {{"--events", dir}, "--events: '" + dir + "' is a directory"},
      {{"--events", dir + "/missing"},
       "--events: cannot read '" + dir + "/missing': No such file or directory"},
  };
  for (const auto& [args, message] : cases) {
    // Labels any failure with the path being tested.
    SCOPED_TRACE(args[1]);
    auto run = runQiro(package, args, "", false);
    EXPECT_EQ(run.status, 64);
    EXPECT_THAT(run.err, HasSubstr(message));
    // No "props" output shows that the script never ran after the usage error.
    EXPECT_THAT(run.out, Not(HasSubstr("props")));
  }
}

// "frobnicate" would give an error if it were read, so its absence shows that the loop ended at
// "terminate".
TEST(Launch, TerminateEndsTheMainLoopBeforeLaterLines) {
  TestPackage package;
  package.copyExamples();
  package.write("main.jsbundle", kLoggingBundle);
  auto run = runQiro(package, {}, "terminate\nfrobnicate\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.err, Not(HasSubstr("frobnicate")));
  EXPECT_THAT(run.err, HasSubstr("trace: System terminate"));
}
