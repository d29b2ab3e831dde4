#pragma once
// The errors that cross the engine boundary.

#include <stdexcept>
#include <string>

// A script raised an exception (or failed to parse). what() is "<source>:<line>: <Name>: <message>"
// when the exception carries a location, else "<Name>: <message>".
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A script value has no Value form (a function, a symbol, a cycle, a BigInt beyond 64 bits, ...).
class ValueConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by a host function to raise an exception in the calling script.
class ScriptThrow : public std::runtime_error {
 public:
  enum class Type { Error, TypeError, RangeError };
  ScriptThrow(Type type, const std::string& message) : std::runtime_error(message), type_(type) {}
  Type type() const { return type_; }

 private:
  Type type_;
};
