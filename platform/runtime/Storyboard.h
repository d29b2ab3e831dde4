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

// Reads the storyboard at path (a regular file of at most 1 MiB) and finds its initial view.
StoryboardLoadResult loadStoryboardInitialView(const std::string& path);
