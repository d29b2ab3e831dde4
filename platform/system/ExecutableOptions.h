#pragma once
// The options the main loop reads from the process's argv.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/NSURL.h"
#include "platform/system/ParseResult.h"

struct ExecutableOptions {
  static constexpr std::chrono::milliseconds kDefaultFetchAllowance{30000};
  static constexpr std::chrono::milliseconds kMaxFetchAllowance{86'400'000};

  std::optional<std::string> bundlePath;              // --bundle-path DIR
  bool trace = false;                                 // --trace
  std::optional<std::string> eventsPath;              // --events FILE; none reads stdin
  std::optional<NSURL> launchURL;                     // --launch-url URL (absolute)
  std::optional<std::string> launchNotificationPath;  // --launch-notification FILE.apns
  std::optional<NSURL> signInFlow;                    // --sign-in-flow REDIRECT_URI
  bool pushUnavailable = false;                       // --push-unavailable
  std::chrono::milliseconds fetchAllowance = kDefaultFetchAllowance;  // --fetch-allowance-ms N
  bool help = false;                                                  // --help

  // argv as the process got it: argv[0] is the program and is skipped. Every option takes the
  // "--opt value" and the "--opt=value" form; a flag's value is one of true/false/yes/no/1/0.
  // A repeated option keeps its last value. On failure the error is one line without the usage.
  static ParseResult<ExecutableOptions> parse(std::span<const char* const> argv);
  static ParseResult<ExecutableOptions> parse(int argc, const char* const* argv);

  // Checks what the named paths are on disk: --bundle-path must name a directory, --events a file
  // that can be read and is not a directory. One line saying what is wrong, or none.
  std::optional<std::string> checkPaths() const;

  bool operator==(const ExecutableOptions&) const = default;
};

// The usage text, several lines ending in a line break.
std::string executableUsage(std::string_view programName);
