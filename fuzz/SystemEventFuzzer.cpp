// libFuzzer target: one system-event line, any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/system/SystemEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once, on the first input, from the working directory at that moment, and shared by every
  // later input.
  static const SystemEventParser parser(std::filesystem::current_path());
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto result = parser.parse(line);
  // A failure always explains itself on one line.
  if (!result && (result.error().empty() || result.error().find('\n') != std::string::npos)) {
    std::abort();
  }
  // A success may carry no event. When it does, an open-URL event must have a URL with a scheme,
  // and a user-activity webpage URL, if present, must be http or https.
  if (result && result.value()) {
    if (const auto* open = std::get_if<OpenURLEvent>(&*result.value());
        open && !open->url.hasScheme()) {
      std::abort();
    }
    if (const auto* activity = std::get_if<UserActivityEvent>(&*result.value());
        activity && activity->webpageURL && activity->webpageURL->scheme() != "http" &&
        activity->webpageURL->scheme() != "https") {
      std::abort();
    }
  }
  return 0;
}
