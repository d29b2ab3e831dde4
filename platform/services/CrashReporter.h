#pragma once
// The crash reporter: started once at launch; it reads its own configuration from the package.

#include <memory>

class CrashReporter {
 public:
  // Starts the reporter (once per process; later calls return the running one).
  static std::shared_ptr<CrashReporter> start();
  static int startCount();
  static void resetForTesting();
};
