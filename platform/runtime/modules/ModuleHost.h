#pragma once
// What a module instance may ask of the runtime that made it.

#include <string>

#include "platform/foundation/Value.h"

class ModuleHost {
 public:
  virtual ~ModuleHost() = default;
  // Raises eventName with body toward the script's listeners; any thread.
  virtual void emitDeviceEvent(std::string eventName, Value body) = 0;
};
