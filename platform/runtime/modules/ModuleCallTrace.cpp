/*
 * Writes trace lines for one script call only when the trace was enabled as the call was set up.
 * The constructor captures the module, the method and a type-only description of the arguments in
 * a shared Names. answering and calling wrap the promise blocks and the bound call so they use it.
 * With the trace off, names_ stays null and both return their input unchanged. Answer writes one
 * line per promise, for whichever of resolve, reject or its destruction comes first.
 */
#include "platform/runtime/modules/ModuleCallTrace.h"

#include <atomic>

#include "platform/foundation/Quote.h"
#include "platform/foundation/Trace.h"

namespace {

// Holds the blocks of one promise; tells the trace once how it settled.
class Answer {
 public:
  Answer(std::string module, std::string method, PromiseBlocks blocks)
      : module_(std::move(module)), method_(std::move(method)), blocks_(std::move(blocks)) {}
  ~Answer() {
    // Runs when the last copy of the wrapped blocks is released, so a promise whose blocks are
    // discarded without being called is reported as dropped.
    if (!told_.exchange(true)) Trace::line(module_, method_ + " dropped its promise unsettled");
  }
  void resolve(const Value& result) {
    // The atomic exchange lets only the first settlement be told, even across threads; later calls
    // still reach the underlying blocks.
    if (!told_.exchange(true)) Trace::line(module_, method_ + " resolved " + redacted(result));
    blocks_.resolve(result);
  }
  void reject(const std::string& code, const std::string& message, const Value& details) {
    if (!told_.exchange(true)) Trace::line(module_, method_ + " rejected " + quote(code));
    blocks_.reject(code, message, details);
  }

 private:
  std::string module_, method_;
  PromiseBlocks blocks_;
  std::atomic<bool> told_{false};
};

// A script argument by its type alone; a string with its length in UTF-8 bytes.
std::string shape(const ScriptArguments& arguments, std::size_t i) {
  switch (arguments.type(i)) {
    case ScriptType::Undefined:
      return "undefined";
    case ScriptType::Null:
      return "null";
    case ScriptType::Boolean:
      return "boolean";
    case ScriptType::Number:
      return "number";
    case ScriptType::String:
      // Only a string's UTF-8 byte length is shown, never its contents: "abc" becomes "string(3)".
      return "string(" + std::to_string(arguments.string(i).size()) + ")";
    case ScriptType::BigInt:
      return "bigint";
    case ScriptType::Symbol:
      return "symbol";
    case ScriptType::Function:
      return "function";
    case ScriptType::Array:
      return "array";
    case ScriptType::Date:
      return "date";
    case ScriptType::Object:
      return "object";
  }
  // Reached only for a ScriptType value outside the listed cases.
  return "unknown";
}

}  // namespace

ModuleCallTrace::ModuleCallTrace(const CallSite& site, const ScriptArguments& arguments,
                                 std::size_t count) {
  if (!Trace::enabled()) return;
  std::string list;
  // Only the first count arguments are described, joined as "string(3), null".
  for (std::size_t i = 0; i < count; ++i) list += (i ? ", " : "") + shape(arguments, i);
  names_ = std::make_shared<const Names>(
      Names{std::string(site.moduleName), std::string(site.methodName), std::move(list)});
}

PromiseBlocks ModuleCallTrace::answering(PromiseBlocks blocks) const {
  if (!names_) return blocks;
  // Both wrappers share one Answer, so resolve and reject together settle it once.
  auto answer = std::make_shared<Answer>(names_->module, names_->method, std::move(blocks));
  return PromiseBlocks{[answer](const Value& result) { answer->resolve(result); },
                       [answer](const std::string& code, const std::string& message,
                                const Value& details) { answer->reject(code, message, details); }};
}

BoundCall ModuleCallTrace::calling(BoundCall call, bool synchronous) const {
  if (!names_) return call;
  // The closure holds its own reference to names_, so the names outlive this ModuleCallTrace.
  return [names = names_, call = std::move(call), synchronous](NativeModule& module) {
    Trace::line(names->module, names->method + "(" + names->arguments + ") from the script");
    Value result = call(module);
    // Only a synchronous method's result is traced; the call returns null for the other kinds.
    if (synchronous) Trace::line(names->module, names->method + " returned " + redacted(result));
    return result;
  };
}
