// What the demo menu does at start before it shows the list: look through
// roms/ and match the ROMs against the keys of a full database (6,275 games),
// at 1,000, 10,000 and 50,000 ROMs (bench/rom_folder.h), each beside the
// shell commands that do the same work with the system's own tools, in the
// same rounds:
//   cold: no caches (the first start, or the first after an update), every
//         ROM read and hashed, against
//         find roms -type f -print0 | xargs -0 -P$(nproc) -n 64 openssl sha1
//   warm: the caches of the last start, only the folder looked through, against
//         find roms -printf '%s %T@ %p\n'
// The files are in the page cache for both.
//
//   build/bench/menu_start_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/rom_folder.h"
#include "common/file_system.h"
#include "common/front_end_names.h"
#include "common/testing/temp_front_end.h"
#include "rom_scan/owned_games.h"

namespace bramble {
namespace {

// One front-end directory per size for all runs.
struct Setup {
  testing::TempFrontEnd dir;
  std::vector<std::string> keys;
  explicit Setup(int roms) : keys(bench::MakeRomFolder(roms)) {}
};

// The folder of `roms` ROMs, made at its first use, as the current directory.
Setup& Enter(int roms) {
  static std::map<int, std::unique_ptr<Setup>> setups;
  auto& setup = setups[roms];
  if (!setup) setup = std::make_unique<Setup>(roms);
  std::filesystem::current_path(setup->dir.path());
  return *setup;
}

void ForgetCaches() {
  std::filesystem::remove(kLoadCachePath);
  std::filesystem::remove(kRomsCachePath);
  std::filesystem::remove(kRomsOldCachePath);
}

void Shell(benchmark::State& state, const char* command) {
  if (std::system(command) != 0) state.SkipWithError(command);
}

void BM_MenuStartCold(benchmark::State& state) {
  Setup& setup = Enter(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    ForgetCaches();
    state.ResumeTiming();
    OwnedGamesReport report;
    benchmark::DoNotOptimize(FindOwnedGames(PosixFileSystem(), setup.keys, &report));
    if (report.counts.hashed != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("not every ROM was read");
    }
  }
}

void BM_OpensslSha1(benchmark::State& state) {
  Enter(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Shell(state, "find roms -type f -print0 | xargs -0 -P$(nproc) -n 64 openssl sha1 >/dev/null");
  }
}

void BM_MenuStartWarm(benchmark::State& state) {
  Setup& setup = Enter(static_cast<int>(state.range(0)));
  FindOwnedGames(PosixFileSystem(), setup.keys);
  for (auto _ : state) {
    OwnedGamesReport report;
    benchmark::DoNotOptimize(FindOwnedGames(PosixFileSystem(), setup.keys, &report));
    if (report.counts.hashed != 0 || !report.loaded_list_used) {
      state.SkipWithError("the caches were not used");
    }
  }
}

void BM_FindStat(benchmark::State& state) {
  Enter(static_cast<int>(state.range(0)));
  for (auto _ : state) Shell(state, "find roms -printf '%s %T@ %p\\n' >/dev/null");
}

BENCHMARK(BM_MenuStartCold)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpensslSha1)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MenuStartWarm)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindStat)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bramble
