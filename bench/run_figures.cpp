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
//   run_figures writes        the same floors with the calls the run must make
//                             to leave its files (the merge's appends, the
//                             backup, the caches, the control file's word;
//                             the sort in the database's mapping), median of
//                             5, in seconds
//   run_figures scripted      the same run, the whole program, with the scripted
//                             console instead of a terminal, in seconds
//   run_figures record DIR ROWS COLUMNS
//                             the key and the screen of a terminal of ROWS x
//                             COLUMNS during that run (tmux pipe-pane -IO):
//                             types what is written into the FIFO DIR/key and
//                             writes to DIR/span the seconds from that key to
//                             the read of the pane's output that completes
//                             "Shorting database: Done.", the two ends as
//                             times of day and the seconds from the key to
//                             the "Y" of "Yes"; DIR/ready once it listens
//   run_figures roms DIR ROMS DIR/roms of ROMS files (bench/rom_folder.h) and
//                             DIR/system/msx.bin of 6,275 games
//   run_figures menu DIR      the demo menu's start in DIR: the database read,
//                             roms/ looked through and matched (with the
//                             caches there are, none after rm DIR/system/*.bin)
//
// merge, sort and menu print "seconds peak-resident-kilobytes".
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "bench/rom_folder.h"
#include "common/testing/temp_front_end.h"
#include "menu/menu.h"
#include "rom_scan/owned_games.h"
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
    out_.write(reinterpret_cast<const char*>(record.bytes.data()),
               static_cast<std::streamsize>(record.bytes.size()));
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
// with its held record. Leaves the sorted games in `database`.
double InMemoryRun(const std::vector<GameRecord>& games, std::vector<GameRecord>& database) {
  const auto start = std::chrono::steady_clock::now();
  database.assign(games.begin(), games.begin() + kRunStored);
  database.reserve(games.size());
  MergeInMemory<KeyCompare::Head>(database, games);
  HeldExchangeSort(database);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (database.size() != games.size()) throw std::runtime_error("wrong count");
  return took.count();
}

// Opens `path` for writing with its old bytes dropped (an absent file made),
// writes `length` bytes in one write, and closes it.
void WriteWholeFile(const char* path, const void* bytes, std::size_t length) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error(std::string("cannot open ") + path);
  const ssize_t wrote = length == 0 ? 0 : ::write(fd, bytes, length);
  ::close(fd);
  if (wrote != static_cast<ssize_t>(length)) throw std::runtime_error(std::string("cannot write ") + path);
}

// The same floors with the calls the run must make to leave its files as a
// user sees them afterwards, and no other: the backup (system/msx.bak, one
// write of the database's bytes out of its mapping), the merge's writes to
// system/msx.bin (merge_bench's floor with its writes: the database mapped
// shared, one pwrite an appended game, a store a rewrite), the menu's caches
// reset (roms.bin and roms.old made empty, load.bin removed), the sort in
// place in the database's mapping (a store an exchange, no call) and the
// control file's word. Nothing is flushed. Run in the current directory, a
// front end whose system/msx.bin holds the stored games.
double RunWithWrites(const std::vector<GameRecord>& games) {
  const auto start = std::chrono::steady_clock::now();
  {
    bench::DatabaseFileWrites file(kDatabasePath, kRunStored + games.size());
    WriteWholeFile(kBackupPath, file.Bytes(), file.Length());
    std::vector<GameRecord> database(games.begin(), games.begin() + kRunStored);
    database.reserve(games.size());
    MergeInMemory<KeyCompare::Head>(database, games, file);
    WriteWholeFile(kRomsCachePath, nullptr, 0);
    WriteWholeFile(kRomsOldCachePath, nullptr, 0);
    ::unlink(kLoadCachePath);
    HeldExchangeSort(file.Records());
  }
  WriteWholeFile(kControlFilePath, "loader\r\n", 8);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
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
  if (std::filesystem::file_size(kDatabasePath) != kRunGames * kGameRecordSize)
    throw std::runtime_error("not merged");
  std::printf("%.3f\n", took.count());
  return 0;
}

double MedianOfFive(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[2];
}

int InMemoryFigures() {
  const std::vector<GameRecord> games = RunGames();
  std::vector<GameRecord> database;
  std::vector<double> times;
  for (int k = 0; k < 5; ++k) times.push_back(InMemoryRun(games, database));
  std::printf("%.3f\n", MedianOfFive(times));
  return 0;
}

// Each round on fresh files: the database of the stored games and the
// control file's word of the menu. Each round's files are checked against
// the in-memory floors' database and the words and files the run leaves.
int WithWritesFigures() {
  const std::vector<GameRecord> games = RunGames();
  std::vector<GameRecord> sorted;
  InMemoryRun(games, sorted);
  const std::vector<GameRecord> stored(games.begin(), games.begin() + kRunStored);
  testing::TempFrontEnd directory;
  std::vector<double> times;
  for (int k = 0; k < 5; ++k) {
    for (const char* path : {kBackupPath, kRomsCachePath, kRomsOldCachePath}) ::unlink(path);
    testing::TempFrontEnd::WriteBytes(kLoadCachePath, "cache");
    testing::TempFrontEnd::WriteBytes(kControlFilePath, "update 2\r\n");
    bench::WriteRecords(kDatabasePath, stored);
    times.push_back(RunWithWrites(games));
    if (bench::ReadRecords(kDatabasePath) != sorted || bench::ReadRecords(kBackupPath) != stored ||
        testing::TempFrontEnd::ReadBytes(kControlFilePath) != "loader\r\n" ||
        std::filesystem::file_size(kRomsCachePath) != 0 ||
        std::filesystem::file_size(kRomsOldCachePath) != 0 || testing::TempFrontEnd::Exists(kLoadCachePath)) {
      throw std::runtime_error("the files are not those of the run");
    }
  }
  std::printf("%.3f\n", MedianOfFive(times));
  return 0;
}

// The characters a terminal shows, as its output stream puts them there, as
// far as the update's pictures go: text (a byte a cell; a UTF-8 sequence one
// cell), the cursor address, the clears of the screen and of a line's end,
// carriage return, line feed and backspace. Every other escape sequence (the
// pens, the modes) and control character leaves the cells as they are. The
// cells start blank: what the stream has not painted since it began reads as
// blanks.
class ScreenModel {
 public:
  ScreenModel(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns), ' ') {}

  void Take(unsigned char byte) {
    switch (state_) {
      case State::Text:
        Text(byte);
        return;
      case State::Escape:
        if (byte == '[') {
          state_ = State::Csi;
          parameters_.clear();
        } else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
          state_ = State::String;
        } else if (byte >= 0x20 && byte <= 0x2f) {
          state_ = State::Charset;
        } else {
          state_ = State::Text;
        }
        return;
      case State::Csi:
        if (byte >= 0x40 && byte <= 0x7e) {
          Csi(static_cast<char>(byte));
          state_ = State::Text;
        } else {
          parameters_ += static_cast<char>(byte);
        }
        return;
      case State::String:
        if (byte == 0x07)
          state_ = State::Text;
        else if (byte == 0x1b)
          state_ = State::StringEscape;
        return;
      case State::StringEscape:
        state_ = byte == '\\' ? State::Text : State::String;
        return;
      case State::Charset:
        state_ = State::Text;
        return;
    }
  }

  // The cells of `row` from `column` (both from 1) read `text`.
  bool Shows(int row, int column, std::string_view text) const {
    if (row < 1 || row > rows_ || column < 1 || column - 1 + static_cast<int>(text.size()) > columns_)
      return false;
    const std::size_t at = static_cast<std::size_t>((row - 1) * columns_ + column - 1);
    return std::string_view(cells_).substr(at, text.size()) == text;
  }

 private:
  enum class State { Text, Escape, Csi, String, StringEscape, Charset };

  void Text(unsigned char byte) {
    if (byte == 0x1b) {
      state_ = State::Escape;
    } else if (byte == '\r') {
      column_ = 0;
    } else if (byte == '\n') {
      row_ = std::min(row_ + 1, rows_ - 1);
    } else if (byte == '\b') {
      column_ = std::max(column_ - 1, 0);
    } else if (byte >= 0x20 && byte != 0x7f && (byte & 0xc0) != 0x80) {
      // A UTF-8 sequence's continuation bytes take no cell of their own.
      if (column_ >= columns_) {
        column_ = 0;
        row_ = std::min(row_ + 1, rows_ - 1);
      }
      cells_[static_cast<std::size_t>(row_ * columns_ + column_)] = static_cast<char>(byte);
      ++column_;
    }
  }

  int Parameter(std::size_t index, int absent) const {
    std::size_t start = 0;
    for (std::size_t k = 0; k < index; ++k) {
      start = parameters_.find(';', start);
      if (start == std::string::npos) return absent;
      ++start;
    }
    const std::size_t end = std::min(parameters_.find(';', start), parameters_.size());
    if (end == start) return absent;
    try {
      return std::stoi(parameters_.substr(start, end - start));
    } catch (const std::exception&) {
      return absent;
    }
  }

  void Clear(int from, int to) { std::fill(cells_.begin() + from, cells_.begin() + to, ' '); }

  void Csi(char final) {
    if (!parameters_.empty() && parameters_[0] == '?') return;  // modes
    const int here = row_ * columns_ + std::min(column_, columns_ - 1);
    const int line = row_ * columns_;
    switch (final) {
      case 'H':
      case 'f':
        row_ = std::clamp(Parameter(0, 1), 1, rows_) - 1;
        column_ = std::clamp(Parameter(1, 1), 1, columns_) - 1;
        return;
      case 'J':
        if (Parameter(0, 0) == 0)
          Clear(here, rows_ * columns_);
        else if (Parameter(0, 0) == 1)
          Clear(0, here + 1);
        else
          Clear(0, rows_ * columns_);
        return;
      case 'K':
        if (Parameter(0, 0) == 0)
          Clear(here, line + columns_);
        else if (Parameter(0, 0) == 1)
          Clear(line, here + 1);
        else
          Clear(line, line + columns_);
        return;
      default:
        return;
    }
  }

  int rows_;
  int columns_;
  std::string cells_;
  int row_ = 0;
  int column_ = 0;
  State state_ = State::Text;
  std::string parameters_;
};

// The key and the screen of the terminal of the whole-run measurement, from
// tmux pipe-pane with both directions: standard input is the pane's output
// stream (the bytes as tmux reads them from the pane), standard output goes
// to the pane as typed. Makes the FIFO DIR/key and then DIR/ready; the bytes
// written into DIR/key are typed into the pane at once, and the first of them
// starts the span, timed on the steady clock, which ends at the read after
// which row 12 begins with "Shorting database: Done.", once the "Y" of the
// "Yes" that answers "Continue with update (Y/N)?" has stood (row 8, column
// 29). DIR/span is then written: the seconds, its two ends as times of day
// (the seconds since 1970, for the caller to check against its own), and the
// seconds from the key to the "Y". Reads on until the stream ends.
int RecordSpan(const std::filesystem::path& directory, int rows, int columns) {
  using Clock = std::chrono::steady_clock;
  const std::string key_path = (directory / "key").string();
  // Opened for writing too, so that it never reads as hung up.
  const int key =
      ::mkfifo(key_path.c_str(), 0600) == 0 ? ::open(key_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
  if (key < 0) throw std::runtime_error("cannot make " + key_path);
  testing::TempFrontEnd::WriteBytes((directory / "ready").string(), "");
  ScreenModel screen(rows, columns);
  std::optional<Clock::time_point> pressed;
  std::chrono::system_clock::time_point pressed_of_day;
  std::optional<Clock::time_point> answered;
  bool done = false;
  unsigned char buffer[65536];
  for (;;) {
    pollfd ends[] = {{0, POLLIN, 0}, {key, POLLIN, 0}};
    if (::poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if ((ends[1].revents & POLLIN) != 0) {
      const ssize_t got = ::read(key, buffer, sizeof buffer);
      if (got > 0) {
        if (!pressed) {
          pressed = Clock::now();
          pressed_of_day = std::chrono::system_clock::now();
        }
        if (::write(1, buffer, static_cast<std::size_t>(got)) != got) return 1;
      }
    }
    if (ends[0].revents == 0) continue;
    const ssize_t got = ::read(0, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    const auto now = Clock::now();
    const auto time_of_day = std::chrono::system_clock::now();
    if (done || !pressed) continue;
    for (ssize_t k = 0; k < got; ++k) screen.Take(buffer[k]);
    if (!answered && screen.Shows(8, 29, "Y")) answered = now;
    if (answered && screen.Shows(12, 1, "Shorting database: Done.")) {
      const std::chrono::duration<double> span = now - *pressed;
      const std::chrono::duration<double> began = pressed_of_day.time_since_epoch();
      const std::chrono::duration<double> ended = time_of_day.time_since_epoch();
      const std::chrono::duration<double> to_answer = *answered - *pressed;
      char figure[128];
      std::snprintf(figure, sizeof figure, "%.4f %.6f %.6f %.6f", span.count(), began.count(), ended.count(),
                    to_answer.count());
      testing::TempFrontEnd::WriteBytes((directory / "span.tmp").string(), figure);
      std::filesystem::rename(directory / "span.tmp", directory / "span");
      done = true;
    }
  }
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
  if (mode == "writes" && argc == 2) return bramble::WithWritesFigures();
  if (mode == "scripted" && argc == 2) return bramble::ScriptedRunFigures();
  if (mode == "record" && argc == 5)
    return bramble::RecordSpan(argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
  if (mode == "roms" && argc == 4) return bramble::MakeRomFigures(argv[2], std::stoi(argv[3]));
  if (mode == "menu" && argc == 3) return bramble::MenuStartFigures(argv[2]);
  std::fprintf(stderr,
               "usage: run_figures merge|sort GAMES | files DIR | memory | writes | scripted | record DIR "
               "ROWS COLUMNS | roms DIR ROMS | menu DIR\n");
  return 2;
}
