#pragma once
// Remote-notification payloads as the device simulator takes them: a JSON object of at most
// 4096 bytes whose "aps" member is an object, read into a dictionary.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/system/ParseResult.h"

class PushPayload {
 public:
  static constexpr std::size_t kMaxBytes = 4096;
  static constexpr int kMaxDepth = 64;  // nesting of arrays and objects, the payload itself is 1

  // JSON integers become Integer when they fit int64, else Real; other numbers Real.
  static ParseResult<NSDictionary> parse(std::string_view json);
  // A .apns file: the payload's JSON text, read only from a regular file of at most kMaxBytes.
  static ParseResult<NSDictionary> readFile(const std::filesystem::path& file);
};

// aps.content-available is the number 1: a silent, background-fetch notification.
bool isContentAvailable(const NSDictionary& payload);
