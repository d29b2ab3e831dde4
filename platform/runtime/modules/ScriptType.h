#pragma once
// The types of script values, as the engine tells them apart without converting a value.

enum class ScriptType {
  Undefined,
  Null,
  Boolean,
  Number,
  String,
  BigInt,
  Symbol,
  Function,
  Array,
  Date,
  Object,  // any other object
};

// "an array", "a number", "null", ... (for messages).
const char* scriptTypeDescription(ScriptType type);
