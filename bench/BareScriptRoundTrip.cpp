/*
 * Runs a chain of promise queries between one engine thread and one worker thread. The constructor
 * defines query, done and failed as host functions that carry this object, evaluates the script
 * once to get its run function, and starts the worker last. Each query() stores its resolve
 * function in pending_ and posts request_; the worker answers and posts answer_, and run()
 * resolves the promise with that answer. Only the engine thread touches the context.
 */
#include "bench/BareScriptRoundTrip.h"

#include <vector>

#include "bench/BareInfoLookup.h"

namespace {

// The script's last expression, run, is the value the evaluation returns.
constexpr const char* kScript = R"JS(
function run(n) {
  if (n === 0) { done(); return; }
  query().then((v) => (v == null ? failed() : run(n - 1)));
}
run;
)JS";

JSStringRef makeString(std::string_view ascii) {
  // Each char is widened to one JSChar, which is correct for ASCII only.
  std::vector<JSChar> chars(ascii.begin(), ascii.end());
  return JSStringCreateWithCharacters(chars.data(), chars.size());
}

void defineFunction(JSGlobalContextRef ctx, void* self, const char* name,
                    JSObjectCallAsFunctionCallback callback) {
  // A class with callAsFunction makes a callable object that keeps self as private data for
  // JSObjectGetPrivate in the callbacks.
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.callAsFunction = callback;
  JSClassRef functionClass = JSClassCreate(&definition);
  JSObjectRef function = JSObjectMake(ctx, functionClass, self);
  JSClassRelease(functionClass);
  JSStringRef key = JSStringCreateWithUTF8CString(name);
  JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), key, function, kJSPropertyAttributeNone,
                      nullptr);
  JSStringRelease(key);
}

}  // namespace

BareScriptRoundTrip::BareScriptRoundTrip(std::string path, std::string key)
    : path_(std::move(path)), key_(std::move(key)) {
  ctx_ = JSGlobalContextCreate(nullptr);
  defineFunction(ctx_, this, "query", &BareScriptRoundTrip::query);
  defineFunction(ctx_, this, "done", &BareScriptRoundTrip::done);
  defineFunction(ctx_, this, "failed", &BareScriptRoundTrip::failed);
  JSStringRef source = makeString(kScript);
  JSValueRef exception = nullptr;
  JSValueRef run = JSEvaluateScript(ctx_, source, nullptr, nullptr, 1, &exception);
  JSStringRelease(source);
  // A script error leaves run_ null, and every later run() returns false.
  run_ = exception ? nullptr : JSValueToObject(ctx_, run, nullptr);
  if (run_) JSValueProtect(ctx_, run_);
  // Started last, once everything the worker reads is set.
  worker_ = std::thread([this] { answerQueries(); });
}

BareScriptRoundTrip::~BareScriptRoundTrip() {
  // The worker sees stopping_ once the post wakes it, and returns before the context goes.
  stopping_ = true;
  request_.post();
  worker_.join();
  if (run_) JSValueUnprotect(ctx_, run_);
  if (pending_) JSValueUnprotect(ctx_, pending_);
  JSGlobalContextRelease(ctx_);
}

bool BareScriptRoundTrip::run(int n) {
  if (!run_) return false;
  finished_ = failed_ = false;
  // This thread posts request_, from inside query().
  request_.posterRunsHere();
  JSValueRef count = JSValueMakeNumber(ctx_, n);
  JSValueRef exception = nullptr;
  JSObjectCallAsFunction(ctx_, run_, nullptr, 1, &count, &exception);
  if (exception) return false;
  while (!finished_ && !failed_) {
    // Neither done nor failed and no query waiting: the chain has stopped, so give up rather than
    // wait forever.
    if (!pending_) return false;
    answer_.wait();
    request_.posterRunsHere();
    JSObjectRef resolve = pending_;
    // Cleared before resolving, so a query() that the resolution leads to can set a new one.
    pending_ = nullptr;
    JSValueRef value;
    if (path_.empty()) {
      value = JSValueMakeBoolean(ctx_, true);
    } else if (!answerFound_) {
      // Nothing found answers null, which the script turns into failed().
      value = JSValueMakeNull(ctx_);
    } else {
      JSStringRef text = makeString(answerText_);
      value = JSValueMakeString(ctx_, text);
      JSStringRelease(text);
    }
    JSObjectCallAsFunction(ctx_, resolve, nullptr, 1, &value, &exception);
    JSValueUnprotect(ctx_, resolve);
    if (exception) return false;
  }
  return !failed_;
}

JSValueRef BareScriptRoundTrip::query(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t,
                                      const JSValueRef[], JSValueRef* exception) {
  auto* self = static_cast<BareScriptRoundTrip*>(JSObjectGetPrivate(function));
  JSObjectRef resolve = nullptr, reject = nullptr;
  JSObjectRef promise = JSObjectMakeDeferredPromise(ctx, &resolve, &reject, exception);
  // The engine has set exception; nothing is pending, and the script sees the throw.
  if (!promise) return JSValueMakeUndefined(ctx);
  // Held across the worker's turn, outside the engine's sight, so it is protected until run()
  // resolves it.
  JSValueProtect(ctx, resolve);
  self->pending_ = resolve;
  self->request_.post();
  return promise;
}

JSValueRef BareScriptRoundTrip::done(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t,
                                     const JSValueRef[], JSValueRef*) {
  static_cast<BareScriptRoundTrip*>(JSObjectGetPrivate(function))->finished_ = true;
  return JSValueMakeUndefined(ctx);
}

JSValueRef BareScriptRoundTrip::failed(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t,
                                       const JSValueRef[], JSValueRef*) {
  static_cast<BareScriptRoundTrip*>(JSObjectGetPrivate(function))->failed_ = true;
  return JSValueMakeUndefined(ctx);
}

void BareScriptRoundTrip::answerQueries() {
  for (;;) {
    request_.wait();
    // The destructor's post: stop without reading.
    if (stopping_) return;
    answer_.posterRunsHere();
    // With an empty path nothing is read and the answer is posted at once.
    if (!path_.empty()) {
      auto bytes = bare::readFile(path_.c_str());
      auto found = bytes ? bare::findAsciiString(*bytes, key_) : std::nullopt;
      answerFound_ = found.has_value();
      // Written before answer_.post(), and read by run() only after answer_.wait() returns.
      answerText_.assign(found ? *found : std::string_view());
    }
    answer_.post();
  }
}
