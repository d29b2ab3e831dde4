// JSON text -> script value (JSON.parse) -> Value -> script value -> Value: the two Values must be
// equal. Input that is not JSON, or nests too deep for a Value, is skipped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/runtime/script/ScriptEngine.h"

namespace {

ScriptEngine& engine() {
  static ScriptEngine* instance = [] {
    auto* e = new ScriptEngine;  // lives for the process, on the fuzzing thread
    e->execute(u"globalThis.parse = (text) => JSON.parse(text); globalThis.same = (v) => v;",
               "fuzz.js");
    return e;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Value parsed;
  try {
    parsed = engine().call("parse", {Value(text)});
  } catch (const ScriptError&) {
    return 0;  // not JSON
  } catch (const ValueConversionError&) {
    return 0;  // deeper than a Value may be
  }
  Value back;
  try {
    back = engine().call("same", {parsed});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "a converted value did not go back: %s\n%s\n", error.what(),
                 describe(parsed).c_str());
    std::abort();
  }
  if (!(back == parsed)) {
    std::fprintf(stderr, "round trip changed the value:\n%s\n%s\n", describe(parsed).c_str(),
                 describe(back).c_str());
    std::abort();
  }
  return 0;
}
