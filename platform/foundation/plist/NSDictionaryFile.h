#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// NSDictionary's initWithContentsOfFile:: the dictionary at the root of the property list at path,
// or none when the file is missing, not a regular file (a FIFO is never waited on), over the
// reader's size limit, malformed, or its root is not a dictionary.
std::optional<NSDictionary> dictionaryWithContentsOfFile(const std::string& path);
