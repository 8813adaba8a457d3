#include "launcher/terminal_report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "launcher/testing/pseudo_terminal.h"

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
  for (struct termios now {};
       !returned && ::tcgetattr(terminal, &now) == 0 && (now.c_lflag & ICANON) != 0;) {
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

}  // namespace
}  // namespace bramble
