// The database sort on a file of 6,300 games (the size of a full menu
// database), against the same exchange sort on an array in memory: the same
// comparisons and the same exchanges, without the file layer. Titles come
// random or in descending order (every pair exchanged).
//
//   build/bench/sort_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/testing/temp_front_end.h"
#include "update/records/records.h"
#include "update/update_runs.h"

namespace bramble {
namespace {

using bench::ExchangeSort;
using bench::RandomTitle;
using bench::SilentConsole;
using bench::WriteRecords;

constexpr std::size_t kGames = 6300;

enum Order : std::int64_t { kRandom = 0, kDescending = 1 };

// Bytes taken from the heap so far: the sort's own memory must not grow with
// the database.
std::size_t heap_bytes = 0;

std::vector<GameRecord> Games(Order order, std::size_t count) {
  std::mt19937 random(6300);
  std::vector<GameRecord> games(count);
  for (std::size_t k = 0; k < count; ++k) {
    std::string title(kTitleSize, ' ');
    if (order == kDescending) {
      const std::string digits = std::to_string(count - k);
      title.replace(0, 10, "Game " + std::string(5 - digits.size(), '0') + digits);
    } else {
      title = RandomTitle(random);
    }
    std::string key(kKeySize, ' ');
    const std::string number = std::to_string(k);
    key.replace(0, number.size(), number);
    games[k] = GameRecord::From(key, title, "210");
  }
  return games;
}

void SortFile(benchmark::State& state) {
  testing::TempFrontEnd directory;
  const std::size_t count = static_cast<std::size_t>(state.range(1));
  const std::vector<GameRecord> games = Games(static_cast<Order>(state.range(0)), count);
  TextScreen screen;
  SilentConsole console;
  Ui ui{screen, console};
  UpdateContext context{PosixFileSystem(), ui};
  std::size_t heap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteRecords(kDatabasePath, games);
    const std::size_t before = heap_bytes;
    state.ResumeTiming();
    SortDatabase(context, 20, 12);
    state.PauseTiming();
    heap = heap_bytes - before;
    state.ResumeTiming();
  }
  state.counters["reads"] = static_cast<double>(count * (count + 1) / 2);
  state.counters["heap_bytes"] = static_cast<double>(heap);
}

void SortArray(benchmark::State& state) {
  const std::vector<GameRecord> games = Games(static_cast<Order>(state.range(0)), kGames);
  std::vector<GameRecord> array;
  for (auto _ : state) {
    state.PauseTiming();
    array = games;
    state.ResumeTiming();
    ExchangeSort(array);
    benchmark::DoNotOptimize(array.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(SortFile)
    ->ArgNames({"descending", "games"})
    ->ArgsProduct({{kRandom, kDescending}, {630, kGames}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SortArray)->ArgName("descending")->Arg(kRandom)->Arg(kDescending)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bramble

// Counts what the program takes from the heap; malloc and free underneath.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  bramble::heap_bytes += size;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
