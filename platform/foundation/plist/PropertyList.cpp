#include "platform/foundation/plist/PropertyList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/foundation/plist/BinaryReader.h"
#include "platform/foundation/plist/XmlReader.h"

namespace plist {

namespace {

constexpr std::string_view kBinaryMagic = "bplist";

ReadResult failure(std::string message) {
  return {std::nullopt, std::move(message)};
}

// Closes a descriptor on every path out.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

ReadResult parse(std::span<const std::uint8_t> bytes, const Limits& limits) {
  if (bytes.size() > limits.maxBytes) {
    return failure("property list of " + std::to_string(bytes.size()) +
                   " bytes is over the limit of " + std::to_string(limits.maxBytes));
  }
  if (bytes.empty()) return failure("property list is empty");
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                              std::min<std::size_t>(bytes.size(), 8));
  if (head.starts_with(kBinaryMagic)) {
    if (head == "bplist00") return readBinary(bytes, limits);
    std::string version(head.substr(kBinaryMagic.size()));
    for (char& c : version) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    return failure("binary property list version \"" + version + "\" not supported");
  }
  return readXml(bytes, limits);
}

ReadResult parseFile(const std::string& path, const Limits& limits) {
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return failure(std::string("cannot open: ") + std::strerror(errno));
  // One byte past the limit tells an over-size file.
  const std::size_t cap = limits.maxBytes < SIZE_MAX ? limits.maxBytes + 1 : limits.maxBytes;
  // Sized from the file's length when it has one (a pipe or /proc file may not).
  struct stat info {};
  std::size_t initial = 4096;
  if (::fstat(file.fd, &info) == 0 && info.st_size > 0) {
    initial = static_cast<std::size_t>(info.st_size) + 1;
  }
  std::vector<std::uint8_t> bytes(std::min(initial, cap));
  std::size_t used = 0;
  while (used < cap) {
    if (bytes.size() == used) bytes.resize(std::min(cap, used * 2));
    const ssize_t n = ::read(file.fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(std::string("cannot read: ") + std::strerror(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  if (used > limits.maxBytes) {
    return failure("over the limit of " + std::to_string(limits.maxBytes) + " bytes");
  }
  return parse(bytes, limits);
}

}  // namespace plist
