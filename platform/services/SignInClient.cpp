#include "platform/services/SignInClient.h"

#include "platform/foundation/SystemSettings.h"
#include "platform/foundation/Trace.h"

namespace {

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
  static std::shared_ptr<SignInClient> instance = [] {
    auto client = std::make_shared<SignInClient>();
    if (auto redirect = SystemSettings::current().signInRedirect) client->beginFlow(*redirect);
    return client;
  }();
  return instance;
}

bool SignInClient::beginFlow(const NSURL& redirectURI) {
  auto state = redirectURI.queryParameter("state");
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
        url.path() == flow_->path && url.queryParameter("state") == flow_->state) {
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
