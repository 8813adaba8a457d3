#include "common/plain_failure_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <source_location>
#include <string>
#include <thread>

#include "common/failure.h"
#include "common/testing/pseudo_terminal.h"

namespace bramble {
namespace {

using testing::PseudoTerminal;

constexpr std::string_view kLine = "Disk full in module TEST     at address 1234:0042";

// What a program wrote, without the carriage returns a terminal adds.
std::string WithoutReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Everything readable on `fd` within `milliseconds` of quiet.
std::string Drain(int fd, int milliseconds = 100) {
  std::string read;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, milliseconds) <= 0 || (ready.revents & POLLIN) == 0) return read;
    char bytes[4096];
    const ssize_t count = ::read(fd, bytes, sizeof bytes);
    if (count <= 0) return read;
    read.append(bytes, static_cast<std::size_t>(count));
  }
}

// On a terminal: the report's lines, keys typed before it passed over, one
// key awaited and not echoed, and the terminal's modes as they were.
TEST(PlainFailureReport, WaitsForOneKeyOnTheTerminal) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ready());
  struct termios before {};
  ASSERT_EQ(::tcgetattr(pty.terminal, &before), 0);
  ASSERT_EQ(::write(pty.master, "y", 1), 1);  // typed ahead
  Drain(pty.master);                          // its echo
  std::atomic<bool> returned = false;
  std::thread report([&] {
    WritePlainFailureReport(kLine, pty.terminal, pty.terminal);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const bool waited = !returned;
  ASSERT_EQ(::write(pty.master, "\033[21~", 5), 5);  // F10, one key of several bytes
  report.join();
  EXPECT_TRUE(waited) << "the report did not wait for a key";
  EXPECT_EQ(WithoutReturns(Drain(pty.master)),
            "\n" + std::string(kLine) + "\n\nHit any key to return to system\n");
  struct termios after {};
  ASSERT_EQ(::tcgetattr(pty.terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  // Nothing of the key is left for the next program.
  pollfd ready{pty.terminal, POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 100), 0);
}

TEST(PlainFailureReport, EndsAfterThePauseWithoutATerminal) {
  int screen[2];
  ASSERT_EQ(::pipe(screen), 0);
  const int keyboard = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(keyboard, 0);
  WritePlainFailureReport(kLine, screen[1], keyboard);
  ::close(screen[1]);
  EXPECT_EQ(WithoutReturns(Drain(screen[0])),
            "\n" + std::string(kLine) + "\n\nHit any key to return to system\n");
  ::close(screen[0]);
  ::close(keyboard);
}

// The prepared "Out of memory" report's ending, in a child of its own: what
// it wrote on its standard output and its exit status.
struct Ending {
  std::string shown;
  int status = -1;
};

void NoteFirst() { [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, "<first>", 7); }

Ending EndingOf(const std::source_location& where, void (*in_child)()) {
  int screen[2];
  if (::pipe(screen) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(screen[1], STDOUT_FILENO);
    const int keyboard = ::open("/dev/null", O_RDONLY);
    ::dup2(keyboard, STDIN_FILENO);
    PrepareOutOfMemoryReport("UPDATE", 3, NoteFirst, where);
    in_child();
    ::_exit(99);
  }
  ::close(screen[1]);
  Ending ending;
  ending.shown = WithoutReturns(Drain(screen[0], 5000));
  ::close(screen[0]);
  ::waitpid(child, &ending.status, 0);
  return ending;
}

std::string OutOfMemoryReportAt(const std::source_location& where) {
  return "<first>\n" + FailureLine(Failure(ErrorText::OutOfMemory, where), "UPDATE") +
         "\n\nHit any key to return to system\n";
}

TEST(PlainFailureReport, PreparedOutOfMemoryReportEndsTheProgram) {
  const std::source_location where = std::source_location::current();
  const Ending ending = EndingOf(where, [] { EndWithOutOfMemoryReport(); });
  EXPECT_EQ(ending.shown, OutOfMemoryReportAt(where));
  EXPECT_TRUE(WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 3) << ending.status;
}

// ncurses' exit(1) when it finds no memory: the report, while the guard lives.
TEST(PlainFailureReport, ExitWhileGuardedEndsInTheReport) {
  const std::source_location where = std::source_location::current();
  const Ending guarded = EndingOf(where, [] {
    const ExitMeansOutOfMemory guard;
    std::exit(1);
  });
  EXPECT_EQ(guarded.shown, OutOfMemoryReportAt(where));
  EXPECT_TRUE(WIFEXITED(guarded.status) && WEXITSTATUS(guarded.status) == 3) << guarded.status;

  const Ending after_the_guard = EndingOf(where, [] {
    { const ExitMeansOutOfMemory guard; }
    std::exit(1);
  });
  EXPECT_EQ(after_the_guard.shown, "");
  EXPECT_TRUE(WIFEXITED(after_the_guard.status) && WEXITSTATUS(after_the_guard.status) == 1)
      << after_the_guard.status;
}

}  // namespace
}  // namespace bramble
