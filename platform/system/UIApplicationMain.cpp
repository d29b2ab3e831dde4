// The simulated operating system's side of UIApplicationMain: reads the executable's options, makes
// the application and its delegate, launches it and runs the main loop over the system events.

#include "platform/system/UIApplicationMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Quote.h"
#include "platform/foundation/SystemSettings.h"
#include "platform/foundation/Trace.h"
#include "platform/system/ExecutableOptions.h"
#include "platform/system/LineInput.h"
#include "platform/system/MainRunLoop.h"
#include "platform/system/PushPayload.h"
#include "platform/system/PushService.h"
#include "platform/system/StandardDescriptors.h"
#include "platform/system/SystemEventRouter.h"
#include "platform/system/TerminationSignals.h"
#include "platform/system/TerminationWatchdog.h"
#include "platform/uikit/ClassRegistry.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Exit statuses returned before the main loop starts: kUsageStatus for bad options, paths or
// launch files, and kUnavailableStatus for an application or delegate class that cannot be made.
constexpr int kUsageStatus = 64;
constexpr int kUnavailableStatus = 69;

// A non-empty error means the launch must stop with kUsageStatus. Without an error, options may
// still be empty, and the delegate then receives nil.
struct LaunchOptionsResult {
  std::optional<NSDictionary> options;
  std::string error;
};

// Returns no options when neither a launch URL nor a launch notification path was given. A URL is
// stored as its absolute string. A notification file that cannot be read leaves options empty and
// sets an error prefixed with the option's name.
LaunchOptionsResult launchOptionsFrom(const ExecutableOptions& options) {
  LaunchOptionsResult result;
  if (!options.launchURL && !options.launchNotificationPath) return result;
  NSDictionary launch;
  if (options.launchURL)
    launch[UIApplicationLaunchOptionsURLKey] = Value(options.launchURL->absoluteString());
  if (options.launchNotificationPath) {
    auto payload = PushPayload::readFile(*options.launchNotificationPath);
    if (!payload) {
      result.error = "--launch-notification: " + payload.error();
      return result;
    }
    launch[UIApplicationLaunchOptionsRemoteNotificationKey] = Value(payload.value());
  }
  result.options = std::move(launch);
  return result;
}

// Launches the application and runs the main loop; ending receives why the loop ended.
int launchAndRun(int argc, char* argv[], const std::optional<std::string>& principalClassName,
                 const std::optional<std::string>& delegateClassName, int& ending) {
  // With argc 0 a fixed name is used, so every message below still has a program prefix.
  const char* program = argc > 0 ? argv[0] : "Qiro";
  auto parsed = ExecutableOptions::parse(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\n%s", program, parsed.error().c_str(),
                 executableUsage(program).c_str());
    return kUsageStatus;
  }
  const ExecutableOptions& options = parsed.value();
  // Help goes to standard output with status 0, unlike parse errors, which go to standard error
  // with the usage text and kUsageStatus.
  if (options.help) {
    std::fputs(executableUsage(program).c_str(), stdout);
    return 0;
  }
  if (auto error = options.checkPaths()) {
    std::fprintf(stderr, "%s: %s\n", program, error->c_str());
    return kUsageStatus;
  }
  // Tracing is switched on before the first Trace::line below, so every launch step can be traced.
  Trace::setEnabled(options.trace);
  if (options.bundlePath) NSBundle::setMainBundlePath(*options.bundlePath);

  SystemSettings::set(
      {.fetchAllowance = options.fetchAllowance, .signInRedirect = options.signInFlow});

  auto launch = launchOptionsFrom(options);
  if (!launch.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, launch.error.c_str());
    return kUsageStatus;
  }

  // The event parser gets baseDirectory: the working directory when reading standard input, or the
  // events file's own directory when a file is given.
  int inputFd = STDIN_FILENO;
  std::filesystem::path baseDirectory = std::filesystem::current_path();
  if (options.eventsPath) {
    inputFd = open(options.eventsPath->c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0) {
      std::fprintf(stderr, "%s: cannot open events file %s: %s\n", program,
                   quote(*options.eventsPath).c_str(), std::strerror(errno));
      return kUsageStatus;
    }
    baseDirectory = std::filesystem::absolute(*options.eventsPath).parent_path();
  }

  // Only the standard application class is accepted. Any other name fails with kUnavailableStatus
  // before the application object is made.
  if (principalClassName && *principalClassName != "UIApplication") {
    std::fprintf(stderr, "%s: no application class %s\n", program, principalClassName->c_str());
    return kUnavailableStatus;
  }
  auto application = UIApplication::makeShared();
  PushService pushService(!options.pushUnavailable);
  pushService.attach(*application);

  // With no delegate class name there is no delegate and no didFinishLaunching call. A name that
  // ClassRegistry does not know fails with kUnavailableStatus.
  const Class* delegateClass = delegateClassName ? NSClassFromString(*delegateClassName) : nullptr;
  if (delegateClassName && !delegateClass) {
    std::fprintf(stderr, "%s: no application delegate class %s\n", program,
                 delegateClassName->c_str());
    return kUnavailableStatus;
  }
  if (delegateClass) {
    auto object = delegateClass->makeInstance();
    // The registered class must derive from UIApplicationDelegate; otherwise the cast yields null
    // and the launch fails.
    auto delegate = std::dynamic_pointer_cast<UIApplicationDelegate>(object);
    if (!delegate) {
      std::fprintf(stderr, "%s: %s is not an application delegate\n", program,
                   delegateClassName->c_str());
      return kUnavailableStatus;
    }
    Trace::line("UIApplicationMain", "made the application delegate " + *delegateClassName);
    // The delegate is set before the launch callback, so application.delegate() already returns it
    // inside that callback.
    application->setDelegate(delegate);
    Trace::line("UIApplicationMain",
                std::string("application:didFinishLaunchingWithOptions: ") +
                    (launch.options ? redacted(Value(*launch.options)) : "nil") + " -> delegate");
    // The delegate's answer is only traced. The launch goes on whether it answered true or false.
    bool answer = delegate->application_didFinishLaunchingWithOptions(*application, launch.options);
    Trace::line("UIApplicationMain",
                std::string("application:didFinishLaunchingWithOptions: answered ") +
                    (answer ? "true" : "false"));
  }
  // Posted in every launch that gets this far, with or without a delegate.
  NSNotificationCenter::defaultCenter().postNotificationName(
      UIApplicationDidFinishLaunchingNotification);

  // Someone at a terminal is told that the launch is over and what the application now reads.
  if (inputFd == STDIN_FILENO && isatty(STDIN_FILENO)) {
    std::fprintf(stderr,
                 "%s: launched; waits for system events on standard input, one per line (openurl, "
                 "activity, push, respond, background, foreground, wait, terminate); Ctrl-D ends\n",
                 program);
    std::fflush(stderr);
  }
  LineInput input(inputFd, SystemEventParser::kMaxLineBytes);
  SystemEventRouter router(*application);
  {
    MainRunLoop loop(input, SystemEventParser(baseDirectory), router);
    ending = loop.run();
  }
  // ending is a signal number or a negative Reason. From here on, the will-terminate observers and
  // the main-queue drain must finish within TerminationWatchdog::kBound.
  TerminationWatchdog::arm(ending);
  Trace::line("UIApplicationMain", "the main loop has ended");
  NSNotificationCenter::defaultCenter().postNotificationName(
      UIApplicationWillTerminateNotification);
  // Runs what is still queued on the main queue before output is flushed and the function returns.
  DispatchQueue::main().drain();
  // Only a descriptor opened here is closed; standard input is left open.
  if (inputFd != STDIN_FILENO) close(inputFd);
  std::fflush(stdout);
  std::fflush(stderr);
  return 0;
}

}  // namespace

int UIApplicationMain(int argc, char* argv[], const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName) {
  // Done first, before the watchdog thread starts and before anything is written.
  openMissingStandardDescriptors();
  TerminationWatchdog::start();
  int ending = 0;
  int status;
  {
    // The signals object lives only around launch and the main loop; it is gone before endBy
    // below.
    TerminationSignals signals;
    status = launchAndRun(argc, argv, principalClassName, delegateClassName, ending);
  }
  // Only a positive ending, the signal that ended the loop, reaches endBy, after output is
  // flushed. kTerminateLine (-1), kEndOfInput (-2) and the 0 left by an early return all fall
  // through and return status.
  if (ending > 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    TerminationSignals::endBy(ending);
  }
  return status;
}
