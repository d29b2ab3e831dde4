#pragma once

#include <memory>

class UIApplication;

// The shared application object as the runtime hands it to modules: none when the process runs as
// an application extension (the main bundle's path extension is "appex").
std::shared_ptr<UIApplication> RuntimeSharedApplication();
