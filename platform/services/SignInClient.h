#pragma once
// The sign-in client of a web identity provider. It gets every URL the application opens and takes
// back only the redirect of a sign-in flow that it has under way: the flow's redirect URI (scheme,
// host and path) with the flow's own state.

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

  // Starts a flow that ends on a redirect to redirectURI (its scheme, host, path and "state"
  // query parameter); the state is required. Replaces a flow under way. Returns false for a URI
  // without a scheme or state.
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
    std::string path;
    std::string state;
  };
  mutable std::mutex mutex_;
  std::optional<Flow> flow_;
  URLObserver observer_;
};
