#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

// An error as the platform reports it: a domain, a code and the user information.
struct NSError {
  std::string domain;
  std::int64_t code = 0;
  NSDictionary userInfo;

  // userInfo["NSLocalizedDescription"] when it is a string, else "<domain> error <code>".
  std::string localizedDescription() const;
  bool operator==(const NSError&) const = default;
};

inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";
