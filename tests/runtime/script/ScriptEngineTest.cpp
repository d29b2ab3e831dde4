/*
 * Tests the script engine's conversion between script values and `Value`, in both directions,
 * along with its error messages, host functions and promise jobs. Each test uses one fixture
 * engine. `eval` runs an expression and converts the result. `probe` passes a `Value` into script
 * and runs a predicate on it. `failure` captures the text of a `ScriptError`. The table-driven
 * suites reuse the fixture through `WithParamInterface`, so every row gets a fresh engine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "platform/foundation/Utf16.h"
#include "platform/runtime/script/ScriptEngine.h"
#include "tests/runtime/ValuePrinter.h"

namespace {

class ScriptEngineTest : public ::testing::Test {
 protected:
  // Converts the UTF-8 source to UTF-16, evaluates it, and returns the completion value converted
  // to a `Value`.
  Value eval(const std::string& source) { return engine.evaluate(utf8ToUtf16(source)); }
  // Runs `predicate` (a JS expression over v) with value passed in as v.
  Value probe(const Value& value, const std::string& predicate) {
    // Redefines the global `probe` on every call, so each predicate replaces the previous one. The
    // predicate is spliced in as text, so it must be a single expression.
    engine.execute(utf8ToUtf16("globalThis.probe = function (v) { return " + predicate + "; };"),
                   "probe.js");
    return engine.call("probe", {value});
  }
  // Returns the message of a `ScriptError`, or "no error" if the source runs. Any other exception
  // type propagates and fails the test.
  std::string failure(const std::string& source, const std::string& url) {
    try {
      engine.execute(utf8ToUtf16(source), url);
    } catch (const ScriptError& error) {
      return error.what();
    }
    return "no error";
  }
  ScriptEngine engine;
};

// `rfind(prefix, 0) == 0` is a starts-with check, so only the file, line and error name are
// pinned, not the engine's wording for the message.
TEST_F(ScriptEngineTest, ErrorsNameTheSourceLineAndMessage) {
  EXPECT_EQ(failure("var a = 1;\nvar b = 2;\nvar = 3;\n", "bundle.js")
                .rfind("bundle.js:3: SyntaxError:", 0),
            0u)
      << failure("var a = 1;\nvar b = 2;\nvar = 3;\n", "bundle.js");
  EXPECT_EQ(failure("\nthrow new TypeError('bad thing');", "app.js"),
            "app.js:2: TypeError: bad thing");
  EXPECT_EQ(failure("function f() {\n  null.x;\n}\nf();", "x.js").rfind("x.js:2: TypeError:", 0),
            0u);
  // A thrown non-Error value still appears in the message.
  EXPECT_NE(failure("throw 42;", "n.js").find("42"), std::string::npos);
  // The engine stays usable after a failure.
  EXPECT_EQ(eval("1 + 1"), Value(2));
}

TEST_F(ScriptEngineTest, StringsKeepNulAndNonAsciiBothWays) {
  // The array size includes the terminating NUL, so `sizeof bytes - 1` keeps the embedded NUL but
  // drops the terminator.
  const char bytes[] = "nul\0here \xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80";
  std::string text(bytes, sizeof bytes - 1);
  EXPECT_EQ(eval(R"("nul\u0000here \u00e9\u20ac \u{1F600}")"), Value(text));
  // In UTF-16 the text is 14 units long: 3 for "nul", 1 for the NUL, 5 for "here ", one each for
  // the next two characters and the space, and 2 for the astral character at index 12.
  EXPECT_EQ(probe(Value(text),
                  "v.length === 14 && v.charCodeAt(3) === 0 && v.codePointAt(12) === 0x1F600"),
            Value(true));
  EXPECT_EQ(probe(Value(text), "v"), Value(text));
  // Going from script to `Value`, a lone surrogate is not kept. The `Value` holds a different
  // three-byte sequence in its place, unlike the reverse direction tested in `ValueToScript`.
  EXPECT_EQ(eval(R"("a\uD800b")"), Value("a\xEF\xBF\xBD"
                                         "b"));
  // Keys too.
  EXPECT_EQ(eval(R"(({"k\u0000\u00e9": 1}))"),
            Value(NSDictionary{{std::string("k\0\xC3\xA9", 4), Value(1)}}));
}

// One row of the script-to-`Value` table. `PrintTo` shows the source in gtest failure output.
struct ToValueCase {
  const char* source;
  Value expected;
  friend void PrintTo(const ToValueCase& c, std::ostream* out) { *out << c.source; }
};

class ScriptToValue : public ScriptEngineTest, public ::testing::WithParamInterface<ToValueCase> {};

TEST_P(ScriptToValue, Converts) {
  EXPECT_EQ(eval(GetParam().source), GetParam().expected);
}

// The expected value for "2 ** 53 + 2" must be a double. The table shows that integers of
// magnitude up to 2 ** 53 arrive as int64 values, while larger numbers stay doubles.
const double kTwo53 = 9007199254740992.0;

// Both undefined and null become the empty `Value`. BigInts within the int64 range become
// integers. A Date converts to seconds relative to a point 978307200 s after the script epoch, so
// Date(0) gives -978307200 and +1500 ms gives 1.5. Typed arrays convert only their viewed bytes.
// Array holes become empty values.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptToValue,
    ::testing::Values(
        ToValueCase{"undefined", Value()}, ToValueCase{"null", Value()},
        ToValueCase{"true", Value(true)}, ToValueCase{"42", Value(42)},
        ToValueCase{"-7", Value(-7)}, ToValueCase{"1.5", Value(1.5)},
        ToValueCase{"-0", Value(-0.0)}, ToValueCase{"2 ** 53", Value(std::int64_t{1} << 53)},
        ToValueCase{"-(2 ** 53)", Value(-(std::int64_t{1} << 53))},
        ToValueCase{"2 ** 53 + 2", Value(kTwo53 + 2)}, ToValueCase{"1e300", Value(1e300)},
        ToValueCase{"Infinity", Value(std::numeric_limits<double>::infinity())},
        ToValueCase{"123n", Value(123)},
        ToValueCase{"9223372036854775807n", Value(std::numeric_limits<std::int64_t>::max())},
        ToValueCase{"-9223372036854775808n", Value(std::numeric_limits<std::int64_t>::min())},
        ToValueCase{"'text'", Value("text")},
        ToValueCase{"new Date(978307200000 + 1500)", Value(NSDate{1.5})},
        ToValueCase{"new Date(0)", Value(NSDate{-978307200})},
        ToValueCase{"new Uint8Array([1, 2, 255])", Value(NSData{{1, 2, 255}})},
        ToValueCase{"new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4)", Value(NSData{{1, 2, 3}})},
        ToValueCase{"new Uint8Array([4, 5]).buffer", Value(NSData{{4, 5}})},
        ToValueCase{"new ArrayBuffer(0)", Value(NSData{})},
        ToValueCase{"[1, 'a', [null], , undefined]",
                    Value(NSArray{1, "a", NSArray{Value()}, Value(), Value()})},
        ToValueCase{"({b: 1, a: {c: [true]}})",
                    Value(NSDictionary{{"a", NSDictionary{{"c", NSArray{true}}}}, {"b", 1}})},
        // Own enumerable string keys only.
        ToValueCase{"(() => { const o = Object.create({inherited: 1}); o.own = 2;"
                    " Object.defineProperty(o, 'hidden', {value: 3}); o[Symbol('s')] = 4;"
                    " return o; })()",
                    Value(NSDictionary{{"own", 2}})}));

// Script-to-`Value` conversion rejects functions, symbols, objects with methods, BigInts outside
// int64, invalid dates, cycles (direct or through a nested object) and very large sparse arrays.
// All of these throw `ValueConversionError`, not `ScriptError`.
TEST_F(ScriptEngineTest, ValuesWithoutAValueFormAreConversionErrors) {
  for (const char* source :
       {"(function f() {})", "Symbol('s')", "({f() {}})", "[Symbol()]", "2n ** 63n",
        "-(2n ** 63n) - 1n", "new Date(NaN)", "(() => { const a = []; a.push(a); return a; })()",
        "(() => { const a = []; a.length = 2 ** 32 - 1; return a; })()",
        "(() => { const o = {}; o.self = {o}; return o; })()"}) {
    EXPECT_THROW(eval(source), ValueConversionError) << source;
  }
  // 128 levels convert; one more does not.
  EXPECT_NO_THROW(eval("let d = 1; for (let i = 0; i < 128; ++i) d = [d]; d"));
  // `d`, declared with `let` in the previous evaluation, persists across evaluate calls, so this
  // wraps it to 129 levels.
  EXPECT_THROW(eval("d = [d]; d"), ValueConversionError);
}

// One row of the `Value`-to-script table. The predicate must return true for the converted `v`.
struct ToScriptCase {
  Value value;
  const char* predicate;
  friend void PrintTo(const ToScriptCase& c, std::ostream* out) { *out << describe(c.value); }
};

class ValueToScript : public ScriptEngineTest,
                      public ::testing::WithParamInterface<ToScriptCase> {};

TEST_P(ValueToScript, Converts) {
  EXPECT_EQ(probe(GetParam().value, GetParam().predicate), Value(true))
      << describe(GetParam().value) << " vs " << GetParam().predicate;
}

// Integers up to 2 ** 53 arrive as Numbers. Larger int64 and uint64 values arrive as BigInts, so
// strict equality with BigInt literals holds. A "__proto__" key becomes an own data property and
// does not change the prototype.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueToScript,
    ::testing::Values(
        ToScriptCase{Value(), "v === null"}, ToScriptCase{Value(false), "v === false"},
        ToScriptCase{Value(-5), "v === -5"},
        ToScriptCase{Value(std::int64_t{1} << 53), "v === 2 ** 53"},
        ToScriptCase{Value((std::int64_t{1} << 53) + 1), "v === 2n ** 53n + 1n"},
        ToScriptCase{Value(std::numeric_limits<std::int64_t>::min()), "v === -(2n ** 63n)"},
        ToScriptCase{Value(std::uint64_t{1} << 63), "v === 2n ** 63n"},
        ToScriptCase{Value(std::numeric_limits<std::uint64_t>::max()), "v === 2n ** 64n - 1n"},
        // A lone surrogate held in its three-byte form is that unit again.
        ToScriptCase{Value("a\xED\xA0\x80"
                           "b"),
                     "v.length === 3 && v.charCodeAt(1) === 0xD800 && v[2] === 'b'"},
        ToScriptCase{
            Value("\xED\xB0\x80\xF0\x9F\x98\x80"),
            "v.length === 3 && v.charCodeAt(0) === 0xDC00 && v.codePointAt(1) === 0x1F600"},
        ToScriptCase{Value(0.25), "v === 0.25"},
        ToScriptCase{Value(std::nan("")), "Number.isNaN(v)"},
        ToScriptCase{Value(NSData{{0, 7, 255}}),
                     "v instanceof Uint8Array && v.length === 3 && v[0] === 0 && v[2] === 255"},
        ToScriptCase{Value(NSDate{0.5}), "v instanceof Date && v.getTime() === 978307200500"},
        ToScriptCase{Value(NSArray{1, "x"}), "Array.isArray(v) && v[0] === 1 && v[1] === 'x'"},
        ToScriptCase{Value(NSDictionary{{"__proto__", 1}, {"a", NSArray{}}}),
                     "Object.keys(v).sort().join() === '__proto__,a' &&"
                     " Object.getPrototypeOf(v) === Object.prototype && v.__proto__ === 1"}));

// `same` returns its argument, so `nested` crosses into script and back. The dictionary covers the
// int64 maximum, data, a negative date, a string with a NUL, an empty value and nested containers.
TEST_F(ScriptEngineTest, ValuesRoundTrip) {
  engine.execute(u"globalThis.same = (v) => v;", "same.js");
  NSDictionary nested{{"ints", NSArray{std::numeric_limits<std::int64_t>::max(), -3, 0}},
                      {"real", 2.5},
                      {"data", NSData{{1, 2, 3}}},
                      {"date", NSDate{-123.25}},
                      {"text", std::string("\0\xE2\x82\xAC", 4)},
                      {"none", Value()},
                      {"deep", NSArray{NSDictionary{{"x", NSArray{true, false}}}}}};
  EXPECT_EQ(engine.call("same", {nested}), Value(nested));
  // The data is a copy: changing it in script leaves the Value alone.
  Value data(NSData{{1, 1}});
  // The comma expression writes to the script copy and then reads it back.
  EXPECT_EQ(probe(data, "(v[0] = 9, v[0])"), Value(9));
  EXPECT_EQ(data.asData()[0], 1);
}

// Reads the resident set size in KiB from /proc/self/status. `stol` skips the spaces after
// "VmRSS:" and stops at " kB". Returns -1 if the line is absent.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A string, array or dictionary that many places share becomes one script value: the cost of a
// conversion follows the distinct contents, not the references to them.
TEST_F(ScriptEngineTest, SharedContentsAreConvertedOnce) {
  // 1 MiB of ASCII, which is 2 MiB once held as UTF-16. Two hundred separate copies would need
  // about 400 MiB, far above the 32 MiB allowed below.
  const Value big(std::string(1 << 20, 'q'));
  NSArray strings;
  for (int i = 0; i < 200; ++i) strings.push_back(big);
  const long before = residentKiB();
  EXPECT_EQ(probe(Value(strings), "v.length === 200 && v.every((s) => s === v[0])"), Value(true));
  // One script string of 2 MiB (UTF-16), not 200 of them.
  EXPECT_LT(residentKiB() - before, 32 * 1024);

  // The same `list` is reached both directly and through `dict`, so identity must be kept across
  // containers too.
  const Value list(NSArray{1, "x"});
  const Value dict(NSDictionary{{"k", list}});
  EXPECT_EQ(probe(Value(NSArray{list, list, dict, dict}),
                  "v[0] === v[1] && v[2] === v[3] && v[2].k === v[0]"),
            Value(true));
  // Equal contents that are not shared stay separate objects.
  EXPECT_EQ(probe(Value(NSArray{NSArray{1}, NSArray{1}}), "v[0] !== v[1]"), Value(true));
}

// The readers take 512 levels, and so does the conversion into script values.
TEST_F(ScriptEngineTest, ValuesNestedAsDeepAsTheReadersTakeReachTheScript) {
  Value nested = NSArray{};
  // `nested` starts at one level and gains `kMaxValueDepth` - 1 wrappers, for exactly
  // `kMaxValueDepth` levels. Each level adds "[]" to the JSON, hence the length 2 * 512.
  for (std::size_t depth = 1; depth < kMaxValueDepth; ++depth) nested = NSArray{nested};
  EXPECT_EQ(probe(nested, "JSON.stringify(v).length"), Value(2 * 512));
  // One more level than the limit fails in conversion, before the predicate runs.
  EXPECT_THROW(probe(NSArray{nested}, "true"), ValueConversionError);
}

TEST_F(ScriptEngineTest, HostFunctionsTakeValuesAndRaiseTypedErrors) {
  // Registers `sum` under the `host` name. A `ScriptThrow` raised in the callback becomes a script
  // error of that type with its message.
  engine.defineFunction("host", "sum", [](HostCall& call) -> std::optional<Value> {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < call.count(); ++i) {
      Value v = call.argument(i);
      if (!v.isInteger()) throw ScriptThrow(ScriptThrow::Type::RangeError, "not an integer");
      total += v.asInteger();
    }
    return Value(total);
  });
  // An empty optional is seen in script as undefined.
  engine.defineFunction("host", "nothing", [](HostCall&) -> std::optional<Value> { return {}; });
  EXPECT_EQ(eval("host.sum(1, 2, 3)"), Value(6));
  EXPECT_EQ(eval("host.nothing() === undefined"), Value(true));
  EXPECT_EQ(eval("try { host.sum(1.5); } catch (e) { e instanceof RangeError && e.message }"),
            Value("not an integer"));
  // A conversion failure of an argument is a TypeError.
  EXPECT_EQ(eval("try { host.sum(() => 1); } catch (e) { e.name }"), Value("TypeError"));
  // The host namespace is reachable as `host` but is not listed by `Object.keys(globalThis)`.
  EXPECT_EQ(eval("Object.keys(globalThis).includes('host')"), Value(false));
}

TEST_F(ScriptEngineTest, PromiseJobsRunWhenTheOutermostCallReturns) {
  // The nested `evaluate` runs inside the outer evaluation, so it sees the state before any
  // promise job.
  engine.defineFunction("host", "peek", [this](HostCall&) -> std::optional<Value> {
    // Inside a host function the job queued just before has not run yet.
    return engine.evaluate(u"order.length");
  });
  // Both readings are 0: the job queued by `then` has not run during the outer evaluation, even
  // after the host call returns.
  EXPECT_EQ(eval("var order = []; Promise.resolve().then(() => order.push('job'));"
                 " [host.peek(), order.length]"),
            Value(NSArray{0, 0}));
  // The job ran once the outer `evaluate` returned.
  EXPECT_EQ(eval("order"), Value(NSArray{"job"}));
}

}  // namespace
