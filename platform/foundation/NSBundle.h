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
  // The directory of the bundle's resources, which is the bundle's own directory: a reader that
  // opens <resourcePath>/<file> itself learns from the open that a file is missing.
  const std::string& resourcePath() const { return path_; }
  // The extension of the bundle's directory name ("app", "appex"), or empty.
  std::string pathExtension() const;

  // <bundle>/<name>.<type> when that file or directory exists; none otherwise. An empty type means
  // no extension.
  std::optional<std::string> pathForResource_ofType(std::string_view name,
                                                    std::string_view type) const;
  std::optional<NSURL> URLForResource_withExtension(std::string_view name,
                                                    std::string_view ext) const;

 private:
  // The lookup behind both: none for a name or type that is not a single path component.
  std::optional<std::string> existingResource(std::string_view name, std::string_view type) const;

  std::string path_;
};
