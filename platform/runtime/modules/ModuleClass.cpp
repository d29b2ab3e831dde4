/*
 * Turns a module class's declared parts into a checked ModuleClass. Each export's method text is
 * parsed and compared with its C++ binding, and the method's kind and script name are worked out.
 * Script names must be unique across the class, inherited exports included. checkModuleClass stops
 * at the first problem and prefixes it with the module and class names; moduleClassOrAbort prints
 * that to stderr and aborts.
 */
#include "platform/runtime/modules/ModuleClass.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

const char* methodKindName(MethodKind kind) {
  switch (kind) {
    case MethodKind::Async:
      return "async";
    case MethodKind::Sync:
      return "sync";
    case MethodKind::Promise:
      return "promise";
  }
  // Reached only for a value outside the enum.
  return "async";
}

std::string defaultModuleName(std::string_view className) {
  // "ns::RCTLinking" loses "ns::" and becomes "RCTLinking" before the prefix check.
  if (auto colons = className.rfind("::"); colons != std::string_view::npos)
    className.remove_prefix(colons + 2);
  for (std::string_view prefix : {"RCT", "RK"}) {
    // The name must be longer than the prefix, so "RCT" alone stays "RCT" instead of becoming
    // empty.
    if (className.size() > prefix.size() && className.substr(0, prefix.size()) == prefix)
      return std::string(className.substr(prefix.size()));
  }
  return std::string(className);
}

namespace {

std::string typeList(std::span<const ParameterType> types) {
  std::string text = "(";
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i) text += ", ";
    text += parameterTypeName(types[i]);
  }
  return text + ")";
}

// The problem with one method; empty when it is sound.
std::string checkMethod(const ExportedMethod& exported, ModuleMethod& method) {
  const ExportRecord& record = exported.record;
  const MethodBinding& binding = exported.binding;
  std::string error;
  auto signature = parseMethodText(record.methodText, error);
  if (!signature) return error;
  std::string where = "\"" + std::string(record.methodText) + "\"";
  // The selector "a:b:" must be bound to a member written "a_b"; otherwise the text and the member
  // disagree.
  if (signature->functionName() != binding.functionName)
    return where + " maps to the member " + signature->functionName() + ", but is bound to " +
           std::string(binding.functionName);
  std::vector<ParameterType> declared;
  int resolvers = 0, rejecters = 0;
  for (const auto& p : signature->parameters) {
    declared.push_back(p.type);
    resolvers += p.type == ParameterType::Resolver;
    rejecters += p.type == ParameterType::Rejecter;
  }
  // Types are compared in order and by count, so a missing, extra or reordered parameter fails.
  if (!std::equal(declared.begin(), declared.end(), binding.parameterTypes.begin(),
                  binding.parameterTypes.end()))
    return where + " declares " + typeList(declared) + ", but " +
           std::string(binding.functionName) + " takes " + typeList(binding.parameterTypes);
  // Each block is moved into one slot only, so a second resolver or rejecter is refused.
  if (resolvers > 1 || rejecters > 1) return where + " names a promise block twice";

  std::string_view text = record.methodText;
  // The kind comes from the raw text: any mention of either block type makes a promise method,
  // whatever the synchronous flag says.
  if (text.find("PromiseResolveBlock") != std::string_view::npos ||
      text.find("PromiseRejectBlock") != std::string_view::npos)
    method.kind = MethodKind::Promise;
  else
    method.kind = record.synchronous ? MethodKind::Sync : MethodKind::Async;
  // Only a Sync member returns a Value; Async and Promise members must return void.
  bool wantsValue = method.kind == MethodKind::Sync;
  if (binding.returnsValue != wantsValue)
    return where + (wantsValue ? " is synchronous: its member returns a Value"
                               : " is not synchronous: its member returns void");

  method.exported = &exported;
  // An empty stored name falls back to the text before the first colon: "addListener:(NSString
  // *)eventName" gives "addListener".
  method.scriptName = record.scriptName.empty() ? scriptNameFromMethodText(record.methodText)
                                                : std::string(record.scriptName);
  if (method.scriptName.empty()) return where + " has no script name";
  method.argumentCount = signature->argumentCount();
  method.parameters = std::move(signature->parameters);
  return {};
}

}  // namespace

std::optional<ModuleClass> checkModuleClass(const ModuleClassParts& parts, std::string& error) {
  // An empty moduleName from the class means the default derived from the class name.
  ModuleClass result{
      std::string(parts.className),
      parts.moduleName.empty() ? defaultModuleName(parts.className) : parts.moduleName,
      parts.type,
      parts.make,
      {}};
  std::set<std::string> names;
  for (const ExportedMethod* exported : parts.exports) {
    ModuleMethod method{};
    std::string problem = checkMethod(*exported, method);
    // One set spans all exports, so a subclass export that reuses an inherited script name is
    // refused.
    if (problem.empty() && !names.insert(method.scriptName).second)
      problem = "the script name " + method.scriptName + " is exported twice";
    if (!problem.empty()) {
      error = "module " + result.moduleName + " (class " + result.className + "): " + problem;
      return std::nullopt;
    }
    result.methods.push_back(std::move(method));
  }
  return result;
}

ModuleClass moduleClassOrAbort(const ModuleClassParts& parts) {
  std::string error;
  auto moduleClass = checkModuleClass(parts, error);
  if (!moduleClass) {
    std::fprintf(stderr, "fatal: native module declaration: %s\n", error.c_str());
    std::fflush(stderr);
    // stderr is flushed first because abort runs no exit handlers or destructors.
    std::abort();
  }
  return std::move(*moduleClass);
}
