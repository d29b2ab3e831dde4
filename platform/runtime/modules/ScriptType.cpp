/*
 * Gives each script type the phrase that conversion messages use, article included, such as "an
 * array" or "null".
 */
#include "platform/runtime/modules/ScriptType.h"

const char* scriptTypeDescription(ScriptType type) {
  switch (type) {
    case ScriptType::Undefined:
      return "undefined";
    case ScriptType::Null:
      return "null";
    case ScriptType::Boolean:
      return "a boolean";
    case ScriptType::Number:
      return "a number";
    case ScriptType::String:
      return "a string";
    case ScriptType::BigInt:
      return "a BigInt";
    case ScriptType::Symbol:
      return "a symbol";
    case ScriptType::Function:
      return "a function";
    case ScriptType::Array:
      return "an array";
    case ScriptType::Date:
      return "a date";
    case ScriptType::Object:
      return "an object";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to ScriptType.
  return "a value";
}
