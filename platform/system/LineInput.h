#pragma once
// Lines from a file descriptor, read without blocking: the run loop polls the descriptor and takes
// whole lines as they come. A line longer than the limit is skipped and reported as one error.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
  bool atEnd() const { return ended_ && buffered() == 0 && !skipping_; }
  // The input has ended, though lines read before may still wait in the buffer.
  bool ended() const { return ended_; }
  // Bytes read and not yet taken as lines.
  std::size_t buffered() const { return buffer_.size() - start_; }
  // Whether a whole line waiting in the buffer satisfies test.
  bool holdsLine(const std::function<bool(std::string_view)>& test) const;

 private:
  void consume(std::size_t bytes);

  int fd_;
  std::size_t maxLineBytes_;
  std::string buffer_;
  std::size_t start_ = 0;  // buffer_ before this has been taken
  bool ended_ = false;
  bool skipping_ = false;  // inside a line that was already reported as too long
};
