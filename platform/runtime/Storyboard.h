#pragma once
// Just enough of a storyboard file to find the view of its initial view controller.

#include <optional>
#include <string>

struct StoryboardInitialView {
  std::string viewControllerId;
  std::string viewId;
};

struct StoryboardLoadResult {
  std::optional<StoryboardInitialView> view;
  std::string error;  // when view is none
};

StoryboardLoadResult loadStoryboardInitialView(const std::string& path);
