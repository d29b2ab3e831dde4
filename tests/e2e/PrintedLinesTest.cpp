// What the package prints on standard error when a user feeds it secrets and terminal control
// bytes through event lines, files, URLs, options and script values: none of the secrets shows in
// the clear, no control byte reaches the terminal raw, every line stays one line, and the trace
// names the calls it shows.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "tests/support/QiroProcess.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

// Lines of standard error that are not one of the host's line kinds: a line split by what it
// quoted.
std::vector<std::string> strayLines(const std::string& err) {
  std::vector<std::string> stray;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = std::min(err.find('\n', start), err.size());
    std::string line = err.substr(start, end - start);
    if (!line.starts_with("trace: ") && !line.starts_with("error: ") &&
        !line.starts_with("warning: ") && !line.starts_with("script error: "))
      stray.push_back(line);
    start = end + 1;
  }
  return stray;
}

// Where the first byte a terminal acts on is: a control byte other than the line feed ending a
// line, DEL, or a byte that begins no UTF-8 character.
std::optional<std::size_t> firstRawControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f || c >= 0xf8) return i;
  }
  return std::nullopt;
}

std::string around(const std::string& text, std::size_t at) {
  const std::size_t from = at > 60 ? at - 60 : 0;
  std::string shown;
  for (unsigned char c : text.substr(from, 120))
    shown += c < 0x20 || c >= 0x7f ? "<" + std::to_string(c) + ">" : std::string(1, char(c));
  return shown;
}

// Each secret is planted once, where the line next to it says.
const char* const kSecrets[] = {
    "SECRET-PW-1",        // user-info of an opened URL
    "SECRET-PW-2",        // user-info of an https URL
    "SECRET-BARE-3",      // a query item without '='
    "SECRET-CODE-4",      // the query of an invalid URL
    "SECRET-PW-5",        // user-info of an activity's web page URL
    "SECRET-BARE-6",      // a bare query item of that URL
    "SECRET-CODE-7",      // the query of a web page URL that is not http
    "SECRET-JSON-8",      // a string in a push payload that is not valid JSON
    "SECRET-PLIST-9",     // the text of a malformed GoogleService-Info list
    "SECRET-FRAGMENT-10"  // a fragment
};

const char* kEvents =
    "openurl qiro://user:SECRET-PW-1@host/p\n"
    "openurl https://u:SECRET-PW-2@example.com/x?a=b#SECRET-FRAGMENT-10\n"
    "openurl qiro://cb?SECRET-BARE-3\n"
    "openurl qiro://h/%zz?code=SECRET-CODE-4\n"
    "activity NSUserActivityTypeBrowsingWeb https://u:SECRET-PW-5@example.com/p?SECRET-BARE-6\n"
    "activity t ftp://example.com/?code=SECRET-CODE-7\n"
    "push {\"aps\":{},\"token\":\"SECRET-JSON-8\"x}\n"
    "respond push-\x1b[31mRED\x07\n"
    "respond a\rb\n"
    "respond \xff\xfe\n"
    "activity T\x1b[2J\r\n"
    "push {\"aps\":{\"content-available\":1}}\n";

// Finishes the notification three ways that are wrong: its identifier with a NUL and a tail, an
// identifier of 2 MB, a fetch result holding a terminal command; then throws an error of two
// lines with a terminal command, and leaves another one rejected unhandled.
const char* kFinishingBundle = R"JS(
const Push = NativeModules.PushNotificationManager;
new NativeEventEmitter(Push).addListener('notification', (n) => {
  Push.onFinishRemoteNotification(n.notificationId + '\u0000TAIL', 'UIBackgroundFetchResultNoData');
  Push.onFinishRemoteNotification('x'.repeat(2 << 20), 'UIBackgroundFetchResultNoData');
  Push.onFinishRemoteNotification(n.notificationId, '\u001b[2Jfailed');
  Promise.reject(new Error('nope\r\u001b[2J'));
  throw new Error('boom\n\u001b[2J');
});
AppRegistry.registerComponent('deverer', () => () => null);
)JS";

class PrintedLines : public ::testing::TestWithParam<bool> {
 protected:
  // A package reached through a link whose name holds ESC and BEL, so every path the host prints
  // holds them too.
  void SetUp() override {
    package_.copyExamples();
    package_.write("main.jsbundle", kFinishingBundle);
    package_.write("GoogleService-Info.plist",
                   plistXML("<key>API_KEY</key><true>SECRET-PLIST-9</true>\n"));
    package_.write("Info.plist", plistXML("<key>Mix\nPanel</key>\n"));
    link_ = package_.path().parent_path() / "pkg\x1b]0;title\x07";
    fs::create_directory_symlink(package_.path(), link_);
  }

  QiroRun run(const std::vector<std::string>& args, const std::string& events) {
    std::vector<std::string> all{"--bundle-path", link_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return runQiro(package_, all, events, GetParam());
  }

  // usage: a usage message follows the error line.
  static void expectSafe(const QiroRun& run, bool usage = false) {
    for (const char* secret : kSecrets) EXPECT_THAT(run.err, Not(HasSubstr(secret)));
    if (auto at = firstRawControl(run.err)) {
      ADD_FAILURE() << "raw control byte at " << *at << ": " << around(run.err, *at);
    }
    if (!usage) {
      EXPECT_THAT(strayLines(run.err), IsEmpty());
    }
  }

  TestPackage package_;
  fs::path link_;
};

}  // namespace

TEST_P(PrintedLines, StandardErrorHoldsNoSecretAndNoRawControlByte) {
  auto run = this->run({}, kEvents);
  ASSERT_EQ(run.status, 0) << run.err;
  expectSafe(run);
  // A 2 MB identifier is cut, not copied twice onto standard error.
  EXPECT_LT(run.err.size(), 256u * 1024);
  EXPECT_THAT(run.err, HasSubstr("'push-\\x1b[31mRED\\x07'"));
  EXPECT_THAT(run.err, HasSubstr("'a\\rb'"));
  EXPECT_THAT(run.err, HasSubstr("'\\xff\\xfe'"));
  EXPECT_THAT(run.err, HasSubstr("'notification-1\\x00TAIL'"));
  EXPECT_THAT(run.err, HasSubstr("'\\x1b[2Jfailed'"));
  EXPECT_THAT(run.err, HasSubstr("/main.jsbundle:8: Error: boom\\n\\x1b[2J'"));
  EXPECT_THAT(run.err, HasSubstr("/main.jsbundle:7: Error: nope\\r\\x1b[2J'"));
  EXPECT_THAT(run.err, HasSubstr("'qiro://h/%zz?code=…' is not a valid URL"));
  // The GoogleService-Info list's path once, quoted, and what was wrong without its text.
  const std::string path = "'" + package_.path().parent_path().string() +
                           "/pkg\\x1b]0;title\\x07/GoogleService-Info.plist'";
  EXPECT_THAT(run.err, HasSubstr("warning: AppServices: cannot make options: " + path +
                                 ": XML property list, line "));
  EXPECT_THAT(run.err, HasSubstr("text (14 bytes) inside <true>"));
}

TEST_P(PrintedLines, OptionsWithSecretsArePrintedRedacted) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--launch-url", "qiro://h/%zz?code=SECRET-CODE-4"}, 64},
      {{"--launch-url", "qiro://user:SECRET-PW-1@h/p?SECRET-BARE-3"}, 0},
      {{"--sign-in-flow", "http://u:SECRET-PW-2@127.0.0.1:8080/cb?state=s"}, 0},
      {{"--sign-in-flow", "http://127.0.0.1:8080/%zz?state=SECRET-CODE-7"}, 64},
  };
  for (const auto& c : cases) {
    auto run = this->run(c.args, "");
    EXPECT_EQ(run.status, c.status) << c.args[1] << "\n" << run.err;
    expectSafe(run, c.status != 0);
  }
}

INSTANTIATE_TEST_SUITE_P(TraceOnAndOff, PrintedLines, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Traced" : "Untraced"; });

TEST(TracedLines, ActivityTypeWithNulKeepsItsLineWhole) {
  TestPackage package;
  package.copyExamples();
  package.copyFromApp("main.jsbundle");
  std::string events = "activity a";
  events += '\0';
  events += "b\n";
  auto run = runQiro(package, {}, events);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.traceLines(),
              Contains("System application:continueUserActivity:'a\\x00b' -> delegate"));
  EXPECT_THAT(run.traceLines(),
              Contains("LinkingManager application:continueUserActivity:restorationHandler: "
                       "activity 'a\\x00b' ignored -> YES"));
}

TEST(TracedLines, EveryModuleCallIsNamedWithItsAnswerHidden) {
  TestPackage package;
  package.copyExamples();
  package.copyFromApp("main.jsbundle");
  auto run = runQiro(package, {});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto trace = run.traceLines();
  for (const char* line : {
           "DeveRerModule getMixPanelToken() from the script",
           "DeveRerModule getMixPanelToken resolved string(34)",
           "DeveRerModule getIOSClientID resolved string(",
           "DeveRerModule isBrowserAvailable resolved boolean",
           "DeveRerModule changeNavigationBarColor(string(7), boolean) from the script",
           "DeveRerModule changeNavigationBarColor resolved dictionary(1 key)",
           "DeveRerModule isQaApp returned boolean",
           "DeveRerModule setBadgeCount(number) from the script",
       })
    EXPECT_THAT(trace, Contains(HasSubstr(line))) << line;
  // A call comes before its answer.
  EXPECT_LT(trace.indexOf("DeveRerModule getMixPanelToken() from the script"),
            trace.indexOf("DeveRerModule getMixPanelToken resolved"));
  // The configuration values themselves never.
  for (const char* value : {"sample0mixpanel0token0000000000000", "sampleAppsFlyerKey000",
                            "id0000000000", "sampleclientidsampleclientid", "#1c2033"})
    EXPECT_THAT(run.err, Not(HasSubstr(value)));
}

TEST(TracedLines, NotificationLinesSayWhoAndWhatHappened) {
  TestPackage package;
  package.copyExamples();
  // Stops listening after the first notification: the response to it reaches nobody.
  package.write("main.jsbundle", R"JS(
const Push = NativeModules.PushNotificationManager;
const subscription = new NativeEventEmitter(Push).addListener('notification', (n) => {
  Push.onFinishRemoteNotification(n.notificationId, 'UIBackgroundFetchResultNoData');
  subscription.remove();
});
AppRegistry.registerComponent('deverer', () => () => null);
)JS");
  // push-1 never reaches the delegate (in the background and not content-available), so the two
  // series of identifiers part.
  auto run = runQiro(package, {},
                     "background\npush {\"aps\":{\"alert\":\"a\"}}\nforeground\n"
                     "push {\"aps\":{\"alert\":\"b\"}}\nrespond push-2\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto trace = run.traceLines();
  EXPECT_THAT(trace, Contains("UNUserNotificationCenter setDelegate:AppDelegate"));
  EXPECT_THAT(trace, Contains("UNUserNotificationCenter setDelegate:CloudMessaging"));
  EXPECT_THAT(trace, Contains("PushNotificationManager remote notification notification-1 for "
                              "system notification push-2; raise \"notification\""));
  EXPECT_THAT(trace, Contains("PushNotificationManager response to push-2 while nobody listens: "
                              "dropped"));
  EXPECT_THAT(trace, Not(Contains(HasSubstr("raise \"localNotification\""))));
}

// Runs Qiro in dir with args and "terminate" as the only event line, on a terminal when terminal
// (else through a pipe); returns its standard error.
std::string runIn(const fs::path& dir, const std::vector<std::string>& args, bool terminal) {
  int input[2] = {-1, -1};
  if (terminal) {
    input[1] = posix_openpt(O_RDWR | O_NOCTTY);
    if (input[1] < 0 || grantpt(input[1]) != 0 || unlockpt(input[1]) != 0) return "no pty";
    input[0] = open(ptsname(input[1]), O_RDWR | O_NOCTTY);
  } else if (pipe(input) != 0) {
    return "no pipe";
  }
  int err[2];
  if (input[0] < 0 || pipe(err) != 0) return "no pipe";
  std::vector<std::string> strings{(qiroAppDirectory() / "Qiro").string()};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(input[0], 0);
    dup2(err[1], 2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(input[1]);
    close(err[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(input[0]);
  close(err[1]);
  const char line[] = "terminate\n";
  if (write(input[1], line, sizeof line - 1) < 0) return "no write";
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  close(err[0]);
  waitpid(pid, nullptr, 0);
  close(input[1]);
  return text;
}

TEST(TracedLines, RelativeBundlePathGivesPlainPaths) {
  TestPackage package;
  package.copyExamples();
  package.copyFromApp("main.jsbundle");
  const std::string err = runIn(package.path(), {"--trace", "--bundle-path", "."}, false);
  EXPECT_THAT(err, HasSubstr("-> '" + package.path().string() + "/Info.plist'"));
  EXPECT_THAT(err, HasSubstr("-> file://" + package.path().string() + "/main.jsbundle"));
  EXPECT_THAT(err, Not(HasSubstr("/./")));
}

TEST(TracedLines, ATerminalIsToldThatEventLinesAreAwaited) {
  TestPackage package;
  package.copyExamples();
  package.copyFromApp("main.jsbundle");
  const std::string waiting = "waits for system events";
  EXPECT_THAT(runIn(package.path(), {}, true), HasSubstr(waiting));
  EXPECT_THAT(runIn(package.path(), {}, false), Not(HasSubstr(waiting)));
}
