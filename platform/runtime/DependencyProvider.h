#pragma once
// What the build's add-on packages contribute to the runtime: image loaders and decoders, URL
// request handlers and native view components. The runtime asks only with its new architecture on;
// the provider remembers whether it was asked anything.

#include <atomic>
#include <map>
#include <string>
#include <vector>

class DependencyProvider {
 public:
  virtual ~DependencyProvider() = default;

  std::vector<std::string> imageURLLoaderClassNames();
  std::vector<std::string> imageDataDecoderClassNames();
  std::vector<std::string> URLRequestHandlerClassNames();
  // Native view component name -> the class that renders it.
  std::map<std::string, std::string> thirdPartyFabricComponents();

  bool wasAsked() const { return asked_.load(); }

 private:
  std::atomic<bool> asked_{false};
};
