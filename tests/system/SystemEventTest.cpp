/*
 * Tests for SystemEventParser, which turns one line of an events file into a result holding an
 * optional SystemEvent: no event for blank and comment lines, an event, or an error string. Each
 * fixture test builds the parser with a temporary base directory holding payload files, against
 * which relative push @FILE names are resolved. The PrintTo overloads let gtest print events in
 * failure messages. Cases compare whole events by equality, and errors by a contained fragment
 * that must also be one line and under 400 bytes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "platform/system/SystemEvent.h"

// Readable failures: events print as their line would.
void PrintTo(const OpenURLEvent& e, std::ostream* os) {
  *os << "openurl " << e.url.absoluteString() << " " << e.sourceApplication.value_or("-");
}
// A missing web page URL prints as "-", as a missing source application or reply text does in the
// other overloads.
void PrintTo(const UserActivityEvent& e, std::ostream* os) {
  *os << "activity " << e.activityType << " "
      << (e.webpageURL ? e.webpageURL->absoluteString() : "-");
}
void PrintTo(const RemoteNotificationEvent& e, std::ostream* os) {
  *os << "push " << describe(e.payload);
}
// The reply text is bracketed so leading and trailing whitespace in it stays visible.
void PrintTo(const NotificationResponseEvent& e, std::ostream* os) {
  *os << "respond " << e.notificationIdentifier << " " << e.actionIdentifier << " ["
      << e.userText.value_or("-") << "]";
}
void PrintTo(const BackgroundEvent&, std::ostream* os) {
  *os << "background";
}
void PrintTo(const ForegroundEvent&, std::ostream* os) {
  *os << "foreground";
}
// Prints the raw tick count of the duration.
void PrintTo(const WaitEvent& e, std::ostream* os) {
  *os << "wait " << e.duration.count();
}
void PrintTo(const TerminateEvent&, std::ostream* os) {
  *os << "terminate";
}

namespace {

using namespace std::chrono_literals;

// Calls value() unchecked, so it is only given literals expected to parse.
NSURL url(const char* text) {
  return NSURL::URLWithString(text).value();
}

// Fields go in the order notification id, action identifier, optional user text; the text defaults
// to none.
NotificationResponseEvent response(std::string id, std::string_view action,
                                   std::optional<std::string> text = std::nullopt) {
  return {std::move(id), std::string(action), std::move(text)};
}

// Same content as note.apns and sub dir/note.apns written in SetUp, so a push @FILE result can be
// compared against it.
const NSDictionary kNote{{"aps", NSDictionary{{"alert", "from file"}}}};

// A base directory with payload files, as the folder of an events file.
class SystemEventParserTest : public ::testing::Test {
 protected:
  // The name joins process id and test name so parallel runs and tests get separate directories.
  // The "sub dir" folder checks that a path with a space is read whole, and bad.apns holds cut-off
  // JSON.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qiro-events-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "sub dir");
    write("note.apns", R"({"aps":{"alert":"from file"}})");
    write("sub dir/note.apns", R"({"aps":{"alert":"from file"}})");
    write("bad.apns", R"({"aps":)");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // A new parser per call, with dir_ as the base for relative payload paths.
  SystemEventParser parser() const { return SystemEventParser(dir_); }

  std::filesystem::path dir_;
};

// Blank lines, bare line ends, whitespace and lines whose first non-blank character is # all
// succeed with no event rather than an error; # needs no space after it.
TEST_F(SystemEventParserTest, LinesWithoutAnEventAreNotErrors) {
  for (const char* line :
       {"", "\n", "\r\n", "   \t ", "#", "# openurl nope", "  \t# indented", "#openurl qiro://x"}) {
    SCOPED_TRACE(line);
    auto result = parser().parse(line);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result.value().has_value());
  }
}

// Words split on spaces and tabs, and trailing whitespace and CR LF are dropped. A push JSON
// argument or @FILE path takes the rest of the line, so double spaces in JSON strings and spaces
// in paths survive. respond without an action gives the default identifier, and "default" or
// "dismiss" map to the constants. A reply text keeps inner and trailing blanks and a leading #.
// wait reads decimal milliseconds, leading zeros allowed, up to 600000 inclusive.
TEST_F(SystemEventParserTest, ParsesEveryEvent) {
  // An absolute path after @ is read as given, not joined to the base directory.
  const std::string absoluteNote = "push @" + (dir_ / "note.apns").string();
  const std::pair<std::string, SystemEvent> cases[] = {
      {"openurl qiro://open?id=1", OpenURLEvent{url("qiro://open?id=1"), std::nullopt}},
      {"  openurl\tqiro://x   com.example.mail  ",
       OpenURLEvent{url("qiro://x"), "com.example.mail"}},
      {"openurl mailto:a@b.c\r\n", OpenURLEvent{url("mailto:a@b.c"), std::nullopt}},
      {"activity NSUserActivityTypeBrowsingWeb https://example.com/a?b",
       UserActivityEvent{"NSUserActivityTypeBrowsingWeb", url("https://example.com/a?b")}},
      {"activity com.qiro.view", UserActivityEvent{"com.qiro.view", std::nullopt}},
      {"activity t HTTP://example.com", UserActivityEvent{"t", url("HTTP://example.com")}},
      {R"(push {"aps": {"alert": "hi  there"}, "n": 1})",
       RemoteNotificationEvent{{{"aps", NSDictionary{{"alert", "hi  there"}}}, {"n", 1}}}},
      {"push @note.apns", RemoteNotificationEvent{kNote}},
      {"push @sub dir/note.apns  ", RemoteNotificationEvent{kNote}},
      {absoluteNote, RemoteNotificationEvent{kNote}},
      {"respond n1", response("n1", kNotificationDefaultActionIdentifier)},
      {"respond n1 default", response("n1", kNotificationDefaultActionIdentifier)},
      {"respond n1 dismiss", response("n1", kNotificationDismissActionIdentifier)},
      {"respond n1 com.apple.UNNotificationDismissActionIdentifier",
       response("n1", kNotificationDismissActionIdentifier)},
      {"respond n1 reply  Hello,  world \t", response("n1", "reply", "Hello,  world \t")},
      {"respond n1 reply\t#not a comment\r", response("n1", "reply", "#not a comment")},
      {"respond n1 default thanks", response("n1", kNotificationDefaultActionIdentifier, "thanks")},
      {"background", BackgroundEvent{}},
      {"foreground ", ForegroundEvent{}},
      {"terminate", TerminateEvent{}},
      {"wait 0", WaitEvent{0ms}},
      {"wait 0250", WaitEvent{250ms}},
      {"wait 600000", WaitEvent{600000ms}},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    auto result = parser().parse(line);
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(result.value().has_value());
    EXPECT_EQ(*result.value(), expected);
  }
}

// Each error starts with the event word. URL messages replace user info and query values with an
// ellipsis. wait accepts only plain digits from 0 to 600000: a sign, fraction, unit or a value too
// big for an integer all fail. Event words are case-sensitive, and control bytes, a newline or NUL
// in an unknown word are shown escaped. The length limit covers the whole line: "push " plus 65536
// bytes is 65541, and the word is still named.
TEST_F(SystemEventParserTest, BadLinesGiveAnErrorNamingTheirWord) {
  const std::pair<std::string, std::string> cases[] = {
      {"openurl", "openurl: missing URL (openurl URL [SOURCE_APPLICATION])"},
      {"openurl relative/path", "openurl: 'relative/path' is not an absolute URL"},
      {"openurl ht%tp://x", "openurl: 'ht%tp://x' is not a valid URL"},
      // What may be a secret is hidden in the message as in the trace.
      {"openurl qiro://h/%zz?code=AUTHCODE", "openurl: 'qiro://h/%zz?code=\u2026' is not a valid"},
      {"openurl //u:pw@h/?BARE", "openurl: '//\u2026@h/?\u2026' is not an absolute URL"},
      {"activity t ftp://u:pw@h/?code=c",
       "activity: the web page URL 'ftp://\u2026@h/?code=\u2026'"},
      {"openurl qiro://x app extra", "openurl: unexpected 'extra'"},
      {"activity", "activity: missing TYPE"},
      {"activity t ftp://example.com/", "activity: the web page URL 'ftp://example.com/' must be"},
      {"activity t qiro://x", "must be http or https"},
      {"activity t relative/page", "must be http or https"},
      {"activity t https://a b", "activity: unexpected 'b'"},
      {"activity t http://a b", "activity: unexpected 'b'"},
      {"activity t https://exa%mple", "activity: 'https://exa%mple' is not a valid URL"},
      {"push", "push: missing JSON or @FILE"},
      {"push \t ", "push: missing JSON or @FILE"},
      {"push {", "push: payload is not valid JSON: parse error at line 1, column 2"},
      {"push []", "push: payload must be a JSON object"},
      {R"(push {"alert":1})", "push: payload has no \"aps\" member"},
      {R"(push {"aps":"x"})", "push: payload's \"aps\" must be an object, not string"},
      {"push @", "push: missing FILE after '@'"},
      {"push @missing.apns", "push: cannot read '" + (dir_ / "missing.apns").string() + "'"},
      {"push @bad.apns", "push: '" + (dir_ / "bad.apns").string() + "': payload is not valid JSON"},
      {"push @sub dir", "is a directory"},
      {"respond", "respond: missing ID"},
      {"respond n1 dismiss no thanks", "respond: a dismissal carries no text, got 'no thanks'"},
      {"wait", "wait: missing MS"},
      {"wait -1", "wait: '-1' is not a number of milliseconds from 0 to 600000"},
      {"wait +5", "wait: '+5' is not a number"},
      {"wait 600001", "wait: '600001' is not a number"},
      {"wait 1.5", "wait: '1.5' is not a number"},
      {"wait 10ms", "wait: '10ms' is not a number"},
      {"wait 99999999999999999999999", "is not a number"},
      {"wait 5 6", "wait: unexpected '6' (wait MS)"},
      {"background now", "background: unexpected 'now'"},
      {"foreground x", "foreground: unexpected 'x'"},
      {"terminate -f", "terminate: unexpected '-f'"},
      {"OPENURL qiro://x", "unknown event 'OPENURL' (events: openurl, activity, push, respond"},
      {"launch", "unknown event 'launch'"},
      {"\x01\x7f x", "unknown event '\\x01\\x7f'"},
      {"open\nurl", "unknown event 'open\\nurl'"},
      {std::string("open\0url", 8), "unknown event 'open\\x00url'"},
      {"push " + std::string(SystemEventParser::kMaxLineBytes, 'x'),
       "push: line is 65541 bytes, over the 65536-byte limit"},
      {std::string(SystemEventParser::kMaxLineBytes + 1, 'x'), "line is 65537 bytes"},
  };
  for (const auto& [line, message] : cases) {
    // Trimmed to 80 bytes so the 65 KB lines do not flood the trace.
    SCOPED_TRACE(line.substr(0, 80));
    auto result = parser().parse(line);
    ASSERT_FALSE(result) << "accepted";
    EXPECT_NE(result.error().find(message), std::string::npos) << result.error();
    // Escaping keeps every message on one line, and the size bound holds even for the over-long
    // input lines.
    EXPECT_EQ(result.error().find('\n'), std::string::npos) << result.error();
    EXPECT_LT(result.error().size(), 400u) << result.error();
  }
}

// head plus text is exactly kMaxLineBytes; the trailing CR LF is not counted against the limit,
// and the reply text comes back without it.
TEST_F(SystemEventParserTest, ALineOfExactlyTheLimitIsRead) {
  const std::string head = "respond n1 reply ";
  const std::string text(SystemEventParser::kMaxLineBytes - head.size(), 't');
  auto result = parser().parse(head + text + "\r\n");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result.value(), SystemEvent(response("n1", "reply", text)));
}

// The relative name is joined to the parser's base directory, not the working directory, and the
// error shows the joined path.
TEST(SystemEventParser, RelativePayloadFilesAreReadAgainstTheBaseDirectoryOnly) {
  // The same line in another base directory names another (here: missing) file.
  auto result = SystemEventParser("/nonexistent-qiro-dir").parse("push @note.apns");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("/nonexistent-qiro-dir/note.apns"), std::string::npos)
      << result.error();
}

}  // namespace
