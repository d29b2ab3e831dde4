#pragma once
// The script arguments of one module call, before any conversion. A parameter's binding asks for
// what its type needs and no more, so an argument is never converted whole for a parameter that
// takes a scalar.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/runtime/modules/ScriptType.h"

// An argument that cannot take the form a parameter asks for; what() says why.
class UnconvertibleArgument : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ScriptArguments {
 public:
  virtual ScriptType type(std::size_t index) const = 0;
  virtual bool boolean(std::size_t index) const = 0;        // ScriptType::Boolean
  virtual double number(std::size_t index) const = 0;       // ScriptType::Number
  virtual std::string string(std::size_t index) const = 0;  // ScriptType::String, UTF-8
  // ScriptType::BigInt: its value; none when it does not fit 64 bits.
  virtual std::optional<std::int64_t> bigInt(std::size_t index) const = 0;
  // The script's String(value); none when the script's conversion throws. Throws
  // UnconvertibleArgument when the work has no bound (the same objects reached many times).
  virtual std::optional<std::string> text(std::size_t index) const = 0;
  // The whole argument as a Value (undefined -> null); throws UnconvertibleArgument.
  virtual Value value(std::size_t index) const = 0;
  // A one-line conversion warning.
  virtual void warn(const std::string& message) const = 0;

 protected:
  ~ScriptArguments() = default;
};
