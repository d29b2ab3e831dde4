#include "platform/services/SignInClient.h"

#include <sstream>

#include "platform/foundation/Trace.h"

namespace {

// The value of one query parameter, as written.
std::optional<std::string> queryParameter(const NSURL& url, const std::string& name) {
  auto query = url.query();
  if (!query) return std::nullopt;
  std::istringstream in(*query);
  for (std::string pair; std::getline(in, pair, '&');) {
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string::npos ? "" : pair.substr(eq + 1);
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<SignInClient> SignInClient::sharedInstance() {
  static std::shared_ptr<SignInClient> instance = std::make_shared<SignInClient>();
  return instance;
}

bool SignInClient::beginFlow(const NSURL& redirectURI) {
  auto state = queryParameter(redirectURI, "state");
  if (!redirectURI.hasScheme() || !state || state->empty()) return false;
  std::lock_guard lock(mutex_);
  flow_ = Flow{redirectURI.scheme(), redirectURI.path(), *state};
  Trace::line("SignInClient", "sign-in flow under way, redirect to " + redirectURI.scheme() + ":" +
                                  redirectURI.path());
  return true;
}

bool SignInClient::hasFlowUnderWay() const {
  std::lock_guard lock(mutex_);
  return flow_.has_value();
}

bool SignInClient::handleURL(const NSURL& url) {
  bool mine = false;
  {
    std::lock_guard lock(mutex_);
    if (flow_ && url.scheme() == flow_->scheme && url.path() == flow_->path &&
        queryParameter(url, "state") == flow_->state) {
      mine = true;
      flow_.reset();
    }
  }
  Trace::line("SignInClient", "handleURL: -> " + std::string(mine ? "YES (sign-in redirect)" : "NO"));
  return mine;
}
