#pragma once
// The script side of the runtime: the globals every bundle sees (console, timers, AppRegistry,
// NativeModules, NativeEventEmitter) over the host functions ScriptRuntime defines in
// __qiroNative, and the entry points the runtime calls in __qiro. The script is prelude.js.

#include <string_view>

std::string_view preludeSource();
// The name the script runs under, so an error thrown in it names prelude.js and its line.
inline constexpr std::string_view kPreludeSourceURL = "prelude.js";
