/*
 * Keeps one main bundle for the whole process behind a mutex. It is made on first use from the
 * running executable's directory, or replaced at any time by setMainBundlePath. Resource lookups
 * join the bundle path with a name and an optional type. Both public lookups go through
 * existingResource, which refuses names that are not single path components and then uses stat to
 * require an existing file or directory. The URL form wraps the found path in a file URL, and each
 * lookup traces its quoted arguments and result when tracing is on.
 */
#include "platform/foundation/NSBundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/foundation/Quote.h"
#include "platform/foundation/Trace.h"

namespace {

// Guards gMain in both mainBundle and setMainBundlePath. Callers hold their own shared_ptr, so a
// bundle handed out earlier stays alive after the main bundle is replaced.
std::mutex gMainMutex;
std::shared_ptr<NSBundle> gMain;

std::string executableDirectory() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length n. On failure
  // the working directory "." stands in.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  auto slash = path.rfind('/');
  // Drops the last component: "/usr/bin/app" gives "/usr/bin", "/app" gives "/" (a slash at index
  // 0 keeps one character), and a name with no slash gives ".".
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// A file or a directory (a resource can be a bundle of its own).
bool exists(const std::string& path) {
  struct stat st;
  // Any other kind of entry, such as a FIFO, socket or device, counts as absent; stat follows
  // symbolic links, so a link to a file counts as that file.
  return stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

bool isPlainName(std::string_view s) {
  // Resource names and types are single path components.
  return s.find('/') == std::string_view::npos && s != "." && s != "..";
}

}  // namespace

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
  std::lock_guard lock(gMainMutex);
  if (!gMain) gMain = std::make_shared<NSBundle>(executableDirectory());
  return gMain;
}

void NSBundle::setMainBundlePath(std::string path) {
  // Absolute, without "." components or a trailing slash, so the paths made from it read plainly
  // ("--bundle-path ." gives "/dir/Info.plist", not "./Info.plist" or "/dir/./Info.plist"). ".."
  // stays: taking it away could change what a path with a symbolic link names.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (!error) {
    std::filesystem::path plain;
    // Iterating yields the root, then each component, with an empty last part for a trailing
    // slash; so "/home/u/./b/" becomes "/home/u/b". When absolute fails, the path is kept as given
    // and only its trailing slashes are trimmed below.
    for (const auto& part : absolute)
      if (part != "." && !part.empty()) plain /= part;
    path = plain.string();
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::lock_guard lock(gMainMutex);
  gMain = std::make_shared<NSBundle>(std::move(path));
}

std::string NSBundle::pathExtension() const {
  auto slash = path_.rfind('/');
  std::string_view last = slash == std::string::npos ? std::string_view(path_)
                                                     : std::string_view(path_).substr(slash + 1);
  auto dot = last.rfind('.');
  // A leading dot marks a hidden name, not an extension, so ".config" gives empty; "My.app" gives
  // "app" and "a.tar.gz" gives "gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(last.substr(dot + 1));
}

std::optional<std::string> NSBundle::existingResource(std::string_view name,
                                                      std::string_view type) const {
  // An empty type means no extension and is allowed, but an empty name is refused; a name may
  // still hold dots, as in "a.b".
  if (name.empty() || !isPlainName(name) || !isPlainName(type)) return std::nullopt;
  std::string path = path_ + "/" + std::string(name);
  if (!type.empty()) path += "." + std::string(type);
  if (!exists(path)) return std::nullopt;
  return path;
}

std::optional<std::string> NSBundle::pathForResource_ofType(std::string_view name,
                                                            std::string_view type) const {
  std::optional<std::string> result = existingResource(name, type);
  if (Trace::enabled())
    Trace::line("NSBundle", "pathForResource:" + quote(name) + " ofType:" + quote(type) + " -> " +
                                (result ? quote(*result) : "nil"));
  return result;
}

std::optional<NSURL> NSBundle::URLForResource_withExtension(std::string_view name,
                                                            std::string_view ext) const {
  std::optional<NSURL> result;
  // A URL is made only for a path that exists; a relative bundle path is resolved against the
  // working directory by fileURLWithPath.
  if (auto path = existingResource(name, ext)) result = NSURL::fileURLWithPath(*path);
  if (Trace::enabled())
    Trace::line("NSBundle", "URLForResource:" + quote(name) + " withExtension:" + quote(ext) +
                                " -> " + (result ? result->absoluteString() : "nil"));
  return result;
}
