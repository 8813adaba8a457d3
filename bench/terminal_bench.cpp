// The screen on a real terminal: the merge pass of an update file of 6,275 games into a database of the same
// 6,275, every one of them differing, answered once with "Chanche all" typed
// ahead: once with the real terminal console on a pseudo-terminal at the real
// clock, and once with the screen in memory (the scripted console). Both are
// timed from the moment the answer is taken to the end of the pass; the first
// game's prompt is written at the PC's pace and is shown as prompt_s. The
// wipe, the one effect that paces its frames. And the screen work of a whole
// update run besides its trails, on the terminal and in memory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/testing/pseudo_terminal.h"
#include "common/testing/temp_front_end.h"
#include "update/records/records.h"
#include "update/screen/terminal_console.h"
#include "update/screen/testing/scripted_console.h"
#include "update/update_runs.h"

namespace bramble {
namespace {

constexpr int kGames = 6275;

using Clock = std::chrono::steady_clock;

GameRecord MakeGame(int n, const std::string& title, const char* settings) {
  std::string key = "rom " + std::to_string(n);
  key.resize(kKeySize, ' ');
  std::string padded = title;
  padded.resize(kTitleSize, ' ');
  return GameRecord::From(key, padded, settings);
}

// Games 1 to kGames as the database holds them, or as the update file has
// them revised.
std::vector<GameRecord> Games(bool revised) {
  std::vector<GameRecord> games;
  for (int n = 1; n <= kGames; ++n) {
    games.push_back(revised ? MakeGame(n, "Konami game " + std::to_string(n) + " (revised)", "211")
                            : MakeGame(n, "Konami game " + std::to_string(n), "210"));
  }
  return games;
}

// Passes everything to the console under test and notes when the first key
// is taken: the answer, after which the pass runs without a prompt.
class AnswerTimer final : public Console {
 public:
  explicit AnswerTimer(Console& console) : console_(console) {}
  std::string PollKey() override {
    std::string key = console_.PollKey();
    if (!key.empty() && !answered_) answered_ = Clock::now();
    return key;
  }
  double ReadDayClock() override { return console_.ReadDayClock(); }
  void IdleUntilClockStep() override { console_.IdleUntilClockStep(); }
  void IdleUntilKey() override { console_.IdleUntilKey(); }
  void Flush() override { console_.Flush(); }
  void PresentFrame() override { console_.PresentFrame(); }
  Clock::time_point answered() const { return answered_.value_or(Clock::now()); }

 private:
  Console& console_;
  std::optional<Clock::time_point> answered_;
};

// One merge pass; returns false when the counts are not the expected ones.
bool Merge(benchmark::State& state, TextScreen& screen, Console& console, double& prompt_seconds) {
  static const std::vector<GameRecord> stored = Games(false);
  static const std::vector<GameRecord> revised = Games(true);
  bench::WriteRecords(kDatabasePath, stored);
  bench::WriteRecords(kUpdateFilePath, revised);
  AnswerTimer timed(console);
  Ui ui{screen, timed};
  UpdateContext context{PosixFileSystem(), ui};
  const auto start = Clock::now();
  const MergeCounts counts = MergeIntoDatabase(context, SourceKind::UpdateFile);
  const auto end = Clock::now();
  state.SetIterationTime(std::chrono::duration<double>(end - timed.answered()).count());
  prompt_seconds += std::chrono::duration<double>(timed.answered() - start).count();
  return counts == MergeCounts{0, kGames, kGames};
}

void BM_MergeInMemoryScreen(benchmark::State& state) {
  testing::TempFrontEnd directory;
  double prompt_seconds = 0;
  for (auto _ : state) {
    TextScreen screen;
    ScriptedConsole console;
    console.Type("a");
    if (!Merge(state, screen, console, prompt_seconds)) {
      state.SkipWithError("unexpected counts");
      break;
    }
  }
}
BENCHMARK(BM_MergeInMemoryScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The terminal console on an emulated terminal that reads what is painted
// at once; nullptr (and the reason in `error`) when there is none.
std::unique_ptr<TerminalConsole> ConsoleOn(testing::TerminalEmulator& terminal, TextScreen& screen,
                                           std::string& error) {
  if (!terminal.ready()) {
    error = "no pseudo-terminal";
    return nullptr;
  }
  ::setenv("TERM", "xterm-256color", 0);
  return TerminalConsole::Create(screen, error, terminal.input, terminal.output);
}

void BM_MergeTerminalConsole(benchmark::State& state) {
  testing::TempFrontEnd directory;
  testing::TerminalEmulator terminal(false);
  double prompt_seconds = 0;
  for (auto _ : state) {
    TextScreen screen;
    std::string error;
    auto console = ConsoleOn(terminal, screen, error);
    if (!console) {
      state.SkipWithError(error.c_str());
      break;
    }
    if (!terminal.Type("a")) {  // Change all, typed ahead
      state.SkipWithError("cannot type");
      break;
    }
    const bool right = Merge(state, screen, *console, prompt_seconds);
    console.reset();
    if (!right) {
      state.SkipWithError("unexpected counts");
      break;
    }
  }
  state.counters["prompt_s"] = benchmark::Counter(prompt_seconds, benchmark::Counter::kAvgIterations);
  state.counters["painted_bytes"] =
      benchmark::Counter(static_cast<double>(terminal.received()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MergeTerminalConsole)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The screen work of a whole update run besides its trails: the merge's
// progress line for each of 6,275 source games, then the sort's percentage
// at each of its 6,275 steps, the first shown at once and the rest as any
// text (as the sort asks). Timed on the terminal console at the real clock and with the
// screen in memory: the difference is what the terminal adds to the run's
// work.
void RunScreenWork(TextScreen& screen, Console& console) {
  for (int i = 1; i <= kGames; ++i) {
    screen.SetForeground(2);
    screen.SetBackground(0);
    screen.Locate(1, 9);
    screen.WriteText("Scanning record");
    screen.WriteNumber(i);
    screen.WriteText("of");
    screen.WriteNumber(kGames);
    screen.LineEnd();
  }
  for (int i = 1; i <= kGames; ++i) {
    screen.Locate(20, 12);
    screen.WriteText(std::to_string(i * 100 / kGames));
    screen.WriteText(" %");
    screen.LineEnd();
    if (i == 1) console.Flush();
  }
}

void BM_RunScreenInMemory(benchmark::State& state) {
  TextScreen screen;
  ScriptedConsole console;
  for (auto _ : state) RunScreenWork(screen, console);
}
BENCHMARK(BM_RunScreenInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The terminal console on an emulated terminal, with its screen; the
// benchmark is skipped (and `console` null) when there is none.
struct ConsoleUnderTest {
  explicit ConsoleUnderTest(benchmark::State& state) {
    console = ConsoleOn(terminal, screen, error);
    if (!console) state.SkipWithError(error.c_str());
  }
  testing::TerminalEmulator terminal{false};
  TextScreen screen;
  std::string error;
  std::unique_ptr<TerminalConsole> console;
};

void BM_RunScreenTerminalConsole(benchmark::State& state) {
  ConsoleUnderTest shown(state);
  if (!shown.console) return;
  const long long before = shown.terminal.received();
  for (auto _ : state) RunScreenWork(shown.screen, *shown.console);
  state.counters["painted_bytes"] = benchmark::Counter(
      static_cast<double>(shown.terminal.received() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RunScreenTerminalConsole)->Unit(benchmark::kMillisecond)->UseRealTime();

// One ScreenWipe on the terminal: its 80 frames, each held 4 ms.
void BM_ScreenWipeTerminalConsole(benchmark::State& state) {
  ConsoleUnderTest shown(state);
  if (!shown.console) return;
  Ui ui{shown.screen, *shown.console};
  for (auto _ : state) ScreenWipe(ui);
}
BENCHMARK(BM_ScreenWipeTerminalConsole)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bramble
