#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/system/ExecutableOptions.h"

namespace {

using namespace std::chrono_literals;

ParseResult<ExecutableOptions> parseArgs(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"Qiro"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return ExecutableOptions::parse(static_cast<int>(argv.size()), argv.data());
}

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

struct Accepted {
  std::vector<std::string> args;
  std::function<void(ExecutableOptions&)> expect;  // applied to the defaults
};

TEST(ExecutableOptions, AcceptsEachOptionInBothForms) {
  const Accepted cases[] = {
      {{}, [](auto&) {}},
      {{"--trace", "--push-unavailable", "--help"},
       [](auto& o) { o.trace = o.pushUnavailable = o.help = true; }},
      {{"--bundle-path", "/opt/Qiro.app", "--events=/tmp/ev ents.txt"},
       [](auto& o) {
         o.bundlePath = "/opt/Qiro.app";
         o.eventsPath = "/tmp/ev ents.txt";
       }},
      {{"--launch-url", "qiro://open?id=3"},
       [](auto& o) { o.launchURL = NSURL::URLWithString("qiro://open?id=3"); }},
      {{"--launch-url=https://example.com/a=b"},
       [](auto& o) { o.launchURL = NSURL::URLWithString("https://example.com/a=b"); }},
      {{"--launch-notification", "note.apns"},
       [](auto& o) { o.launchNotificationPath = "note.apns"; }},
      {{"--fetch-allowance-ms", "5000"}, [](auto& o) { o.fetchAllowance = 5000ms; }},
      {{"--fetch-allowance-ms=0"}, [](auto& o) { o.fetchAllowance = 0ms; }},
      {{"--fetch-allowance-ms=86400000"}, [](auto& o) { o.fetchAllowance = 86400000ms; }},
      // The last of a repeated option wins; flags take an explicit value too.
      {{"--trace", "--trace=no", "--push-unavailable=1"},
       [](auto& o) { o.pushUnavailable = true; }},
      {{"--events", "a", "--events=b=c"}, [](auto& o) { o.eventsPath = "b=c"; }},
      // A value that starts with a single dash is still a value.
      {{"--bundle-path", "-dir"}, [](auto& o) { o.bundlePath = "-dir"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    auto result = parseArgs(c.args);
    ASSERT_TRUE(result) << result.error();
    ExecutableOptions expected;
    c.expect(expected);
    const ExecutableOptions& got = result.value();
    EXPECT_EQ(got.bundlePath, expected.bundlePath);
    EXPECT_EQ(got.trace, expected.trace);
    EXPECT_EQ(got.eventsPath, expected.eventsPath);
    EXPECT_EQ(got.launchURL, expected.launchURL);
    EXPECT_EQ(got.launchNotificationPath, expected.launchNotificationPath);
    EXPECT_EQ(got.pushUnavailable, expected.pushUnavailable);
    EXPECT_EQ(got.fetchAllowance, expected.fetchAllowance);
    EXPECT_EQ(got.help, expected.help);
  }
}

TEST(ExecutableOptions, DefaultsAllowThirtySecondsOfBackgroundFetch) {
  auto result = parseArgs({});
  ASSERT_TRUE(result);
  EXPECT_EQ(result.value().fetchAllowance, 30000ms);
  EXPECT_FALSE(result.value().eventsPath);
}

TEST(ExecutableOptions, RejectsBadArgumentsWithAOneLineError) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=3"}, "unknown option '--bogus'"},
      {{"--Trace"}, "unknown option '--Trace'"},
      {{"events.txt"}, "unexpected argument 'events.txt'"},
      {{"-t"}, "unexpected argument '-t'"},
      {{"--"}, "unexpected argument '--'"},
      {{"--events"}, "--events needs a value (FILE)"},
      {{"--events", "--trace"}, "--events needs a value (FILE)"},
      {{"--events="}, "--events needs a non-empty FILE"},
      {{"--launch-notification"}, "--launch-notification needs a value (FILE.apns)"},
      {{"--fetch-allowance-ms", "abc"}, "--fetch-allowance-ms needs a whole number"},
      {{"--fetch-allowance-ms=-5"}, "not '-5'"},
      {{"--fetch-allowance-ms=12ms"}, "not '12ms'"},
      {{"--fetch-allowance-ms=1.5"}, "not '1.5'"},
      {{"--fetch-allowance-ms="}, "--fetch-allowance-ms needs a whole number"},
      {{"--fetch-allowance-ms=99999999999999999999999"},
       "--fetch-allowance-ms needs a whole number"},
      {{"--fetch-allowance-ms=86400001"}, "from 0 to 86400000"},
      {{"--launch-url", "relative/path"}, "--launch-url needs an absolute URL"},
      {{"--launch-url", "not a url"}, "not 'not a url'"},
      {{"--launch-url="}, "--launch-url needs an absolute URL"},
      {{"--launch-url", "qiro://h/%zz?code=AUTHCODE"}, "not 'qiro://h/%zz?code=\u2026'"},
      {{"--sign-in-flow", "http://u:pw@h/%zz?state=s"}, "not 'http://\u2026@h/%zz?state=\u2026'"},
      {{"--trace=maybe"}, "--trace takes no value or one of"},
      {{"--trace", "stray"}, "unexpected argument 'stray'"},
      {{"--events", "a\nb", "--x\n"}, "unknown option '--x\\n'"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(joined(args));
    auto result = parseArgs(args);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(message), std::string::npos) << result.error();
    EXPECT_EQ(result.error().find('\n'), std::string::npos) << result.error();
  }
}

TEST(ExecutableOptions, ProgramNameIsNeverAnOption) {
  const char* argv[] = {"--bogus", "--trace", nullptr};
  auto result = ExecutableOptions::parse(2, argv);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result.value().trace);
  EXPECT_TRUE(ExecutableOptions::parse(0, nullptr));
}

TEST(ExecutableOptions, UsageNamesEveryOption) {
  const std::string usage = executableUsage("Qiro");
  EXPECT_EQ(usage.rfind("usage: Qiro", 0), 0u);
  for (const char* option : {"--bundle-path DIR", "--trace", "--events FILE", "--launch-url URL",
                             "--launch-notification FILE.apns", "--push-unavailable",
                             "--fetch-allowance-ms N", "--help"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(usage.ends_with('\n'));
}

}  // namespace
