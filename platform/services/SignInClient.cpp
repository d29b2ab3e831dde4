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

// Hosts compare without regard to case (scheme() is lower-cased already); paths as written.
std::optional<std::string> lowerHost(const NSURL& url) {
  auto host = url.host();
  if (host)
    for (char& c : *host)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return host;
}

std::string redirectText(const std::string& scheme, const std::optional<std::string>& host,
                         const std::string& path) {
  return scheme + ":" + (host ? "//" + *host : "") + path;
}

}  // namespace

std::shared_ptr<SignInClient> SignInClient::sharedInstance() {
  static std::shared_ptr<SignInClient> instance = std::make_shared<SignInClient>();
  return instance;
}

bool SignInClient::beginFlow(const NSURL& redirectURI) {
  auto state = queryParameter(redirectURI, "state");
  if (!redirectURI.hasScheme() || !state || state->empty()) return false;
  Flow flow{redirectURI.scheme(), lowerHost(redirectURI), redirectURI.path(), *state};
  Trace::line("SignInClient", "sign-in flow under way, redirect to " +
                                  redirectText(flow.scheme, flow.host, flow.path));
  std::lock_guard lock(mutex_);
  flow_ = std::move(flow);
  return true;
}

bool SignInClient::hasFlowUnderWay() const {
  std::lock_guard lock(mutex_);
  return flow_.has_value();
}

void SignInClient::cancelFlow() {
  std::lock_guard lock(mutex_);
  flow_.reset();
}

void SignInClient::setURLObserverForTesting(URLObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

bool SignInClient::handleURL(const NSURL& url) {
  bool mine = false;
  bool underWay = false;
  URLObserver observer;
  {
    std::lock_guard lock(mutex_);
    underWay = flow_.has_value();
    if (flow_ && url.scheme() == flow_->scheme && lowerHost(url) == flow_->host &&
        url.path() == flow_->path && queryParameter(url, "state") == flow_->state) {
      mine = true;
      flow_.reset();
    }
    observer = observer_;
  }
  const char* why = mine       ? "YES (the redirect of the flow under way)"
                    : underWay ? "NO (not the redirect of the flow under way)"
                               : "NO (no flow under way)";
  Trace::line("SignInClient", std::string("handleURL: -> ") + why);
  if (observer) observer(url, mine);
  return mine;
}
