#include "launcher/terminal_report.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "common/testing/pseudo_terminal.h"

namespace bramble {
namespace {

std::string Contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

TEST(TerminalReportSink, WritesTextAndLineEnds) {
  std::FILE* screen = std::tmpfile();
  ASSERT_NE(screen, nullptr);
  TerminalReportSink sink(screen, -1);
  sink.Write("Disk full");
  sink.LineEnd();
  sink.Write("Hit any key to return to system");
  EXPECT_EQ(Contents(screen), "Disk full\nHit any key to return to system");
  std::fclose(screen);
}

// Without a terminal there is no key to wait for: the wait ends at once and
// leaves the input alone.
TEST(TerminalReportSink, NoKeyWaitWithoutATerminal) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ASSERT_EQ(::write(pipe_ends[1], "x", 1), 1);
  TerminalReportSink sink(stdout, pipe_ends[0]);
  sink.DiscardTypeAhead();
  sink.AwaitKey();
  char left = 0;
  EXPECT_EQ(::read(pipe_ends[0], &left, 1), 1);
  EXPECT_EQ(left, 'x');
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);

  const int nothing = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(nothing, 0);
  TerminalReportSink at_end(stdout, nothing);
  at_end.AwaitKey();
  ::close(nothing);
}

TEST(TerminalReportSink, KeyWaitTakesOneKeyAndPutsTheModesBack) {
  const testing::PseudoTerminal pty;
  if (!pty.ready()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  const int master = pty.master;
  const int terminal = pty.terminal;
  struct termios before {};
  ASSERT_EQ(::tcgetattr(terminal, &before), 0);

  // One key without Enter, typed once the wait has set its modes: in the
  // ordinary line mode the read would wait for Enter, and echo the key.
  TerminalReportSink sink(stdout, terminal);
  std::atomic<bool> returned = false;
  std::thread waiting([&] {
    sink.AwaitKey();
    returned = true;
  });
  for (struct termios now{}; !returned && ::tcgetattr(terminal, &now) == 0 && (now.c_lflag & ICANON) != 0;) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(returned) << "the wait ended before a key came";
  EXPECT_EQ(::write(master, "k", 1), 1);
  waiting.join();

  struct termios after {};
  ASSERT_EQ(::tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  // The key was taken, and not echoed.
  const int flags = ::fcntl(terminal, F_GETFL);
  ::fcntl(terminal, F_SETFL, flags | O_NONBLOCK);
  char left = 0;
  EXPECT_EQ(::read(terminal, &left, 1), -1);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  EXPECT_EQ(::read(master, &left, 1), -1) << "echoed " << left;
}

// Bytes waiting to be read on `fd`.
int Waiting(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// Waits up to two seconds for `done`.
template <typename Condition>
bool Eventually(Condition done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The report's pause and key wait in a child process whose controlling
// terminal is the pseudo-terminal, as the launcher's is: with the keyboard's
// signals on, Ctrl-C would end it by SIGINT. Keys are typed during the pause
// and once the wait has begun; the modes are read before, during and after.
TEST(TerminalReportSink, KeyWaitInRawModeTakesOneWholeKey) {
  const struct {
    const char* name;
    std::string during_pause;  // typed at once: discarded after the pause
    std::string key;           // typed once the wait has begun; "" sends `signal`
    int signal;
  } cases[] = {
      {"Ctrl-C", "", "\x03", 0},    {"Ctrl-\\", "", "\x1c", 0},
      {"Up", "", "\x1b[A", 0},      {"F1", "", "\x1bOP", 0},
      {"Alt+Y", "", "\x1by", 0},    {"keys during the pause, then Enter", "abc\x1b[B", "\r", 0},
      {"SIGTERM", "", "", SIGTERM}, {"SIGHUP", "", "", SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::PseudoTerminal pty;
    if (!pty.ready()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    struct termios before {};
    ASSERT_EQ(::tcgetattr(pty.terminal, &before), 0);
    ASSERT_NE(before.c_lflag & ISIG, 0u);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setsid();
      const int keyboard = ::open(pty.name.c_str(), O_RDWR);
      if (keyboard < 0 || ::ioctl(keyboard, TIOCSCTTY, 0) != 0) ::_exit(3);
      {
        TerminalReportSink sink(stdout, keyboard);
        sink.Pause();
        sink.DiscardTypeAhead();
        sink.AwaitKey();
      }
      ::_exit(0);
    }

    struct termios during {};
    ASSERT_TRUE(Eventually([&] {
      return ::tcgetattr(pty.terminal, &during) == 0 && (during.c_lflag & ICANON) == 0;
    })) << "the pause never took the keyboard";
    EXPECT_EQ(during.c_lflag & (ECHO | ISIG | IEXTEN), 0u);
    if (!c.during_pause.empty()) {
      ASSERT_EQ(::write(pty.master, c.during_pause.data(), c.during_pause.size()),
                static_cast<ssize_t>(c.during_pause.size()));
    }
    // Past the pause (0.3 s): the wait has begun and has taken what was typed.
    ASSERT_TRUE(Eventually([&] { return Waiting(pty.terminal) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the wait ended before its key";
    if (c.signal != 0) {
      ::kill(child, c.signal);
    } else {
      ASSERT_EQ(::write(pty.master, c.key.data(), c.key.size()), static_cast<ssize_t>(c.key.size()));
    }
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    struct termios after {};
    ASSERT_EQ(::tcgetattr(pty.terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(Waiting(pty.terminal), 0) << "left for the shell";
    EXPECT_EQ(Waiting(pty.master), 0) << "echoed";
  }
}

}  // namespace
}  // namespace bramble
