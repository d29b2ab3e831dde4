/*
 * Parses method text into selector parts and typed, named parameters. From a parsed signature it
 * derives the C++ member name and the number of script arguments. Text without a colon must be one
 * identifier and gives one selector part with no parameters. Any other text is scanned as repeated
 * "part:(Type)name" groups with optional white space between them.
 */
#include "platform/runtime/modules/MethodSignature.h"

#include <cctype>

namespace {

bool isSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool isIdentifier(char c) {
  // '$' counts as an identifier character along with letters, digits and '_'.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string MethodSignature::functionName() const {
  std::string name;
  for (std::size_t i = 0; i < selectorParts.size(); ++i) {
    // "navBarColor:(...)c lightIcons:(...)l" gives "navBarColor_lightIcons"; a method without
    // parameters is its one part.
    if (i) name += '_';
    name += selectorParts[i];
  }
  return name;
}

std::size_t MethodSignature::argumentCount() const {
  std::size_t count = 0;
  for (const auto& parameter : parameters)
    if (takesArgument(parameter.type)) ++count;
  return count;
}

bool MethodSignature::namesPromiseBlock() const {
  for (const auto& parameter : parameters)
    if (!takesArgument(parameter.type)) return true;
  return false;
}

std::string scriptNameFromMethodText(std::string_view text) {
  // Without a colon, find gives npos and substr keeps the whole text, so "getConstants" names
  // itself.
  return std::string(trimmed(text.substr(0, text.find(':'))));
}

std::optional<MethodSignature> parseMethodText(std::string_view text, std::string& error) {
  text = trimmed(text);
  MethodSignature signature;
  auto fail = [&](const std::string& what) -> std::optional<MethodSignature> {
    // error is written only on failure and quotes the trimmed text.
    error = "malformed method text \"" + std::string(text) + "\": " + what;
    return std::nullopt;
  };
  if (text.find(':') == std::string_view::npos) {
    if (text.empty()) return fail("it is empty");
    for (char c : text)
      if (!isIdentifier(c)) return fail("a method without parameters is one name");
    signature.selectorParts.emplace_back(text);
    return signature;
  }
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < text.size() && isSpace(text[i])) ++i;
  };
  while (true) {
    skipSpace();
    if (i == text.size()) break;
    std::size_t start = i;
    while (i < text.size() && isIdentifier(text[i])) ++i;
    std::string part(text.substr(start, i - start));
    // The colon must follow the part directly: "a :(BOOL)b" fails at the offset of "a".
    if (part.empty() || i == text.size() || text[i] != ':')
      return fail("expected a name and a colon at offset " + std::to_string(start));
    ++i;
    skipSpace();
    if (i == text.size() || text[i] != '(')
      return fail("expected a parenthesised type after \"" + part + ":\"");
    // The type runs to the first ')' after '('; parameterTypeFromText decides which type texts are
    // supported.
    std::size_t close = text.find(')', i);
    if (close == std::string_view::npos) return fail("unclosed type after \"" + part + ":\"");
    std::string_view typeText = text.substr(i + 1, close - i - 1);
    auto type = parameterTypeFromText(typeText);
    if (!type) return fail("unsupported type \"" + std::string(trimmed(typeText)) + "\"");
    i = close + 1;
    skipSpace();
    start = i;
    while (i < text.size() && isIdentifier(text[i])) ++i;
    // A group without a parameter name, as in "a:(BOOL)", fails.
    if (i == start) return fail("expected a parameter name after \"" + part + ":(...)\"");
    signature.selectorParts.push_back(std::move(part));
    signature.parameters.push_back({*type, std::string(text.substr(start, i - start))});
  }
  return signature;
}
