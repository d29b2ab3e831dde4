#pragma once
// The mobile app-services client: configured once at launch from the package's "GoogleService-Info"
// property list. Only what the host relies on: making options from a file and configuring the
// default instance.

#include <memory>
#include <string>

#include "platform/foundation/Value.h"

class AppServicesOptions {
 public:
  // The options in the property list at path; none when the file cannot be read or its root is not
  // a dictionary (the client says why on standard error).
  static std::shared_ptr<AppServicesOptions> initWithContentsOfFile(const std::string& path);

  explicit AppServicesOptions(NSDictionary contents) : contents_(std::move(contents)) {}
  const NSDictionary& contents() const { return contents_; }

 private:
  NSDictionary contents_;
};

class AppServices {
 public:
  // Configures the default instance. A second configure is ignored with a warning, as the client
  // allows one per process.
  static void configureWithOptions(const std::shared_ptr<AppServicesOptions>& options);
  // The configured default instance, or none.
  static std::shared_ptr<AppServices> defaultApp();
  static void resetForTesting();

  const AppServicesOptions& options() const { return *options_; }

  explicit AppServices(std::shared_ptr<AppServicesOptions> options)
      : options_(std::move(options)) {}

 private:
  std::shared_ptr<AppServicesOptions> options_;
};
