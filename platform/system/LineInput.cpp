#include "platform/system/LineInput.h"

#include <unistd.h>

#include <cerrno>

bool LineInput::fill() {
  if (ended_) return false;
  char chunk[65536];
  ssize_t n = read(fd_, chunk, sizeof chunk);
  if (n > 0) {
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) ended_ = true;
  return !ended_;
}

std::optional<LineInput::Line> LineInput::nextLine() {
  while (true) {
    auto newline = buffer_.find('\n');
    if (skipping_) {
      if (newline == std::string::npos) {
        buffer_.clear();
        if (ended_) skipping_ = false;
        return std::nullopt;
      }
      buffer_.erase(0, newline + 1);
      skipping_ = false;
      continue;
    }
    if (newline == std::string::npos) {
      if (buffer_.size() > maxLineBytes_) {
        Line line{buffer_.substr(0, 40), true};
        buffer_.clear();
        skipping_ = !ended_;
        return line;
      }
      if (ended_ && !buffer_.empty()) {
        Line line{std::move(buffer_), false};
        buffer_.clear();
        return line;
      }
      return std::nullopt;
    }
    if (newline > maxLineBytes_) {
      Line line{buffer_.substr(0, 40), true};
      buffer_.erase(0, newline + 1);
      return line;
    }
    Line line{buffer_.substr(0, newline), false};
    buffer_.erase(0, newline + 1);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    return line;
  }
}
