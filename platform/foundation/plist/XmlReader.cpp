#include "platform/foundation/plist/XmlReader.h"

#include <expat.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/foundation/Quote.h"
#include "platform/foundation/plist/TextValues.h"

namespace plist {

namespace {

enum class Element : std::uint8_t {
  Plist,
  Dict,
  Array,
  Key,
  String,
  Integer,
  Real,
  True,
  False,
  Date,
  Data,
  Unknown
};

// Indexed by Element.
constexpr std::string_view kElementNames[] = {"plist", "dict", "array", "key",  "string", "integer",
                                              "real",  "true", "false", "date", "data"};

Element elementNamed(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kElementNames); ++i) {
    if (kElementNames[i] == name) return static_cast<Element>(i);
  }
  return Element::Unknown;
}

std::string tag(Element element) {
  std::string out = "<";
  out.append(kElementNames[static_cast<std::size_t>(element)]);
  out += '>';
  return out;
}

bool isXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool allSpace(std::string_view s) {
  return std::all_of(s.begin(), s.end(), isXmlSpace);
}

// Collects the list from expat's events. Containers are kept on an explicit stack, so nesting
// costs no native stack.
class Reader {
 public:
  Reader(XML_Parser parser, const Limits& limits) : parser_(parser), limits_(limits) {
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Reader::onStart, &Reader::onEnd);
    XML_SetCharacterDataHandler(parser_, &Reader::onText);
    // Entities: anything beyond the predefined ones and character references stops the parse
    // before it is expanded or fetched.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetEntityDeclHandler(parser_, &Reader::onEntityDecl);
    XML_SetExternalEntityRefHandler(parser_, &Reader::onExternalEntity);
    XML_SetSkippedEntityHandler(parser_, &Reader::onSkippedEntity);
    stack_.reserve(16);
    text_.reserve(256);
  }

  ReadResult run(std::span<const std::uint8_t> bytes) {
    // XML_Parse takes an int length; feed large inputs in pieces.
    constexpr std::size_t kPiece = 1u << 30;
    std::size_t done = 0;
    do {
      const std::size_t n = std::min(kPiece, bytes.size() - done);
      const bool last = done + n == bytes.size();
      const auto* p = reinterpret_cast<const char*>(bytes.data() + done);
      if (XML_Parse(parser_, p, static_cast<int>(n), last) != XML_STATUS_OK) {
        if (error_.empty()) {
          fail(XML_ErrorString(XML_GetErrorCode(parser_)));
        }
        return {std::nullopt, std::move(error_)};
      }
      done += n;
    } while (done < bytes.size());
    if (!root_) return {std::nullopt, "XML property list: no value"};
    return {std::move(root_), {}};
  }

 private:
  struct Frame {
    Element element;  // Plist, Dict or Array
    Value value;      // the container; for Plist, the one value once read
    bool hasValue = false;
    bool hasKey = false;  // a dictionary's pending key, in key
    std::string key;
  };

  // Records the first failure with the position of the current event and stops expat.
  void fail(std::string_view what) {
    if (!error_.empty()) return;
    error_ = "XML property list, line " + std::to_string(XML_GetCurrentLineNumber(parser_)) +
             ", column " + std::to_string(XML_GetCurrentColumnNumber(parser_) + 1) + ": ";
    error_.append(what);
    XML_StopParser(parser_, XML_FALSE);
  }

  bool failed() const { return !error_.empty(); }

  bool countObject() {
    if (++objects_ <= limits_.maxObjects) return true;
    fail("more than " + std::to_string(limits_.maxObjects) + " objects");
    return false;
  }

  void start(const char* name) {
    const Element element = elementNamed(name);
    if (stack_.empty()) {
      if (element != Element::Plist) {
        return fail("root element is <" + std::string(name) + ">, not <plist>");
      }
      stack_.push_back({Element::Plist, Value(), false, false, {}});
      return;
    }
    if (leaf_) return fail("element <" + std::string(name) + "> inside " + tag(*leaf_));
    if (element == Element::Unknown) return fail("unknown element <" + std::string(name) + ">");
    if (element == Element::Plist) return fail("<plist> inside another element");
    Frame& top = stack_.back();
    if (top.element == Element::Plist && top.hasValue) {
      return fail("second value <" + std::string(name) + "> in <plist>");
    }
    if (top.element == Element::Dict) {
      if (element == Element::Key && top.hasKey) {
        return fail("key " + quote(top.key) + " has no value");
      }
      if (element != Element::Key && !top.hasKey) {
        return fail("<" + std::string(name) + "> in <dict> without a <key>");
      }
    } else if (element == Element::Key) {
      return fail("<key> outside a <dict>");
    }
    if (element != Element::Key && !countObject()) return;
    if (element == Element::Dict || element == Element::Array) {
      // The plist frame does not count toward depth.
      if (stack_.size() > limits_.maxDepth) {
        return fail("nesting deeper than " + std::to_string(limits_.maxDepth) + " levels");
      }
      stack_.push_back({element,
                        element == Element::Dict ? Value(NSDictionary{}) : Value(NSArray{}),
                        false,
                        false,
                        {}});
      return;
    }
    leaf_ = element;
    text_.clear();
  }

  void end() {
    if (leaf_) {
      const Element element = *leaf_;
      leaf_.reset();
      endLeaf(element);
      return;
    }
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (frame.element == Element::Plist) {
      if (!frame.hasValue) return fail("<plist> holds no value");
      root_ = std::move(frame.value);
      return;
    }
    if (frame.hasKey) return fail("key " + quote(frame.key) + " has no value");
    add(std::move(frame.value));
  }

  void endLeaf(Element element) {
    if (element == Element::Key || element == Element::String || element == Element::Data) {
      content_ += text_.size();
      if (content_ > limits_.maxContentBytes) {
        return fail("more than " + std::to_string(limits_.maxContentBytes) +
                    " bytes of strings and data");
      }
    }
    std::string why;
    switch (element) {
      case Element::Key: {
        Frame& top = stack_.back();
        top.key = std::move(text_);
        top.hasKey = true;
        text_ = std::string();
        return;
      }
      case Element::String: {
        Value v(std::move(text_));
        text_ = std::string();
        return add(std::move(v));
      }
      case Element::Integer: {
        std::int64_t i = 0;
        if (!parseIntegerText(text_, i, why)) return fail(why);
        return add(Value(i));
      }
      case Element::Real: {
        double d = 0;
        if (!parseRealText(text_, d, why)) return fail(why);
        return add(Value(d));
      }
      case Element::True:
      case Element::False:
        if (!allSpace(text_)) return fail("text " + byteCount(text_) + " inside " + tag(element));
        return add(Value(element == Element::True));
      case Element::Date: {
        double seconds = 0;
        if (!parseDateText(text_, seconds, why)) return fail(why);
        return add(Value(NSDate{seconds}));
      }
      case Element::Data: {
        NSData data;
        if (!decodeBase64Text(text_, data.bytes, why)) return fail(why);
        return add(Value(std::move(data)));
      }
      default:
        return fail("internal: unexpected element");
    }
  }

  void add(Value v) {
    Frame& top = stack_.back();
    switch (top.element) {
      case Element::Plist:
        top.value = std::move(v);
        top.hasValue = true;
        break;
      case Element::Array:
        top.value.asArray().push_back(std::move(v));
        break;
      default:
        // A repeated key replaces the earlier value.
        top.value.asDictionary().insert_or_assign(std::move(top.key), std::move(v));
        top.key = std::string();
        top.hasKey = false;
        break;
    }
  }

  void text(std::string_view s) {
    if (leaf_) {
      text_.append(s);
      return;
    }
    if (!allSpace(s)) {
      fail("text " + byteCount(s) + " inside " + tag(stack_.back().element));
    }
  }

  static Reader& self(void* data) { return *static_cast<Reader*>(data); }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
    if (!self(data).failed()) self(data).start(name);
  }
  static void XMLCALL onEnd(void* data, const XML_Char*) {
    if (!self(data).failed()) self(data).end();
  }
  static void XMLCALL onText(void* data, const XML_Char* s, int len) {
    if (!self(data).failed()) self(data).text(std::string_view(s, static_cast<std::size_t>(len)));
  }
  static void XMLCALL onEntityDecl(void* data, const XML_Char* name, int isParameter,
                                   const XML_Char*, int, const XML_Char*, const XML_Char*,
                                   const XML_Char*, const XML_Char*) {
    self(data).fail(std::string("entity declaration ") + (isParameter ? "%" : "&") + name +
                    "; refused");
  }
  static int XMLCALL onExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*,
                                      const XML_Char* systemId, const XML_Char*) {
    auto& reader = self(XML_GetUserData(parser));
    reader.fail("external entity " + quote(systemId ? systemId : "") + " refused");
    return XML_STATUS_ERROR;
  }
  static void XMLCALL onSkippedEntity(void* data, const XML_Char* name, int isParameter) {
    self(data).fail(std::string("reference to undeclared entity ") + (isParameter ? "%" : "&") +
                    name + "; refused");
  }

  XML_Parser parser_;
  const Limits& limits_;
  std::vector<Frame> stack_;
  std::optional<Element> leaf_;  // the open scalar element or key, whose text is being read
  std::string text_;
  std::optional<Value> root_;
  std::size_t objects_ = 0;
  std::size_t content_ = 0;  // bytes of keys, strings and data text
  std::string error_;
};

}  // namespace

ReadResult readXml(std::span<const std::uint8_t> bytes, const Limits& limits) {
  // Creating a parser costs more than a small list; each thread keeps one and resets it, which
  // clears its handlers and state but keeps its memory.
  struct ThreadParser {
    XML_Parser parser = nullptr;
    ~ThreadParser() {
      if (parser) XML_ParserFree(parser);
    }
  };
  thread_local ThreadParser kept;
  if (!kept.parser || !XML_ParserReset(kept.parser, nullptr)) {
    if (kept.parser) XML_ParserFree(kept.parser);
    kept.parser = XML_ParserCreate(nullptr);
    if (!kept.parser) return {std::nullopt, "XML property list: out of memory"};
  }
  return Reader(kept.parser, limits).run(bytes);
}

}  // namespace plist
