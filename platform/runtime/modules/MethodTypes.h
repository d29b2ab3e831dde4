#pragma once
// The types a module method's parameters are declared with in its method text, as C++ types.
//   NSString *      std::optional<std::string>   (null/undefined -> none)
//   BOOL            bool
//   NSInteger       std::int64_t
//   double          double
//   NSDictionary *  NSDictionary, or std::optional<NSDictionary> (null/undefined -> empty / none)
//   NSArray *       NSArray, or std::optional<NSArray>
//   id              Value
// and the answers of a promise method: one value, or a code, a message and details.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/foundation/Value.h"

using BOOL = bool;
using NSInteger = std::int64_t;
using PromiseResolveBlock = std::function<void(const Value& result)>;
using PromiseRejectBlock =
    std::function<void(const std::string& code, const std::string& message, const Value& details)>;
