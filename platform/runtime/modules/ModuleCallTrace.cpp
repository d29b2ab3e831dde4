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
    if (!told_.exchange(true)) Trace::line(module_, method_ + " dropped its promise unsettled");
  }
  void resolve(const Value& result) {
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

}  // namespace

ModuleCallTrace::ModuleCallTrace(const CallSite& site, const NSArray& arguments) {
  if (!Trace::enabled()) return;
  std::string list;
  for (const auto& argument : arguments) list += (list.empty() ? "" : ", ") + redacted(argument);
  names_ = std::make_shared<const Names>(
      Names{std::string(site.moduleName), std::string(site.methodName), std::move(list)});
}

PromiseBlocks ModuleCallTrace::answering(PromiseBlocks blocks) const {
  if (!names_) return blocks;
  auto answer = std::make_shared<Answer>(names_->module, names_->method, std::move(blocks));
  return PromiseBlocks{[answer](const Value& result) { answer->resolve(result); },
                       [answer](const std::string& code, const std::string& message,
                                const Value& details) { answer->reject(code, message, details); }};
}

BoundCall ModuleCallTrace::calling(BoundCall call, bool synchronous) const {
  if (!names_) return call;
  return [names = names_, call = std::move(call), synchronous](NativeModule& module) {
    Trace::line(names->module, names->method + "(" + names->arguments + ") from the script");
    Value result = call(module);
    if (synchronous) Trace::line(names->module, names->method + " returned " + redacted(result));
    return result;
  };
}
