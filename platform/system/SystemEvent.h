#pragma once
// System events as the simulated operating system reads them, one line each:
//   openurl URL [SOURCE_APPLICATION]
//   activity TYPE [URL]
//   push JSON | push @FILE.apns
//   respond ID [ACTION [TEXT]]
//   background | foreground | wait MS | terminate
// Words are separated by blanks (spaces and tabs); blank lines and lines whose first non-blank
// character is '#' hold no event. push's JSON and respond's TEXT are the rest of the line after the
// blanks that follow the previous word, kept as written.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/system/ParseResult.h"

inline constexpr std::string_view kNotificationDefaultActionIdentifier =
    "com.apple.UNNotificationDefaultActionIdentifier";
inline constexpr std::string_view kNotificationDismissActionIdentifier =
    "com.apple.UNNotificationDismissActionIdentifier";

// The app is asked to open a URL (absolute), as if another app or the user followed a link.
struct OpenURLEvent {
  NSURL url;
  std::optional<std::string> sourceApplication;
  bool operator==(const OpenURLEvent&) const = default;
};

// The app is asked to continue a user activity; webpageURL is always http or https.
struct UserActivityEvent {
  std::string activityType;
  std::optional<NSURL> webpageURL;
  bool operator==(const UserActivityEvent&) const = default;
};

// A remote notification arrives with this payload (see PushPayload).
struct RemoteNotificationEvent {
  NSDictionary payload;
  bool operator==(const RemoteNotificationEvent&) const = default;
};

// The user acts on a delivered notification; userText makes it a text-input response.
struct NotificationResponseEvent {
  std::string notificationIdentifier;
  std::string actionIdentifier{kNotificationDefaultActionIdentifier};
  std::optional<std::string> userText;
  bool operator==(const NotificationResponseEvent&) const = default;
};

struct BackgroundEvent {
  bool operator==(const BackgroundEvent&) const = default;
};

struct ForegroundEvent {
  bool operator==(const ForegroundEvent&) const = default;
};

// The system delivers no further event for this long.
struct WaitEvent {
  static constexpr std::chrono::milliseconds kMax{600'000};
  std::chrono::milliseconds duration{0};
  bool operator==(const WaitEvent&) const = default;
};

struct TerminateEvent {
  bool operator==(const TerminateEvent&) const = default;
};

using SystemEvent = std::variant<OpenURLEvent, UserActivityEvent, RemoteNotificationEvent,
                                 NotificationResponseEvent, BackgroundEvent, ForegroundEvent,
                                 WaitEvent, TerminateEvent>;

// One event line's form and what the system does with it, for usage texts.
struct SystemEventForm {
  std::string_view word;
  std::string_view synopsis;  // the word with its arguments: "wait MS"
  std::string_view effect;
};
// Every event, in the order a usage text lists them.
std::span<const SystemEventForm> systemEventForms();

class SystemEventParser {
 public:
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

  // Relative "push @FILE" paths are read against baseDirectory: the events file's folder, or the
  // working directory for stdin.
  explicit SystemEventParser(std::filesystem::path baseDirectory);

  // One line, without or with its line break ("\n" or "\r\n"). None for a line that holds no
  // event; a failure's message starts with the line's word. Never throws.
  ParseResult<std::optional<SystemEvent>> parse(std::string_view line) const;

  const std::filesystem::path& baseDirectory() const { return baseDirectory_; }

 private:
  std::filesystem::path baseDirectory_;
};
