#pragma once
// The script engine: one JavaScriptCore global context behind Values. Every engine call of the
// runtime lives in ScriptEngine.cpp; nothing else sees an engine handle. An engine is made, used
// and destroyed on one thread. Pending promise jobs run when the outermost engine call returns
// (execute, evaluate, call), never inside a host function.
//
// Script value -> Value:
//   undefined, null          -> null
//   boolean                  -> boolean
//   number                   -> integer when integral, not -0 and |x| <= 2^53; else real
//                               (NaN and the infinities are reals)
//   BigInt                   -> integer when it fits 64 bits; else ValueConversionError
//   string                   -> UTF-8; U+0000 and non-ASCII kept, a lone surrogate -> U+FFFD
//   Date                     -> date: ms / 1000 - 978307200 (an invalid Date is an error)
//   ArrayBuffer, typed array -> data, a copy of the bytes the view covers
//   Array                    -> array (holes -> null)
//   other objects            -> dictionary of the own enumerable string keys (Object.keys)
//   function, symbol         -> ValueConversionError
//   nesting deeper than 128  -> ValueConversionError (this is how a cycle ends)
//   more than kConversionBudget values visited in one conversion -> ValueConversionError (an
//                               argument that reaches the same objects many times)
// Value -> script value:
//   null -> null; boolean -> boolean; integer within +-2^53 -> number, beyond -> BigInt (exact);
//   real -> number; string -> string; data -> Uint8Array (a copy); date -> Date;
//   array -> Array; dictionary -> plain object; both recursively.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/runtime/modules/ScriptType.h"
#include "platform/runtime/script/ScriptError.h"

class ScriptEngine;
struct ScriptEngineImpl;

// The most values one conversion of a script value visits (elements, members and the values
// themselves); past it the conversion fails.
inline constexpr std::size_t kConversionBudget = std::size_t{1} << 20;

// The arguments of one call of a host function; valid only during that call. An index past the
// end reads as undefined.
class HostCall {
 public:
  std::size_t count() const { return count_; }
  bool isUndefined(std::size_t index) const;
  ScriptType type(std::size_t index) const;
  // The argument as a Value (undefined -> null); throws ValueConversionError.
  Value argument(std::size_t index) const;
  // The argument as a number (JS ToNumber); throws ScriptError when the conversion throws.
  double number(std::size_t index) const;
  // A boolean's value.
  bool boolean(std::size_t index) const;
  // A string's text, UTF-8.
  std::string string(std::size_t index) const;
  // A BigInt's value; none when it does not fit 64 bits.
  std::optional<std::int64_t> bigInt(std::size_t index) const;
  // The argument's text as the script's String(value) makes it (an array's elements joined with
  // commas, null and undefined elements empty, a cycle empty); none when the script's conversion
  // throws. Throws ValueConversionError past kConversionBudget.
  std::optional<std::string> text(std::size_t index) const;
  // A thrown value described the way uncaught exceptions are ("file:line: Name: message").
  std::string errorText(std::size_t index) const;

  // Made by the engine only.
  HostCall(ScriptEngineImpl& engine, const void* const* arguments, std::size_t count)
      : engine_(engine), arguments_(arguments), count_(count) {}

 private:
  const void* argumentAt(std::size_t index) const;
  ScriptEngineImpl& engine_;
  const void* const* arguments_;
  std::size_t count_;
};

// A host function: its result becomes the call's value (none -> undefined). It raises an exception
// in the script by throwing ScriptThrow (or ValueConversionError / ScriptError, raised as
// TypeError / Error); any other exception is raised as an Error with its what().
using HostFunction = std::function<std::optional<Value>(HostCall&)>;

class ScriptEngine {
 public:
  ScriptEngine();
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // Runs source as a script named sourceURL; throws ScriptError on a syntax error or exception.
  void execute(std::u16string_view source, const std::string& sourceURL);
  // Like execute, and converts the completion value; throws ValueConversionError as well.
  Value evaluate(std::u16string_view source, const std::string& sourceURL = "eval");

  // Sets globalThis[objectName][functionName] to a host function, making the object when needed.
  void defineFunction(const std::string& objectName, const std::string& functionName,
                      HostFunction function);

  // Calls the function at a dotted path from the global object ("__qiro.emit") with args, with
  // the object that holds it as `this`; throws ScriptError, or ValueConversionError for the result.
  Value call(const std::string& path, const NSArray& args);
  // Like call, and ignores the result.
  void invoke(const std::string& path, const NSArray& args);

  // A full garbage collection, now.
  void collectGarbage();

 private:
  std::unique_ptr<ScriptEngineImpl> impl_;
};
