#pragma once
// Runs the built Qiro.app/Qiro as a child process on a package of the test's own, feeding it system
// events and collecting what it printed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Lines.h"

struct QiroRun {
  int status = -1;            // exit status, or 128 + signal
  bool killedByTest = false;  // it had not ended within the limit given to finish()
  std::string out;
  std::string err;
  // Lines of standard error that begin with "trace: ", without that prefix.
  Lines traceLines() const;
  Lines outLines() const;
};

// A package in a fresh temporary directory, removed with the object.
class TestPackage {
 public:
  TestPackage();
  ~TestPackage();
  TestPackage(const TestPackage&) = delete;
  TestPackage& operator=(const TestPackage&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& contents) const;
  // Copies a file of the built sample package (Qiro.app) into this one.
  void copyFromApp(const std::string& name) const;
  void copyExamples()
      const;  // Info.plist (binary), GoogleService-Info.plist, BootSplash.storyboard
  void remove(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

std::filesystem::path qiroAppDirectory();

// An XML property list whose root dictionary holds body ("<key>K</key><string>V</string>...").
std::string plistXML(const std::string& body);

// A running Qiro.app/Qiro that a test talks to while it runs: text written to its standard input
// as it can take it, its standard output read as it comes, its memory read from /proc.
class QiroSession {
 public:
  // closedDescriptor: one of 0, 1, 2 that the child starts without.
  QiroSession(const TestPackage& package, const std::vector<std::string>& args,
              std::optional<int> closedDescriptor = std::nullopt);
  ~QiroSession();
  QiroSession(const QiroSession&) = delete;
  QiroSession& operator=(const QiroSession&) = delete;

  void send(const std::string& text);
  // Reads standard output until a line equal to line arrives after the last one waited for;
  // false on timeout or exit.
  bool waitForLine(const std::string& line, std::chrono::seconds timeout);
  // Reads standard error until a trace line containing text arrives after the last one waited
  // for; false on timeout or exit.
  bool waitForTrace(const std::string& text, std::chrono::seconds timeout);
  // The resident set size of the process now, in KiB.
  long residentKiB() const;
  int pid() const { return pid_; }
  void signal(int number);
  // Ends input and waits for the exit; returns the status and what was printed. With a limit, a
  // process still running after it is killed.
  QiroRun finish(std::optional<std::chrono::seconds> limit = std::nullopt);

 private:
  void pump(int timeoutMs);
  // Pumps until found() is true (then true), the deadline passes or the output ends (then false).
  template <typename Found>
  bool waitUntil(Found found, std::chrono::seconds timeout);

  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out, err, pending_;
  std::size_t consumed_ = 0;       // output before this was matched by an earlier wait
  std::size_t traceConsumed_ = 0;  // the same for standard error
};

// Runs Qiro with --bundle-path package, the given extra arguments, and events on standard input.
QiroRun runQiro(const TestPackage& package, const std::vector<std::string>& args,
                const std::string& events = "", bool trace = true);
