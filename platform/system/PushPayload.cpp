#include "platform/system/PushPayload.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/Quote.h"
#include "platform/foundation/RegularFile.h"

namespace {

using Json = nlohmann::json;
using Result = ParseResult<NSDictionary>;

// The byte offset of the first invalid UTF-8 sequence (overlong forms, surrogates and code
// points above U+10FFFF included), or none.
std::optional<std::size_t> invalidUtf8At(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the second byte's range
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      if (c == 0xe0) low = 0xa0;
      if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      if (c == 0xf0) low = 0x90;
      if (c == 0xf4) high = 0x8f;
    } else {
      return i;
    }
    if (i + length > text.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xbf)) return i;
    }
    i += length;
  }
  return std::nullopt;
}

// nlohmann's what() is "[json.exception.parse_error.101] parse error at line 1, column 2: ...".
// The parser's message without its exception id and without the text it last read, which is the
// payload's own and may be a secret.
std::string withoutExceptionId(const Json::exception& e) {
  std::string what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (auto pos = what.find("] "); pos != std::string::npos) what.erase(0, pos + 2);
  }
  constexpr std::string_view kLastRead = "; last read: '";
  if (auto from = what.find(kLastRead); from != std::string::npos) {
    const auto expected = what.rfind("'; expected ");
    what.erase(from, expected != std::string::npos && expected >= from + kLastRead.size()
                         ? expected + 1 - from
                         : std::string::npos);
  }
  return what;
}

Value toValue(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
      return Value(nullptr);
    case Json::value_t::boolean:
      return Value(json.get<bool>());
    case Json::value_t::number_integer:
      return Value(json.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      // Exact up to UINT64_MAX: above INT64_MAX an unsigned integer, not a rounded real.
      return Value(json.get<std::uint64_t>());
    case Json::value_t::number_float:
      return Value(json.get<double>());
    case Json::value_t::string:
      return Value(json.get<std::string>());
    case Json::value_t::array: {
      NSArray array;
      array.reserve(json.size());
      for (const auto& element : json) array.push_back(toValue(element));
      return Value(std::move(array));
    }
    case Json::value_t::object: {
      NSDictionary dictionary;
      for (const auto& [key, element] : json.items()) dictionary.emplace(key, toValue(element));
      return Value(std::move(dictionary));
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return Value(nullptr);
}

}  // namespace

Result PushPayload::parse(std::string_view json) {
  if (json.size() > kMaxBytes) {
    return Result::failure("payload is " + std::to_string(json.size()) + " bytes, over the " +
                           std::to_string(kMaxBytes) + "-byte limit");
  }
  if (auto at = invalidUtf8At(json)) {
    return Result::failure("payload is not valid UTF-8 at byte " + std::to_string(*at));
  }
  // nlohmann reads a NUL byte as the end of the input and would ignore what follows; JSON allows
  // none outside strings and none raw inside them.
  if (auto at = json.find('\0'); at != std::string_view::npos) {
    return Result::failure("payload is not valid JSON: NUL byte at byte " + std::to_string(at));
  }

  // Depth is checked while parsing so that deep input never reaches a recursive conversion.
  bool tooDeep = false;
  const auto callback = [&](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxDepth) {
      tooDeep = true;
    }
    return !tooDeep;
  };
  Json root;
  try {
    root = Json::parse(json.begin(), json.end(), callback);
  } catch (const Json::parse_error& e) {
    if (tooDeep) {
      return Result::failure("payload nests deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    return Result::failure("payload is not valid JSON: " + withoutExceptionId(e));
  } catch (const Json::exception& e) {
    return Result::failure("payload is not valid JSON: " + withoutExceptionId(e));
  }
  if (tooDeep) {
    return Result::failure("payload nests deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  if (!root.is_object()) {
    return Result::failure(std::string("payload must be a JSON object, not ") + root.type_name());
  }
  const auto aps = root.find("aps");
  if (aps == root.end()) return Result::failure("payload has no \"aps\" member");
  if (!aps->is_object()) {
    return Result::failure(std::string("payload's \"aps\" must be an object, not ") +
                           aps->type_name());
  }
  Value payload = toValue(root);
  return Result::success(std::move(payload.asDictionary()));
}

Result PushPayload::readFile(const std::filesystem::path& file) {
  const std::string shown = quote(file.string());
  const RegularFile contents = RegularFile::read(file.string(), kMaxBytes);
  if (!contents) return Result::failure(contents.failure(shown));
  auto result = parse(contents.bytes);
  if (!result) return Result::failure(shown + ": " + result.error());
  return result;
}

bool isContentAvailable(const NSDictionary& payload) {
  const auto aps = payload.find("aps");
  if (aps == payload.end()) return false;
  const Value* flag = aps->second.find("content-available");
  if (flag == nullptr) return false;
  if (flag->isInteger()) return flag->asInteger() == 1;
  if (flag->isReal()) return flag->asReal() == 1.0;
  return false;
}
