/*
 * Drives the scan's progress display with made-up progress and scripted keys, then reads the rows
 * of the screen back. The tests cover the quiet time at the start, which keys are taken and which
 * are left, and how a folder's name is converted and shortened. No folder is scanned: each call to
 * the watcher stands for one report of a scan.
 */
#include "menu/scan_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "update/screen/testing/scripted_console.h"

namespace bramble {
namespace {

// The 3,456,789 bytes show as "3.5 MB". In the folder, \x01 is a control byte and neither \xE9 is
// valid UTF-8, so three question marks are due.
ScanProgress Reading(double seconds) {
  ScanProgress progress;
  progress.seconds = seconds;
  progress.walking = false;
  progress.found = 120;
  progress.to_read = 100;
  progress.read = 42;
  progress.bytes = 3'456'789;
  progress.folder = "roms/sub\x01\xE9t\xE9";
  return progress;
}

// Half a second of quiet: nothing shown, and the keys typed meanwhile left
// for the menu.
TEST(ScanScreen, AShortScanShowsNothingAndLeavesTheKeys) {
  TextScreen screen;
  ScriptedConsole console;
  console.Type("a\x1b");
  ScanScreen watcher(screen, console);
  EXPECT_TRUE(watcher.KeepScanning(Reading(0.49)));
  EXPECT_EQ(screen.TrimmedRow(kScanCountRow), "");
  EXPECT_EQ(console.PollKey(), "a");
  EXPECT_EQ(console.PollKey(), "\x1b");
}

TEST(ScanScreen, ALongerScanShowsHowFarItIsAndStopsAtEscOrCtrlC) {
  for (const std::string stop : {"\x1b", "\x03"}) {
    TextScreen screen;
    ScriptedConsole console;
    ScanScreen watcher(screen, console);
    // Exactly 0.5 is no longer quiet: the limit itself already shows the progress.
    EXPECT_TRUE(watcher.KeepScanning(Reading(0.5)));
    EXPECT_EQ(screen.TrimmedRow(kScanCountRow), "    42 of 100 files read, 3.5 MB");
    EXPECT_EQ(screen.TrimmedRow(kScanFolderRow), "    in roms/sub??t?/");
    EXPECT_EQ(screen.TrimmedRow(kScanKeyRow), "    Esc shows the games found so far.");
    ScanProgress walking;
    walking.seconds = 0.7;
    walking.found = 7;
    walking.folder = "roms/a";
    EXPECT_TRUE(watcher.KeepScanning(walking));
    // Shorter than the text before it, so this also shows that the row is blanked first.
    EXPECT_EQ(screen.TrimmedRow(kScanCountRow), "    7 files found so far");
    // Other keys are read and dropped; Esc or Ctrl-C stops the scan.
    console.Type("x");
    console.TypeExtended(72);
    EXPECT_TRUE(watcher.KeepScanning(Reading(0.8)));
    EXPECT_EQ(console.PollKey(), "");
    // "b" is dropped, the stop key ends the reading at once, and "c" stays for whoever reads next.
    console.Type("b" + stop + "c");
    EXPECT_FALSE(watcher.KeepScanning(Reading(0.9)));
    EXPECT_EQ(console.PollKey(), "c");
  }
}

TEST(ScanScreen, AFolderIsNamedInCodePage437) {
  // A letter that code page 437 lacks falls back to its plain form; Escape and Delete become "?",
  // so a name cannot steer the terminal.
  const struct {
    std::string folder;
    std::string shown;
  } cases[] = {
      {"roms/Caf\xC3\xA9", "    in roms/Caf\x82/"},
      {"roms/\xC5\x8Ckami \xC3\xB8", "    in roms/Okami o/"},
      {"roms/x\x1B[2J\x7F\xE9",
       "    in roms/x?[2J?"
       "?/"},
  };
  for (const auto& c : cases) {
    TextScreen screen;
    ScriptedConsole console;
    ScanScreen watcher(screen, console);
    ScanProgress progress = Reading(1);
    progress.folder = c.folder;
    watcher.KeepScanning(progress);
    EXPECT_EQ(screen.TrimmedRow(kScanFolderRow), c.shown) << c.folder;
  }
}

TEST(ScanScreen, ALongFolderKeepsItsEndOnTheRow) {
  TextScreen screen;
  ScriptedConsole console;
  ScanScreen watcher(screen, console);
  ScanProgress progress = Reading(1);
  progress.folder = "roms/" + std::string(100, 'a') + "/last";
  watcher.KeepScanning(progress);
  const std::string row = screen.TrimmedRow(kScanFolderRow);
  // Four blanks and 75 columns of text: "..." and the last 72 characters of the 114.
  EXPECT_EQ(row.size(), 79u);  // up to the column before the last
  EXPECT_EQ(row.substr(0, 7), "    ...");
  EXPECT_EQ(row.substr(row.size() - 6), "/last/");
}

}  // namespace
}  // namespace bramble
