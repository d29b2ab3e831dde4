#include "platform/runtime/script/Prelude.h"

namespace {

// prelude.js, embedded at build time.
constexpr char kPrelude[] = {
#include "prelude.js.inc"
};

}  // namespace

std::string_view preludeSource() {
  return {kPrelude, sizeof kPrelude};
}
