// The merge pass at the size of a full ROM set and at eight times it: an
// update file of GAMES games into a database of GAMES, half of them new and
// half matched and differing, answered once with "Chanche all". The rows:
//
//   BM_MergeIntoDatabase        the project's merge, on real files in a
//                               temporary front-end directory
//   BM_InMemoryMergeKeyHead     the floor: the same merge on arrays in memory,
//                               the competent way (the key's first eight
//                               bytes as one load, memcmp only when they are
//                               equal)
//   BM_InMemoryMergeWithWrites  the floor with the writes the merge must
//                               make: the floor, plus a database file in the
//                               same directory, mapped shared, a store into
//                               the mapping for each rewrite and one pwrite
//                               of 115 bytes at the file's end for each new
//                               game; no flush
//   BM_InMemoryMergeMemcmp      the literal way on arrays (memcmp of every
//                               key)
//
// Each row checks that it leaves the same database, byte for byte, as the
// floor (the file's too, where there is one), with the same counts.
//
//   build/bench/merge_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/testing/temp_front_end.h"
#include "update/records/records.h"
#include "update/screen/testing/scripted_console.h"
#include "update/update_runs.h"

namespace bramble {
namespace {

using bench::KeyCompare;
using bench::KeyOf;
using bench::MergeInMemory;
using bench::PutOnDisk;
using bench::ReadRecords;
using bench::WriteRecords;

GameRecord MakeGame(std::uint64_t n, const std::string& title, const char* settings) {
  std::string padded = title;
  padded.resize(kTitleSize, ' ');
  return GameRecord::From(KeyOf(n), padded, settings);
}

// Database: games 1..GAMES. Update file: game i for even i (a new title),
// and for odd i a game the database lacks. `merged` is the floor's result.
struct Data {
  std::vector<GameRecord> database;
  std::vector<GameRecord> source;
  std::vector<GameRecord> merged;
  MergeCounts counts;
};

const Data& TheData(int games) {
  static std::map<int, Data> cache;
  auto [it, made] = cache.try_emplace(games);
  Data& d = it->second;
  if (made) {
    for (int i = 1; i <= games; ++i) d.database.push_back(MakeGame(i, "Game " + std::to_string(i), "210"));
    for (int i = 1; i <= games; ++i) {
      d.source.push_back(i % 2 == 0 ? MakeGame(i, "Game " + std::to_string(i) + " (revised)", "211")
                                    : MakeGame(1000000 + i, "New game " + std::to_string(i), "210"));
    }
    d.merged = d.database;
    d.counts = MergeInMemory<KeyCompare::Head>(d.merged, d.source);
    if (d.counts != MergeCounts{(games + 1) / 2, games / 2, games / 2})
      throw std::runtime_error("wrong counts");
  }
  return d;
}

void BM_MergeIntoDatabase(benchmark::State& state) {
  const int games = static_cast<int>(state.range(0));
  const Data& data = TheData(games);
  testing::TempFrontEnd directory;
  for (auto _ : state) {
    state.PauseTiming();
    WriteRecords(kDatabasePath, data.database);
    WriteRecords(kUpdateFilePath, data.source);
    PutOnDisk(kDatabasePath);
    PutOnDisk(kUpdateFilePath);
    TextScreen screen;
    ScriptedConsole console;
    console.Type("A");
    Ui ui{screen, console};
    UpdateContext context{PosixFileSystem(), ui};
    state.ResumeTiming();

    const MergeCounts counts = MergeIntoDatabase(context, SourceKind::UpdateFile);

    if (counts != data.counts) {
      state.SkipWithError("unexpected counts");
      return;
    }
  }
  if (ReadRecords(kDatabasePath) != data.merged) state.SkipWithError("not the floor's database");
}

template <KeyCompare compare>
void BM_InMemoryMerge(benchmark::State& state) {
  const int games = static_cast<int>(state.range(0));
  const Data& data = TheData(games);
  std::vector<GameRecord> database;
  for (auto _ : state) {
    state.PauseTiming();
    database = data.database;
    database.reserve(database.size() + data.source.size());
    state.ResumeTiming();

    const MergeCounts counts = MergeInMemory<compare>(database, data.source);

    benchmark::DoNotOptimize(database.data());
    benchmark::ClobberMemory();
    if (counts != data.counts) {
      state.SkipWithError("unexpected counts");
      return;
    }
  }
  if (database != data.merged) state.SkipWithError("not the floor's database");
}

void BM_InMemoryMergeKeyHead(benchmark::State& state) { BM_InMemoryMerge<KeyCompare::Head>(state); }

// The floor with the writes the merge must make: the floor's merge on its
// array, and beside it each rewrite stored into the shared mapping of the
// database file and each new game appended by one pwrite. The file is
// written and put on the disk before each timed run, as for the project's
// row; opening, mapping, unmapping and closing it are timed with the merge.
void BM_InMemoryMergeWithWrites(benchmark::State& state) {
  const int games = static_cast<int>(state.range(0));
  const Data& data = TheData(games);
  testing::TempFrontEnd directory;
  std::vector<GameRecord> database;
  for (auto _ : state) {
    state.PauseTiming();
    WriteRecords(kDatabasePath, data.database);
    PutOnDisk(kDatabasePath);
    database = data.database;
    database.reserve(database.size() + data.source.size());
    state.ResumeTiming();

    MergeCounts counts;
    {
      bench::DatabaseFileWrites writes(kDatabasePath, data.database.size() + data.source.size());
      counts = MergeInMemory<KeyCompare::Head>(database, data.source, writes);
    }

    benchmark::DoNotOptimize(database.data());
    benchmark::ClobberMemory();
    if (counts != data.counts) {
      state.SkipWithError("unexpected counts");
      return;
    }
  }
  if (database != data.merged || ReadRecords(kDatabasePath) != data.merged) {
    state.SkipWithError("not the floor's database");
  }
}

void BM_InMemoryMergeMemcmp(benchmark::State& state) { BM_InMemoryMerge<KeyCompare::Memcmp>(state); }

BENCHMARK(BM_MergeIntoDatabase)
    ->ArgName("games")
    ->Arg(6275)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_InMemoryMergeKeyHead)
    ->ArgName("games")
    ->Arg(6275)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_InMemoryMergeWithWrites)
    ->ArgName("games")
    ->Arg(6275)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_InMemoryMergeMemcmp)
    ->ArgName("games")
    ->Arg(6275)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace bramble
