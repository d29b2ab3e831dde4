/*
 * Turns one line of the events input into a SystemEvent. SystemEventParser::parse strips the line
 * break, rejects lines over kMaxLineBytes and treats blank or '#' lines as holding no event. It
 * then hands the first word and the remaining Words to a LineParser, whose per-event method takes
 * its arguments off the same Words and builds the event. kForms names every event word once and
 * feeds both systemEventForms() and the unknown-event message. Failures from the per-event methods
 * go through fail, which puts the event word first.
 */
#include "platform/system/SystemEvent.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <exception>
#include <utility>

#include "platform/foundation/Quote.h"
#include "platform/system/PushPayload.h"

namespace {

using Result = ParseResult<std::optional<SystemEvent>>;

// The order here is the order of usage texts and of the list in the unknown-event message.
constexpr std::array kForms{
    SystemEventForm{"openurl", "openurl URL [SOURCE_APPLICATION]", "open the absolute URL"},
    SystemEventForm{"activity", "activity TYPE [URL]",
                    "continue a user activity of TYPE (web page URL: http or https)"},
    SystemEventForm{"push", "push JSON | push @FILE.apns", "deliver a remote notification"},
    SystemEventForm{"respond", "respond ID [ACTION [TEXT]]",
                    "act on delivered notification ID (push-1, push-2, ...)"},
    SystemEventForm{"background", "background", "the application leaves the foreground"},
    SystemEventForm{"foreground", "foreground", "the application returns to the foreground"},
    SystemEventForm{"wait", "wait MS", "read no further line for MS milliseconds"},
    SystemEventForm{"terminate", "terminate", "end the application"},
};

// A linear scan over kForms; null for any word that is not an event.
const SystemEventForm* findForm(std::string_view word) {
  for (const auto& form : kForms)
    if (form.word == word) return &form;
  return nullptr;
}

std::string_view usageOf(std::string_view word) {
  const SystemEventForm* form = findForm(word);
  // For an unknown word the word itself stands in for the synopsis.
  return form ? form->synopsis : word;
}

// A URL as written in an event line, for a message: redacted, then quoted.
std::string quoteURL(std::string_view text) {
  return quote(NSURL::redactedText(text));
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Reads words off a line from left to right.
class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {}

  // The next word, or empty at the end of the line.
  std::string_view next() {
    skipBlanks();
    std::size_t end = 0;
    while (end < text_.size() && !isBlank(text_[end])) ++end;
    std::string_view word = text_.substr(0, end);
    text_.remove_prefix(end);
    return word;
  }

  // Everything after the next run of blanks, exactly as written.
  std::string_view rest() {
    skipBlanks();
    // Leaves the reader empty, so any later next() or atEnd() sees the end of the line.
    return std::exchange(text_, std::string_view());
  }

  // This consumes the blanks it skips, which is harmless because next() and rest() skip them
  // anyway.
  bool atEnd() {
    skipBlanks();
    return text_.empty();
  }

 private:
  void skipBlanks() {
    while (!text_.empty() && isBlank(text_.front())) text_.remove_prefix(1);
  }
  std::string_view text_;
};

std::string_view trimTrailingBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Built per line. It holds references to the caller's Words and base directory, so it must not
// outlive the parse call that made it.
class LineParser {
 public:
  LineParser(std::string_view word, Words& words, const std::filesystem::path& baseDirectory)
      : word_(word), words_(words), baseDirectory_(baseDirectory) {}

  Result parse() {
    if (word_ == "openurl") return openURL();
    if (word_ == "activity") return activity();
    if (word_ == "push") return push();
    if (word_ == "respond") return respond();
    if (word_ == "wait") return wait();
    if (word_ == "background") return bare(BackgroundEvent{});
    if (word_ == "foreground") return bare(ForegroundEvent{});
    if (word_ == "terminate") return bare(TerminateEvent{});
    std::string known;
    // Builds the comma-separated list from kForms, e.g. "openurl, activity, push, ...", so it
    // follows the table without a second list.
    for (const auto& form : kForms) known += (known.empty() ? "" : ", ") + std::string(form.word);
    return Result::failure("unknown event " + quote(word_) + " (events: " + known + ")");
  }

 private:
  Result fail(const std::string& what) const {
    // For example, fail("x") on a wait line gives "wait: x", which keeps the word-first rule of
    // the failure messages.
    return Result::failure(std::string(word_) + ": " + what);
  }
  Result missing(std::string_view argument) const {
    // For example, "wait" alone gives "wait: missing MS (wait MS)".
    return fail("missing " + std::string(argument) + " (" + std::string(usageOf(word_)) + ")");
  }
  // None when the line is used up, else the failure for the first extra word.
  std::optional<Result> extra() {
    if (words_.atEnd()) return std::nullopt;
    // Only the first surplus word is reported; the rest of the line is not looked at.
    return fail("unexpected " + quote(words_.next()) + " (" + std::string(usageOf(word_)) + ")");
  }
  template <class Event>
  static Result event(Event&& e) {
    // Constructs the optional in place, holding the variant alternative that matches the event's
    // type.
    return Result::success(std::in_place, std::in_place_type<std::decay_t<Event>>,
                           std::forward<Event>(e));
  }

  template <class Event>
  Result bare(Event e) {
    // Events without arguments still reject trailing words, so "background now" fails instead of
    // being taken as background.
    if (auto failure = extra()) return std::move(*failure);
    return event(std::move(e));
  }

  Result openURL() {
    const std::string_view text = words_.next();
    if (text.empty()) return missing("URL");
    auto url = NSURL::URLWithString(text);
    if (!url) return fail(quoteURL(text) + " is not a valid URL");
    if (!url->hasScheme()) return fail(quoteURL(text) + " is not an absolute URL (no scheme)");
    OpenURLEvent e{std::move(*url), std::nullopt};
    // SOURCE_APPLICATION is a single word; a further word is caught by extra().
    if (auto source = words_.next(); !source.empty()) e.sourceApplication = std::string(source);
    if (auto failure = extra()) return std::move(*failure);
    return event(std::move(e));
  }

  Result activity() {
    const std::string_view type = words_.next();
    if (type.empty()) return missing("TYPE");
    UserActivityEvent e{std::string(type), std::nullopt};
    // The URL is optional. When one is given it must parse and use the http or https scheme, which
    // keeps the header's promise about webpageURL.
    if (const std::string_view text = words_.next(); !text.empty()) {
      auto url = NSURL::URLWithString(text);
      if (!url) return fail(quoteURL(text) + " is not a valid URL");
      if (url->scheme() != "http" && url->scheme() != "https") {
        return fail("the web page URL " + quoteURL(text) + " must be http or https");
      }
      e.webpageURL = std::move(url);
    }
    if (auto failure = extra()) return std::move(*failure);
    return event(std::move(e));
  }

  Result push() {
    // The whole remainder is the payload, with its inner spacing kept and only trailing blanks
    // cut, so JSON with spaces reaches PushPayload intact.
    const std::string_view rest = trimTrailingBlanks(words_.rest());
    if (rest.empty()) return missing("JSON or @FILE");
    // A placeholder; both branches below overwrite it before it is read.
    ParseResult<NSDictionary> payload = ParseResult<NSDictionary>::failure("");
    if (rest.starts_with('@')) {
      const std::string_view file = rest.substr(1);
      if (file.empty()) return missing("FILE after '@'");
      std::filesystem::path path(file);
      // For example, "push @a.apns" read from an events file in a folder d opens d/a.apns;
      // absolute paths are used as given.
      if (path.is_relative()) path = baseDirectory_ / path;
      payload = PushPayload::readFile(path);
    } else {
      payload = PushPayload::parse(rest);
    }
    if (!payload) return fail(payload.error());
    return event(RemoteNotificationEvent{std::move(payload).value()});
  }

  Result respond() {
    const std::string_view id = words_.next();
    if (id.empty()) return missing("ID");
    NotificationResponseEvent e;
    e.notificationIdentifier = std::string(id);
    const std::string_view action = words_.next();
    // "default" and "dismiss" map to the system identifiers. Any other word is taken as a custom
    // action identifier, and with no word the struct's default action stays.
    if (action == "default") {
      e.actionIdentifier = std::string(kNotificationDefaultActionIdentifier);
    } else if (action == "dismiss") {
      e.actionIdentifier = std::string(kNotificationDismissActionIdentifier);
    } else if (!action.empty()) {
      e.actionIdentifier = std::string(action);
    }
    // TEXT is the rest of the line, so there is no extra() check here; no word can be left over.
    if (const std::string_view text = words_.rest(); !text.empty()) {
      // This also rejects text after the full dismiss identifier spelled out, not only after
      // "dismiss".
      if (e.actionIdentifier == kNotificationDismissActionIdentifier) {
        return fail("a dismissal carries no text, got " + quote(text));
      }
      e.userText = std::string(text);
    }
    return event(std::move(e));
  }

  Result wait() {
    const std::string_view text = words_.next();
    if (text.empty()) return missing("MS");
    std::uint64_t ms = 0;
    // Unsigned from_chars takes no sign, so "-5" and "+5" fail. The end check rejects trailing
    // characters, so "12ms" fails, and "600001" fails the kMax bound.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc() || end != text.data() + text.size() ||
        ms > static_cast<std::uint64_t>(WaitEvent::kMax.count())) {
      return fail(quote(text) + " is not a number of milliseconds from 0 to " +
                  std::to_string(WaitEvent::kMax.count()));
    }
    if (auto failure = extra()) return std::move(*failure);
    // The cast to int64 cannot lose value, because ms is at most kMax.
    return event(WaitEvent{std::chrono::milliseconds(static_cast<std::int64_t>(ms))});
  }

  std::string_view word_;
  Words& words_;
  const std::filesystem::path& baseDirectory_;
};

}  // namespace

std::span<const SystemEventForm> systemEventForms() {
  return kForms;
}

SystemEventParser::SystemEventParser(std::filesystem::path baseDirectory)
    : baseDirectory_(std::move(baseDirectory)) {}

ParseResult<std::optional<SystemEvent>> SystemEventParser::parse(std::string_view line) const {
  try {
    // At most one "\n" and then one "\r" are removed, so "x\r\n" becomes "x" and "x\n\n" keeps its
    // second newline.
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    Words words(line);
    const std::string_view word = words.next();
    // The size is checked after the first word is taken, so an over-long line with a known word
    // can still carry the word-first prefix.
    if (line.size() > kMaxLineBytes) {
      const bool known = findForm(word) != nullptr;
      return Result::failure((known ? std::string(word) + ": " : std::string()) + "line is " +
                             std::to_string(line.size()) + " bytes, over the " +
                             std::to_string(kMaxLineBytes) + "-byte limit");
    }
    // A comment needs '#' at the start of its first word, so "#x" is a comment and "wait #5" is
    // not.
    if (word.empty() || word.starts_with('#')) return Result::success(std::nullopt);
    return LineParser(word, words, baseDirectory_).parse();
  } catch (const std::exception& e) {
    // Only allocation can fail here; the line is reported, not lost.
    return Result::failure(std::string("cannot read the line: ") + e.what());
  }
}
