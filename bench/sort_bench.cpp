// The database sort on a file of 6,275 games (the size of a full menu
// database) and of 50,000, against the same exchange sort on an array in
// memory: the competent way (record i held in a buffer, two copies an
// exchange, position i written once a step), the floor, and the literal one
// (three copies an exchange). The same comparisons and the same exchanges,
// without the file layer; each row checks that it gives the floor's bytes
// and the floor's count of exchanges. Titles come random or in descending
// order (every pair exchanged).
//
//   build/bench/sort_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "common/testing/temp_front_end.h"
#include "update/records/records.h"
#include "update/update_runs.h"

namespace bramble {
namespace {

using bench::HeldExchangeSort;
using bench::RandomTitle;
using bench::ReadRecords;
using bench::SilentConsole;
using bench::SwapExchangeSort;
using bench::WriteRecords;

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
      title.replace(0, 11, "Game " + std::string(6 - digits.size(), '0') + digits);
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

// The games of a case as found and as the floor sorts them.
struct Case {
  std::vector<GameRecord> games;
  std::vector<GameRecord> sorted;
  std::uint64_t exchanges = 0;
};

const Case& TheCase(const benchmark::State& state) {
  static std::map<std::pair<std::int64_t, std::int64_t>, Case> cache;
  auto [it, made] = cache.try_emplace(std::pair(state.range(0), state.range(1)));
  Case& c = it->second;
  if (made) {
    c.games = Games(static_cast<Order>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    c.sorted = c.games;
    c.exchanges = HeldExchangeSort(c.sorted);
  }
  return c;
}

void SortFile(benchmark::State& state) {
  const Case& c = TheCase(state);
  testing::TempFrontEnd directory;
  TextScreen screen;
  SilentConsole console;
  Ui ui{screen, console};
  UpdateContext context{PosixFileSystem(), ui};
  std::size_t heap = 0;
  std::uint64_t exchanges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WriteRecords(kDatabasePath, c.games);
    const std::size_t before = heap_bytes;
    state.ResumeTiming();
    exchanges = SortDatabase(context, 20, 12);
    state.PauseTiming();
    heap = heap_bytes - before;
    state.ResumeTiming();
  }
  if (exchanges != c.exchanges || ReadRecords(kDatabasePath) != c.sorted)
    state.SkipWithError("not the floor's sort");
  const std::uint64_t count = c.games.size();
  state.counters["reads"] = static_cast<double>(count * (count + 1) / 2);
  state.counters["heap_bytes"] = static_cast<double>(heap);
}

template <std::uint64_t (*sort)(std::span<GameRecord>)>
void SortArray(benchmark::State& state) {
  const Case& c = TheCase(state);
  std::vector<GameRecord> array;
  std::uint64_t exchanges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    array = c.games;
    state.ResumeTiming();
    exchanges = sort(array);
    benchmark::DoNotOptimize(array.data());
    benchmark::ClobberMemory();
  }
  if (exchanges != c.exchanges || array != c.sorted) state.SkipWithError("not the floor's sort");
}

void SortArrayHeld(benchmark::State& state) { SortArray<HeldExchangeSort>(state); }
void SortArraySwap(benchmark::State& state) { SortArray<SwapExchangeSort>(state); }

// Random titles at both sizes, descending ones at the smaller; the file at
// 630 games as well, for its heap.
void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"descending", "games"});
  b->Args({kRandom, 6275})->Args({kDescending, 6275})->Args({kRandom, 50000});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(SortFile)->Apply(Sizes)->Args({kRandom, 630});
BENCHMARK(SortArrayHeld)->Apply(Sizes);
BENCHMARK(SortArraySwap)->Apply(Sizes);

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
