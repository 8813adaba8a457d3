/*
 * Runs the menu with scripted keys against a fixed answer about the installed machines, then
 * checks the chosen game file, the details line and the refusal message. Config builds single
 * entries, CbiosMachines and WithDrive make sets of them, and FixedMachines hands a set to the
 * menu in place of openMSX. The two table tests set up a new front end folder for each case, so no
 * file of one case reaches the next. The last test calls MachineNote directly, without a menu.
 */
#include "menu/game_machines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "menu/testing/menu_fixture.h"

namespace bramble {
namespace {

using namespace menu_testing;
using machines::ConfigKind;
using machines::Generation;
using machines::InstalledMachines;
using machines::MachineConfig;
using testing::TempFrontEnd;

MachineConfig Config(std::string name, Generation generation, bool starts,
                     ConfigKind kind = ConfigKind::Machine) {
  MachineConfig config;
  config.kind = kind;
  config.name = std::move(name);
  config.facts.generation = generation;
  // A C-BIOS entry is a machine that starts; an extension gets neither this fact nor a cassette
  // port. Test_Drive, made with starts true, ends with both false.
  config.facts.cbios = starts && kind == ConfigKind::Machine;
  config.facts.cassette_port = kind == ConfigKind::Machine;
  config.starts = starts;
  return config;
}

// C-BIOS machines only, and what the test adds.
InstalledMachines CbiosMachines() {
  InstalledMachines installed;
  installed.configs = {Config("C-BIOS_MSX1", Generation::MSX1, true),
                       Config("C-BIOS_MSX2", Generation::MSX2, true)};
  return installed;
}

InstalledMachines WithDrive() {
  InstalledMachines installed = CbiosMachines();
  MachineConfig drive = Config("Test_Drive", Generation::Unknown, true, ConfigKind::Extension);
  // Config leaves this fact alone, so neither C-BIOS machine claims a drive and the disk cases
  // need the extension as well.
  drive.facts.disk_drive = true;
  installed.configs.push_back(drive);
  return installed;
}

// What openMSX starts, as a test says; counts the waits for the renewal.
class FixedMachines : public MachineSource {
 public:
  explicit FixedMachines(InstalledMachines installed) : installed_(std::move(installed)) {}
  InstalledMachines Known(bool wait) override {
    // A call with WAIT false gets the same answer but is not counted.
    if (wait) ++waits;
    return installed_;
  }
  std::string SystemRoms() const override { return "~/roms-here"; }
  int waits = 0;

 private:
  InstalledMachines installed_;
};

TEST(GameMachines, TheChosenGameFileEndsWithTheMediaTheMachineAndTheOtherDisks) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // in roms/; the first is played
    InstalledMachines installed;
    std::string lines;  // after the seven (the ROM's place and what it was matched by)
  };
  const Case cases[] = {
      {"a cartridge with nothing known of openMSX", {"game.rom"}, {}, ""},
      {"a cartridge that C-BIOS runs: the settings' machine", {"game.rom"}, CbiosMachines(), ""},
      {"a disk with the drive extension",
       {"disk.dsk"},
       WithDrive(),
       "media disk\nmachine C-BIOS_MSX2\nextension Test_Drive\n"},
      {"a disk with nothing known", {"disk.dsk"}, {}, "media disk\n"},
      {"a set of three disks",
       {"Quest (Disk 1 of 3).dsk", "Quest (Disk 2 of 3).dsk", "Quest (Disk 3 of 3).dsk"},
       WithDrive(),
       "media disk\nmachine C-BIOS_MSX2\nextension Test_Drive\ndisk roms/Quest (Disk 2 of 3).dsk\t\n"
       "disk roms/Quest (Disk 3 of 3).dsk\t\n"},
  };
  for (const Case& c : cases) {
    TempFrontEnd dir;
    WriteDatabase(0);
    std::filesystem::create_directories("roms");
    for (std::size_t i = 0; i < c.files.size(); ++i)
      TempFrontEnd::WriteBytes("roms/" + c.files[i], RomBytes(int(i)));
    FixedMachines machines(c.installed);
    const MenuRun run = RunWith({{"\r"}}, PosixFileSystem(), &machines);
    EXPECT_EQ(run.word, "msx") << c.what;
    const std::string chosen = TempFrontEnd::ReadBytes(kChosenGamePath);
    std::size_t seven = 0;
    // Steps to the start of the next line, seven times: in "a\nb\n" two steps go from 0 to 2 to 4.
    // The file needs at least seven lines ended by LF.
    for (int line = 0; line < 7; ++line) seven = chosen.find('\n', seven) + 1;
    EXPECT_EQ(chosen.substr(seven), c.lines) << c.what;
    EXPECT_EQ(machines.waits, 1) << c.what << ": Enter waits for what openMSX starts";
  }
}

TEST(GameMachines, WhatIsMissingIsOnTheDetailsLineAndEnterStartsNothing) {
  struct Case {
    const char* file;
    std::string details;
    std::string message;  // rows 23 and 24 after Enter
  };
  const Case cases[] = {
      {"disk.dsk", " not in the database \xFA needs a disk drive \xFA roms/disk.dsk",
       "Cannot play: needs a disk drive: put the system ROMs of a machine with one in ~/roms-here"},
      {"tape.cas", " not in the database \xFA needs MSX BASIC and a cassette port \xFA roms/tape.cas",
       "Cannot play: needs MSX BASIC and a cassette port: put the system ROMs of a machine with them in "
       "~/roms-here"},
      {"game.col", " not in the database \xFA needs a ColecoVision \xFA roms/game.col",
       "Cannot play: needs a ColecoVision: put its system ROMs in ~/roms-here"},
  };
  for (const Case& c : cases) {
    TempFrontEnd dir;
    WriteDatabase(0);
    std::filesystem::create_directories("roms");
    TempFrontEnd::WriteBytes(std::string("roms/") + c.file, "an image of more than 16 bytes");
    // The tape is refused although Config gives both machines a cassette port: C-BIOS has no MSX
    // BASIC.
    FixedMachines machines(CbiosMachines());
    // Enter is refused and leaves the menu open, so F10 has to end the run; the word is then
    // "exit", not "msx".
    const MenuRun run = RunWith({{"\r"}, Ext(kF10)}, PosixFileSystem(), &machines);
    EXPECT_EQ(run.word, "exit") << c.file;
    EXPECT_FALSE(TempFrontEnd::Exists(kChosenGamePath)) << c.file;
    // One details line is noted per key read, Enter then F10; stopping here on another count keeps
    // the index below valid.
    ASSERT_EQ(run.details_at_keys.size(), 2u);
    EXPECT_EQ(run.details_at_keys[0], c.details);
    // The message after Enter, over the rule and the count line, as the
    // screen stands when F10 is read (a short one leaves the rule).
    const std::string above = run.screen.TrimmedRow(kMenuCountRow - 1);
    // A long message takes two rows, and the space added here joins its halves. A row above that
    // starts with the line character of code page 437 is the rule, so the message has the lower
    // row only. substr(1) drops the first column.
    const std::string first = !above.empty() && above[0] == '\xC4' ? "" : above.substr(1) + " ";
    EXPECT_EQ(first + run.screen.TrimmedRow(kMenuCountRow).substr(1), c.message) << c.file;
  }
}

TEST(GameMachines, TheNoteNamesTheMachineOrWhatIsMissing) {
  machines::MachineChoice choice;
  EXPECT_EQ(MachineNote(choice), "");
  choice.missing = "needs a disk drive: put them in ~/x";
  EXPECT_EQ(MachineNote(choice), "needs a disk drive");
  // Assigning the whole struct also clears the missing text set above.
  choice = {"C-BIOS_MSX2", "", ""};
  EXPECT_EQ(MachineNote(choice), "on C-BIOS_MSX2");
  choice.extension = "Drive";
  EXPECT_EQ(MachineNote(choice), "on C-BIOS_MSX2 with Drive");
}

}  // namespace
}  // namespace bramble
