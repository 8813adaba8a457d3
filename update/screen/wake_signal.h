// A wake-up for a thread that sleeps in poll(): other threads call Wake, the
// sleeper polls fd() beside what it waits for and Take()s the wake-up. Wakes
// that come before the sleeper looks are not lost, and many come as one.
//
//   auto wake = std::make_shared<WakeSignal>();
//   std::thread worker([wake] { ...; wake->Wake(); });
//   pollfd fds[] = {{input, POLLIN, 0}, {wake->fd(), POLLIN, 0}};
//   ::poll(fds, 2, -1);
//   if (wake->Take()) ...  // woken
#pragma once

namespace bramble {

class WakeSignal {
 public:
  // std::system_error when the kernel gives no descriptor for it.
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Safe from any thread, and from a signal handler: one write call.
  void Wake() noexcept;
  // Readable while a wake-up waits.
  int fd() const { return fd_; }
  // True when a wake-up waited; it is taken, so that fd() is quiet again.
  bool Take() noexcept;

 private:
  int fd_;
};

}  // namespace bramble
