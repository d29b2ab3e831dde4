/*
 * Reads a whole file in one read and finds one top-level string in a binary property list,
 * returning a view into the given bytes. BinaryList::open() reads the 32-byte trailer and checks
 * that the offset table lies inside the bytes. find() then walks the top dictionary, and object()
 * checks each reference, offset, marker and length before any byte is read, so every view returned
 * lies inside the bytes.
 */
#include "bench/BareInfoLookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace bare {

std::optional<std::string> readFile(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> contents;
  if (fstat(fd, &st) == 0) {
    // One read of st_size bytes; a short read gives none rather than part of the file.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    if (read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()))
      contents = std::move(bytes);
  }
  close(fd);
  return contents;
}

namespace {

class BinaryList {
 public:
  explicit BinaryList(std::string_view bytes)
      : data_(reinterpret_cast<const std::uint8_t*>(bytes.data())), size_(bytes.size()) {}

  bool open() {
    // At least the 8-byte header and the 32-byte trailer.
    if (size_ < 8 + 32 || std::memcmp(data_, "bplist00", 8) != 0) return false;
    const std::uint8_t* trailer = data_ + size_ - 32;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    count_ = bigEndian(trailer + 8, 8);
    top_ = bigEndian(trailer + 16, 8);
    table_ = bigEndian(trailer + 24, 8);
    // The offset table must sit between the header and the trailer, with room for count_ entries
    // of offsetSize_ bytes, so any ref below count_ indexes inside it.
    return offsetSize_ >= 1 && offsetSize_ <= 8 && refSize_ >= 1 && refSize_ <= 8 && table_ >= 8 &&
           table_ < size_ - 32 && count_ <= (size_ - 32 - table_) / offsetSize_ && top_ < count_;
  }

  // The string stored under key in the top dictionary.
  std::optional<std::string_view> find(std::string_view key) const {
    std::size_t at, entries;
    if (!object(top_, 0xD, at, entries)) return std::nullopt;
    // Key refs and then value refs, entries of each, must fit in the object area before the table.
    if (entries > (table_ - at) / (2 * refSize_)) return std::nullopt;
    for (std::size_t i = 0; i < entries; ++i) {
      std::size_t keyAt, keyLength;
      if (!object(bigEndian(data_ + at + i * refSize_, refSize_), 0x5, keyAt, keyLength) ||
          keyLength != key.size() || std::memcmp(data_ + keyAt, key.data(), key.size()) != 0)
        continue;
      std::size_t valueAt, valueLength;
      if (!object(bigEndian(data_ + at + (entries + i) * refSize_, refSize_), 0x5, valueAt,
                  valueLength))
        return std::nullopt;
      return std::string_view(reinterpret_cast<const char*>(data_ + valueAt), valueLength);
    }
    return std::nullopt;
  }

 private:
  static std::uint64_t bigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    // Reads n bytes, most significant first: {0x01, 0x02} gives 258.
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
  }

  // Object ref of the given type (high nibble of its marker): where its contents begin and its
  // length, both inside the object area.
  bool object(std::uint64_t ref, unsigned type, std::size_t& at, std::size_t& length) const {
    if (ref >= count_) return false;
    std::uint64_t offset = bigEndian(data_ + table_ + ref * offsetSize_, offsetSize_);
    if (offset < 8 || offset >= table_) return false;
    std::uint8_t marker = data_[offset];
    if (marker >> 4 != type) return false;
    at = offset + 1;
    length = marker & 0xF;
    // A nibble of 0xF means the length follows as an integer object, marker 0x1k and then 2^k
    // bytes, so 0x11 0x01 0x2C gives 300.
    if (length == 0xF) {
      if (at >= table_ || data_[at] >> 4 != 0x1) return false;
      std::size_t width = std::size_t{1} << (data_[at] & 0xF);
      if (width > 8 || at + 1 + width > table_) return false;
      length = bigEndian(data_ + at + 1, width);
      at += 1 + width;
    }
    // The contents must end before the offset table.
    return length <= table_ - at;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offsetSize_ = 0, refSize_ = 0;
  std::uint64_t count_ = 0, top_ = 0, table_ = 0;
};

}  // namespace

std::optional<std::string_view> findAsciiString(std::string_view list, std::string_view key) {
  BinaryList reader(list);
  if (!reader.open()) return std::nullopt;
  return reader.find(key);
}

}  // namespace bare
