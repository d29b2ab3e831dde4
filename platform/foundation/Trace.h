#pragma once
// The system's trace: one line per platform call that the host makes or receives, written to
// standard error when enabled (--trace). Tests install a sink to read the lines instead.
// Configuration values and tokens never go into a line in the clear: use redacted().

#include <functional>
#include <string>

class Value;

class Trace {
 public:
  using Sink = std::function<void(const std::string& line)>;

  static bool enabled();
  static void setEnabled(bool enabled);
  // Replaces standard error as the destination; an empty sink restores it.
  static void setSink(Sink sink);

  // Writes "trace: <who> <what>" when enabled.
  static void line(const std::string& who, const std::string& what);

  // While one lives, names on its thread the system event that the calls made there come from, so
  // that a component giving that event an identifier of its own can tie the two in its line.
  class Origin {
   public:
    explicit Origin(std::string event);
    ~Origin();
    Origin(const Origin&) = delete;
    Origin& operator=(const Origin&) = delete;
    // The innermost on this thread; none outside every one.
    static const std::string* current();

   private:
    std::string event_;
    const Origin* outer_;
  };
};

// A description of a value that shows its shape but none of its content: "string(12)", "integer",
// "dictionary(3 keys)".
std::string redacted(const Value& value);
