#pragma once
// A running Qiro.app/Qiro that a test talks to while it runs: lines written to its standard input
// one batch at a time, its standard output read as it comes, its memory read from /proc.

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/QiroProcess.h"

class QiroSession {
 public:
  QiroSession(const TestPackage& package, const std::vector<std::string>& args);
  ~QiroSession();
  QiroSession(const QiroSession&) = delete;
  QiroSession& operator=(const QiroSession&) = delete;

  void send(const std::string& text);
  // Reads standard output until a line equal to line arrives after the last one waited for;
  // false on timeout or exit.
  bool waitForLine(const std::string& line, std::chrono::seconds timeout);
  // The resident set size of the process now, in KiB.
  long residentKiB() const;
  // Ends input and waits for the exit; returns the status and what was printed.
  QiroRun finish();

 private:
  void pump(int timeoutMs);

  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out, err, pending_;
  std::size_t consumed_ = 0;  // output before this was matched by an earlier wait
};
