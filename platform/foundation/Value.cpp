#include "platform/foundation/Value.h"

#include <cstdio>

const Value* Value::find(const std::string& key) const {
  if (!isDictionary()) return nullptr;
  const auto& dict = asDictionary();
  auto it = dict.find(key);
  return it == dict.end() ? nullptr : &it->second;
}

const char* Value::kindName(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return "boolean";
    case Kind::Integer:
      return "integer";
    case Kind::Real:
      return "real";
    case Kind::String:
      return "string";
    case Kind::Data:
      return "data";
    case Kind::Date:
      return "date";
    case Kind::Array:
      return "array";
    case Kind::Dictionary:
      return "dictionary";
  }
  return "unknown";
}

namespace {

void appendQuoted(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void appendValue(std::string& out, const Value& v) {
  char buf[64];
  switch (v.kind()) {
    case Value::Kind::Null:
      out += "null";
      break;
    case Value::Kind::Boolean:
      out += v.asBoolean() ? "true" : "false";
      break;
    case Value::Kind::Integer:
      out += std::to_string(v.asInteger());
      break;
    case Value::Kind::Real:
      std::snprintf(buf, sizeof buf, "%.17g", v.asReal());
      out += buf;
      break;
    case Value::Kind::String:
      appendQuoted(out, v.asString());
      break;
    case Value::Kind::Data:
      out += '<';
      for (auto b : v.asData().bytes) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
      }
      out += '>';
      break;
    case Value::Kind::Date:
      std::snprintf(buf, sizeof buf, "@%.17g", v.asDate().secondsSinceReferenceDate);
      out += buf;
      break;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.asArray()) {
        if (!first) out += ',';
        first = false;
        appendValue(out, e);
      }
      out += ']';
      break;
    }
    case Value::Kind::Dictionary: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.asDictionary()) {
        if (!first) out += ',';
        first = false;
        appendQuoted(out, k);
        out += ':';
        appendValue(out, e);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string describe(const Value& value) {
  std::string out;
  appendValue(out, value);
  return out;
}
