#include "tests/e2e/QiroProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> QiroRun::traceLines() const {
  std::vector<std::string> lines;
  for (auto& line : splitLines(err))
    if (line.rfind("trace: ", 0) == 0) lines.push_back(line.substr(7));
  return lines;
}

std::vector<std::string> QiroRun::outLines() const { return splitLines(out); }

fs::path qiroAppDirectory() { return fs::path(QIRO_APP_DIR); }

TestPackage::TestPackage() {
  std::string tmpl = (fs::temp_directory_path() / "qiro-pkg-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = fs::path(tmpl) / "Qiro.app";
  fs::create_directory(path_);
}

TestPackage::~TestPackage() {
  std::error_code ec;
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

void TestPackage::remove(const std::string& name) const { fs::remove(path_ / name); }

QiroRun runQiro(const TestPackage& package, const std::vector<std::string>& args,
                const std::string& events, bool trace) {
  signal(SIGPIPE, SIG_IGN);  // the child may exit before it has read all its events
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  std::vector<std::string> argvStrings{(qiroAppDirectory() / "Qiro").string(), "--bundle-path",
                                       package.path().string()};
  if (trace) argvStrings.push_back("--trace");
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);

  QiroRun run;
  std::size_t written = 0;
  int inFd = inPipe[1];
  fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);  // never block on a full pipe
  if (events.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen) {
    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    poll(fds, inFd >= 0 ? 3 : 2, 1000);
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(inFd, events.data() + written, std::min<std::size_t>(events.size() - written, 65536));
      if (n > 0) written += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN) || written == events.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(outPipe[0], buf, sizeof buf);
      if (n > 0) run.out.append(buf, static_cast<std::size_t>(n));
      else outOpen = false;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(errPipe[0], buf, sizeof buf);
      if (n > 0) run.err.append(buf, static_cast<std::size_t>(n));
      else errOpen = false;
    }
  }
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}
