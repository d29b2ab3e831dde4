#pragma once
// The sign-in client of a web identity provider. It gets every URL the application opens and takes
// back only the redirect of a sign-in flow that it has under way: a URL with the scheme, host,
// port, user-info (a redirect URI has none) and path of the flow's redirect URI, and exactly one
// "state" query parameter, equal to the flow's. Scheme and host compare without regard to case, the
// rest as written.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/NSURL.h"

class SignInClient {
 public:
  // One per process, made on first use; the sign-in flow the system settings name is then under
  // way.
  static std::shared_ptr<SignInClient> sharedInstance();

  // Starts a flow that ends on a redirect to redirectURI; its "state" query parameter is required,
  // once. Replaces a flow under way. Returns false for a URI without a scheme or without exactly
  // one non-empty state.
  bool beginFlow(const NSURL& redirectURI);
  bool hasFlowUnderWay() const;
  void cancelFlow();

  // Yes only for the redirect of the flow under way, which then ends.
  bool handleURL(const NSURL& url);

  // Test seam: sees every URL handleURL gets, with its answer. Called outside the client's lock.
  using URLObserver = std::function<void(const NSURL& url, bool answer)>;
  void setURLObserverForTesting(URLObserver observer);

 private:
  struct Flow {
    std::string scheme;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::optional<std::string> userInfo;
    std::string path;
    std::string state;
  };
  mutable std::mutex mutex_;
  std::optional<Flow> flow_;
  URLObserver observer_;
};
