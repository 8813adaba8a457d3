#include "update/screen/terminal_console.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/testing/pseudo_terminal.h"

namespace bramble {
namespace {

// How many more allocations of this thread succeed before one fails; -1 for
// no limit (the pseudo-terminal's reader thread is never limited).
thread_local int allocations_before_failure = -1;

// Every write call of this program to `counted_descriptor`, ncurses' as
// well as the console's own, is counted (the program's own write comes
// before the C library's).
std::atomic<int> counted_descriptor = -1;
std::atomic<int> counted_writes = 0;

}  // namespace
}  // namespace bramble

extern "C" ssize_t write(int descriptor, const void* bytes, std::size_t count) {
  if (descriptor == bramble::counted_descriptor) ++bramble::counted_writes;
  return ::syscall(SYS_write, descriptor, bytes, count);
}

namespace bramble {
namespace {

// The console on a pseudo-terminal, as a terminal emulator shows it.
class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ::setenv("TERM", "xterm-256color", 1);
    std::string error;
    console = TerminalConsole::Create(screen, error, terminal.input, terminal.output);
    ASSERT_NE(console, nullptr) << error;
  }
  void TearDown() override { console.reset(); }

  void Type(const std::string& bytes) { ASSERT_TRUE(terminal.Type(bytes)); }
  // The next key, polled as the prompts poll, within two seconds.
  std::string NextKey() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      std::string key = console->PollKey();
      if (!key.empty()) return key;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return "(none)";
  }
  std::string Shown() { return terminal.shown(); }
  // The write calls that reach the terminal while `step` runs.
  int WritesToTheTerminal(const std::function<void()>& step) {
    counted_writes = 0;
    counted_descriptor = fileno(terminal.output);
    step();
    counted_descriptor = -1;
    return counted_writes;
  }
  // Waits up to two seconds until `reached` holds of what the terminal was
  // sent; whether it did.
  bool WaitForTheTerminal(const std::function<bool()>& reached) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!reached()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  bool WaitUntilShown(std::string_view text) {
    return WaitForTheTerminal([&] { return Shown().find(text) != std::string::npos; });
  }

  testing::TerminalEmulator terminal;
  TextScreen screen;
  std::unique_ptr<TerminalConsole> console;
};

TEST_F(TerminalConsoleTest, EachPressIsOneKey) {
  const struct {
    const char* pressed;
    std::string bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"Alt+Y", "\x1by", {ExtendedKey(21)}},
      {"Alt+K", "\x1bk", {ExtendedKey(37)}},
      {"keypad Enter", "\x1bOM", {"\r"}},
      {"Ctrl+Left", "\x1b[1;5D", {ExtendedKey(115)}},
      {"F1", "\x1bOP", {ExtendedKey(59)}},
      {"Ctrl-C", "\x03", {"\x03"}},
      {"euro sign", "\xe2\x82\xac", {ExtendedKey(0)}},
      {"Up and y typed ahead", "\x1b[Ay", {ExtendedKey(72), "y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pressed);
    Type(c.bytes);
    for (const std::string& key : c.keys) EXPECT_EQ(NextKey(), key);
    EXPECT_EQ(console->PollKey(), "");
  }
}

TEST_F(TerminalConsoleTest, EscAloneIsEscAfterTheShortDelay) {
  Type("\x1b");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(NextKey(), "\x1b");
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::duration<double>(KeyAssembler::kEscapeDelaySeconds * 0.9));
  // Then a key of its own, not Alt with it.
  Type("n");
  EXPECT_EQ(NextKey(), "n");
}

TEST_F(TerminalConsoleTest, KeyWaitEndsOnASequenceWithoutAnEsc) {
  Type("\x1b[1;2A");  // Shift+Up
  console->IdleUntilKey();
  EXPECT_EQ(console->PollKey(), ExtendedKey(72));
}

// A background thread's wake-up ends the menu's key wait with no key, at
// once, whether it came during the wait or before it; the update
// utility's wait goes on until a key.
TEST_F(TerminalConsoleTest, AWakeUpEndsTheWakeableKeyWaitOnly) {
  const std::function<void()> wake = console->Waker();
  ASSERT_TRUE(wake);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::atomic<bool> returned = false;
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    wake();
    // A wait the wake-up did not end gets a key, rather than hang the test.
    for (int i = 0; i < 200 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!returned) Type("z");
  });
  EXPECT_TRUE(console->IdleUntilKeyOrWoken());
  returned = true;
  waker.join();
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(140));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ(console->PollKey(), "");

  // Woken before the wait began: it ends at once; two wake-ups are one.
  wake();
  wake();
  EXPECT_TRUE(console->IdleUntilKeyOrWoken());
  Type("k");
  EXPECT_FALSE(console->IdleUntilKeyOrWoken());
  EXPECT_EQ(console->PollKey(), "k");

  // The update utility's wait is not cut short by one.
  wake();
  const auto typed_at = Clock::now();
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Type("y");
  });
  console->IdleUntilKey();
  typist.join();
  EXPECT_GE(Clock::now() - typed_at, std::chrono::milliseconds(290));
  EXPECT_EQ(console->PollKey(), "y");
  // The wake-up it passed over still ends the next wakeable wait.
  EXPECT_TRUE(console->IdleUntilKeyOrWoken());
}

// A call of Waker may outlive the console, and does nothing then.
TEST_F(TerminalConsoleTest, AWakerOutlivesTheConsole) {
  const std::function<void()> wake = console->Waker();
  console.reset();
  wake();
}

// The update utility's screen keeps its 80x25 on a smaller terminal, with the
// hint; a screen that follows the terminal takes each size it is given, and
// says so among the keys.
TEST_F(TerminalConsoleTest, AScreenThatFollowsTheTerminalTakesItsSize) {
  terminal.SetSize(24, 80);
  std::raise(SIGWINCH);
  EXPECT_EQ(console->PollKey(), "");
  EXPECT_TRUE(WaitUntilShown("Terminal too small: 80x25 needed"));
  EXPECT_EQ(screen.columns(), 80);
  EXPECT_EQ(screen.rows(), 25);

  console->FollowTerminalSize();
  EXPECT_EQ(NextKey(), TerminalResized());
  EXPECT_EQ(screen.columns(), 80);
  EXPECT_EQ(screen.rows(), 24);
  terminal.SetSize(60, 200);
  std::raise(SIGWINCH);
  EXPECT_EQ(NextKey(), TerminalResized());
  EXPECT_EQ(console->PollKey(), "");
  ASSERT_EQ(screen.columns(), 200);
  ASSERT_EQ(screen.rows(), 60);
  screen.Locate(190, 60);
  screen.WriteText("far corner");
  console->Flush();
  // Row 60, column 190 as the terminal's cursor address gives them (from 0).
  EXPECT_TRUE(WaitUntilShown("\x1b[60;190Hfar corne"));
}

// A write reaches the terminal at the next key read, and text shows as code
// page 437 glyphs.
TEST_F(TerminalConsoleTest, WritesReachTheTerminalAtTheNextRead) {
  screen.Locate(5, 3);
  screen.WriteText("Scanning record");
  screen.WriteNumber(6275);
  screen.WriteText("\xdc");
  console->PollKey();
  EXPECT_TRUE(WaitUntilShown("6275"));
  EXPECT_NE(Shown().find("Scanning record"), std::string::npos);
  EXPECT_NE(Shown().find("6275"), std::string::npos);
  EXPECT_NE(Shown().find("\u2584"), std::string::npos);  // the answer mark's glyph
}

// In a long stretch of work that reads neither clock nor keys, a text written
// after the paint time has passed is painted as soon as it stands whole:
// long after the last picture, and just after (the clock the console looks
// at first ticks coarsely).
TEST_F(TerminalConsoleTest, TextIsPaintedWithoutAReadOnceThePaintTimeHasPassed) {
  const struct {
    double after;  // seconds since the last picture
    const char* text;
    const char* seen;
  } cases[] = {
      {TerminalConsole::kPaintSeconds * 2, "Shorting database:", "database:"},
      {TerminalConsole::kPaintSeconds + 0.003, "Games added to database: 6265 games.", "6265 games"},
  };
  int row = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    console->Flush();
    std::this_thread::sleep_for(std::chrono::duration<double>(c.after));
    screen.Locate(1, ++row);
    screen.WriteText(c.text);
    EXPECT_TRUE(WaitUntilShown(c.seen));
    EXPECT_NE(Shown().find(c.text), std::string::npos);
  }
}

// What is written just before the console ends, with no read and within the
// paint time, is in the last picture it sends.
TEST_F(TerminalConsoleTest, TextWrittenLastIsInTheLastPicture) {
  console->Flush();
  screen.Locate(1, 17);
  screen.WriteText("- Press any key to restart Bramble Loader -");
  console.reset();
  EXPECT_TRUE(WaitUntilShown("restart Bramble"));
  EXPECT_NE(Shown().find("- Press any key to restart Bramble Loader -"), std::string::npos);
}

// The console's sleeps keep close to their end while it holds the terminal,
// and the thread gets its own slack back with the terminal.
TEST_F(TerminalConsoleTest, SleepSlackIsTightWhileTheConsoleLasts) {
  console.reset();
  const int before = 40000;  // nanoseconds, the thread's own setting
  ASSERT_EQ(::prctl(PR_SET_TIMERSLACK, before, 0, 0, 0), 0);
  std::string error;
  console = TerminalConsole::Create(screen, error, terminal.input, terminal.output);
  ASSERT_NE(console, nullptr) << error;
  EXPECT_LE(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1000);
  console.reset();
  EXPECT_EQ(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), before);
}

// Each picture reaches the terminal in one write, however much of the
// screen it changes: a whole screen of new cells in sixteen colours (as a
// menu repaint is, far more than ncurses sends at a time), a line of
// progress, the trail's next glyph. A picture with nothing new sends
// nothing.
TEST_F(TerminalConsoleTest, EachPictureIsOneWrite) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the start's own writes
  const auto whole_screen = [&] {
    for (int row = 1; row <= kRows; ++row) {
      screen.SetForeground(row % 16);
      screen.SetBackground(row % 7 == 0 ? 1 : 0);
      screen.Locate(1, row);
      std::string text(kColumns - (row == kRows ? 1 : 0), static_cast<char>('A' + row));
      text[row] = '\xb0';  // a glyph of three bytes
      screen.WriteText(text);
    }
  };
  const struct {
    const char* picture;
    std::function<void()> draw;
    int writes;
  } cases[] = {
      {"a whole screen", whole_screen, 1},
      {"a line of progress",
       [&] {
         screen.SetForeground(2);
         screen.SetBackground(0);
         screen.Locate(1, 9);
         screen.WriteText("Scanning record");
         screen.WriteNumber(4711);
         screen.WriteText("of");
         screen.WriteNumber(6275);
       },
       1},
      {"one glyph", [&] { screen.WriteText("x"); }, 1},
      {"nothing new", [] {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    // A paint with nothing new first: the texts then come well inside the
    // time before a picture is due, so the one that follows is the flush's
    // (the wait for the reader above takes longer than that time).
    console->Flush();
    c.draw();
    const long long before = terminal.received();
    const int writes = WritesToTheTerminal([&] { console->Flush(); });
    EXPECT_EQ(writes, c.writes);
    if (c.writes > 0) {
      // The reader has all of it.
      EXPECT_TRUE(WaitForTheTerminal([&] { return terminal.received() > before; }));
      EXPECT_GT(terminal.received(), before);
    }
  }
  EXPECT_NE(Shown().find(std::string(kColumns - 1, 'A' + kRows).replace(kRows, 1, "\u2591")),
            std::string::npos);
  EXPECT_NE(Shown().find("Scanning record 4711 of 6275"), std::string::npos);
}

// In a long stretch of texts written with no read, pictures go out at most
// 60 times a second, each in one write.
TEST_F(TerminalConsoleTest, TextsWrittenWithoutAReadArePaintedAtMostSixtyTimesASecond) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  constexpr double kSeconds = 0.25;
  long long texts = 0;
  const int writes = WritesToTheTerminal([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSeconds);
    while (std::chrono::steady_clock::now() < until) {
      screen.Locate(1, 9);
      screen.WriteNumber(++texts);
    }
  });
  EXPECT_GT(texts, 1000);
  EXPECT_GE(writes, 2);
  EXPECT_LE(writes, static_cast<int>(kSeconds / TerminalConsole::kPaintSeconds) + 2);
}

// Memory that runs short at any allocation while the console is made gives
// std::bad_alloc (for the program to say so), leaves the signals as they
// were and the screen with the observer it had, and a console made next
// works.
TEST_F(TerminalConsoleTest, ShortOfMemoryAtStartLeavesNothingBehind) {
  console.reset();
  struct CountingObserver final : ScreenObserver {
    void CellWritten(int, int) override { ++cells; }
    void WindowChanged() override {}
    int cells = 0;
  } observer;
  screen.SetObserver(&observer);
  screen.SetForeground(14);  // a colour the console has to set up as it shows the screen
  screen.WriteText("Yellow");
  struct sigaction interrupt_before {
  }, resize_before{};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &interrupt_before), 0);
  ASSERT_EQ(::sigaction(SIGWINCH, nullptr, &resize_before), 0);

  int failures = 0;
  for (int allowed = 0; console == nullptr; ++allowed) {
    ASSERT_LT(allowed, 1000) << "no console even with memory enough";
    SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
    std::string error;
    allocations_before_failure = allowed;
    try {
      console = TerminalConsole::Create(screen, error, terminal.input, terminal.output);
      allocations_before_failure = -1;
      ASSERT_NE(console, nullptr) << error;
    } catch (const std::bad_alloc&) {
      allocations_before_failure = -1;
      ++failures;
      struct sigaction interrupt_after {
      }, resize_after{};
      ASSERT_EQ(::sigaction(SIGINT, nullptr, &interrupt_after), 0);
      ASSERT_EQ(::sigaction(SIGWINCH, nullptr, &resize_after), 0);
      EXPECT_EQ(interrupt_after.sa_handler, interrupt_before.sa_handler);
      EXPECT_EQ(resize_after.sa_handler, resize_before.sa_handler);
      const int cells = observer.cells;
      screen.WriteText("x");
      EXPECT_EQ(observer.cells, cells + 1) << "the screen's observer was changed";
    }
  }
  EXPECT_GT(failures, 0);
  screen.Locate(1, 7);
  screen.WriteText("Scanning");
  console->PollKey();
  EXPECT_TRUE(WaitUntilShown("Scanning"));
  EXPECT_NE(Shown().find("Scanning"), std::string::npos);
}

}  // namespace
}  // namespace bramble

// The program's heap, malloc and free underneath, failing on request.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  int& allowed = bramble::allocations_before_failure;
  if (allowed == 0) throw std::bad_alloc();
  if (allowed > 0) --allowed;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
