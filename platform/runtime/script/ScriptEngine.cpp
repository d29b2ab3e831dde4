/*
 * Wraps one JavaScriptCore global context: it runs scripts, defines C++ host functions on global
 * objects, calls script functions by dotted path, and converts values between script values and
 * Value in both directions. Script-to-Value conversion recurses under a depth limit and a
 * per-conversion Budget of visited values, so shared or cyclic objects end in ValueConversionError
 * instead of unbounded work. Value-to-script conversion memoises shared contents so each is made
 * once. Host functions are objects of one JSClass whose private data is a HostEntry; callHost
 * turns any C++ exception from them into a script error. Engine exceptions become ScriptError
 * carrying a "url:line: Name: message" text.
 */
#include "platform/runtime/script/ScriptEngine.h"

#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Utf16.h"

namespace {

// Nesting limit for script-to-Value conversion and for array joining. The top-level object counts
// as depth 1, because toValue passes depth + 1 to objectToValue.
constexpr int kMaxDepth = 128;
// Whole numbers whose magnitude is at most this become Integer Values. 2^53 itself is included,
// which matches the Integer-to-number bound in makeJS.
constexpr double kMaxSafeInteger = 9007199254740992.0;  // 2^53
// Script time values are Unix milliseconds, so seconds since the reference date are ms / 1000 -
// offset. Example: 978307200000 ms gives 0.
constexpr double kReferenceDateOffset = 978307200.0;    // 1970 -> 2001, in seconds

// An owned JSStringRef; always made with an explicit length so U+0000 survives.
class JSString {
 public:
  explicit JSString(std::u16string_view text)
      : ref_(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()),
                                          text.size())) {}
  // A lone surrogate that a host string holds in its three-byte form becomes that unit again.
  explicit JSString(std::string_view utf8)
      : JSString(std::u16string_view(utf8ToUtf16(utf8, Utf16Policy::KeepLoneSurrogates))) {}
  // Takes ownership of a ref returned by a Copy or Create call; the destructor releases that one
  // reference. A null ref is allowed, and utf8() then returns an empty string.
  static JSString adopt(JSStringRef ref) { return JSString(ref); }
  // The source is left null, so only one object releases the ref; with assignment deleted, a
  // JSString holds the same ref for its whole life.
  JSString(JSString&& other) noexcept : ref_(other.ref_) { other.ref_ = nullptr; }
  JSString& operator=(JSString&&) = delete;
  ~JSString() {
    if (ref_) JSStringRelease(ref_);
  }

  JSStringRef get() const { return ref_; }
  // Converts the engine's UTF-16 characters, read in place through their pointer and length, into
  // a new std::string.
  std::string utf8() const {
    if (!ref_) return {};
    return utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(ref_)),
                            JSStringGetLength(ref_)));
  }

 private:
  explicit JSString(JSStringRef adopted) : ref_(adopted) {}
  JSStringRef ref_;
};

// A value kept alive across allocations (heap-held references are invisible to the collector).
class Protected {
 public:
  Protected() = default;
  // Protects a non-null value in ctx until reset or destruction; a null value is stored without a
  // protect call, and reset then skips the unprotect, so the two calls stay paired.
  Protected(JSContextRef ctx, JSValueRef value) : ctx_(ctx), value_(value) {
    if (value_) JSValueProtect(ctx_, value_);
  }
  // The moved-from object loses value_, so its destructor does not unprotect; each protect is
  // matched by exactly one unprotect.
  Protected(Protected&& other) noexcept : ctx_(other.ctx_), value_(other.value_) {
    other.value_ = nullptr;
  }
  // Unprotects the value held here before taking over the other's; the self check keeps a
  // self-move from unprotecting the value it would keep.
  Protected& operator=(Protected&& other) noexcept {
    if (this != &other) {
      reset();
      ctx_ = other.ctx_;
      value_ = other.value_;
      other.value_ = nullptr;
    }
    return *this;
  }
  ~Protected() { reset(); }

  JSValueRef get() const { return value_; }
  // Reinterprets the held value as an object without checking; the callers use it only on the
  // built-ins fetched in the ScriptEngine constructor.
  JSObjectRef object() const {
    return const_cast<JSObjectRef>(reinterpret_cast<const OpaqueJSValue*>(value_));
  }
  void reset() {
    if (value_) JSValueUnprotect(ctx_, value_);
    value_ = nullptr;
  }

 private:
  JSContextRef ctx_ = nullptr;
  JSValueRef value_ = nullptr;
};

// The values one conversion may still visit.
class Budget {
 public:
  // Fails unless n more values may be visited (an array's length, before its elements are read).
  void ensure(double n) const {
    // Written as !(n <= left) so that a NaN length, for which every comparison is false, also
    // fails. Example: with 10 left, n = 10 passes, while n = 11 or NaN throws.
    if (!(n <= static_cast<double>(left_)))
      throw ValueConversionError("more than " + std::to_string(kConversionBudget) +
                                 " values to convert (a value that reaches the same objects many "
                                 "times?)");
  }
  // Each visited value costs one unit; ensure(1) throws at zero, before left_ would wrap below
  // zero.
  void take() {
    ensure(1);
    --left_;
  }

 private:
  // Each Budget starts full; HostCall, evaluate and call make a fresh one for each top-level
  // conversion.
  std::size_t left_ = kConversionBudget;
};

}  // namespace

// Private data of one host-function object: the engine whose context converts the arguments, and
// the function to run.
struct HostEntry {
  ScriptEngineImpl* engine;
  HostFunction function;
};

// The context, plus the built-ins that conversions call, held protected for the context's life.
struct ScriptEngineImpl {
  JSGlobalContextRef ctx = nullptr;
  // One JSClass shared by all host functions; its callAsFunction is callHost, which finds the
  // function through the object's private data.
  JSClassRef hostClass = nullptr;
  Protected objectKeys;      // Object.keys
  Protected defineProperty;  // Object.defineProperty
  Protected stringFunction;  // String
  // Filled in the order Error, TypeError, RangeError, and indexed in makeError by the numeric
  // value of ScriptThrow::Type, so that enum's values must keep the same order.
  Protected errorConstructors[3];
  // ~ScriptEngine releases the context in its body, and this vector is freed only afterwards, when
  // impl_ is destroyed.
  std::vector<std::unique_ptr<HostEntry>> hostEntries;  // outlive the context

  // --- checked engine calls ---

  // Throws ScriptError for a pending exception.
  void check(JSValueRef exception) {
    if (exception) throw ScriptError(describeException(exception));
  }

  // The name goes through JSString's UTF-8 constructor; a getter that throws becomes a
  // ScriptError.
  JSValueRef property(JSObjectRef object, std::string_view name) {
    JSValueRef exception = nullptr;
    JSString key(name);
    JSValueRef value = JSObjectGetProperty(ctx, object, key.get(), &exception);
    check(exception);
    return value;
  }

  // A property read that never throws (for describing exceptions): none on any failure.
  JSValueRef quietProperty(JSValueRef value, std::string_view name) {
    // Primitives yield none instead of being boxed, so describing a thrown string or number reads
    // no properties.
    if (!JSValueIsObject(ctx, value)) return nullptr;
    JSValueRef exception = nullptr;
    JSObjectRef object = JSValueToObject(ctx, value, &exception);
    if (exception || !object) return nullptr;
    JSString key(name);
    JSValueRef result = JSObjectGetProperty(ctx, object, key.get(), &exception);
    return exception ? nullptr : result;
  }

  // Unlike stringText, a throwing conversion yields none instead of a ScriptError, so describing
  // one exception cannot raise another.
  std::optional<std::string> quietString(JSValueRef value) {
    if (!value) return std::nullopt;
    JSValueRef exception = nullptr;
    JSStringRef string = JSValueToStringCopy(ctx, value, &exception);
    if (exception || !string) return std::nullopt;
    return JSString::adopt(string).utf8();
  }

  std::string describeException(JSValueRef exception) {
    std::optional<std::string> name, message;
    if (JSValueRef v = quietProperty(exception, "name"); v && JSValueIsString(ctx, v))
      name = quietString(v);
    if (JSValueRef v = quietProperty(exception, "message"); v && JSValueIsString(ctx, v))
      message = quietString(v);
    std::string text;
    if (name || message) {
      text = name.value_or("Error");
      if (message && !message->empty()) text += ": " + *message;
    } else {
      text = "uncaught " + quietString(exception).value_or("exception");
    }
    JSValueRef line = quietProperty(exception, "line");
    if (line && JSValueIsNumber(ctx, line)) {
      std::string where = "<script>";
      if (JSValueRef url = quietProperty(exception, "sourceURL"); url && JSValueIsString(ctx, url))
        where = quietString(url).value_or(where);
      // The value is already known to be a number, so this conversion runs no script code; the
      // line is truncated toward zero.
      auto lineNumber = static_cast<long long>(JSValueToNumber(ctx, line, nullptr));
      text = where + ":" + std::to_string(lineNumber) + ": " + text;
    }
    return text;
  }

  // Boxes primitives; undefined and null cannot become objects, and the engine's TypeError for
  // them becomes a ScriptError.
  JSObjectRef toObject(JSValueRef value) {
    JSValueRef exception = nullptr;
    JSObjectRef object = JSValueToObject(ctx, value, &exception);
    check(exception);
    return object;
  }

  // A null self calls with the global object as this; anything the callee throws becomes a
  // ScriptError.
  JSValueRef callFunction(JSObjectRef function, JSObjectRef self, std::size_t argc,
                          const JSValueRef* argv) {
    JSValueRef exception = nullptr;
    JSValueRef result = JSObjectCallAsFunction(ctx, function, self, argc, argv, &exception);
    check(exception);
    return result;
  }

  // Builds the error with the chosen constructor, so scripts see its type. If that construction
  // throws or returns nothing, the engine's plain Error is used, so callHost still has an error
  // value to report.
  JSValueRef makeError(ScriptThrow::Type type, const std::string& message) {
    JSString text(message);
    JSValueRef argument = JSValueMakeString(ctx, text.get());
    JSValueRef exception = nullptr;
    JSObjectRef constructor = errorConstructors[static_cast<int>(type)].object();
    JSObjectRef error = JSObjectCallAsConstructor(ctx, constructor, 1, &argument, &exception);
    if (exception || !error) error = JSObjectMakeError(ctx, 1, &argument, nullptr);
    return error;
  }

  // --- script value -> Value ---

  ScriptType typeOf(JSValueRef value) {
    switch (JSValueGetType(ctx, value)) {
      case kJSTypeUndefined:
        return ScriptType::Undefined;
      case kJSTypeNull:
        return ScriptType::Null;
      case kJSTypeBoolean:
        return ScriptType::Boolean;
      case kJSTypeNumber:
        return ScriptType::Number;
      case kJSTypeString:
        return ScriptType::String;
      case kJSTypeSymbol:
        return ScriptType::Symbol;
      case kJSTypeBigInt:
        return ScriptType::BigInt;
      case kJSTypeObject:
        break;
    }
    // Objects are sorted without conversion, testing arrays, then dates, then callables. Any other
    // object, including typed arrays and boxed primitives, is Object.
    if (JSValueIsArray(ctx, value)) return ScriptType::Array;
    if (JSValueIsDate(ctx, value)) return ScriptType::Date;
    if (JSObjectIsFunction(ctx, toObject(value))) return ScriptType::Function;
    return ScriptType::Object;
  }

  // ToString(value) as UTF-8; unlike quietString, a throwing conversion becomes a ScriptError
  // instead of none.
  std::string stringText(JSValueRef value) {
    JSValueRef exception = nullptr;
    JSStringRef string = JSValueToStringCopy(ctx, value, &exception);
    check(exception);
    return JSString::adopt(string).utf8();
  }

  // The BigInt's value when it fits 64 bits.
  std::optional<std::int64_t> bigIntValue(JSValueRef value) {
    JSValueRef exception = nullptr;
    // Both 64-bit limits are compared before converting, so an out-of-range value never reaches
    // JSValueToInt64. Example: 2^63 compares greater than the maximum and gives none, while -2^63
    // equals the minimum and converts.
    auto above =
        JSValueCompareInt64(ctx, value, std::numeric_limits<std::int64_t>::max(), &exception);
    check(exception);
    auto below =
        JSValueCompareInt64(ctx, value, std::numeric_limits<std::int64_t>::min(), &exception);
    check(exception);
    if (above == kJSRelationConditionGreaterThan || below == kJSRelationConditionLessThan)
      return std::nullopt;
    std::int64_t i = JSValueToInt64(ctx, value, &exception);
    check(exception);
    return i;
  }

  // --- script value -> text ---

  // String(value); none when the script's conversion throws.
  std::optional<std::string> toText(JSValueRef value, Budget& budget) {
    // The top-level value takes one unit before anything else, so even a primitive counts.
    budget.take();
    // The arrays currently being joined, outermost first; used to spot cycles and to measure
    // nesting.
    std::vector<JSObjectRef> joining;
    if (JSValueIsSymbol(ctx, value)) {  // String() takes a symbol; ToString does not
      JSValueRef exception = nullptr;
      // The stored String function turns a symbol into "Symbol(description)"; if that call throws,
      // the result is none.
      JSValueRef text =
          JSObjectCallAsFunction(ctx, stringFunction.object(), nullptr, 1, &value, &exception);
      if (exception) return std::nullopt;
      return stringText(text);
    }
    return toStringText(value, budget, joining);
  }

  // ToString(value). Arrays are joined here rather than by the engine, so the work stays within
  // the budget however often the array reaches the same elements.
  std::optional<std::string> toStringText(JSValueRef value, Budget& budget,
                                          std::vector<JSObjectRef>& joining) {
    // Non-arrays go straight to the engine's ToString, which can run an object's own toString or
    // valueOf; a throw there yields none.
    if (!JSValueIsArray(ctx, value)) {
      JSValueRef exception = nullptr;
      JSStringRef string = JSValueToStringCopy(ctx, value, &exception);
      if (exception) return std::nullopt;
      return JSString::adopt(string).utf8();
    }
    JSObjectRef array = toObject(value);
    for (JSObjectRef outer : joining)
      if (outer == array) return std::string();  // a cycle joins as empty, as the engine's does
    // Checked after the cycle test, so a cycle back to an open array joins as empty instead of
    // counting as depth. With 128 arrays open, a 129th throws.
    if (joining.size() >= kMaxDepth)
      throw ValueConversionError("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    JSValueRef exception = nullptr;
    // The length is checked against the budget before any element is read, so an array whose
    // length exceeds what remains fails without walking its holes.
    double length = JSValueToNumber(ctx, property(array, "length"), &exception);
    check(exception);
    budget.ensure(length);
    joining.push_back(array);
    std::string text;
    // Elements are separated by commas, and undefined or null contribute nothing between them.
    // Example: [1, null, [2, 3]] joins to "1,,2,3".
    for (unsigned i = 0; i < static_cast<unsigned>(length); ++i) {
      if (i) text += ',';
      // Each element costs one unit here; toStringText itself takes none, so a nested array is
      // paid for once, by its parent's loop.
      budget.take();
      JSValueRef element = JSObjectGetPropertyAtIndex(ctx, array, i, &exception);
      // A throwing element getter makes the whole text none; the conversion ends there, so the
      // array left on joining is never read again.
      if (exception) return std::nullopt;
      if (JSValueIsUndefined(ctx, element) || JSValueIsNull(ctx, element)) continue;
      auto part = toStringText(element, budget, joining);
      if (!part) return std::nullopt;
      text += *part;
    }
    // Popped on success, so a later sibling reaching the same array joins it again instead of
    // treating it as a cycle. Example: [a, a] with a = [1] gives "1,1".
    joining.pop_back();
    return text;
  }

  // --- script value -> Value ---

  Value toValue(JSValueRef value, int depth, Budget& budget) {
    // Every value visited costs one unit, so a value graph that reaches the same objects many
    // times is bounded by the budget as well as by depth.
    budget.take();
    JSValueRef exception = nullptr;
    switch (JSValueGetType(ctx, value)) {
      // undefined and null both become the null Value.
      case kJSTypeUndefined:
      case kJSTypeNull:
        return Value();
      case kJSTypeBoolean:
        return Value(JSValueToBoolean(ctx, value));
      case kJSTypeNumber: {
        double d = JSValueToNumber(ctx, value, &exception);
        check(exception);
        // Finite whole numbers within ±2^53 become Integer. -0 stays Real, so its sign survives.
        // Examples: 3.0 gives Integer 3; 2.5, -0 and 2^53 + 2 give Real.
        if (std::isfinite(d) && std::trunc(d) == d && !(d == 0 && std::signbit(d)) &&
            std::fabs(d) <= kMaxSafeInteger)
          return Value(static_cast<std::int64_t>(d));
        return Value(d);
      }
      case kJSTypeString: {
        JSStringRef string = JSValueToStringCopy(ctx, value, &exception);
        check(exception);
        return Value(JSString::adopt(string).utf8());
      }
      case kJSTypeSymbol:
        throw ValueConversionError("a symbol has no value form");
      case kJSTypeBigInt: {
        auto i = bigIntValue(value);
        if (!i) throw ValueConversionError("a BigInt beyond 64 bits has no value form");
        return Value(*i);
      }
      case kJSTypeObject:
        // Depth grows only on entering an object, so primitives never reach the depth limit.
        return objectToValue(value, depth + 1, budget);
    }
    // Reached only if the engine reports a type that the switch does not list.
    throw ValueConversionError("a value of unknown type");
  }

  Value objectToValue(JSValueRef value, int depth, Budget& budget) {
    // The top-level object is depth 1, so 128 nested levels convert and the 129th throws; a cycle
    // that the budget has not already stopped ends here.
    if (depth > kMaxDepth)
      throw ValueConversionError("nesting deeper than " + std::to_string(kMaxDepth) +
                                 " levels (a cycle?)");
    JSObjectRef object = toObject(value);
    JSValueRef exception = nullptr;
    // Functions are refused before the array and date tests.
    if (JSObjectIsFunction(ctx, object)) throw ValueConversionError("a function has no value form");
    if (JSValueIsArray(ctx, value)) {
      // Elements are read by index up to length, so holes read as undefined and become null; named
      // properties on the array are not read.
      double length = JSValueToNumber(ctx, property(object, "length"), &exception);
      check(exception);
      budget.ensure(length);
      NSArray array;
      // The reservation comes after ensure, so it is bounded by the remaining budget rather than
      // by any length a script set.
      array.reserve(static_cast<std::size_t>(length));
      for (unsigned i = 0; i < static_cast<unsigned>(length); ++i) {
        JSValueRef element = JSObjectGetPropertyAtIndex(ctx, object, i, &exception);
        check(exception);
        array.push_back(toValue(element, depth, budget));
      }
      return Value(std::move(array));
    }
    if (JSValueIsDate(ctx, value)) {
      // A Date's numeric value is its time in milliseconds; an invalid Date gives NaN and is
      // refused. Example: 1000 ms gives 1 - 978307200 seconds.
      double ms = JSValueToNumber(ctx, value, &exception);
      check(exception);
      if (!std::isfinite(ms)) throw ValueConversionError("an invalid Date has no value form");
      return Value(NSDate{ms / 1000.0 - kReferenceDateOffset});
    }
    // An object that is no typed array or ArrayBuffer reports kJSTypedArrayTypeNone and falls
    // through to the key walk.
    JSTypedArrayType arrayType = JSValueGetTypedArrayType(ctx, value, &exception);
    check(exception);
    // An ArrayBuffer is copied whole into a new byte vector.
    if (arrayType == kJSTypedArrayTypeArrayBuffer) {
      auto* bytes =
          static_cast<const std::uint8_t*>(JSObjectGetArrayBufferBytesPtr(ctx, object, &exception));
      check(exception);
      std::size_t length = JSObjectGetArrayBufferByteLength(ctx, object, &exception);
      check(exception);
      return Value(NSData{std::vector<std::uint8_t>(bytes, bytes + length)});
    }
    if (arrayType != kJSTypedArrayTypeNone) {
      // The pointer is the start of the backing buffer, not of the view.
      auto* bytes =
          static_cast<const std::uint8_t*>(JSObjectGetTypedArrayBytesPtr(ctx, object, &exception));
      check(exception);
      std::size_t offset = JSObjectGetTypedArrayByteOffset(ctx, object, &exception);
      check(exception);
      std::size_t length = JSObjectGetTypedArrayByteLength(ctx, object, &exception);
      check(exception);
      // Moves from the buffer start to the view's first byte. Example: a Uint16Array of 2 elements
      // at byteOffset 4 copies bytes 4 to 7 of its buffer.
      bytes += offset;
      NSData data;
      // An empty view leaves the Data empty without reading through the pointer.
      if (length) data.bytes.assign(bytes, bytes + length);
      return Value(std::move(data));
    }
    // The stored Object.keys gives only own enumerable string keys, so inherited and symbol-keyed
    // members are left out; getters run during the reads below.
    JSValueRef keys = callFunction(objectKeys.object(), nullptr, 1, &value);
    JSObjectRef keyArray = toObject(keys);
    double count = JSValueToNumber(ctx, property(keyArray, "length"), &exception);
    check(exception);
    // The key count must fit the remaining budget before any member is read; each member then
    // takes its own unit in toValue.
    budget.ensure(count);
    // Collected, then ordered once: keys come in the object's own order.
    std::vector<NSDictionary::Entry> entries;
    for (unsigned i = 0; i < static_cast<unsigned>(count); ++i) {
      JSValueRef keyValue = JSObjectGetPropertyAtIndex(ctx, keyArray, i, &exception);
      check(exception);
      JSStringRef keyRef = JSValueToStringCopy(ctx, keyValue, &exception);
      check(exception);
      JSString key = JSString::adopt(keyRef);
      JSValueRef member = JSObjectGetProperty(ctx, object, key.get(), &exception);
      check(exception);
      entries.push_back({key.utf8(), toValue(member, depth, budget)});
    }
    return Value(NSDictionary::fromEntries(std::move(entries)));
  }

  // --- Value -> script value ---

  // Script values made for the shared contents met so far in one conversion: a string, array or
  // dictionary that several places share is converted once, and each place gets the same script
  // value (one string, or one object that every place refers to), so the work and the memory
  // follow the number of distinct objects, not of references.
  using Converted = std::unordered_map<const void*, JSValueRef>;

  // Each top-level conversion starts with an empty map, so script values are reused only within
  // one result.
  JSValueRef toJS(const Value& value) {
    Converted converted;
    return toJS(value, 0, converted);
  }

  JSValueRef toJS(const Value& value, std::size_t depth, Converted& converted) {
    // Only values with shared contents are memoised; scalars have none and are made afresh each
    // time.
    const void* shared = value.sharedContents();
    if (shared) {
      if (auto it = converted.find(shared); it != converted.end()) return it->second;
    }
    JSValueRef result = makeJS(value, depth, converted);
    if (shared) converted.emplace(shared, result);
    return result;
  }

  JSValueRef makeJS(const Value& value, std::size_t depth, Converted& converted) {
    JSValueRef exception = nullptr;
    switch (value.kind()) {
      case Value::Kind::Null:
        return JSValueMakeNull(ctx);
      case Value::Kind::Boolean:
        return JSValueMakeBoolean(ctx, value.asBoolean());
      case Value::Kind::Integer: {
        std::int64_t i = value.asInteger();
        // Integers within ±2^53 become numbers and larger ones become BigInts, so no precision is
        // lost. Example: 2^53 gives the number 9007199254740992, and 2^53 + 1 gives a BigInt.
        if (i >= -(std::int64_t{1} << 53) && i <= (std::int64_t{1} << 53))
          return JSValueMakeNumber(ctx, static_cast<double>(i));
        JSValueRef big = JSBigIntCreateWithInt64(ctx, i, &exception);
        check(exception);
        return big;
      }
      case Value::Kind::UnsignedInteger: {
        // An UnsignedInteger becomes a BigInt at any size, so 1 arrives as 1n.
        JSValueRef big = JSBigIntCreateWithUInt64(ctx, value.asUnsignedInteger(), &exception);
        check(exception);
        return big;
      }
      case Value::Kind::Real:
        return JSValueMakeNumber(ctx, value.asReal());
      case Value::Kind::String: {
        JSString string(value.asString());
        return JSValueMakeString(ctx, string.get());
      }
      case Value::Kind::Data: {
        // Bytes are copied into a new Uint8Array of the same length; for empty Data the array's
        // buffer pointer is never fetched.
        const auto bytes = value.asData();
        JSObjectRef array =
            JSObjectMakeTypedArray(ctx, kJSTypedArrayTypeUint8Array, bytes.size(), &exception);
        check(exception);
        if (!bytes.empty()) {
          void* target = JSObjectGetTypedArrayBytesPtr(ctx, array, &exception);
          check(exception);
          std::memcpy(target, bytes.data(), bytes.size());
        }
        return array;
      }
      case Value::Kind::Date: {
        // Reference-date seconds back to Unix milliseconds. Example: 0 gives 978307200000.
        JSValueRef ms = JSValueMakeNumber(
            ctx, (value.asDate().secondsSinceReferenceDate + kReferenceDateOffset) * 1000.0);
        JSObjectRef date = JSObjectMakeDate(ctx, 1, &ms, &exception);
        check(exception);
        return date;
      }
      case Value::Kind::Array: {
        // Depth is checked before the container is made; each nested array or dictionary adds one,
        // so a top-level array is depth 1.
        checkDepth(depth + 1);
        JSObjectRef array = JSObjectMakeArray(ctx, 0, nullptr, &exception);
        check(exception);
        unsigned index = 0;
        for (const auto& element : value.asArray()) {
          JSValueRef item = toJS(element, depth + 1, converted);
          // Elements are set at indices 0, 1, 2 and so on, in order, so the array's length ends
          // equal to the element count.
          JSObjectSetPropertyAtIndex(ctx, array, index++, item, &exception);
          check(exception);
        }
        return array;
      }
      case Value::Kind::Dictionary: {
        checkDepth(depth + 1);
        JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
        for (const auto& [key, member] : value.asDictionary()) {
          JSValueRef item = toJS(member, depth + 1, converted);
          JSString name(key.view());
          // Only the exact key "__proto__" takes the define path. Other keys are set as ordinary
          // writable, enumerable and configurable properties.
          if (key == "__proto__") {
            defineOwn(object, name, item);
          } else {
            JSObjectSetProperty(ctx, object, name.get(), item, kJSPropertyAttributeNone,
                                &exception);
            check(exception);
          }
        }
        return object;
      }
    }
    // Reached only if kind() returns a value that the switch does not list.
    return JSValueMakeUndefined(ctx);
  }

  // The readers take the same depth, so whatever a list holds can reach the script.
  static void checkDepth(std::size_t depth) {
    // With the limit at N, a list nested N deep converts and one nested N + 1 deep throws
    // ValueConversionError.
    if (depth > kMaxValueDepth)
      throw ValueConversionError("nesting deeper than " + std::to_string(kMaxValueDepth) +
                                 " levels");
  }

  // Object.defineProperty(object, name, {value, writable, enumerable, configurable}): a plain set
  // of "__proto__" would call the prototype setter instead of making a key.
  void defineOwn(JSObjectRef object, const JSString& name, JSValueRef value) {
    JSValueRef exception = nullptr;
    // All three flags are true, matching what an ordinary property set makes.
    JSObjectRef descriptor = JSObjectMake(ctx, nullptr, nullptr);
    JSString valueKey(std::string_view("value"));
    JSObjectSetProperty(ctx, descriptor, valueKey.get(), value, kJSPropertyAttributeNone,
                        &exception);
    check(exception);
    for (const char* flag : {"writable", "enumerable", "configurable"}) {
      JSString flagKey{std::string_view(flag)};
      JSObjectSetProperty(ctx, descriptor, flagKey.get(), JSValueMakeBoolean(ctx, true),
                          kJSPropertyAttributeNone, &exception);
      check(exception);
    }
    JSValueRef args[] = {object, JSValueMakeString(ctx, name.get()), descriptor};
    // Anything the stored Object.defineProperty throws becomes a ScriptError through callFunction.
    callFunction(defineProperty.object(), nullptr, 3, args);
  }

  // The function at a dotted path and the object holding it.
  std::pair<JSObjectRef, JSObjectRef> resolve(const std::string& path) {
    // Walks the dot-separated parts from the global object, keeping the object that held the last
    // part. Example: "a.b.c" reads a, then b from a, then c from a.b, and returns c with a.b as
    // its holder. A non-object partway, or a non-function at the end, throws a TypeError-styled
    // ScriptError.
    JSObjectRef holder = JSContextGetGlobalObject(ctx);
    JSValueRef current = holder;
    std::size_t start = 0;
    while (true) {
      std::size_t dot = path.find('.', start);
      // When no dot is left, dot - start exceeds the remaining length and substr takes the rest of
      // the path.
      std::string_view part = std::string_view(path).substr(start, dot - start);
      if (!JSValueIsObject(ctx, current))
        throw ScriptError("TypeError: " + path + " is not a function");
      holder = toObject(current);
      current = property(holder, part);
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (!JSValueIsObject(ctx, current) || !JSObjectIsFunction(ctx, toObject(current)))
      throw ScriptError("TypeError: " + path + " is not a function");
    return {toObject(current), holder};
  }

  // The function, its holder and each converted argument are protected before the next allocation,
  // because converting a later argument allocates and may run the collector. One map across all
  // arguments lets arguments that share contents arrive as the same script value. The holder
  // becomes this.
  JSValueRef callPath(const std::string& path, const NSArray& args) {
    auto [function, holder] = resolve(path);
    Protected keepFunction(ctx, function), keepHolder(ctx, holder);
    std::vector<Protected> kept;
    std::vector<JSValueRef> argv;
    kept.reserve(args.size());
    Converted converted;
    for (const auto& arg : args) {
      kept.emplace_back(ctx, toJS(arg, 0, converted));
      argv.push_back(kept.back().get());
    }
    return callFunction(function, holder, argv.size(), argv.data());
  }

  // Entry point for every host-function call; the HostEntry in the callee's private data supplies
  // the engine and the function. A result of none gives undefined. Any C++ exception is caught and
  // reported through *exception with a null return, so none leaves this callback into the engine.
  static JSValueRef callHost(JSContextRef, JSObjectRef function, JSObjectRef, size_t argc,
                             const JSValueRef argv[], JSValueRef* exception) {
    auto* entry = static_cast<HostEntry*>(JSObjectGetPrivate(function));
    ScriptEngineImpl& impl = *entry->engine;
    ScriptThrow::Type type = ScriptThrow::Type::Error;
    std::string message;
    try {
      // HostCall reads the engine's argument array in place, and that array is valid only during
      // this callback.
      HostCall call(impl, reinterpret_cast<const void* const*>(argv), argc);
      std::optional<Value> result = entry->function(call);
      if (!result) return JSValueMakeUndefined(impl.ctx);
      // The result's conversion is inside the try, so a result nested too deeply for the script
      // also becomes a TypeError.
      return impl.toJS(*result);
    } catch (const ScriptThrow& error) {
      // ScriptThrow keeps its own type, and ValueConversionError becomes TypeError. Other
      // std::exceptions become Error with their what(), and anything else becomes Error with a
      // fixed message.
      type = error.type();
      message = error.what();
    } catch (const ValueConversionError& error) {
      type = ScriptThrow::Type::TypeError;
      message = error.what();
    } catch (const std::exception& error) {
      message = error.what();
    } catch (...) {
      message = "host function failed";
    }
    *exception = impl.makeError(type, message);
    return nullptr;
  }

  // Runs the source as global code with the global object as this. Lines are numbered from 1 under
  // sourceURL, so describeException can name that URL and line.
  JSValueRef runScript(std::u16string_view source, const std::string& sourceURL) {
    JSString script(source);
    JSString url(sourceURL);
    JSValueRef exception = nullptr;
    JSValueRef result = JSEvaluateScript(ctx, script.get(), nullptr, url.get(), 1, &exception);
    check(exception);
    return result;
  }
};

// --- HostCall ---

const void* HostCall::argumentAt(std::size_t index) const {
  // An index past the given arguments yields null, which each reader below treats as undefined.
  // Example: with 2 arguments, index 2 reads as undefined.
  return index < count_ ? arguments_[index] : nullptr;
}

bool HostCall::isUndefined(std::size_t index) const {
  auto value = static_cast<JSValueRef>(argumentAt(index));
  return !value || JSValueIsUndefined(engine_.ctx, value);
}

// A missing argument becomes null without a budget; a present one converts under a fresh one.
Value HostCall::argument(std::size_t index) const {
  auto value = static_cast<JSValueRef>(argumentAt(index));
  if (!value) return Value();
  Budget budget;
  return engine_.toValue(value, 0, budget);
}

ScriptType HostCall::type(std::size_t index) const {
  auto value = static_cast<JSValueRef>(argumentAt(index));
  return value ? engine_.typeOf(value) : ScriptType::Undefined;
}

bool HostCall::boolean(std::size_t index) const {
  auto value = static_cast<JSValueRef>(argumentAt(index));
  // Script truthiness of the argument; a missing one is false.
  return value && JSValueToBoolean(engine_.ctx, value);
}

std::string HostCall::string(std::size_t index) const {
  auto value = static_cast<JSValueRef>(argumentAt(index));
  // A missing argument reads as "undefined", as ToString(undefined) would.
  return value ? engine_.stringText(value) : std::string("undefined");
}

std::optional<std::int64_t> HostCall::bigInt(std::size_t index) const {
  auto value = static_cast<JSValueRef>(argumentAt(index));
  // Numbers and other non-BigInts give none instead of being converted.
  if (!value || !JSValueIsBigInt(engine_.ctx, value)) return std::nullopt;
  return engine_.bigIntValue(value);
}

std::optional<std::string> HostCall::text(std::size_t index) const {
  auto value = static_cast<JSValueRef>(argumentAt(index));
  // A missing argument gives "undefined" without touching a budget.
  if (!value) return "undefined";
  Budget budget;
  return engine_.toText(value, budget);
}

double HostCall::number(std::size_t index) const {
  auto value = static_cast<JSValueRef>(argumentAt(index));
  // A missing argument is NaN, as ToNumber(undefined) is. A present one goes through ToNumber,
  // which can run valueOf and which throws for a symbol; either throw becomes a ScriptError.
  if (!value) return std::nan("");
  JSValueRef exception = nullptr;
  double d = JSValueToNumber(engine_.ctx, value, &exception);
  engine_.check(exception);
  return d;
}

std::string HostCall::errorText(std::size_t index) const {
  auto value = static_cast<JSValueRef>(argumentAt(index));
  // Describes any argument as describeException describes a thrown value, so a caught error gets
  // the same "url:line: Name: message" form.
  return value ? engine_.describeException(value) : "undefined";
}

// --- ScriptEngine ---

namespace {

// The device runs its bundle without a JIT (its engine interprets bytecode, and apps may not make
// executable memory), so the engine here interprets too: the same cost model, and no compiled code
// and compiler heaps growing a long-running process. JSC_useJIT in the environment overrides it.
void configureEngineOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The option is set once per process, and only when the variable is absent; the constructor
    // below calls this before it creates its context.
    if (!std::getenv("JSC_useJIT")) jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE);
  });
}

}  // namespace

// The comma expression runs configureEngineOnce before the Impl exists, so the JIT setting is in
// place before this engine's context is made.
ScriptEngine::ScriptEngine()
    : impl_((configureEngineOnce(), std::make_unique<ScriptEngineImpl>())) {
  ScriptEngineImpl& impl = *impl_;
  // The host class is made first; each function that defineFunction adds later is an instance of
  // it.
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = "HostFunction";
  definition.callAsFunction = &ScriptEngineImpl::callHost;
  impl.hostClass = JSClassCreate(&definition);
  impl.ctx = JSGlobalContextCreate(nullptr);
  JSObjectRef global = JSContextGetGlobalObject(impl.ctx);
  // These built-ins are fetched before any script runs, so a script that later reassigns
  // Object.keys, String or the error constructors does not change how conversions and makeError
  // behave.
  JSObjectRef object = impl.toObject(impl.property(global, "Object"));
  impl.objectKeys = Protected(impl.ctx, impl.property(object, "keys"));
  impl.defineProperty = Protected(impl.ctx, impl.property(object, "defineProperty"));
  impl.stringFunction = Protected(impl.ctx, impl.property(global, "String"));
  const char* constructors[] = {"Error", "TypeError", "RangeError"};
  for (int i = 0; i < 3; ++i)
    impl.errorConstructors[i] = Protected(impl.ctx, impl.property(global, constructors[i]));
}

// The protected built-ins are unprotected while the context still exists. The context is then
// released before the class its host functions use, and hostEntries are freed later with impl_.
ScriptEngine::~ScriptEngine() {
  ScriptEngineImpl& impl = *impl_;
  impl.objectKeys.reset();
  impl.defineProperty.reset();
  impl.stringFunction.reset();
  for (auto& constructor : impl.errorConstructors) constructor.reset();
  JSGlobalContextRelease(impl.ctx);
  JSClassRelease(impl.hostClass);
}

// The completion value is discarded, so unlike evaluate this never fails on a result that has no
// Value form.
void ScriptEngine::execute(std::u16string_view source, const std::string& sourceURL) {
  impl_->runScript(source, sourceURL);
}

// The completion value converts under the same depth and budget limits as a host argument; a
// function or symbol result throws ValueConversionError.
Value ScriptEngine::evaluate(std::u16string_view source, const std::string& sourceURL) {
  Budget budget;
  return impl_->toValue(impl_->runScript(source, sourceURL), 0, budget);
}

// Each call adds a HostEntry that lives until the engine is destroyed, even if a script later
// drops the function. The function property is non-enumerable, and it is set over any existing
// property of that name.
void ScriptEngine::defineFunction(const std::string& objectName, const std::string& functionName,
                                  HostFunction function) {
  ScriptEngineImpl& impl = *impl_;
  JSValueRef exception = nullptr;
  JSObjectRef global = JSContextGetGlobalObject(impl.ctx);
  JSValueRef holderValue = impl.property(global, objectName);
  JSObjectRef holder;
  // A missing or primitive global of that name is replaced by a new plain object, added as a
  // non-enumerable global.
  if (JSValueIsObject(impl.ctx, holderValue)) {
    holder = impl.toObject(holderValue);
  } else {
    holder = JSObjectMake(impl.ctx, nullptr, nullptr);
    JSString name(objectName);
    JSObjectSetProperty(impl.ctx, global, name.get(), holder, kJSPropertyAttributeDontEnum,
                        &exception);
    impl.check(exception);
  }
  impl.hostEntries.push_back(std::make_unique<HostEntry>(HostEntry{&impl, std::move(function)}));
  // The object's private pointer is the HostEntry, which callHost reads back. Entries are separate
  // heap objects, so growing hostEntries does not move them.
  JSObjectRef callable = JSObjectMake(impl.ctx, impl.hostClass, impl.hostEntries.back().get());
  JSString name(functionName);
  JSObjectSetProperty(impl.ctx, holder, name.get(), callable, kJSPropertyAttributeDontEnum,
                      &exception);
  impl.check(exception);
}

// Calls with the holder as this and converts the result under a fresh budget; invoke does the same
// but discards the result, so any result type is accepted there.
Value ScriptEngine::call(const std::string& path, const NSArray& args) {
  Budget budget;
  return impl_->toValue(impl_->callPath(path, args), 0, budget);
}

void ScriptEngine::invoke(const std::string& path, const NSArray& args) {
  impl_->callPath(path, args);
}

// Exported by the library but declared only in its private headers. JSGarbageCollect is a hint
// that this engine does not act on at once.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

// Collects now instead of scheduling a collection, so objects already unreachable are gone when
// this returns.
void ScriptEngine::collectGarbage() {
  JSSynchronousGarbageCollectForDebugging(impl_->ctx);
}
