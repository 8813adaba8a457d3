// The keys of TerminalConsole: the terminal's bytes read, and whole keys taken from them.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "update/screen/terminal_codes.h"
#include "update/screen/terminal_console.h"

namespace bramble {

using terminal_codes::kKeyWaitMilliseconds;

std::string TerminalConsole::PollKey() {
  Paint();
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void TerminalConsole::IdleUntilKey() { Idle(false); }

std::function<void()> TerminalConsole::Waker() {
  return [wake = wake_] { wake->Wake(); };
}

bool TerminalConsole::IdleUntilKeyOrWoken() { return Idle(true); }

bool TerminalConsole::Idle(bool wakeable) {
  Paint();
  bool woken = false;
  while (keys_.empty() && !woken) {
    // The rest of a sequence may still come until its deadline; past it the
    // bytes are taken as they stand.
    ReadInput(input_bytes_.WaitMilliseconds(SteadySeconds(), kKeyWaitMilliseconds),
              wakeable ? &woken : nullptr);
    CheckTermination();
    ResizeIfAsked();
    PaintOverlay();
  }
  return woken;
}

void TerminalConsole::ReadInput(int milliseconds, bool* woken) {
  pollfd ready[2] = {{input_, POLLIN, 0}, {wake_->fd(), POLLIN, 0}};
  const nfds_t watched = woken != nullptr ? 2 : 1;
  while (::poll(ready, watched, milliseconds) > 0) {
    milliseconds = 0;
    if (watched == 2 && ready[1].revents != 0 && wake_->Take()) *woken = true;
    if (ready[0].revents == 0) continue;  // only the wake-up
    if ((ready[0].revents & POLLIN) == 0) {
      // The terminal is gone (hung up): nobody is left to answer.
      throw TerminationRequested(SIGHUP);
    }
    char bytes[256];
    const ssize_t count = ::read(input_, bytes, sizeof bytes);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
      throw TerminationRequested(SIGHUP);
    }
    if (count > 0)
      input_bytes_.Add(std::string_view(bytes, static_cast<std::size_t>(count)), SteadySeconds());
  }
  TakeWholeKeys();
}

void TerminalConsole::TakeWholeKeys() {
  if (!input_bytes_.waiting()) return;  // most paints: no clock to read
  const double now = SteadySeconds();
  for (std::string key; !(key = input_bytes_.Next(now)).empty();) keys_.push_back(std::move(key));
}

}  // namespace bramble
