#pragma once
// A FIFO at a path: a file a reader must refuse at once, without waiting for a writer. Should a
// reader wait all the same, the FIFO is opened for writing after a while, so that the test goes on
// and fails (rescued() is true) instead of hanging.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

class FifoAtPath {
 public:
  explicit FifoAtPath(std::string path) : path_(std::move(path)) {
    ::unlink(path_.c_str());
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_);
    rescuer_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        rescued_ = true;
        ::close(fd);
      }
    });
  }
  ~FifoAtPath() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    rescuer_.join();
    ::unlink(path_.c_str());
  }
  FifoAtPath(const FifoAtPath&) = delete;
  FifoAtPath& operator=(const FifoAtPath&) = delete;

  const std::string& path() const { return path_; }
  // A reader blocked in the FIFO's open and had to be let go.
  bool rescued() const {
    std::lock_guard lock(mutex_);
    return rescued_;
  }

 private:
  std::string path_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool rescued_ = false;
  std::thread rescuer_;
};
