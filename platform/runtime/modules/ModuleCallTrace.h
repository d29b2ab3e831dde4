#pragma once
// The trace lines of one call of the script into a native module: the call, when the module starts
// on it, and its answer (what a synchronous method returned, how a promise settled). Values show
// their kind and size only ("string(9)"; a script argument its script type), as everywhere in the
// trace. With the trace off it adds nothing to the call.

#include <memory>
#include <string>

#include "platform/runtime/modules/CallSite.h"
#include "platform/runtime/modules/ExportedMethod.h"
#include "platform/runtime/modules/ScriptArguments.h"

class ModuleCallTrace {
 public:
  ModuleCallTrace(const CallSite& site, const ScriptArguments& arguments, std::size_t count);

  // The promise blocks, telling the answer in the trace when called (or when dropped unsettled).
  PromiseBlocks answering(PromiseBlocks blocks) const;
  // The call, telling in the trace when it starts and, for a synchronous method, what it returned.
  BoundCall calling(BoundCall call, bool synchronous) const;

 private:
  struct Names {
    std::string module, method, arguments;
  };
  std::shared_ptr<const Names> names_;  // none while the trace is off
};
