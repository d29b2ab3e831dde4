/*
 * Tests the command-line parser ExecutableOptions::parse and the usage text against each other.
 * parseArgs puts a program name in front, so each case lists only the options. kAccepted pairs
 * argument lists with the change they make to a default ExecutableOptions, and the first test
 * compares the fields one by one. Each rejection must contain a given fragment and stay on one
 * line. The last two tests read the usage's Options and Events sections and check that each listed
 * entry parses with a sample value, and that the listed options match exactly those kAccepted
 * exercises.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system/ExecutableOptions.h"
#include "platform/system/SystemEvent.h"

namespace {

using namespace std::chrono_literals;

ParseResult<ExecutableOptions> parseArgs(const std::vector<std::string>& args) {
  // parse skips argv[0]; the pointers belong to the strings in args, which outlives the call.
  std::vector<const char*> argv{"Qiro"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return ExecutableOptions::parse(static_cast<int>(argv.size()), argv.data());
}

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  // The brackets make empty and spaced arguments visible in a trace, e.g. {"--events", ""} shows
  // as "[--events][]".
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

struct Accepted {
  std::vector<std::string> args;
  // Starting from a default-constructed ExecutableOptions, this sets the fields the arguments
  // should change; an empty lambda means every default stands.
  std::function<void(ExecutableOptions&)> expect;  // applied to the defaults
};

const Accepted kAccepted[] = {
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
    {{"--sign-in-flow", "com.example.apps.1:/oauth2redirect?state=s1"},
     [](auto& o) {
       o.signInFlow = NSURL::URLWithString("com.example.apps.1:/oauth2redirect?state=s1");
     }},
    {{"--launch-notification", "note.apns"},
     [](auto& o) { o.launchNotificationPath = "note.apns"; }},
    {{"--fetch-allowance-ms", "5000"}, [](auto& o) { o.fetchAllowance = 5000ms; }},
    {{"--fetch-allowance-ms=0"}, [](auto& o) { o.fetchAllowance = 0ms; }},
    {{"--fetch-allowance-ms=86400000"}, [](auto& o) { o.fetchAllowance = 86400000ms; }},
    // The last of a repeated option wins; flags take an explicit value too.
    {{"--trace", "--trace=no", "--push-unavailable=1"}, [](auto& o) { o.pushUnavailable = true; }},
    {{"--events", "a", "--events=b=c"}, [](auto& o) { o.eventsPath = "b=c"; }},
    // A value that starts with a single dash is still a value.
    {{"--bundle-path", "-dir"}, [](auto& o) { o.bundlePath = "-dir"; }},
};

TEST(ExecutableOptions, AcceptsEachOptionInBothForms) {
  for (const auto& c : kAccepted) {
    SCOPED_TRACE(joined(c.args));
    auto result = parseArgs(c.args);
    // ASSERT_TRUE leaves the whole test, so a rejected case ends the loop before value() is read
    // from an error.
    ASSERT_TRUE(result) << result.error();
    ExecutableOptions expected;
    c.expect(expected);
    const ExecutableOptions& got = result.value();
    // Only the fields compared below are checked; a field not listed here goes untested.
    EXPECT_EQ(got.bundlePath, expected.bundlePath);
    EXPECT_EQ(got.trace, expected.trace);
    EXPECT_EQ(got.eventsPath, expected.eventsPath);
    EXPECT_EQ(got.launchURL, expected.launchURL);
    EXPECT_EQ(got.launchNotificationPath, expected.launchNotificationPath);
    EXPECT_EQ(got.signInFlow, expected.signInFlow);
    EXPECT_EQ(got.pushUnavailable, expected.pushUnavailable);
    EXPECT_EQ(got.fetchAllowance, expected.fetchAllowance);
    EXPECT_EQ(got.help, expected.help);
  }
}

TEST(ExecutableOptions, DefaultsAllowThirtySecondsOfBackgroundFetch) {
  auto result = parseArgs({});
  ASSERT_TRUE(result);
  EXPECT_EQ(result.value().fetchAllowance, 30000ms);
  // No events file is named unless one is given.
  EXPECT_FALSE(result.value().eventsPath);
}

TEST(ExecutableOptions, RejectsBadArgumentsWithAOneLineError) {
  // Each message is a fragment looked for anywhere in the error, so a case pins only what it is
  // about. The ellipsis cases expect the bad URL echoed with query values and user info cut short,
  // e.g. code=AUTHCODE shown as code=…, and the last case expects a newline inside an argument
  // echoed as \n.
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
      {{"--sign-in-flow", "qiro://signin/done"},
       "--sign-in-flow needs a redirect URI with a state"},
      {{"--sign-in-flow", "qiro://x?state=a&state=b"}, "not 'qiro://x?state=\u2026&state=\u2026'"},
      {{"--sign-in-flow=qiro://signin/done?state="}, "not 'qiro://signin/done?state=\u2026'"},
      {{"--sign-in-flow", "/relative?state=s1"}, "--sign-in-flow needs an absolute URL"},
      {{"--trace=maybe"}, "--trace takes no value or one of"},
      {{"--trace", "stray"}, "unexpected argument 'stray'"},
      {{"--events", "a\nb", "--x\n"}, "unknown option '--x\\n'"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(joined(args));
    auto result = parseArgs(args);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(message), std::string::npos) << result.error();
    // No raw newline is allowed, even when an argument contained one.
    EXPECT_EQ(result.error().find('\n'), std::string::npos) << result.error();
  }
}

TEST(ExecutableOptions, ProgramNameIsNeverAnOption) {
  // argv[0] is "--bogus" and is skipped as the program name; a count of 0 with a null argv also
  // parses, as defaults.
  const char* argv[] = {"--bogus", "--trace", nullptr};
  auto result = ExecutableOptions::parse(2, argv);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result.value().trace);
  EXPECT_TRUE(ExecutableOptions::parse(0, nullptr));
}

// The left column of the usage's lines under heading: "--name PLACEHOLDER", "word ARGUMENTS".
std::vector<std::string> usageEntries(const std::string& heading) {
  std::istringstream usage(executableUsage("Qiro"));
  std::vector<std::string> entries;
  bool inside = false;
  for (std::string line; std::getline(usage, line);) {
    // An unindented line is a heading and decides whether the indented lines after it belong to
    // the wanted section.
    if (!line.starts_with("  ")) {
      inside = line.starts_with(heading);
      continue;
    }
    // The left column ends at the first double space after the indent, e.g. "  --events FILE  ..."
    // gives "--events FILE"; without a double space, the rest of the line is taken.
    if (inside) entries.push_back(line.substr(2, line.find("  ", 2) - 2));
  }
  return entries;
}

std::string firstWord(const std::string& text) {
  // "--events=b=c" gives "--events", and "--bundle-path DIR" gives "--bundle-path".
  return text.substr(0, text.find_first_of(" ="));
}

TEST(ExecutableOptions, TheUsageListsExactlyTheOptionsTheParserAccepts) {
  const std::map<std::string, std::string> samples{
      {"DIR", "/opt/Qiro.app"},
      {"FILE", "events.txt"},
      {"URL", "qiro://open"},
      {"FILE.apns", "note.apns"},
      {"N", "5"},
      {"REDIRECT_URI", "com.example.apps.1:/oauth2redirect?state=s1"},
  };
  std::set<std::string> listed;
  for (const auto& entry : usageEntries("Options")) {
    SCOPED_TRACE(entry);
    std::vector<std::string> args{firstWord(entry)};
    listed.insert(args[0]);
    // An entry with a space has a placeholder, which picks the sample value; a flag such as
    // --trace has none and is parsed alone.
    if (auto space = entry.find(' '); space != std::string::npos) {
      auto sample = samples.find(entry.substr(space + 1));
      ASSERT_NE(sample, samples.end()) << "no sample value for this placeholder";
      args.push_back(sample->second);
    }
    auto result = parseArgs(args);
    EXPECT_TRUE(result) << result.error();
  }
  // Every option the parser is seen to accept is listed, and the cases above cover every listed
  // one.
  std::set<std::string> accepted;
  // Only arguments beginning with "--" are option names; values such as "/opt/Qiro.app" or "-dir"
  // are passed over.
  for (const auto& c : kAccepted)
    for (const auto& arg : c.args)
      if (arg.starts_with("--")) accepted.insert(firstWord(arg));
  // Set equality fails both ways: an option listed but never exercised in kAccepted, or exercised
  // there but not listed.
  EXPECT_EQ(accepted, listed);
  EXPECT_FALSE(parseArgs({"--unlisted"}));
}

TEST(ExecutableOptions, TheUsageListsExactlyTheEventsTheLoopReads) {
  const std::map<std::string, std::string> samples{
      {"openurl", "openurl qiro://open"},
      {"activity", "activity com.qiro.view"},
      {"push", "push {\"aps\":{}}"},
      {"respond", "respond push-1"},
      {"background", "background"},
      {"foreground", "foreground"},
      {"wait", "wait 5"},
      {"terminate", "terminate"},
  };
  SystemEventParser parser(".");
  std::string words;
  for (const auto& entry : usageEntries("Events")) {
    SCOPED_TRACE(entry);
    const std::string word = firstWord(entry);
    // The event words are joined with ", " in the usage's order, which is the form the parser's
    // error must repeat.
    words += (words.empty() ? "" : ", ") + word;
    auto sample = samples.find(word);
    ASSERT_NE(sample, samples.end()) << "no sample line for this event";
    auto result = parser.parse(sample->second);
    ASSERT_TRUE(result) << result.error();
    // The result holds an optional event; each sample must give an actual event, not an empty one.
    EXPECT_TRUE(result.value().has_value());
  }
  // The parser names the events it reads when it meets another word.
  auto unknown = parser.parse("frobnicate");
  ASSERT_FALSE(unknown);
  // The list in the error must match the usage's Events section word for word and in the same
  // order.
  EXPECT_NE(unknown.error().find("(events: " + words + ")"), std::string::npos)
      << unknown.error() << "\nlisted: " << words;
}

}  // namespace
