// The one owner of a file descriptor: closed when the owner goes, handed on
// by a move, given up by release(). Allocates nothing, so it serves where no
// memory is left as well.
#pragma once

#include <unistd.h>

#include <utility>

namespace bramble {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Owns `fd`; a negative one (a failed open) is no descriptor.
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // The descriptor, no longer owned here.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and owns `fd` instead. A failed
  // close is let go; close() tells of it.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes the descriptor now: false, with errno, when closing failed (a
  // write the system had not yet put through may have been lost). The
  // descriptor is given up either way.
  bool close() { return fd_ < 0 || ::close(release()) == 0; }

 private:
  int fd_ = -1;
};

}  // namespace bramble
