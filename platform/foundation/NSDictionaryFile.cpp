/*
 * Parses a property-list file and returns its root only when that root is a dictionary. A parse
 * failure or a root of any other kind gives none, after a trace line that names the quoted path
 * and the reason.
 */
#include "platform/foundation/NSDictionaryFile.h"

#include "platform/foundation/Quote.h"
#include "platform/foundation/Trace.h"
#include "platform/foundation/plist/PropertyList.h"

std::optional<NSDictionary> dictionaryWithContentsOfFile(const std::string& path) {
  auto result = plist::parseFile(path);
  if (!result.value) {
    Trace::line("NSDictionary",
                "initWithContentsOfFile:" + quote(path) + " -> nil (" + result.error + ")");
    return std::nullopt;
  }
  if (!result.value->isDictionary()) {
    Trace::line("NSDictionary", "initWithContentsOfFile:" + quote(path) + " -> nil (root is " +
                                    Value::kindName(result.value->kind()) + ")");
    return std::nullopt;
  }
  // Moves the dictionary out of the parse result, which is dropped on return.
  return std::move(result.value->asDictionary());
}
