/*
 * Loads a property list file with default limits and keeps its root only when it is a dictionary;
 * each failure answers none, first tracing the reason when tracing is on.
 */
#include "platform/foundation/plist/NSDictionaryFile.h"

#include "platform/foundation/Quote.h"
#include "platform/foundation/Trace.h"
#include "platform/foundation/plist/PropertyList.h"

std::optional<NSDictionary> dictionaryWithContentsOfFile(const std::string& path) {
  auto result = plist::parseFile(path);
  if (!result.value) {
    if (Trace::enabled())
      Trace::line("NSDictionary", "initWithContentsOfFile: -> nil (" + result.error + ")");
    return std::nullopt;
  }
  // A list that parses cleanly but has an array or scalar at its root is refused here, its kind
  // named in the trace.
  if (!result.value->isDictionary()) {
    if (Trace::enabled())
      Trace::line("NSDictionary", "initWithContentsOfFile: -> nil (" + quote(path) + ": root is " +
                                      Value::kindName(result.value->kind()) + ")");
    return std::nullopt;
  }
  return std::move(result.value->asDictionary());
}
