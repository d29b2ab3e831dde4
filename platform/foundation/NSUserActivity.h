#pragma once
// A user activity handed over by the system: its type and, for web browsing, the page's URL.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSURL.h"

inline constexpr const char* NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

class NSUserActivity {
 public:
  explicit NSUserActivity(std::string activityType) : activityType_(std::move(activityType)) {}

  const std::string& activityType() const { return activityType_; }
  const std::optional<NSURL>& webpageURL() const { return webpageURL_; }
  void setWebpageURL(std::optional<NSURL> url) { webpageURL_ = std::move(url); }

 private:
  std::string activityType_;
  std::optional<NSURL> webpageURL_;
};

// An object that can restore the state of a continued activity.
class UIUserActivityRestoring {
 public:
  virtual ~UIUserActivityRestoring() = default;
  virtual void restoreUserActivityState(const NSUserActivity& activity) = 0;
};

// The restorable objects that a restoration handler receives; an absent list differs from an empty
// one.
using RestorableObjects = std::optional<std::vector<std::shared_ptr<UIUserActivityRestoring>>>;
using RestorationHandler = std::function<void(const RestorableObjects&)>;
