#include "update/screen/terminal_console.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/testing/pseudo_terminal.h"

namespace bramble {
namespace {

std::string X(int scan) { return ExtendedKey(static_cast<std::uint8_t>(scan)); }

// The console on a pseudo-terminal: what it writes is drained, as a fast
// terminal would, and bytes typed go in at the other side.
class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pty.ready()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ::setenv("TERM", "xterm-256color", 1);
    pty.SetSize(25, 80);
    input = ::fdopen(::dup(pty.terminal), "r");
    output = ::fdopen(::dup(pty.terminal), "w");
    drain = std::thread([this] {
      while (!stop) {
        pollfd ready{pty.master, POLLIN, 0};
        if (::poll(&ready, 1, 10) <= 0) continue;
        char bytes[4096];
        const ssize_t count = ::read(pty.master, bytes, sizeof bytes);
        if (count <= 0) break;
        const std::lock_guard<std::mutex> lock(mutex);
        shown.append(bytes, static_cast<std::size_t>(count));
      }
    });
    std::string error;
    console = TerminalConsole::Create(screen, error, input, output);
    ASSERT_NE(console, nullptr) << error;
  }
  void TearDown() override {
    console.reset();
    stop = true;
    if (drain.joinable()) drain.join();
    if (input != nullptr) std::fclose(input);
    if (output != nullptr) std::fclose(output);
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(pty.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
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
  std::string Shown() {
    const std::lock_guard<std::mutex> lock(mutex);
    return shown;
  }

  testing::PseudoTerminal pty;
  TextScreen screen;
  std::FILE* input = nullptr;
  std::FILE* output = nullptr;
  std::unique_ptr<TerminalConsole> console;
  std::thread drain;
  std::atomic<bool> stop = false;
  std::mutex mutex;
  std::string shown;
};

TEST_F(TerminalConsoleTest, EachPressIsOneKey) {
  const struct {
    const char* pressed;
    std::string bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"Alt+Y", "\x1by", {X(21)}},
      {"Alt+K", "\x1bk", {X(37)}},
      {"keypad Enter", "\x1bOM", {"\r"}},
      {"Ctrl+Left", "\x1b[1;5D", {X(115)}},
      {"F1", "\x1bOP", {X(59)}},
      {"Ctrl-C", "\x03", {"\x03"}},
      {"euro sign", "\xe2\x82\xac", {X(0)}},
      {"Up and y typed ahead", "\x1b[Ay", {X(72), "y"}},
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
  EXPECT_EQ(console->PollKey(), X(72));
}

// A write reaches the terminal at the next key read, and text shows as code
// page 437 glyphs.
TEST_F(TerminalConsoleTest, WritesReachTheTerminalAtTheNextRead) {
  screen.Locate(3, 5);
  screen.WriteText("Scanning record");
  screen.WriteNumber(6275);
  screen.WriteText("\xdc");
  console->PollKey();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (Shown().find("6275") == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(Shown().find("Scanning record"), std::string::npos);
  EXPECT_NE(Shown().find("6275"), std::string::npos);
  EXPECT_NE(Shown().find("\u2584"), std::string::npos);  // the answer mark's glyph
}

}  // namespace
}  // namespace bramble
