// A pseudo-terminal for tests: `terminal` is the side a program sees,
// `master` the side that types keys and reads the screen.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace bramble::testing {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    name = ::ptsname(master);
    terminal = ::open(name.c_str(), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (terminal >= 0) ::close(terminal);
    if (master >= 0) ::close(master);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ready() const { return master >= 0 && terminal >= 0; }

  // The window size the program sees, as a terminal emulator sets it.
  void SetSize(int rows, int columns) const {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master, TIOCSWINSZ, &size);
  }

  int master = -1;
  int terminal = -1;
  std::string name;
};

// A pseudo-terminal of 80x25 as a fast terminal emulator uses it: what the
// program writes is read at once (and kept when `keep` is set), and keys are
// typed at the other side. `input` and `output` are the program's streams.
class TerminalEmulator {
 public:
  explicit TerminalEmulator(bool keep = true) : keep_(keep) {
    if (!pty_.ready()) return;
    pty_.SetSize(25, 80);
    input = ::fdopen(::dup(pty_.terminal), "r");
    output = ::fdopen(::dup(pty_.terminal), "w");
    reader_ = std::thread([this] {
      char bytes[65536];
      while (!stop_) {
        pollfd ready{pty_.master, POLLIN, 0};
        if (::poll(&ready, 1, 10) <= 0) continue;
        const ssize_t count = ::read(pty_.master, bytes, sizeof bytes);
        if (count <= 0) break;
        received_ += count;
        if (keep_) {
          const std::lock_guard<std::mutex> lock(mutex_);
          shown_.append(bytes, static_cast<std::size_t>(count));
        }
      }
    });
  }
  ~TerminalEmulator() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (input != nullptr) std::fclose(input);
    if (output != nullptr) std::fclose(output);
  }
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  bool ready() const { return input != nullptr && output != nullptr; }
  // A new window size, as the user gives the emulator (the program is told
  // by SIGWINCH only in the terminal's own session: a test raises it).
  void SetSize(int rows, int columns) const { pty_.SetSize(rows, columns); }
  bool Type(std::string_view keys) const {
    return ::write(pty_.master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  // Everything the program has written so far (when kept), and its length.
  std::string shown() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  long long received() const { return received_; }

  std::FILE* input = nullptr;
  std::FILE* output = nullptr;

 private:
  PseudoTerminal pty_;
  bool keep_;
  std::thread reader_;
  std::atomic<bool> stop_ = false;
  std::atomic<long long> received_ = 0;
  std::mutex mutex_;
  std::string shown_;
};

}  // namespace bramble::testing
