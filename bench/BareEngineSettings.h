#pragma once
// The engine settings the package runs its bundle with, for the bare programs that stand beside
// it: the JIT off (the engine interprets), unless JSC_useJIT in the environment says otherwise.
// Must run before the process's first context is made.

#include <jsc/jsc.h>

#include <cstdlib>

inline void applyPackageEngineSettings() {
  if (!std::getenv("JSC_useJIT")) jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE);
}
