/*
 * Buffers bytes from a descriptor and hands them out line by line. fill appends whatever read
 * returns. nextLine cuts lines off the front by moving start_, and consume clears the buffer once
 * everything in it has been taken. skipping_ carries an over-long line across reads, so its rest
 * is dropped without a second report.
 */
#include "platform/system/LineInput.h"

#include <unistd.h>

#include <cerrno>

bool LineInput::fill() {
  if (ended_) return false;
  // Compacting once per read keeps taking each line cheap.
  buffer_.erase(0, start_);  // once per read, not once per line
  start_ = 0;
  char chunk[65536];
  ssize_t n = read(fd_, chunk, sizeof chunk);
  if (n > 0) {
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  // EAGAIN, EWOULDBLOCK and EINTR only mean no data yet; zero or any other error ends the input
  // for good.
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) ended_ = true;
  return !ended_;
}

void LineInput::consume(std::size_t bytes) {
  start_ += bytes;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
}

std::optional<LineInput::Line> LineInput::nextLine() {
  while (true) {
    std::string_view rest = std::string_view(buffer_).substr(start_);
    auto newline = rest.find('\n');
    if (skipping_) {
      if (newline == std::string_view::npos) {
        consume(rest.size());
        if (ended_) skipping_ = false;
        return std::nullopt;
      }
      consume(newline + 1);
      skipping_ = false;
      continue;
    }
    if (newline == std::string_view::npos) {
      // Over the limit with no break yet: the line is reported now with its first 40 bytes, and
      // its remainder is skipped until the break arrives, unless input has ended.
      if (rest.size() > maxLineBytes_) {
        Line line{std::string(rest.substr(0, 40)), true};
        consume(rest.size());
        skipping_ = !ended_;
        return line;
      }
      if (ended_ && !rest.empty()) {
        Line line{std::string(rest), false};
        consume(rest.size());
        return line;
      }
      return std::nullopt;
    }
    if (newline > maxLineBytes_) {
      Line line{std::string(rest.substr(0, 40)), true};
      consume(newline + 1);
      return line;
    }
    Line line{std::string(rest.substr(0, newline)), false};
    consume(newline + 1);
    // A "\r\n" ending loses the '\r'; a last line without a break keeps it.
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    return line;
  }
}

bool LineInput::holdsLine(const std::function<bool(std::string_view)>& test) const {
  std::string_view rest = std::string_view(buffer_).substr(start_);
  if (skipping_) {
    auto newline = rest.find('\n');
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
  }
  for (auto newline = rest.find('\n'); newline != std::string_view::npos;
       newline = rest.find('\n')) {
    if (test(rest.substr(0, newline))) return true;
    rest.remove_prefix(newline + 1);
  }
  return ended_ && !rest.empty() && test(rest);
}
