/*
 * Builds an error's readable text; a description entry that is not a string counts as missing.
 */
#include "platform/foundation/NSError.h"

std::string NSError::localizedDescription() const {
  if (const auto it = userInfo.find(NSLocalizedDescriptionKey);
      it != userInfo.end() && it->second.isString())
    return it->second.asString();
  return domain + " error " + std::to_string(code);
}
