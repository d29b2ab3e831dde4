/*
 * Turns argv into ExecutableOptions using the kOptions table, which also drives the usage text.
 * parse splits each "--name" or "--name=value" argument and finds the name with findOption. It
 * takes the value from after '=' or from the next argument; a flag alone means true. apply then
 * checks the value against the option's kind and stores it, and the first bad argument ends
 * parsing with one line. checkPaths is a separate later step that looks at the stored paths on
 * disk.
 */
#include "platform/system/ExecutableOptions.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/foundation/Quote.h"
#include "platform/system/SystemEvent.h"

namespace {

// Kind decides how apply checks and converts a value; only Flag may stand without one.
enum class Kind { Flag, Path, URL, Milliseconds };

struct OptionInfo {
  std::string_view name;  // without the leading "--"
  Kind kind;
  std::string_view placeholder;
  std::string_view help;
};

// Also the order and text of the usage list. apply stores Flag and Path values by name, so a new
// entry of those kinds needs its own branch there, or its value is checked and then dropped.
constexpr std::array kOptions{
    OptionInfo{"bundle-path", Kind::Path, "DIR",
               "the main bundle's directory (default: the executable's)"},
    OptionInfo{"trace", Kind::Flag, "", "write the system trace to standard error"},
    OptionInfo{"events", Kind::Path, "FILE", "read system events from FILE (default: stdin)"},
    OptionInfo{"launch-url", Kind::URL, "URL", "launch by opening the absolute URL"},
    OptionInfo{"launch-notification", Kind::Path, "FILE.apns",
               "launch by the remote notification in FILE.apns"},
    OptionInfo{"sign-in-flow", Kind::URL, "REDIRECT_URI",
               "begin a sign-in flow that ends on a redirect to REDIRECT_URI (with its state)"},
    OptionInfo{"push-unavailable", Kind::Flag, "",
               "answer remote-notification registration with an error"},
    OptionInfo{"fetch-allowance-ms", Kind::Milliseconds, "N",
               "how long a background fetch may run before it is ended (default: 30000)"},
    OptionInfo{"help", Kind::Flag, "", "show this text"},
};

// Names match whole, so "--traces" or "--trace-x" finds nothing.
const OptionInfo* findOption(std::string_view name) {
  for (const auto& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Exact and case-sensitive, so "True" or "on" is refused.
std::optional<bool> flagValue(std::string_view text) {
  if (text == "true" || text == "yes" || text == "1") return true;
  if (text == "false" || text == "no" || text == "0") return false;
  return std::nullopt;
}

// Stores value under the option; an error message when the value does not fit it.
std::optional<std::string> apply(ExecutableOptions& options, const OptionInfo& option,
                                 std::string_view value) {
  const std::string name = "--" + std::string(option.name);
  switch (option.kind) {
    case Kind::Flag: {
      auto on = flagValue(value);
      if (!on) return name + " takes no value or one of true/false/yes/no/1/0, not " + quote(value);
      if (option.name == "trace") options.trace = *on;
      if (option.name == "push-unavailable") options.pushUnavailable = *on;
      if (option.name == "help") options.help = *on;
      return std::nullopt;
    }
    case Kind::Path:
      // Only emptiness is checked here; what the path names on disk is left to checkPaths.
      if (value.empty()) return name + " needs a non-empty " + std::string(option.placeholder);
      if (option.name == "bundle-path") options.bundlePath = std::string(value);
      if (option.name == "events") options.eventsPath = std::string(value);
      if (option.name == "launch-notification") options.launchNotificationPath = std::string(value);
      return std::nullopt;
    case Kind::URL: {
      auto url = NSURL::URLWithString(value);
      // The refused text appears in the message only through NSURL::redactedText.
      if (!url || !url->hasScheme()) {
        return name + " needs an absolute URL with a scheme, not " +
               quote(NSURL::redactedText(value));
      }
      if (option.name == "sign-in-flow") {
        // Checked at parse time so that a redirect URI without a usable state fails with a message
        // instead of being stored.
        auto state = url->onlyQueryParameter("state");
        if (!state || state->empty())
          return name + " needs a redirect URI with a state parameter (one, not empty), not " +
                 quote(NSURL::redactedText(value));
        options.signInFlow = std::move(url);
      } else {
        options.launchURL = std::move(url);
      }
      return std::nullopt;
    }
    case Kind::Milliseconds: {
      std::uint64_t ms = 0;
      const char* first = value.data();
      const char* last = first + value.size();
      // from_chars refuses a sign, a leading space or a value past 64 bits, and end != last
      // refuses trailing text, so "5s" fails. "86400001" parses but is over kMaxFetchAllowance.
      auto [end, ec] = std::from_chars(first, last, ms);
      if (value.empty() || ec != std::errc() || end != last ||
          ms > static_cast<std::uint64_t>(ExecutableOptions::kMaxFetchAllowance.count())) {
        return name + " needs a whole number of milliseconds from 0 to " +
               std::to_string(ExecutableOptions::kMaxFetchAllowance.count()) + ", not " +
               quote(value);
      }
      // The cast cannot overflow, since ms is at most 86,400,000 here.
      options.fetchAllowance = std::chrono::milliseconds(static_cast<std::int64_t>(ms));
      return std::nullopt;
    }
  }
  // Reached only for a Kind outside the enum's named values; nothing is stored.
  return std::nullopt;
}

}  // namespace

ParseResult<ExecutableOptions> ExecutableOptions::parse(std::span<const char* const> argv) {
  using Result = ParseResult<ExecutableOptions>;
  ExecutableOptions options;
  // Index 0 is the program name.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == nullptr) break;
    const std::string_view arg = argv[i];
    // There are no positional arguments: a bare word or a lone "--" is refused.
    if (!arg.starts_with("--") || arg.size() == 2) {
      return Result::failure("unexpected argument " + quote(arg));
    }
    const std::size_t equals = arg.find('=');
    const std::string_view name =
        arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
    const OptionInfo* option = findOption(name);
    // Only the part before '=' is quoted, so a value never reaches this message.
    if (option == nullptr) return Result::failure("unknown option " + quote(arg.substr(0, equals)));

    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (option->kind == Kind::Flag) {
      // A flag never takes the next argument, so "--trace false" fails on "false" as an unexpected
      // argument.
      value = "true";
    } else {
      // A following option is taken as the value's absence, not as the value.
      if (i + 1 >= argv.size() || argv[i + 1] == nullptr ||
          std::string_view(argv[i + 1]).starts_with("--")) {
        return Result::failure("--" + std::string(option->name) + " needs a value (" +
                               std::string(option->placeholder) + ")");
      }
      // Consumes the value so the loop skips it; a value that itself starts with "--" needs the =
      // form.
      value = argv[++i];
    }
    // apply overwrites fields, so a repeated option keeps its last value.
    if (auto error = apply(options, *option, value)) return Result::failure(std::move(*error));
  }
  return Result::success(std::move(options));
}

ParseResult<ExecutableOptions> ExecutableOptions::parse(int argc, const char* const* argv) {
  // No usable argv parses as all defaults.
  if (argc <= 0 || argv == nullptr) return parse(std::span<const char* const>());
  return parse(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}

std::optional<std::string> ExecutableOptions::checkPaths() const {
  // The kind of file at path, or why there is none.
  const auto kindOf = [](const std::string& path, mode_t& kind) -> std::optional<std::string> {
    // stat follows symbolic links, so a link to a directory passes --bundle-path.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
      return "cannot read " + quote(path) + ": " + std::strerror(errno);
    kind = info.st_mode & S_IFMT;
    return std::nullopt;
  };
  mode_t kind = 0;
  if (bundlePath) {
    if (auto error = kindOf(*bundlePath, kind)) return "--bundle-path: " + *error;
    if (kind != S_IFDIR) return "--bundle-path: " + quote(*bundlePath) + " is not a directory";
  }
  if (eventsPath) {
    if (auto error = kindOf(*eventsPath, kind)) return "--events: " + *error;
    // Any non-directory, a FIFO or device included, passes for --events.
    if (kind == S_IFDIR) return "--events: " + quote(*eventsPath) + " is a directory";
  }
  return std::nullopt;
}

namespace {

// One line of a usage list: left, then help in the second column.
std::string usageLine(std::string_view left, std::string_view help) {
  std::string line = "  ";
  line += left;
  // Pads to column 32, or adds two spaces once the left part reaches it: "  --fetch-allowance-ms
  // N" is 24 bytes and gets 8 spaces.
  line.resize(line.size() < 32 ? 32 : line.size() + 2, ' ');
  line += help;
  line += '\n';
  return line;
}

}  // namespace

std::string executableUsage(std::string_view programName) {
  std::string text = "usage: " + std::string(programName) + " [options]\n";
  text += "Runs the app; system events are read one per line from stdin or --events FILE.\n";
  text += "Options (each also as --option=value):\n";
  for (const auto& option : kOptions) {
    std::string left = "--";
    left += option.name;
    // Flags have an empty placeholder and show as the bare option.
    if (!option.placeholder.empty()) (left += ' ') += option.placeholder;
    text += usageLine(left, option.help);
  }
  text += "Events (blank lines and # comments are skipped):\n";
  for (const auto& form : systemEventForms()) text += usageLine(form.synopsis, form.effect);
  return text;
}
