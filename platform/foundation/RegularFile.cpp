#include "platform/foundation/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Closes a descriptor on every path out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool RegularFile::missing() const {
  return outcome == Outcome::CannotOpen && (error == ENOENT || error == ENOTDIR);
}

std::string RegularFile::failure(std::string_view shown) const {
  const std::string name(shown);
  switch (outcome) {
    case Outcome::Read:
      return {};
    case Outcome::CannotOpen:
    case Outcome::CannotRead:
      return "cannot read " + name + ": " + std::strerror(error);
    case Outcome::IsDirectory:
      return name + " is a directory";
    case Outcome::NotRegular:
      return name + " is not a regular file";
    case Outcome::TooLarge:
      return name + " is " + std::to_string(size) + " bytes, over the limit of " +
             std::to_string(maxBytes);
  }
  return {};
}

RegularFile RegularFile::read(const std::string& path, std::size_t maxBytes) {
  RegularFile file;
  file.maxBytes = maxBytes;
  const auto fail = [&file](Outcome outcome, int error = 0) {
    file.outcome = outcome;
    file.error = error;
    file.bytes.clear();
    return std::move(file);
  };
  // O_NONBLOCK makes the open of a FIFO return at once instead of waiting for a writer; reads of a
  // regular file do not heed it.
  Descriptor descriptor{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (descriptor.fd < 0) return fail(Outcome::CannotOpen, errno);
  struct stat info {};
  if (::fstat(descriptor.fd, &info) != 0) return fail(Outcome::CannotRead, errno);
  if (S_ISDIR(info.st_mode)) return fail(Outcome::IsDirectory);
  if (!S_ISREG(info.st_mode)) return fail(Outcome::NotRegular);
  file.size = static_cast<std::uint64_t>(info.st_size);
  if (file.size > maxBytes) return fail(Outcome::TooLarge);

  // One read takes the whole file; a file cut short since fstat gives what it still holds.
  file.bytes.resize(static_cast<std::size_t>(file.size));
  std::size_t used = 0;
  while (used < file.bytes.size()) {
    const ssize_t n = ::read(descriptor.fd, file.bytes.data() + used, file.bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Outcome::CannotRead, errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  file.bytes.resize(used);
  file.size = used;
  return file;
}
