// The one owner of a file descriptor: it closes the descriptor when it goes,
// so that no path out of a function, a throw included, leaves one open.
// Whoever needs the close's own answer (a flush that only the close reports)
// takes the descriptor back with release() and closes it by hand.
#pragma once

#include <unistd.h>

#include <utility>

namespace bramble {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  // -1 when it holds none.
  int get() const { return fd_; }
  // Gives the descriptor up, unclosed; holds none afterwards.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, silently, and holds `fd` instead.
  void reset(int fd = -1) {
    const int old = std::exchange(fd_, fd);
    if (old >= 0) ::close(old);
  }

 private:
  int fd_ = -1;
};

}  // namespace bramble
