#pragma once
// The script side of the runtime: the globals every bundle sees (console, timers, AppRegistry,
// NativeModules, NativeEventEmitter) over the host functions ScriptRuntime defines in
// __qiroNative, and the entry points the runtime calls in __qiro.

#include <string_view>

std::string_view preludeSource();
