#pragma once
// Reading a file of the application package (or one named on the command line) whole, the one way
// every reader does it. The open never waits: a FIFO or a device at the path is refused rather than
// blocked on, whenever it was put there. Only a regular file is read, and its size, taken from the
// open descriptor, is checked against the bound before a byte of it is read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct RegularFile {
  enum class Outcome { Read, CannotOpen, IsDirectory, NotRegular, TooLarge, CannotRead };

  Outcome outcome = Outcome::Read;
  std::string bytes;       // the whole file, when read
  int error = 0;           // errno, for CannotOpen and CannotRead
  std::uint64_t size = 0;  // the file's size, when read or TooLarge
  std::size_t maxBytes = 0;

  explicit operator bool() const { return outcome == Outcome::Read; }
  // No file at the path (or a directory on the way is missing).
  bool missing() const;
  // Why the file was not read, in one line naming it as shown: "cannot read <shown>: <reason>",
  // "<shown> is a directory", "<shown> is not a regular file", "<shown> is N bytes, over the
  // limit of M". Empty when it was read.
  std::string failure(std::string_view shown) const;

  static RegularFile read(const std::string& path, std::size_t maxBytes);
};
