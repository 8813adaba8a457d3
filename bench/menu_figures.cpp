// The demo menu's start as one process, for bench/menu_figures.sh:
//
//   menu_figures database DIR MB [sorted]
//       DIR/system/msx.bin of MB megabytes of games (115 bytes each), titles
//       of words as a collection's are, in no order (as a database copied in
//       or an update stopped half way leaves it), or in the update's title
//       order with "sorted"; DIR/roms empty; and DIR/titles.txt, the titles
//       without their trailing blanks, a line each, for `LC_ALL=C sort`.
//   menu_figures start DIR
//       the whole menu in DIR up to its first picture and out again by F10:
//       the database read, roms/ looked through and matched (with the caches
//       there are), the list put together and drawn, the place and the
//       control file written; the console scripted, no terminal.
//
// start prints "seconds peak-resident-kilobytes".
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/code_page.h"
#include "common/file_system.h"
#include "menu/menu.h"
#include "update/records/records.h"
#include "update/screen/testing/scripted_console.h"
#include "update/screen/text_screen.h"
#include "update/screen/trailing_blanks.h"

namespace bramble {
namespace {

// Words of game titles: many titles share their first words, as "The",
// "Super" and "Space" do in a real collection, so the order is decided
// past the first bytes as often as in one.
constexpr const char* kWords[] = {
    "The",    "Super",   "Space",   "Legend",   "of",      "Dragon",   "Knight",  "Castle", "Star",
    "Quest",  "Road",    "Fighter", "Golf",     "Soccer",  "Tennis",   "Boxing",  "Racing", "Rally",
    "Ninja",  "Warrior", "Magic",   "Tower",    "Dungeon", "Island",   "Ocean",   "Pirate", "Treasure",
    "Hunter", "Ghost",   "House",   "Mystery",  "City",    "Metal",    "Gear",    "Force",  "Attack",
    "Zone",   "Planet",  "Galaxy",  "Invaders", "Wars",    "Rescue",   "Mission", "Escape", "Adventure",
    "Hero",   "Kid",     "Penguin", "Monkey",   "Frog",    "Snake",    "Jungle",  "Desert", "Mountain",
    "River",  "Valley",  "Night",   "Shadow",   "Fire",    "Ice",      "Thunder", "Storm",  "Blade",
    "Sword",  "Shield",  "King",    "Queen",    "Prince",  "Princess", "Wizard",  "Maze",   "Puzzle",
    "Block",  "Brick",   "Ball",    "Pinball",  "Chess",   "Mahjong",  "Casino",  "Poker",  "II",
    "III",    "2",       "Deluxe",  "Special",  "Edition", "Plus",     "Junior",  "Master", "Pro",
};

std::string WordTitle(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> words(2, 6);
  std::uniform_int_distribution<int> digit(0, 9);
  std::string title;
  for (int n = words(random); n > 0; --n) {
    if (!title.empty()) title += ' ';
    title += kWords[word(random)];
  }
  // A number at the end half the time, as series and versions carry.
  if (digit(random) < 5)
    title += " " + std::to_string(digit(random) * 100 + digit(random) * 10 + digit(random));
  if (title.size() > 40) title.resize(40);
  return TrimTrailingBlanks(title);
}

std::string KeyOf(std::uint64_t n) {
  char key[kKeySize + 1];
  std::snprintf(key, sizeof key, "%016llx%016llx", static_cast<unsigned long long>(n * 0x9E3779B97F4A7C15ull),
                static_cast<unsigned long long>(n));
  std::string padded(key);
  padded.resize(kKeySize, ' ');
  return padded;
}

int MakeDatabase(const std::string& directory, long megabytes, bool sorted) {
  std::filesystem::create_directories(directory + "/system");
  std::filesystem::create_directories(directory + "/update");
  std::filesystem::create_directories(directory + "/roms");
  const auto games = static_cast<std::size_t>(megabytes * 1000000 / static_cast<long>(kGameRecordSize));
  std::mt19937 random(static_cast<unsigned>(megabytes));
  std::vector<GameRecord> records;
  records.reserve(games);
  for (std::size_t n = 0; n < games; ++n) {
    records.push_back(GameRecord::From(KeyOf(n), FitField(WordTitle(random), kTitleSize), "000"));
  }
  if (sorted) {
    std::stable_sort(records.begin(), records.end(), [](const GameRecord& a, const GameRecord& b) {
      return TitleGreater(b.span(), a.span());
    });
  }
  std::ofstream database(directory + "/system/msx.bin", std::ios::binary | std::ios::trunc);
  std::ofstream titles(directory + "/titles.txt", std::ios::binary | std::ios::trunc);
  for (const GameRecord& record : records) {
    database.write(reinterpret_cast<const char*>(record.bytes.data()), kGameRecordSize);
    titles << TrimTrailingBlanks(record.title()) << '\n';
  }
  if (!database || !titles) throw std::runtime_error("cannot write the database");
  return 0;
}

int MenuStart(const std::string& directory) {
  std::filesystem::current_path(directory);
  TextScreen screen;
  ScriptedConsole console;
  constexpr std::uint8_t kF10 = 68;  // leaves at once, where Esc asks first
  console.TypeExtendedLater(kF10);
  const auto start = std::chrono::steady_clock::now();
  const std::string word = RunMenu(screen, console, PosixFileSystem());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (word != kExitWord) throw std::runtime_error("the menu did not end by F10");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.4f %ld\n", took.count(), usage.ru_maxrss);
  return 0;
}

}  // namespace
}  // namespace bramble

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "database" && (argc == 4 || (argc == 5 && std::string(argv[4]) == "sorted"))) {
    return bramble::MakeDatabase(argv[2], std::stol(argv[3]), argc == 5);
  }
  if (mode == "start" && argc == 3) return bramble::MenuStart(argv[2]);
  std::fprintf(stderr, "usage: menu_figures database DIR MB [sorted] | start DIR\n");
  return 2;
}
