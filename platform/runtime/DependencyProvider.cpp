/*
 * Each query sets asked_, traces its own name and returns an empty list or map. The runtime
 * therefore gets no add-on loaders, decoders, request handlers or view components from this
 * provider.
 */
#include "platform/runtime/DependencyProvider.h"

#include "platform/foundation/Trace.h"

std::vector<std::string> DependencyProvider::imageURLLoaderClassNames() {
  asked_ = true;
  Trace::line("DependencyProvider", "imageURLLoaderClassNames");
  return {};
}

std::vector<std::string> DependencyProvider::imageDataDecoderClassNames() {
  asked_ = true;
  Trace::line("DependencyProvider", "imageDataDecoderClassNames");
  return {};
}

std::vector<std::string> DependencyProvider::URLRequestHandlerClassNames() {
  asked_ = true;
  Trace::line("DependencyProvider", "URLRequestHandlerClassNames");
  return {};
}

std::map<std::string, std::string> DependencyProvider::thirdPartyFabricComponents() {
  asked_ = true;
  Trace::line("DependencyProvider", "thirdPartyFabricComponents");
  return {};
}
