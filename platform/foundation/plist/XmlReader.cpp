/*
 * Turns an XML property list into a Value by letting expat drive a Reader through callbacks.
 * Start-tag events check where an element may appear, push a frame for each dict or array and open
 * scalars as leaves; text events collect a leaf's text; end-tag events convert that text with the
 * TextValues parsers, or close a container by moving its gathered values from items_ or entries_
 * into the arena. The first failure is recorded with its line and column and stops expat, and
 * later events are ignored. readXml keeps one parser per thread and builds a new Reader over it
 * for each call.
 */
#include "platform/foundation/plist/XmlReader.h"

#include <expat.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/foundation/Quote.h"
#include "platform/foundation/ValueArena.h"
#include "platform/foundation/plist/TextValues.h"

namespace plist {

namespace {

// Enumerators through Data must follow kElementNames, since elementNamed casts an index to Element
// and tag indexes by one; Unknown has no name and is refused by start before it can reach tag.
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
// costs no native stack; the values of open containers wait on two stacks of their own, and each
// container is made in the arena once it closes.
class Reader {
 public:
  Reader(XML_Parser parser, const Limits& limits, std::size_t size)
      : parser_(parser), limits_(limits), arena_(size) {
    // Handlers are set on every construction because readXml's reset clears them.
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
    items_.reserve(64);
    entries_.reserve(64);
    text_.reserve(256);
  }

  ReadResult run(std::span<const std::uint8_t> bytes) {
    // XML_Parse takes an int length; feed large inputs in pieces.
    constexpr std::size_t kPiece = 1u << 30;
    std::size_t done = 0;
    // The do-while makes even an empty span reach one final XML_Parse call, so expat reports the
    // missing root itself.
    do {
      const std::size_t n = std::min(kPiece, bytes.size() - done);
      const bool last = done + n == bytes.size();
      const auto* p = reinterpret_cast<const char*>(bytes.data() + done);
      if (XML_Parse(parser_, p, static_cast<int>(n), last) != XML_STATUS_OK) {
        // A handler's own message wins; otherwise expat's error text gets the position prefix.
        if (error_.empty()) {
          fail(XML_ErrorString(XML_GetErrorCode(parser_)));
        }
        return {std::nullopt, std::move(error_)};
      }
      done += n;
    } while (done < bytes.size());
    // root_ is set only when a value closes directly inside <plist>.
    if (!root_) return {std::nullopt, "XML property list: no value"};
    // A copy keeps the arena's values alive once the arena itself goes.
    return {Value(*root_), {}};
  }

 private:
  struct Frame {
    Element element;        // Plist, Dict or Array
    std::size_t first = 0;  // where the container's values begin in items_ or entries_
    bool hasValue = false;  // for Plist: the one value is in root_
    bool hasKey = false;    // a dictionary's pending key is the last of entries_
  };

  // Called only while the innermost dictionary has a pending key, which is then the last of
  // entries_.
  std::string pendingKey() const { return quote(entries_.back().first.view()); }

  // Records the first failure with the position of the current event and stops expat.
  void fail(std::string_view what) {
    // Only the first failure is kept, so the message names the earliest problem.
    if (!error_.empty()) return;
    error_ = "XML property list, line " + std::to_string(XML_GetCurrentLineNumber(parser_)) +
             ", column " + std::to_string(XML_GetCurrentColumnNumber(parser_) + 1) + ": ";
    error_.append(what);
    XML_StopParser(parser_, XML_FALSE);
  }

  bool failed() const { return !error_.empty(); }

  bool countObject() {
    // The count goes up before the check, so with maxObjects 2 the third value fails.
    if (++objects_ <= limits_.maxObjects) return true;
    fail("more than " + std::to_string(limits_.maxObjects) + " objects");
    return false;
  }

  void start(const char* name) {
    const Element element = elementNamed(name);
    // An empty stack means this is the root element.
    if (stack_.empty()) {
      if (element != Element::Plist) {
        return fail("root element is <" + std::string(name) + ">, not <plist>");
      }
      stack_.push_back({Element::Plist});
      return;
    }
    // A scalar or key may hold text only, so any element opened inside one fails.
    if (leaf_) return fail("element <" + std::string(name) + "> inside " + tag(*leaf_));
    if (element == Element::Unknown) return fail("unknown element <" + std::string(name) + ">");
    if (element == Element::Plist) return fail("<plist> inside another element");
    Frame& top = stack_.back();
    if (top.element == Element::Plist && top.hasValue) {
      return fail("second value <" + std::string(name) + "> in <plist>");
    }
    // Inside a dict, elements alternate between a key and one value, tracked by hasKey.
    if (top.element == Element::Dict) {
      if (element == Element::Key && top.hasKey) {
        return fail("key " + pendingKey() + " has no value");
      }
      if (element != Element::Key && !top.hasKey) {
        return fail("<" + std::string(name) + "> in <dict> without a <key>");
      }
    } else if (element == Element::Key) {
      return fail("<key> outside a <dict>");
    }
    // Keys are not counted as objects; containers are counted when they open and scalars before
    // their text is read.
    if (element != Element::Key && !countObject()) return;
    if (element == Element::Dict || element == Element::Array) {
      // The plist frame does not count toward depth.
      if (stack_.size() > limits_.maxDepth) {
        return fail("nesting deeper than " + std::to_string(limits_.maxDepth) + " levels");
      }
      // first records where this container's values will start, so closing it takes exactly those.
      stack_.push_back(
          {element, element == Element::Dict ? entries_.size() : items_.size(), false, false});
      return;
    }
    leaf_ = element;
    text_.clear();
  }

  void end() {
    // A leaf's end tag is the next element event after its text, as start refuses elements inside
    // a leaf.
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
      return;
    }
    // A dict closing with a key still pending fails instead of dropping that key.
    if (frame.hasKey) return fail("key " + pendingKey() + " has no value");
    // Closing truncates items_ or entries_ back to first, so a dictionary's pending entry is again
    // entries_.back() when add gives it this container.
    add(frame.element == Element::Array ? closeArray(frame.first) : closeDictionary(frame.first));
  }

  Value closeArray(std::size_t first) {
    Value* elements = nullptr;
    // elements is set by the arena call and then filled with the values gathered since first.
    Value array = arena_.array(items_.size() - first, elements);
    for (std::size_t i = first; i < items_.size(); ++i) *elements++ = std::move(items_[i]);
    items_.resize(first);
    return array;
  }

  Value closeDictionary(std::size_t first) {
    NSDictionary::Entry* entries = nullptr;
    Value dict = arena_.dictionary(entries_.size() - first, entries);
    for (std::size_t i = first; i < entries_.size(); ++i) *entries++ = std::move(entries_[i]);
    entries_.resize(first);
    // A repeated key keeps its last value.
    ValueArena::order(dict);
    return dict;
  }

  void endLeaf(Element element) {
    if (element == Element::Key || element == Element::String || element == Element::Data) {
      // Length is counted on the raw text before conversion (data by its base64 characters, not
      // decoded bytes), so an oversized value fails before it reaches the arena.
      content_ += text_.size();
      if (content_ > limits_.maxContentBytes) {
        return fail("more than " + std::to_string(limits_.maxContentBytes) +
                    " bytes of strings and data");
      }
    }
    std::string why;
    switch (element) {
      case Element::Key: {
        // The entry starts with an empty value that add fills in when the value element closes.
        entries_.push_back({arena_.key(text_), Value()});
        stack_.back().hasKey = true;
        return;
      }
      case Element::String:
        return add(arena_.string(text_));
      case Element::Integer: {
        Value i;
        if (!parseIntegerText(text_, i, why)) return fail(why);
        return add(std::move(i));
      }
      case Element::Real: {
        double d = 0;
        if (!parseRealText(text_, d, why)) return fail(why);
        return add(Value(d));
      }
      case Element::True:
      case Element::False:
        // true and false may hold only whitespace.
        if (!allSpace(text_)) return fail("text " + byteCount(text_) + " inside " + tag(element));
        return add(Value(element == Element::True));
      case Element::Date: {
        double seconds = 0;
        if (!parseDateText(text_, seconds, why)) return fail(why);
        return add(Value(NSDate{seconds}));
      }
      case Element::Data: {
        // bytes_ is reused between data elements; decodeBase64Text clears it first.
        if (!decodeBase64Text(text_, bytes_, why)) return fail(why);
        return add(arena_.data(bytes_));
      }
      default:
        // Plist, Dict, Array and Unknown never become leaves.
        return fail("internal: unexpected element");
    }
  }

  void add(Value v) {
    Frame& top = stack_.back();
    switch (top.element) {
      case Element::Plist:
        root_ = std::move(v);
        top.hasValue = true;
        break;
      case Element::Array:
        items_.push_back(std::move(v));
        break;
      // The dict case: start required a pending key, so entries_.back() is its entry, and clearing
      // hasKey lets the next <key> in.
      default:
        entries_.back().second = std::move(v);
        top.hasKey = false;
        break;
    }
  }

  void text(std::string_view s) {
    if (leaf_) {
      // expat may split one element's text over several calls, so pieces are appended.
      text_.append(s);
      return;
    }
    // Between elements only whitespace is allowed; text in the plist frame is checked the same
    // way.
    if (!allSpace(s)) {
      fail("text " + byteCount(s) + " inside " + tag(stack_.back().element));
    }
  }

  static Reader& self(void* data) { return *static_cast<Reader*>(data); }

  static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
    // After a failure the remaining events are skipped, so state is not changed past the first
    // error.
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
    // Any declaration fails, general or parameter, before its value can be used.
    self(data).fail(std::string("entity declaration ") + (isParameter ? "%" : "&") + name +
                    "; refused");
  }
  static int XMLCALL onExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*,
                                      const XML_Char* systemId, const XML_Char*) {
    auto& reader = self(XML_GetUserData(parser));
    reader.fail("external entity " + quote(systemId ? systemId : "") + " refused");
    // Returning an error makes expat stop instead of loading the entity; systemId may be null.
    return XML_STATUS_ERROR;
  }
  static void XMLCALL onSkippedEntity(void* data, const XML_Char* name, int isParameter) {
    self(data).fail(std::string("reference to undeclared entity ") + (isParameter ? "%" : "&") +
                    name + "; refused");
  }

  XML_Parser parser_;
  // limits_ is a reference, so the Limits must outlive the Reader; readXml's temporary Reader ends
  // within the call.
  const Limits& limits_;
  ValueArena arena_;
  std::vector<Frame> stack_;
  std::vector<Value> items_;                  // values of the open arrays, innermost last
  std::vector<NSDictionary::Entry> entries_;  // entries of the open dictionaries
  std::vector<std::uint8_t> bytes_;           // decoded data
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
    // A null encoding lets expat take the encoding from the document.
    kept.parser = XML_ParserCreate(nullptr);
    if (!kept.parser) return {std::nullopt, "XML property list: out of memory"};
  }
  // The Reader lives only for this call, while the parser stays with the thread until
  // ThreadParser's destructor frees it at thread exit.
  return Reader(kept.parser, limits, bytes.size()).run(bytes);
}

}  // namespace plist
