// libFuzzer target: a remote-notification payload, any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/system/PushPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  const auto result = PushPayload::parse(json);
  if (!result) {
    if (result.error().empty() || result.error().find('\n') != std::string::npos) std::abort();
    return 0;
  }
  // Accepted payloads keep the promises the reader makes.
  const auto aps = result.value().find("aps");
  if (size > PushPayload::kMaxBytes || aps == result.value().end() || !aps->second.isDictionary()) {
    std::abort();
  }
  (void)isContentAvailable(result.value());
  (void)describe(result.value());
  return 0;
}
