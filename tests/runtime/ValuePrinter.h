#pragma once
// Lets gtest print Values in failure messages and test names.

#include <ostream>

#include "platform/foundation/Value.h"

inline void PrintTo(const Value& value, std::ostream* out) {
  *out << describe(value);
}
