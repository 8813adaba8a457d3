/*
 * Checks the choice of machine, the argument order, the reading of settings and the folder's
 * display form, without reading real configurations. The choice cases share one base list, built
 * by CbiosOnly from short Machine rows that Make expands. Each case alters its own copy of that
 * list, runs ChooseMachine and compares the machine, the extension and the whole missing line.
 * Some cases erase entries by position, so the order of the base list is part of the test data.
 */
#include "machines/machine_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace bramble::machines {
namespace {

using G = Generation;
using F = Frequency;

// The defaults describe a machine without a drive, with a cassette port, that starts. The rows are
// positional, so a row that sets a later field must spell out the ones before it, and reordering
// the fields would silently change the booleans.
struct Machine {
  const char* name;
  G generation;
  bool cbios;
  F frequency;
  bool drive = false, cassette = true, starts = true;
  const char* missing_file = "";
};

MachineConfig Make(const Machine& m, ConfigKind kind = ConfigKind::Machine) {
  MachineConfig config;
  config.kind = kind;
  config.name = m.name;
  config.facts.generation = m.generation;
  config.facts.cbios = m.cbios;
  config.facts.frequency = m.frequency;
  config.facts.disk_drive = m.drive;
  config.facts.cassette_port = m.cassette;
  // The same rule as in ReadConfigFacts, so a C-BIOS row never counts as having BASIC and cannot
  // take a tape.
  config.facts.basic = IsMsx(m.generation) && !m.cbios;
  config.starts = m.starts;
  config.missing_file = m.missing_file;
  // The hash is set only along with a file name. Its value is arbitrary, but the expected missing
  // lines repeat it in full.
  if (*m.missing_file != '\0') config.missing_sha1 = "0123456789abcdef0123456789abcdef01234567";
  return config;
}

// What the cbios package gives (the nine C-BIOS machines, which start), and
// machines whose system ROMs are missing.
InstalledMachines CbiosOnly() {
  InstalledMachines installed;
  // Positions matter: 0 to 2 are the MSX1 machines, 4 is C-BIOS_MSX2_JP and 8 is Philips_NMS_8245,
  // and cases below erase by these numbers. The last three entries do not start and name a missing
  // file, so they can appear only in a missing line. New rows belong at the end, or the erasing
  // cases must be adjusted.
  const Machine machines[] = {
      {"C-BIOS_MSX1", G::MSX1, true, F::Hz50},
      {"C-BIOS_MSX1_BR", G::MSX1, true, F::Hz60},
      {"C-BIOS_MSX1_JP", G::MSX1, true, F::Hz60},
      {"C-BIOS_MSX2", G::MSX2, true, F::Hz50},
      {"C-BIOS_MSX2_JP", G::MSX2, true, F::Hz60},
      {"C-BIOS_MSX2+", G::MSX2Plus, true, F::Hz50},
      {"C-BIOS_MSX2+_JP", G::MSX2Plus, true, F::Hz60},
      {"ColecoVision", G::ColecoVision, false, F::Hz60, false, false, false, "COLECO.ROM"},
      {"Philips_NMS_8245", G::MSX2, false, F::Hz50, true, true, false, "NMS8245SystemROM1.08.bin"},
      {"Sony_HB-10", G::MSX1, false, F::Hz60, false, true, false, "hb-10_basic-bios1.rom"},
  };
  for (const Machine& m : machines) installed.configs.push_back(Make(m));
  return installed;
}

// Appends, so the positions of the base entries stay as they were and an added machine loses a tie
// to an earlier one.
void Add(InstalledMachines& installed, const Machine& m, ConfigKind kind = ConfigKind::Machine) {
  installed.configs.push_back(Make(m, kind));
}

// An empty machine means that nothing should be found, and then missing holds the expected line.
// Otherwise missing must be empty.
struct ChoiceCase {
  const char* label;
  std::function<void(InstalledMachines&)> install;  // added to CbiosOnly()
  GameNeeds needs;
  std::string machine, extension, missing;
};

TEST(ChooseMachine, PicksTheFirstMachineThatFits) {
  const auto nothing = [](InstalledMachines&) {};
  // Generation and frequency stay unknown because an extension is not ranked as a machine; it only
  // has to start and provide a drive.
  const auto drive_extension = [](InstalledMachines& i) {
    Add(i, {"Test_Drive", G::Unknown, false, F::Unknown, true, false}, ConfigKind::Extension);
  };
  // All three have drives, but the turbo R has no cassette port. For an MSX1 tape at 60 Hz the
  // Sony scores {0, 1, 0} and the Philips {0, 1, 2}, so the Sony is picked.
  const auto real_msx2s = [](InstalledMachines& i) {
    Add(i, {"Sony_HB-F1XD", G::MSX2, false, F::Hz60, true});
    Add(i, {"Philips_VG_8235", G::MSX2, false, F::Hz50, true});
    Add(i, {"Panasonic_FS-A1GT", G::TurboR, false, F::Hz60, true, false});
  };
  // Must equal the default systemroms argument of ChooseMachine, since the loop below calls it
  // without one.
  const std::string roms = "~/.openMSX/share/systemroms";
  // The scores explain the less obvious rows. With C-BIOS_MSX2_JP erased, an MSX2 cartridge at 60
  // Hz gets {0, 0, 2} on C-BIOS_MSX2 and {0, 1, 0} on C-BIOS_MSX2+_JP, so the nearer generation
  // beats the matching region. The missing turbo R line names no file because the base list holds
  // no turbo R to name one for.
  const ChoiceCase cases[] = {
      {"cartridge_on_cbios_of_its_region",
       nothing,
       {Media::Cartridge, G::MSX2, F::Hz60},
       "C-BIOS_MSX2_JP",
       "",
       ""},
      {"cartridge_50hz", nothing, {Media::Cartridge, G::MSX1, F::Hz50}, "C-BIOS_MSX1", "", ""},
      {"cartridge_any_region", nothing, {Media::Cartridge, G::MSX1, F::Unknown}, "C-BIOS_MSX1", "", ""},
      {"turbo_r_missing",
       nothing,
       {Media::Cartridge, G::TurboR, F::Hz60},
       "",
       "",
       "needs an MSX turbo R machine: put the system ROMs of one in " + roms},
      {"turbo_r_real", real_msx2s, {Media::Cartridge, G::TurboR, F::Hz60}, "Panasonic_FS-A1GT", "", ""},
      {"cartridge_prefers_cbios_to_a_real_one",
       real_msx2s,
       {Media::Cartridge, G::MSX2, F::Hz60},
       "C-BIOS_MSX2_JP",
       "",
       ""},
      {"msx2plus_50hz_before_a_higher_generation",
       nothing,
       {Media::Cartridge, G::MSX2Plus, F::Hz50},
       "C-BIOS_MSX2+",
       "",
       ""},
      {"generation_before_region",
       [](InstalledMachines& i) { i.configs.erase(i.configs.begin() + 4); },
       {Media::Cartridge, G::MSX2, F::Hz60},
       "C-BIOS_MSX2",
       "",
       ""},
      {"msx1_game_on_msx2_when_no_msx1",
       [](InstalledMachines& i) { i.configs.erase(i.configs.begin(), i.configs.begin() + 3); },
       {Media::Cartridge, G::MSX1, F::Hz60},
       "C-BIOS_MSX2_JP",
       "",
       ""},
      {"colecovision_missing_names_the_rom",
       nothing,
       {Media::Cartridge, G::ColecoVision, F::Hz60},
       "",
       "",
       "needs a ColecoVision: put its system ROMs in " + roms +
           ", e.g. COLECO.ROM (sha1: 0123456789abcdef0123456789abcdef01234567) for ColecoVision"},
      {"disk_without_drive",
       nothing,
       {Media::Disk, G::MSX2, F::Hz50},
       "",
       "",
       "needs a disk drive: put the system ROMs of a machine with one in " + roms +
           ", e.g. NMS8245SystemROM1.08.bin (sha1: 0123456789abcdef0123456789abcdef01234567) for "
           "Philips_NMS_8245"},
      {"disk_on_cbios_with_the_extension",
       drive_extension,
       {Media::Disk, G::MSX1, F::Hz60},
       "C-BIOS_MSX1_BR",
       "Test_Drive",
       ""},
      {"disk_on_a_machine_with_a_drive_first",
       [&](InstalledMachines& i) {
         // Both ways to read a disk are on offer here: C-BIOS machines with the extension score 2
         // for media, the real ones 0. Among the real ones, Philips_VG_8235 matches in both
         // generation and frequency.
         drive_extension(i);
         real_msx2s(i);
       },
       {Media::Disk, G::MSX2, F::Hz50},
       "Philips_VG_8235",
       "",
       ""},
      {"disk_extension_that_does_not_start",
       [](InstalledMachines& i) {
         Add(i, {"Sony_HBD-F1", G::Unknown, false, F::Unknown, true, false, false, "hbd-f1.rom"},
             ConfigKind::Extension);
         // Philips_NMS_8245 has a drive and a missing file, so left in the list it would be named
         // before the extension. C-BIOS machines still start, which is what lets the extension's
         // own file be named.
         i.configs.erase(i.configs.begin() + 8);  // no Philips_NMS_8245 either
       },
       {Media::Disk, G::MSX1, F::Unknown},
       "",
       "",
       "needs a disk drive: put the system ROMs of a machine with one in " + roms +
           ", e.g. hbd-f1.rom (sha1: 0123456789abcdef0123456789abcdef01234567) for Sony_HBD-F1"},
      {"non_disk_extension_is_no_drive",
       [](InstalledMachines& i) {
         // This extension starts but has no drive. Were it taken for a disk interface, C-BIOS_MSX1
         // would be chosen with it instead of the missing line.
         Add(i, {"fmpac", G::Unknown, false, F::Unknown}, ConfigKind::Extension);
       },
       {Media::Disk, G::MSX1, F::Unknown},
       "",
       "",
       "needs a disk drive: put the system ROMs of a machine with one in " + roms +
           ", e.g. NMS8245SystemROM1.08.bin (sha1: 0123456789abcdef0123456789abcdef01234567) for "
           "Philips_NMS_8245"},
      {"tape_needs_basic",
       nothing,
       {Media::Tape, G::MSX1, F::Hz60},
       "",
       "",
       "needs MSX BASIC and a cassette port: put the system ROMs of a machine with them in " + roms +
           ", e.g. hb-10_basic-bios1.rom (sha1: 0123456789abcdef0123456789abcdef01234567) for Sony_HB-10"},
      {"tape_on_a_real_msx_of_its_region",
       real_msx2s,
       {Media::Tape, G::MSX1, F::Hz60},
       "Sony_HB-F1XD",
       "",
       ""},
      {"tape_never_on_a_turbo_r",
       [](InstalledMachines& i) {
         // It starts and has BASIC, and its generation would do for an MSX1 game; only the absent
         // cassette port rules it out.
         Add(i, {"Panasonic_FS-A1GT", G::TurboR, false, F::Hz60, true, false});
       },
       {Media::Tape, G::MSX1, F::Hz60},
       "",
       "",
       "needs MSX BASIC and a cassette port: put the system ROMs of a machine with them in " + roms +
           ", e.g. hb-10_basic-bios1.rom (sha1: 0123456789abcdef0123456789abcdef01234567) for Sony_HB-10"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Built afresh for each case, because install changes the list in place.
    InstalledMachines installed = CbiosOnly();
    c.install(installed);
    const MachineChoice choice = ChooseMachine(installed, c.needs);
    EXPECT_EQ(choice.machine, c.machine);
    EXPECT_EQ(choice.extension, c.extension);
    EXPECT_EQ(choice.missing, c.missing);
    EXPECT_EQ(choice.found(), !c.machine.empty());
  }
}

TEST(ChooseMachine, ArgumentsPutTheExtensionAfterTheMachine) {
  MachineChoice choice;
  choice.machine = "C-BIOS_MSX2";
  EXPECT_EQ(choice.Arguments(), (std::vector<std::string>{"-machine", "C-BIOS_MSX2"}));
  choice.extension = "Test_Drive";
  EXPECT_EQ(choice.Arguments(), (std::vector<std::string>{"-machine", "C-BIOS_MSX2", "-ext", "Test_Drive"}));
}

TEST(NeedsOf, ReadsTheSettingsAndTheCountry) {
  struct Case {
    const char* settings;
    const char* country;
    G generation;
    F frequency;
  };
  // The rows without a country show the settings alone: "210" gives 50 Hz, and a second character
  // of "0" leaves the frequency unknown. With a country, "220" and "ES" turn 60 Hz into 50 Hz,
  // while "XX" is not known and leaves the 50 Hz of "110" standing. Empty settings read as an MSX1
  // game.
  const Case cases[] = {
      {"210", "", G::MSX2, F::Hz50},
      {"120", "", G::MSX1, F::Hz60},
      {"330", "", G::MSX2Plus, F::Hz60},
      {"400", "", G::TurboR, F::Unknown},
      {"C00", "", G::ColecoVision, F::Unknown},
      {"S10", "", G::SVI, F::Hz50},
      {"000", "", G::MSX1, F::Unknown},
      {"", "", G::MSX1, F::Unknown},
      {"110", "US", G::MSX1, F::Hz60},
      {"110", "KR", G::MSX1, F::Hz60},
      {"220", "ES", G::MSX2, F::Hz50},
      {"100", "AR", G::MSX1, F::Hz50},
      {"110", "XX", G::MSX1, F::Hz50},
  };
  for (const Case& c : cases) {
    const GameNeeds needs = NeedsOf(Media::Disk, c.settings, c.country);
    EXPECT_EQ(needs.media, Media::Disk);
    EXPECT_EQ(needs.generation, c.generation) << c.settings << " " << c.country;
    EXPECT_EQ(needs.frequency, c.frequency) << c.settings << " " << c.country;
  }
}

TEST(SystemRomsFolder, WritesTheHomeAsTilde) {
  const char* home = std::getenv("HOME");
  // A fatal check, since building a path from a null pointer below would be undefined.
  ASSERT_NE(home, nullptr);
  OpenMsxPaths paths;
  paths.user_share = std::filesystem::path(home) / ".openMSX" / "share";
  EXPECT_EQ(SystemRomsFolder(paths), "~/.openMSX/share/systemroms");
  // A folder outside the home keeps its full path.
  paths.user_share = "/elsewhere/share";
  EXPECT_EQ(SystemRomsFolder(paths), "/elsewhere/share/systemroms");
}

}  // namespace
}  // namespace bramble::machines
