#pragma once
// A bundle is a directory of resources. The main bundle is the directory that holds the running
// executable, unless the system was told another one (--bundle-path).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSURL.h"

class NSBundle {
 public:
  static std::shared_ptr<NSBundle> mainBundle();
  // Makes path the main bundle from now on, taken against the working directory when relative; the
  // system calls this before the application starts.
  static void setMainBundlePath(std::string path);

  explicit NSBundle(std::string path) : path_(std::move(path)) {}

  const std::string& bundlePath() const { return path_; }
  // The extension of the bundle's directory name ("app", "appex"), or empty.
  std::string pathExtension() const;

  // <bundle>/<name>.<type> when that file exists; none otherwise. An empty type means no extension.
  std::optional<std::string> pathForResource_ofType(std::string_view name,
                                                    std::string_view type) const;
  std::optional<NSURL> URLForResource_withExtension(std::string_view name,
                                                    std::string_view ext) const;

 private:
  std::string path_;
};
