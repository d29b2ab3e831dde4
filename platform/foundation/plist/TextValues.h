#pragma once
// The text forms of scalar values in an XML property list: integer, real, date and base64 data.
// Each parser takes the element's whole text, answers false with a short reason on bad input, and
// ignores surrounding XML whitespace (except data, which allows whitespace anywhere).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace plist {

// Decimal or 0x/0X hexadecimal, with an optional + or - sign, in [INT64_MIN, UINT64_MAX]; a value
// above INT64_MAX is an unsigned integer. Out of that range fails.
bool parseIntegerText(std::string_view text, Value& out, std::string& why);

// Decimal with optional exponent, or nan / inf / infinity with an optional sign.
bool parseRealText(std::string_view text, double& out, std::string& why);

// YYYY[-MM[-DD[THH[:MM[:SS]]]]]Z, UTC, as seconds since 2001-01-01T00:00:00Z.
bool parseDateText(std::string_view text, double& secondsSince2001, std::string& why);

// Base64 (RFC 4648 alphabet) with whitespace anywhere; the trailing padding may be left out.
bool decodeBase64Text(std::string_view text, std::vector<std::uint8_t>& out, std::string& why);

// "(N bytes)": the messages tell how long a value's text is and never show it, as a list may hold
// secrets.
std::string byteCount(std::string_view s);

}  // namespace plist
