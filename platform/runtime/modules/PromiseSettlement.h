#pragma once
// The resolver and rejecter of one script promise. Either may be called from any thread; the
// first call of either settles the promise and later calls are ignored. When both are dropped
// with the promise unsettled, it is rejected with code E_PROMISE_DROPPED, so the script side never
// waits on a promise nobody can settle.

#include <functional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/runtime/modules/ExportedMethod.h"

struct Settlement {
  bool fulfilled = false;
  Value value;  // fulfilled
  std::string code, message;
  Value details;  // rejected
};

inline constexpr const char* kPromiseDroppedCode = "E_PROMISE_DROPPED";
// The code of a rejection that stands in for a settlement whose value the script cannot take.
inline constexpr const char* kValueConversionCode = "E_VALUE_CONVERSION";

// deliver gets the one settlement, on the thread that settled (or dropped the last block);
// droppedMessage is the message of the E_PROMISE_DROPPED rejection.
PromiseBlocks makePromiseBlocks(std::function<void(Settlement)> deliver,
                                std::string droppedMessage);
