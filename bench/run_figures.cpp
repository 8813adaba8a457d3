// Figures that need a process of their own: the merge or the sort of one
// database size with its peak resident memory, the files of a whole update
// run for the terminal measurement, and the in-memory loops that run is
// measured against.
//
//   run_figures merge GAMES   an update file of GAMES games into a database of
//                             GAMES, half new, half differing (Change all)
//   run_figures sort GAMES    the sort of GAMES games with random titles
//   run_figures files DIR     DIR/system/msx.bin of 10 games, DIR/update/update.dat
//                             of 6,275: those 10 and 6,265 new ones
//   run_figures memory        the same run's merge and sort on arrays in memory,
//                             the competent way (the floors of merge_bench and
//                             sort_bench), median of 5, in seconds
//   run_figures scripted      the same run, the whole program, with the scripted
//                             console instead of a terminal, in seconds
//   run_figures roms DIR ROMS DIR/roms of ROMS files (bench/rom_folder.h) and
//                             DIR/system/msx.bin of 6,275 games
//   run_figures menu DIR      the demo menu's start in DIR: the database read,
//                             roms/ looked through and matched (with the
//                             caches there are, none after rm DIR/system/*.bin)
//
// merge, sort and menu print "seconds peak-resident-kilobytes".
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/rom_folder.h"
#include "demo/menu.h"
#include "demo/owned_games.h"
#include "common/testing/temp_front_end.h"
#include "update/records/records.h"
#include "update/screen/testing/scripted_console.h"
#include "update/update_runs.h"

namespace bramble {
namespace {

using bench::HeldExchangeSort;
using bench::KeyCompare;
using bench::KeyOf;
using bench::MergeInMemory;
using bench::RandomTitle;
using bench::SilentConsole;

constexpr int kRunGames = 6275;
constexpr int kRunStored = 10;

// Titles of random letters, as unordered as a database that was appended to.
GameRecord MakeGame(std::uint64_t n, std::mt19937& random, const char* settings = "210") {
  return GameRecord::From(KeyOf(n), RandomTitle(random), settings);
}

// Written record by record, so that the data never sits in this process.
class RecordWriter {
 public:
  explicit RecordWriter(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {}
  void Put(const GameRecord& record) {
    out_.write(reinterpret_cast<const char*>(record.bytes.data()), static_cast<std::streamsize>(record.bytes.size()));
    if (!out_) throw std::runtime_error("cannot write");
  }

 private:
  std::ofstream out_;
};

long PeakResidentKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

template <typename Step>
int Timed(Step step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f %ld\n", took.count(), PeakResidentKilobytes());
  return 0;
}

int MergeFigures(int games) {
  testing::TempFrontEnd directory;
  std::mt19937 random(static_cast<unsigned>(games));
  {
    RecordWriter database(kDatabasePath);
    RecordWriter source(kUpdateFilePath);
    for (int i = 1; i <= games; ++i) database.Put(MakeGame(i, random));
    for (int i = 1; i <= games; ++i) {
      source.Put(i % 2 == 0 ? MakeGame(i, random, "211") : MakeGame(1000000 + i, random));
    }
  }
  TextScreen screen;
  ScriptedConsole console;  // its clock steps at every read, so the prompt's text is written at once
  console.Type("A");
  Ui ui{screen, console};
  UpdateContext context{PosixFileSystem(), ui};
  return Timed([&] { MergeIntoDatabase(context, SourceKind::UpdateFile); });
}

int SortFigures(int games) {
  testing::TempFrontEnd directory;
  std::mt19937 random(static_cast<unsigned>(games));
  {
    RecordWriter database(kDatabasePath);
    for (int i = 1; i <= games; ++i) database.Put(MakeGame(i, random));
  }
  TextScreen screen;
  SilentConsole console;
  Ui ui{screen, console};
  UpdateContext context{PosixFileSystem(), ui};
  return Timed([&] { SortDatabase(context, 20, 12); });
}

// The whole run's games: the source, of which the first ten are stored.
std::vector<GameRecord> RunGames() {
  std::mt19937 random(kRunGames);
  std::vector<GameRecord> games;
  for (int i = 1; i <= kRunGames; ++i) games.push_back(MakeGame(i, random));
  // One title carries the mark that makes the file an update file.
  std::memcpy(games[kRunStored].bytes.data() + kTitleOffset, "KONAMI", 6);
  return games;
}

int WriteRunFiles(const std::filesystem::path& directory) {
  const std::vector<GameRecord> games = RunGames();
  RecordWriter database((directory / kDatabasePath).string());
  RecordWriter source((directory / kUpdateFilePath).string());
  for (int i = 0; i < kRunGames; ++i) {
    if (i < kRunStored) database.Put(games[static_cast<std::size_t>(i)]);
    source.Put(games[static_cast<std::size_t>(i)]);
  }
  return 0;
}

// The floors of the run, on arrays: the merge (search from the first record,
// the key's first eight bytes as one load, appends) and the exchange sort
// with its held record.
double InMemoryRun(const std::vector<GameRecord>& games) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<GameRecord> database(games.begin(), games.begin() + kRunStored);
  database.reserve(games.size());
  MergeInMemory<KeyCompare::Head>(database, games);
  HeldExchangeSort(database);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (database.size() != games.size()) throw std::runtime_error("wrong count");
  return took.count();
}

// The whole run of the terminal measurement with the scripted console: its
// clock steps at every read, so the text costs no waiting, and nothing is
// painted. Yes to the question, a key at the end.
int ScriptedRunFigures() {
  testing::TempFrontEnd directory;
  WriteRunFiles(directory.path());
  testing::TempFrontEnd::WriteBytes("system/loader.ini", "update 2\r\n");
  TextScreen screen;
  ScriptedConsole console;
  for (int k = 0; k < 4; ++k) console.TypeLater("Y");
  Ui ui{screen, console};
  UpdateContext context{PosixFileSystem(), ui};
  const auto start = std::chrono::steady_clock::now();
  UpdateProgram(context);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (std::filesystem::file_size(kDatabasePath) != kRunGames * kGameRecordSize) throw std::runtime_error("not merged");
  std::printf("%.3f\n", took.count());
  return 0;
}

int InMemoryFigures() {
  const std::vector<GameRecord> games = RunGames();
  std::vector<double> times;
  for (int k = 0; k < 5; ++k) times.push_back(InMemoryRun(games));
  std::sort(times.begin(), times.end());
  std::printf("%.3f\n", times[2]);
  return 0;
}

int MakeRomFigures(const std::string& directory, int roms) {
  std::filesystem::create_directories(directory + "/system");
  std::filesystem::current_path(directory);
  const std::vector<std::string> keys = bench::MakeRomFolder(roms);
  std::mt19937 random(7);
  RecordWriter database(kDatabasePath);
  for (const std::string& key : keys) database.Put(GameRecord::From(key, RandomTitle(random), "000"));
  return 0;
}

int MenuStartFigures(const std::string& directory) {
  std::filesystem::current_path(directory);
  return Timed([] {
    std::vector<MenuGame> games = ReadMenuGames(PosixFileSystem());
    std::vector<std::string> keys;
    keys.reserve(games.size());
    for (const MenuGame& game : games) keys.push_back(game.key);
    games = {};
    const OwnedGames owned = FindOwnedGames(PosixFileSystem(), keys);
    if (!owned.owned.empty() && owned.owned.back().first >= keys.size()) {
      throw std::runtime_error("a game matched that is not in the database");
    }
  });
}

}  // namespace
}  // namespace bramble

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "merge" && argc == 3) return bramble::MergeFigures(std::stoi(argv[2]));
  if (mode == "sort" && argc == 3) return bramble::SortFigures(std::stoi(argv[2]));
  if (mode == "files" && argc == 3) return bramble::WriteRunFiles(argv[2]);
  if (mode == "memory" && argc == 2) return bramble::InMemoryFigures();
  if (mode == "scripted" && argc == 2) return bramble::ScriptedRunFigures();
  if (mode == "roms" && argc == 4) return bramble::MakeRomFigures(argv[2], std::stoi(argv[3]));
  if (mode == "menu" && argc == 3) return bramble::MenuStartFigures(argv[2]);
  std::fprintf(stderr, "usage: run_figures merge|sort GAMES | files DIR | memory | scripted | roms DIR ROMS | menu DIR\n");
  return 2;
}
