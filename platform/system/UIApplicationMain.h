#pragma once

#include <optional>
#include <string>

// Makes the application object (of principalClassName, or the standard class when none) and the
// delegate of delegateClassName, runs the launch and then the main run loop. Returns only when the
// system has ended the main loop, with the process's status.
int UIApplicationMain(int argc, char* argv[], const std::optional<std::string>& principalClassName,
                      const std::optional<std::string>& delegateClassName);
