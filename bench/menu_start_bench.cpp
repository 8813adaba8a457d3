// What the demo menu does at start before it shows the list: look through
// roms/ and match the ROMs against the keys of a full database (6,275 games).
// Cold: no caches (the first start, or the first after an update), every ROM
// read. Warm: the caches of the last start, only the folder looked through.
//
//   build/bench/menu_start_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "common/testing/temp_front_end.h"
#include "demo/owned_games.h"

namespace bramble {
namespace {

constexpr int kGames = 6275;
constexpr int kRoms = 1000;
constexpr std::size_t kRomSize = 32 * 1024;

// One front-end directory for all runs: a database's keys, and kRoms ROM
// files of 32 KB, in a folder and a sub-folder, every other one a game of
// the database.
struct Setup {
  testing::TempFrontEnd dir;
  std::vector<std::string> keys;
  Setup() {
    std::filesystem::create_directories("roms/a/b");
    std::mt19937 random(11);
    for (int n = 0; n < kRoms; ++n) {
      std::string bytes(kRomSize, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      const std::string path = (n % 3 == 0 ? "roms/a/b/" : "roms/") + std::to_string(n) + ".rom";
      testing::TempFrontEnd::WriteBytes(path, bytes);
      if (n % 2 == 0) {
        std::string key =
            Sha1Hex(Sha1::Of({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
        key.resize(64, ' ');
        keys.push_back(key);
      }
    }
    while (keys.size() < kGames) {
      std::string key = std::to_string(keys.size());
      key.resize(64, ' ');
      keys.push_back(key);
    }
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void ForgetCaches() {
  std::filesystem::remove(kLoadCachePath);
  std::filesystem::remove(kRomsCachePath);
  std::filesystem::remove(kRomsOldCachePath);
}

void BM_MenuStartCold(benchmark::State& state) {
  Setup& setup = TheSetup();
  for (auto _ : state) {
    state.PauseTiming();
    ForgetCaches();
    state.ResumeTiming();
    OwnedGamesReport report;
    benchmark::DoNotOptimize(FindOwnedGames(PosixFileSystem(), setup.keys, &report));
    if (report.counts.hashed != kRoms) state.SkipWithError("not every ROM was read");
  }
}
BENCHMARK(BM_MenuStartCold)->Unit(benchmark::kMillisecond);

void BM_MenuStartWarm(benchmark::State& state) {
  Setup& setup = TheSetup();
  FindOwnedGames(PosixFileSystem(), setup.keys);
  for (auto _ : state) {
    OwnedGamesReport report;
    benchmark::DoNotOptimize(FindOwnedGames(PosixFileSystem(), setup.keys, &report));
    if (report.counts.hashed != 0 || !report.loaded_list_used) {
      state.SkipWithError("the caches were not used");
    }
  }
}
BENCHMARK(BM_MenuStartWarm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bramble
