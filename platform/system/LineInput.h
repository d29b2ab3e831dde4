#pragma once
// Lines from a file descriptor, read without blocking: the run loop polls the descriptor and takes
// whole lines as they come. A line longer than the limit is skipped and reported as one error.

#include <cstddef>
#include <optional>
#include <string>

class LineInput {
 public:
  struct Line {
    std::string text;      // without its line break
    bool tooLong = false;  // the line was over the limit; text holds its start
  };

  LineInput(int fd, std::size_t maxLineBytes) : fd_(fd), maxLineBytes_(maxLineBytes) {}

  int descriptor() const { return fd_; }
  // Reads what is available now; returns false once the input has ended.
  bool fill();
  // The next whole line, if one has arrived. At end of input a last line without a break counts.
  std::optional<Line> nextLine();
  bool atEnd() const { return ended_ && buffer_.empty() && !skipping_; }

 private:
  int fd_;
  std::size_t maxLineBytes_;
  std::string buffer_;
  bool ended_ = false;
  bool skipping_ = false;  // inside a line that was already reported as too long
};
