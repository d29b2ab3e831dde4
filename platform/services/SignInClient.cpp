/*
 * Tracks at most one sign-in flow by recording the parts of its redirect URI. handleURL claims a
 * URL only when every recorded part matches, and then ends the flow. The shared instance starts a
 * flow from the system settings' redirect, if one is set. mutex_ guards flow_ and observer_, and
 * the observer is called after the lock is released.
 */
#include "platform/services/SignInClient.h"

#include "platform/foundation/SystemSettings.h"
#include "platform/foundation/Trace.h"

namespace {

// Hosts compare without regard to case (scheme() is lower-cased already); paths as written.
std::optional<std::string> lowerHost(const NSURL& url) {
  // Only ASCII letters are lowered; other bytes are kept as they are.
  auto host = url.host();
  if (host)
    for (char& c : *host)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return host;
}

}  // namespace

std::shared_ptr<SignInClient> SignInClient::sharedInstance() {
  // The initializer runs once, so a settings redirect starts a flow only when the instance is
  // first made.
  static std::shared_ptr<SignInClient> instance = [] {
    auto client = std::make_shared<SignInClient>();
    if (auto redirect = SystemSettings::current().signInRedirect) client->beginFlow(*redirect);
    return client;
  }();
  return instance;
}

bool SignInClient::beginFlow(const NSURL& redirectURI) {
  auto state = redirectURI.onlyQueryParameter("state");
  // A scheme and a non-empty state value are both required; otherwise any current flow is left
  // unchanged.
  if (!redirectURI.hasScheme() || !state || state->empty()) return false;
  Flow flow{redirectURI.scheme(),   lowerHost(redirectURI), redirectURI.port(),
            redirectURI.userInfo(), redirectURI.path(),     *state};
  Trace::line("SignInClient",
              "sign-in flow under way, redirect to " + redirectURI.redactedString());
  std::lock_guard lock(mutex_);
  // Replaces any flow already under way.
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
        url.port() == flow_->port && url.userInfo() == flow_->userInfo &&
        url.path() == flow_->path && url.onlyQueryParameter("state") == flow_->state) {
      mine = true;
      // The flow ends on a match, so the same redirect handled a second time returns false.
      flow_.reset();
    }
    // The observer is copied so it can be called after the lock is released.
    observer = observer_;
  }
  const char* why = mine       ? "YES (the redirect of the flow under way)"
                    : underWay ? "NO (not the redirect of the flow under way)"
                               : "NO (no flow under way)";
  Trace::line("SignInClient", std::string("handleURL: -> ") + why);
  if (observer) observer(url, mine);
  return mine;
}
