// Property lists of either form: parse must answer exactly one of a value or a message, and a
// value must be whole enough to describe.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/foundation/Value.h"
#include "platform/foundation/plist/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Tighter than the defaults, so that shared references stay within the fuzzer's time and memory.
  static const plist::Limits limits{
      .maxBytes = 1u << 20, .maxDepth = 512, .maxObjects = 1u << 17, .maxContentBytes = 16u << 20};
  const plist::ReadResult r = plist::parse(std::span(data, size), limits);
  if (r.value.has_value() == !r.error.empty()) std::abort();
  if (r.value) (void)describe(*r.value);
  return 0;
}
