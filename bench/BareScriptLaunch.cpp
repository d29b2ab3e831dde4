// The launch benchmark's baseline: the least a process must do to run a script bundle's root
// component. One JavaScriptCore global context, with the package's engine settings, a minimal
// console.log and AppRegistry.registerComponent; the bundle is evaluated from UTF-16 of explicit
// length, then the registered component is called with {}.
//
//   bare_script_launch BUNDLE [MODULE]     (MODULE defaults to "deverer")
//
// Exit status: 0 once the component has run; 1 on a usage, read or script error.

#include <JavaScriptCore/JavaScript.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "bench/BareEngineSettings.h"

namespace {

// Keyed by ToString of the registered name; fail() and the end of main() unprotect every entry
// before the context goes.
std::map<std::string, JSObjectRef> providers;  // protected while registered

// UTF-8 to UTF-16; an ill-formed sequence becomes U+FFFD.
std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b0 = static_cast<std::uint8_t>(s[i]);
    // Sequence length from the lead byte; a continuation byte, or 0xF8 and above, gives 0, an
    // invalid start.
    std::size_t length = b0 < 0x80             ? 1
                         : (b0 & 0xE0) == 0xC0 ? 2
                         : (b0 & 0xF0) == 0xE0 ? 3
                         : (b0 & 0xF8) == 0xF0 ? 4
                                               : 0;
    // Payload bits of the lead byte: for é (C3 A9) this is 0x03, and the loop makes it 0x03 << 6 |
    // 0x29 = 0xE9.
    char32_t c = length == 1 ? b0 : length == 2 ? b0 & 0x1F : length == 3 ? b0 & 0x0F : b0 & 0x07;
    std::size_t k = 1;
    for (; k < length && i + k < s.size(); ++k) {
      auto b = static_cast<std::uint8_t>(s[i + k]);
      // A byte that is not a continuation ends the sequence early and is read again as the next
      // lead byte.
      if ((b & 0xC0) != 0x80) break;
      c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects cut-short sequences, overlong forms (C0 80 decodes to 0, below the 0x80 minimum for
    // two bytes), values past U+10FFFF and surrogates.
    bool valid = length != 0 && k == length && c >= kMinimum[length] && c <= 0x10FFFF &&
                 !(c >= 0xD800 && c <= 0xDFFF);
    // Each invalid sequence, however many bytes it took, becomes one U+FFFD.
    i += k;
    if (!valid) c = 0xFFFD;
    // Above the BMP, a surrogate pair: U+1F600 gives 0xD83D 0xDE00.
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

JSStringRef makeString(std::u16string_view text) {
  // Explicit length, so NUL characters in the script are kept.
  return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()), text.size());
}

std::string toUtf8(JSStringRef string) {
  std::string out(JSStringGetMaximumUTF8CStringSize(string), '\0');
  // The returned count includes the terminating NUL.
  out.resize(JSStringGetUTF8CString(string, out.data(), out.size()) - 1);
  return out;
}

// ToString of value; an exception while converting yields its own text.
std::string describe(JSContextRef ctx, JSValueRef value) {
  JSValueRef exception = nullptr;
  JSStringRef string = JSValueToStringCopy(ctx, value, &exception);
  // No string and no exception gives a fixed placeholder.
  if (!string) return exception ? describe(ctx, exception) : "(unprintable)";
  std::string text = toUtf8(string);
  JSStringRelease(string);
  return text;
}

JSValueRef throwError(JSContextRef ctx, const char* message, JSValueRef* exception) {
  JSStringRef text = JSStringCreateWithUTF8CString(message);
  JSValueRef argument = JSValueMakeString(ctx, text);
  JSStringRelease(text);
  *exception = JSObjectMakeError(ctx, 1, &argument, nullptr);
  return JSValueMakeUndefined(ctx);
}

JSValueRef consoleLog(JSContextRef ctx, JSObjectRef, JSObjectRef, std::size_t count,
                      const JSValueRef arguments[], JSValueRef*) {
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) line += ' ';
    line += describe(ctx, arguments[i]);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Flushed on each call, so lines appear in order with the error messages on stderr.
  std::fflush(stdout);
  return JSValueMakeUndefined(ctx);
}

JSValueRef registerComponent(JSContextRef ctx, JSObjectRef, JSObjectRef, std::size_t count,
                             const JSValueRef arguments[], JSValueRef* exception) {
  // Name first, provider function second; either one missing throws in the script.
  if (count < 1 || !JSValueIsString(ctx, arguments[0]))
    return throwError(ctx, "registerComponent: the name is not a string", exception);
  if (count < 2 || !JSValueIsObject(ctx, arguments[1]) ||
      !JSObjectIsFunction(ctx, JSValueToObject(ctx, arguments[1], nullptr)))
    return throwError(ctx, "registerComponent: the component provider is not a function",
                      exception);
  JSObjectRef provider = JSValueToObject(ctx, arguments[1], nullptr);
  // The provider lives only in the C++ map, out of the engine's sight, so it is protected from
  // collection until unprotected.
  JSValueProtect(ctx, provider);
  auto [it, added] = providers.try_emplace(describe(ctx, arguments[0]), provider);
  // A second registration under the same name replaces the first and drops its protection; the
  // last one wins.
  if (!added) {
    JSValueUnprotect(ctx, it->second);
    it->second = provider;
  }
  // Returns the name as given.
  return arguments[0];
}

void setFunction(JSContextRef ctx, JSObjectRef holder, const char* name,
                 JSObjectCallAsFunctionCallback callback) {
  JSStringRef key = JSStringCreateWithUTF8CString(name);
  JSObjectSetProperty(ctx, holder, key, JSObjectMakeFunctionWithCallback(ctx, key, callback),
                      kJSPropertyAttributeNone, nullptr);
  JSStringRelease(key);
}

JSObjectRef setObject(JSContextRef ctx, JSObjectRef holder, const char* name) {
  JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
  JSStringRef key = JSStringCreateWithUTF8CString(name);
  JSObjectSetProperty(ctx, holder, key, object, kJSPropertyAttributeNone, nullptr);
  JSStringRelease(key);
  return object;
}

bool readFile(const char* path, std::string& contents) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    std::fprintf(stderr, "error: cannot read bundle %s: %s\n", path, std::strerror(errno));
    return false;
  }
  // Read in 64 KiB chunks until end of file or error.
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) contents.append(buffer, n);
  // errno is taken before fclose can change it.
  int error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (error) std::fprintf(stderr, "error: cannot read bundle %s: %s\n", path, std::strerror(error));
  return error == 0;
}

int fail(JSGlobalContextRef ctx, const std::string& message) {
  std::fprintf(stderr, "script error: %s\n", message.c_str());
  // Every provider is unprotected before the context is released.
  for (auto& [name, provider] : providers) JSValueUnprotect(ctx, provider);
  providers.clear();
  JSGlobalContextRelease(ctx);
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  // One or two arguments, and a non-empty bundle path.
  if (argc < 2 || argc > 3 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: %s BUNDLE [MODULE]\n", argv[0]);
    return 1;
  }
  const char* bundlePath = argv[1];
  std::string moduleName = argc == 3 ? argv[2] : "deverer";
  std::string contents;
  if (!readFile(bundlePath, contents)) return 1;
  std::string_view text = contents;
  // A UTF-8 byte order mark is dropped before conversion.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  // Before the first context, as the engine settings require.
  applyPackageEngineSettings();
  JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  setFunction(ctx, setObject(ctx, global, "console"), "log", consoleLog);
  setFunction(ctx, setObject(ctx, global, "AppRegistry"), "registerComponent", registerComponent);

  std::u16string source = toUtf16(text);
  std::string url(bundlePath);
  JSStringRef script = makeString(source);
  JSStringRef sourceURL = makeString(toUtf16(url));
  JSValueRef exception = nullptr;
  // The bundle path is the source URL and lines count from 1; the result is not used, only whether
  // it threw.
  JSEvaluateScript(ctx, script, nullptr, sourceURL, 1, &exception);
  JSStringRelease(script);
  JSStringRelease(sourceURL);
  if (exception) return fail(ctx, url + ": " + describe(ctx, exception));

  // Registration happens while the bundle is evaluated; lookup is by exact name.
  auto it = providers.find(moduleName);
  if (it == providers.end())
    return fail(ctx, "no component is registered as \"" + moduleName + "\"");
  // The provider is called with no arguments and must give back the component function.
  JSValueRef component = JSObjectCallAsFunction(ctx, it->second, nullptr, 0, nullptr, &exception);
  if (exception) return fail(ctx, describe(ctx, exception));
  JSObjectRef function =
      JSValueIsObject(ctx, component) ? JSValueToObject(ctx, component, nullptr) : nullptr;
  if (!function || !JSObjectIsFunction(ctx, function))
    return fail(ctx, "\"" + moduleName + "\" did not provide a function");
  // The component is called with one empty object as its props; what it returns is ignored.
  JSValueRef props = JSObjectMake(ctx, nullptr, nullptr);
  JSObjectCallAsFunction(ctx, function, nullptr, 1, &props, &exception);
  if (exception) return fail(ctx, describe(ctx, exception));

  // Same teardown as fail(), ending with status 0.
  for (auto& [name, provider] : providers) JSValueUnprotect(ctx, provider);
  providers.clear();
  JSGlobalContextRelease(ctx);
  return 0;
}
