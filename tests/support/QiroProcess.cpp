/*
 * Drives the built Qiro binary as a child process for tests. TestPackage makes a throwaway bundle
 * directory, and QiroSession forks Qiro on it with its three standard streams on pipes. pump() is
 * the one place that moves data: it writes queued input and appends standard output and error as
 * they arrive. waitForLine and waitForTrace pump until a match past their own consumed offset, and
 * finish closes input, drains both outputs to their end and reaps the child. runQiro is one whole
 * session: send the events, then finish.
 */
#include "tests/support/QiroProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

Lines QiroRun::traceLines() const {
  return Lines::split(err).startingWith("trace: ");
}

Lines QiroRun::outLines() const {
  return Lines::split(out);
}

fs::path qiroAppDirectory() {
  return fs::path(QIRO_APP_DIR);
}

std::string plistXML(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
         "</dict>\n</plist>\n";
}

TestPackage::TestPackage() {
  // mkdtemp rewrites the trailing XXXXXX in place, so tmpl must be a writable buffer; the package
  // sits one level below it, and the destructor removes that whole parent.
  std::string tmpl = (fs::temp_directory_path() / "qiro-pkg-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = fs::path(tmpl) / "Qiro.app";
  fs::create_directory(path_);
}

TestPackage::~TestPackage() {
  std::error_code ec;
  // The error_code form reports a failure instead of throwing, which a destructor must not do.
  fs::remove_all(path_.parent_path(), ec);
}

void TestPackage::write(const std::string& name, const std::string& contents) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out << contents;
}

void TestPackage::copyFromApp(const std::string& name) const {
  fs::copy_file(qiroAppDirectory() / name, path_ / name, fs::copy_options::overwrite_existing);
}

void TestPackage::copyExamples() const {
  for (auto name : {"Info.plist", "GoogleService-Info.plist", "BootSplash.storyboard"})
    copyFromApp(name);
}

void TestPackage::remove(const std::string& name) const {
  fs::remove(path_ / name);
}

QiroSession::QiroSession(const TestPackage& package, const std::vector<std::string>& args,
                         std::optional<int> closedDescriptor) {
  ::signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2], errPipe[2];
  // dup2 onto 0, 1 and 2 clears close-on-exec for those copies, so across execv the child keeps
  // only its standard streams while every original pipe end closes.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  std::vector<std::string> argvStrings{(qiroAppDirectory() / "Qiro").string(), "--bundle-path",
                                       package.path().string()};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // Closing after the dup2 calls lets a test start the child without one standard stream;
    // closedDescriptor 1, for example, closes the stdout just set up.
    if (closedDescriptor) close(*closedDescriptor);
    execv(argv[0], argv.data());
    // Reached only when execv failed; _exit skips atexit handlers and stdio buffers copied from
    // the parent, and finish() then reports status 127.
    _exit(127);
  }
  // The parent must drop the child's ends, or out_ and err_ would never read end of file after the
  // child exits.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);  // never block on a full pipe
  out_ = outPipe[0];
  err_ = errPipe[0];
}

QiroSession::~QiroSession() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

void QiroSession::pump(int timeoutMs) {
  pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {in_, POLLOUT, 0}};
  // Input is polled only while text is queued; a writable but idle pipe would otherwise wake poll
  // at once on every call.
  bool writing = in_ >= 0 && !pending_.empty();
  poll(fds, writing ? 3 : 2, timeoutMs);
  char buf[65536];
  if (writing && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
    ssize_t n = write(in_, pending_.data(), pending_.size());
    // A partial write removes only the n bytes written, so the rest of pending_ goes out on a
    // later pump.
    if (n > 0) pending_.erase(0, static_cast<std::size_t>(n));
  }
  // Appends what fd has to into; closes fd at its end.
  auto take = [&buf](int& fd, short revents, std::string& into) {
    // POLLHUP counts too, since a closed pipe may report only hangup; read then returns 0, and fd
    // becomes -1, which is how callers see the end of output.
    if (fd < 0 || !(revents & (POLLIN | POLLHUP))) return;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
    } else {
      close(fd);
      fd = -1;
    }
  };
  take(out_, fds[0].revents, out);
  take(err_, fds[1].revents, err);
}

void QiroSession::send(const std::string& text) {
  pending_ += text;
}

template <typename Found>
bool QiroSession::waitUntil(Found found, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (found()) return true;
    // When both outputs have ended nothing more can arrive, so waiting until the deadline would be
    // pointless.
    if ((out_ < 0 && err_ < 0) || std::chrono::steady_clock::now() >= deadline) return false;
    pump(100);
  }
}

bool QiroSession::waitForLine(const std::string& line, std::chrono::seconds timeout) {
  const std::string wanted = line + "\n";
  return waitUntil(
      [&] {
        for (auto at = out.find(wanted, consumed_); at != std::string::npos;
             at = out.find(wanted, at + 1)) {
          // A match must begin a line. With out "not ready\nready\n" and line "ready", the hit at
          // 4 follows a space and is skipped; the one at 10 follows '\n', so consumed_ becomes 16.
          if (at == 0 || out[at - 1] == '\n') {
            consumed_ = at + wanted.size();
            return true;
          }
        }
        return false;
      },
      timeout);
}

bool QiroSession::waitForTrace(const std::string& text, std::chrono::seconds timeout) {
  const std::string prefix = "trace: ";
  return waitUntil(
      [&] {
        // Whole lines only: a line still being written is looked at once it is complete.
        for (auto end = err.find('\n', traceConsumed_); end != std::string::npos;
             end = err.find('\n', traceConsumed_)) {
          std::string_view line(err.data() + traceConsumed_, end - traceConsumed_);
          // The offset moves past every complete line, matched or not, so no line is looked at
          // twice.
          traceConsumed_ = end + 1;
          if (line.starts_with(prefix) && line.find(text) != std::string_view::npos) return true;
        }
        return false;
      },
      timeout);
}

long QiroSession::residentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void QiroSession::signal(int number) {
  kill(pid_, number);
}

QiroRun QiroSession::finish(std::optional<std::chrono::seconds> limit) {
  // Without a limit the deadline is never consulted, because overdue() returns false first, so
  // finish waits as long as the child runs.
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(1));
  QiroRun run;
  auto overdue = [&] {
    if (!limit || std::chrono::steady_clock::now() < deadline) return false;
    kill(pid_, SIGKILL);
    run.killedByTest = true;
    return true;
  };
  while (!pending_.empty() && in_ >= 0 && !overdue()) pump(100);
  // Queued input goes out first; closing in_ then gives the child end of file on its standard
  // input.
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  while ((out_ >= 0 || err_ >= 0) && (run.killedByTest || !overdue())) pump(100);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child ended by a signal is reported shell-style; SIGKILL, which is 9, gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = out;
  run.err = err;
  return run;
}

QiroRun runQiro(const TestPackage& package, const std::vector<std::string>& args,
                const std::string& events, bool trace) {
  std::vector<std::string> all;
  if (trace) all.push_back("--trace");
  all.insert(all.end(), args.begin(), args.end());
  QiroSession session(package, all);
  session.send(events);
  return session.finish();
}
