// The merge pass at the size of a full ROM set: an update file of 6,300 games
// into a database of 6,300, half of them new and half matched and differing,
// answered once with "Chanche all". Measured on real files in a temporary
// front-end directory, against an in-memory loop that makes the same key
// comparisons in place and the same record copies on arrays.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/testing/temp_front_end.h"
#include "update/records/records.h"
#include "update/screen/testing/scripted_console.h"
#include "update/update_runs.h"

namespace bramble {
namespace {

using bench::KeyOf;
using bench::WriteRecords;

constexpr int kGames = 6300;

GameRecord MakeGame(std::uint64_t n, const std::string& title, const char* settings) {
  std::string padded = title;
  padded.resize(kTitleSize, ' ');
  return GameRecord::From(KeyOf(n), padded, settings);
}

// Database: games 1..6300. Update file: game i for even i (a new title),
// and for odd i a game the database lacks.
struct Data {
  std::vector<GameRecord> database;
  std::vector<GameRecord> source;
};

const Data& TheData() {
  static const Data data = [] {
    Data d;
    for (int i = 1; i <= kGames; ++i) d.database.push_back(MakeGame(i, "Game " + std::to_string(i), "210"));
    for (int i = 1; i <= kGames; ++i) {
      d.source.push_back(i % 2 == 0 ? MakeGame(i, "Game " + std::to_string(i) + " (revised)", "211")
                                    : MakeGame(100000 + i, "New game " + std::to_string(i), "210"));
    }
    return d;
  }();
  return data;
}

void BM_MergeIntoDatabase(benchmark::State& state) {
  const Data& data = TheData();
  testing::TempFrontEnd directory;
  for (auto _ : state) {
    state.PauseTiming();
    WriteRecords(kDatabasePath, data.database);
    WriteRecords(kUpdateFilePath, data.source);
    TextScreen screen;
    ScriptedConsole console;
    console.Type("A");
    Ui ui{screen, console};
    UpdateContext context{PosixFileSystem(), ui};
    state.ResumeTiming();

    const MergeCounts counts = MergeIntoDatabase(context, SourceKind::UpdateFile);

    if (counts != MergeCounts{kGames / 2, kGames / 2, kGames / 2}) {
      state.SkipWithError("unexpected counts");
      break;
    }
  }
}
BENCHMARK(BM_MergeIntoDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same search, comparisons in place, rewrites and appends on arrays in memory.
void BM_InMemoryMerge(benchmark::State& state) {
  const Data& data = TheData();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<GameRecord> database = data.database;
    database.reserve(database.size() + data.source.size());
    state.ResumeTiming();

    MergeCounts counts;
    GameRecord incoming;
    GameRecord stored;
    for (const GameRecord& source : data.source) {
      std::memcpy(incoming.bytes.data(), source.bytes.data(), kGameRecordSize);
      benchmark::DoNotOptimize(incoming);
      std::size_t match = database.size();
      for (std::size_t j = 0; j < database.size(); ++j) {
        if (std::memcmp(database[j].bytes.data(), incoming.bytes.data(), kKeySize) == 0) {
          std::memcpy(stored.bytes.data(), database[j].bytes.data(), kGameRecordSize);
          benchmark::DoNotOptimize(stored);
          match = j;
          break;
        }
      }
      if (match == database.size()) {
        database.push_back(incoming);
        ++counts.added;
      } else if (std::memcmp(stored.bytes.data() + kTitleOffset, incoming.bytes.data() + kTitleOffset,
                             kTitleSize + kSettingsSize) != 0) {
        ++counts.differing;
        std::memcpy(database[match].bytes.data(), incoming.bytes.data(), kGameRecordSize);
        ++counts.modified;
      }
    }
    benchmark::DoNotOptimize(database.data());
    if (counts != MergeCounts{kGames / 2, kGames / 2, kGames / 2}) {
      state.SkipWithError("unexpected counts");
      break;
    }
  }
}
BENCHMARK(BM_InMemoryMerge)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bramble
