// The menu's test fixtures: a database of numbered games with their ROMs
// in a temporary front-end directory, and a run of the menu on a scripted
// console.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/control_file.h"
#include "common/testing/temp_front_end.h"
#include "menu/menu.h"
#include "rom_scan/dump_details.h"
#include "rom_scan/sha1.h"
#include "update/records/records.h"
#include "update/records/testing/record_bytes.h"
#include "update/screen/testing/scripted_console.h"

namespace bramble::menu_testing {

using bramble::testing::TempFrontEnd;

inline constexpr std::uint8_t kUp = 72, kDown = 80, kPageUp = 73, kPageDown = 81, kHome = 71, kEnd = 79,
                              kLeft = 75, kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64,
                              kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68, kF12 = 134;

// The contents of game n's ROM, and its key: the SHA1 of them in hex.
inline std::string RomBytes(int n) { return "ROM image of game " + std::to_string(n); }

inline std::string Sha1Of(const std::string& bytes) { return Sha1Hex(Sha1::Of(bytes)); }

inline std::string Key(int n) {
  std::string key = Sha1Of(RomBytes(n));
  key.resize(kKeySize, ' ');
  return key;
}

inline std::string Trimmed(int n) { return Key(n).substr(0, 40); }

inline std::string Title(int n) { return "Game " + std::to_string(n); }

inline std::string Record(int n, const std::string& title) { return bramble::testing::Game(Key(n), title); }

// A database of these titles in file order, game n being titles[n - 1].
inline void WriteTitles(const std::vector<std::string>& titles) {
  std::string bytes;
  for (std::size_t i = 0; i < titles.size(); ++i) bytes += Record(static_cast<int>(i) + 1, titles[i]);
  TempFrontEnd::WriteBytes(kDatabasePath, bytes);
}

// A database of `count` games: "Game 1" ... in file order.
inline void WriteDatabase(int count, std::string tail = {}) {
  std::string bytes;
  for (int n = 1; n <= count; ++n) bytes += bramble::testing::Game(Key(n), Title(n));
  TempFrontEnd::WriteBytes(kDatabasePath, bytes + tail);
}

inline std::string RomPath(int n) { return "roms/game" + std::to_string(n) + ".rom"; }

inline void WriteRoms(const std::vector<int>& games) {
  std::filesystem::create_directories("roms");
  for (const int n : games) TempFrontEnd::WriteBytes(RomPath(n), RomBytes(n));
}

inline void WriteAllRoms(int count) {
  std::vector<int> all;
  for (int n = 1; n <= count; ++n) all.push_back(n);
  WriteRoms(all);
}

// game.key for game n: no member, the settings the fixtures give.
inline std::string Chosen(int n) {
  return Trimmed(n) + "\n" + Title(n) + "\n" + RomPath(n) + "\n\n210\n\n" + Trimmed(n) + "\n";
}

// One keystroke of a script: ordinary keys (one batch) or the scan code of an extended one.
struct Stroke {
  std::string key;
  std::uint8_t scan = 0;
};
inline Stroke Ext(std::uint8_t scan) { return {{}, scan}; }

struct MenuRun {
  std::string word;
  TextScreen screen;
  std::vector<std::string> rows_at_keys;     // row 24 at each wait for a key
  std::vector<std::string> details_at_keys;  // the details line at each wait
};

inline MenuRun RunWith(const std::vector<Stroke>& strokes, FileSystem& files = PosixFileSystem(),
                       MachineSource* machines = nullptr) {
  ScriptedConsole console;
  for (const Stroke& s : strokes) {
    if (s.key.empty())
      console.TypeExtendedLater(s.scan);
    else
      console.TypeLater(s.key);
  }
  MenuRun run;
  console.OnKeyIdle([&] {
    run.rows_at_keys.push_back(run.screen.TrimmedRow(kMenuCountRow));
    run.details_at_keys.push_back(run.screen.TrimmedRow(kMenuDetailsRow));
  });
  run.word = RunMenu(run.screen, console, files, machines);
  return run;
}

inline std::string ControlFile() { return TempFrontEnd::ReadBytes(kControlFilePath); }

// The game played after the strokes and Enter.
inline std::string PlayedAfter(std::vector<Stroke> strokes) {
  strokes.push_back({"\r"});
  const MenuRun run = RunWith(strokes);
  EXPECT_EQ(run.word, "msx");
  return TempFrontEnd::Exists(kChosenGamePath) ? TempFrontEnd::ReadBytes(kChosenGamePath) : "";
}

// What system/dumps.bin says of game n.
inline DumpDetails DetailsOf(int n, std::string country, std::string year, std::string company,
                             std::string remark = "", std::string flag = "") {
  return {Trimmed(n),         std::move(company), std::move(year),
          std::move(country), std::move(remark),  std::move(flag)};
}

// Titles in file order that the searches and jumps are tried on.
inline const std::vector<std::string> kTitles = {
    "Knightmare", "Zanac", "Penguin Adventure", "Antarctic Adventure", "King's Valley", "1942",
};

}  // namespace bramble::menu_testing
