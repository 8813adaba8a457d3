/*
 * Tests how the installed machines are listed, probed, cached and renewed, using a fake openmsx
 * that runs as a real program. The fixture lays out a system and a user folder, and control files
 * under home_ (missing, flaky, slow) steer what the fake answers and how long it takes. It logs
 * its starts in calls.log, and the tests judge from that log whether openMSX was asked again or
 * the cache was used. The tests without the fixture cover the reading of openMSX's answers, the
 * time limit of a run, damaged cache files and a finder that has no openMSX.
 */
#include "machines/installed_machines.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/testing/temp_front_end.h"
#include "machines/testing/config_xml.h"

namespace bramble::machines {
namespace {

namespace fs = std::filesystem;
using testing::Config;
using testing::Fdc;
using testing::Keyboard;
using testing::Rom;
using testing::Vdp;

// Makes the parent folders itself, so a test can name a deep path at once. ASSERT_TRUE needs a
// function that returns void, and its failure leaves only this helper: the calling test runs on.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file);
  out << text;
  ASSERT_TRUE(out.good()) << file;
}

// A file that is not there gives no lines, so a log that was never written counts as 0.
std::vector<std::string> Lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// openMSX's system folder, a user folder and the stand-in openmsx, in a
// folder of the test's own:
//   system: C-BIOS_MSX2 and C-BIOS_MSX1_JP (start), Philips_NMS_8245 (its
//     system ROM missing), the extensions Test_Drive (a disk interface that
//     starts), Sony_HBD-F1 (a disk interface without its ROM), fmpac
//   user: My_MSX/hardwareconfig.xml, and a C-BIOS_MSX1_JP of its own with a
//     drive, which shadows the system's
class InstalledMachinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = front_end_.path() / "openmsx";
    testing::WriteStandInOpenMsx(home_);
    paths_.binary = home_ / "openmsx";
    paths_.system_share = home_ / "share";
    paths_.user_share = home_ / "user";
    const fs::path sys = paths_.system_share, user = paths_.user_share;
    // The description names 50Hz, and the probing test expects Frequency::Hz50 for this machine.
    Write(sys / "machines/C-BIOS_MSX2.xml",
          Config("MSX2", "C-BIOS", "An MSX2 machine using C-BIOS, 50Hz interrupt frequency.",
                 Rom("cbios_main_msx2.rom") + Vdp("V9938")));
    Write(sys / "machines/C-BIOS_MSX1_JP.xml",
          Config("MSX", "C-BIOS", "", Rom("cbios_main_msx1_jp.rom") + Vdp("TMS99X8A")));
    Write(sys / "machines/Philips_NMS_8245.xml",
          Config("MSX2", "Philips", "", Rom("nms8245.rom") + Vdp("V9938") + Keyboard("gb") + Fdc("WD2793")));
    // Lies among the machines without being one. The exact list in the first test fails if it is
    // taken for a configuration.
    Write(sys / "machines/README", "not a configuration");
    Write(sys / "extensions/Test_Drive.xml",
          Config("external disk drive", "Test", "", Fdc("WD2793", "1"), false));
    Write(sys / "extensions/Sony_HBD-F1.xml",
          Config("external disk drive", "Sony", "", Fdc("WD2793"), false));
    Write(sys / "extensions/fmpac.xml", Config("sound expansion", "Panasoft", "", "", false));
    Write(sys / "systemroms/cbios_main_msx2.rom", "C-BIOS");
    // The other form of a configuration: a folder holding hardwareconfig.xml, where the name
    // My_MSX comes from the folder and not from the file.
    Write(user / "machines/My_MSX/hardwareconfig.xml",
          Config("MSX2+", "Me", "", Vdp("V9958") + Keyboard("jp_jis")));
    // Differs from the system's file of the same name by its Fdc, so disk_drive tells which of the
    // two was read.
    Write(user / "machines/C-BIOS_MSX1_JP.xml",
          Config("MSX", "C-BIOS", "", Rom("cbios_main_msx1_jp.rom") + Vdp("TMS99X8A") + Fdc("WD2793")));
    // A file under missing, named after a configuration, makes that one fail. It holds the ROM's
    // description, its file name and its SHA-1, separated by bars, and the last two come back as
    // missing_file and missing_sha1.
    Write(home_ / "missing/Philips_NMS_8245",
          "MSX BIOS with BASIC ROM|NMS8245SystemROM1.08.bin|cc57c1dcd7249ea9f8e2547244592e7d97308ed0");
    Write(home_ / "missing/Sony_HBD-F1",
          "Sony HBD-F1 diskROM/FDC ROM|hbd-f1.rom|12f2cc79b3d09723840bae774be48c0d721ec1c6");
  }

  // Counts the starts of the fake openmsx so far, the question for the version included. Tests
  // compare two counts to see whether openMSX was asked in between.
  std::size_t Calls() const { return Lines(home_ / "calls.log").size(); }

  bramble::testing::TempFrontEnd front_end_;
  fs::path home_;
  OpenMsxPaths paths_;
};

// Machines come before extensions, the user's folder before the system's, and names in byte order
// within a folder, which puts fmpac after Test_Drive. C-BIOS_MSX1_JP appears once, with the user's
// file.
TEST_F(InstalledMachinesTest, FindsTheConfigurationsOfBothFoldersTheUsersFirst) {
  std::vector<std::string> found;
  for (const ConfigFile& config : ListConfigs(paths_)) {
    // The path is taken relative to home_, because the temporary folder is no part of what is
    // expected.
    found.push_back((config.kind == ConfigKind::Machine ? "machine " : "extension ") + config.name + " " +
                    config.file.lexically_relative(home_).string());
  }
  const std::vector<std::string> expected = {
      "machine C-BIOS_MSX1_JP user/machines/C-BIOS_MSX1_JP.xml",
      "machine My_MSX user/machines/My_MSX/hardwareconfig.xml",
      "machine C-BIOS_MSX2 share/machines/C-BIOS_MSX2.xml",
      "machine Philips_NMS_8245 share/machines/Philips_NMS_8245.xml",
      "extension Sony_HBD-F1 share/extensions/Sony_HBD-F1.xml",
      "extension Test_Drive share/extensions/Test_Drive.xml",
      "extension fmpac share/extensions/fmpac.xml",
  };
  EXPECT_EQ(found, expected);
}

TEST_F(InstalledMachinesTest, AsksOpenMsxAboutEachAndKeepsTheMissingRom) {
  const InstalledMachines installed = Discover(paths_, 4);
  EXPECT_EQ(installed.version, "openMSX 18.0");
  // Eight configuration files were written, but two share the name C-BIOS_MSX1_JP, so seven are
  // left.
  ASSERT_EQ(installed.configs.size(), 7U);

  const MachineConfig* cbios = installed.Find(ConfigKind::Machine, "C-BIOS_MSX2");
  ASSERT_NE(cbios, nullptr);
  EXPECT_TRUE(cbios->starts);
  EXPECT_TRUE(cbios->facts.cbios);
  EXPECT_EQ(cbios->facts.frequency, Frequency::Hz50);

  const MachineConfig* shadowed = installed.Find(ConfigKind::Machine, "C-BIOS_MSX1_JP");
  ASSERT_NE(shadowed, nullptr);
  EXPECT_TRUE(shadowed->facts.disk_drive) << "the user's configuration counts, not the system's";

  const MachineConfig* philips = installed.Find(ConfigKind::Machine, "Philips_NMS_8245");
  ASSERT_NE(philips, nullptr);
  EXPECT_FALSE(philips->starts);
  EXPECT_EQ(philips->missing_file, "NMS8245SystemROM1.08.bin");
  EXPECT_EQ(philips->missing_sha1, "cc57c1dcd7249ea9f8e2547244592e7d97308ed0");
  // The problem is openMSX's own sentence without the part that names the failing configuration.
  EXPECT_EQ(philips->problem,
            "Couldn't find ROM file for \"MSX BIOS with BASIC ROM\" NMS8245SystemROM1.08.bin (sha1: "
            "cc57c1dcd7249ea9f8e2547244592e7d97308ed0).");

  const MachineConfig* drive = installed.Find(ConfigKind::Extension, "Test_Drive");
  ASSERT_NE(drive, nullptr);
  EXPECT_TRUE(drive->starts);
  EXPECT_TRUE(drive->disk_interface());
  // An extension that cannot start still counts as a disk interface, so disk_interface() must not
  // depend on starts.
  const MachineConfig* hbd = installed.Find(ConfigKind::Extension, "Sony_HBD-F1");
  ASSERT_NE(hbd, nullptr);
  EXPECT_FALSE(hbd->starts);
  EXPECT_TRUE(hbd->disk_interface());
  EXPECT_EQ(hbd->missing_file, "hbd-f1.rom");
  const MachineConfig* fmpac = installed.Find(ConfigKind::Extension, "fmpac");
  ASSERT_NE(fmpac, nullptr);
  EXPECT_TRUE(fmpac->starts);
  EXPECT_FALSE(fmpac->disk_interface());

  // Extensions are tried on the C-BIOS MSX2, which starts; each openMSX
  // gets a settings file of its own, never the user's, which openMSX
  // rewrites as it ends.
  const std::vector<std::string> calls = Lines(home_ / "calls.log");
  // rfind with position 0 matches only at the start of the line, so the arguments must come first
  // and in this order, with -setting right behind them.
  auto called = [&](const std::string& start) {
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
      return call.rfind(start + " -setting ", 0) == 0 &&
             call.find(paths_.user_share.string()) == std::string::npos;
    });
  };
  EXPECT_TRUE(called("-machine C-BIOS_MSX2 -ext Test_Drive -testconfig"));
  EXPECT_TRUE(called("-machine Philips_NMS_8245 -testconfig"));
}

// The file under flaky makes the first start of C-BIOS_MSX2 end without a reason. The machine must
// still be found to start, at the cost of one more call.
TEST_F(InstalledMachinesTest, AsksOnceMoreWhenOpenMsxEndsWithoutSayingWhy) {
  Write(home_ / "flaky/C-BIOS_MSX2", "");
  const InstalledMachines installed = Discover(paths_, 4);
  ASSERT_NE(installed.Find(ConfigKind::Machine, "C-BIOS_MSX2"), nullptr);
  EXPECT_TRUE(installed.Find(ConfigKind::Machine, "C-BIOS_MSX2")->starts);
  const std::vector<std::string> calls = Lines(home_ / "calls.log");
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) {
                            // Probes of extensions also begin with -machine C-BIOS_MSX2, but have
                            // -ext before -testconfig. This prefix leaves them out, so the count
                            // of 2 is the first try and its repeat.
                            return call.rfind("-machine C-BIOS_MSX2 -testconfig", 0) == 0;
                          }),
            2);
}

// These three are the machines that start otherwise, and Philips_NMS_8245 lacks its ROM already.
// Test_Drive and fmpac have no missing file of their own, so they can fail here only for want of a
// machine to be tried on.
TEST_F(InstalledMachinesTest, NoExtensionStartsWithoutAMachineThatStarts) {
  for (const char* name : {"C-BIOS_MSX2", "C-BIOS_MSX1_JP", "My_MSX"}) {
    Write(home_ / "missing" / name, "C-BIOS Main ROM|cbios_main.rom|0000");
  }
  const InstalledMachines installed = Discover(paths_, 4);
  for (const MachineConfig& config : installed.configs) EXPECT_FALSE(config.starts) << config.name;
}

TEST_F(InstalledMachinesTest, RunsAtMostTheGivenNumberOfOpenMsxAtOnce) {
  // Slows the fake openmsx down, so that runs overlap and a limit that is not kept would show.
  Write(home_ / "slow", "");
  Discover(paths_, 2);
  const std::vector<std::string> running = Lines(home_ / "running.log");
  // One line for each configuration probed; the question for the version leaves none.
  ASSERT_EQ(running.size(), 7U);
  // The lines are compared as text, which orders them rightly while the number has one digit:
  // "running 3" is greater than "running 2". With seven probes it cannot reach two digits.
  for (const std::string& line : running) EXPECT_LE(line, "running 2");
}

TEST(ReadProbeAnswer, ReadsOpenMsxsWords) {
  struct Case {
    const char* label;
    int status;
    std::string output;
    bool starts;
    std::string problem, file, sha1;
  };
  // Lines that openMSX prints without failing. They hold "error:" and "not found", and neither may
  // be taken for the problem: the row starts has them with status 0, the row no_words with status
  // 3.
  const std::string noise =
      "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\n"
      "error: Could not open sequencer: No such file or directory\n"
      "info: SRAM file nms_8245.cmos not found, assuming blank SRAM content.\n";
  // With several ROMs named, the first one is kept. A missing configuration file also says "not
  // found", but it is no ROM, so file and sha1 stay empty. Without a fatal error in the output the
  // problem is made from the status, and -1 stands for a run that gave no answer.
  const Case cases[] = {
      {"starts", 0, noise, true, "", "", ""},
      {"several_roms", 1,
       noise +
           "Fatal error: Error in \"Philips_NMS_8245\" machine: Couldn't find ROM file for \"MSX BIOS with "
           "BASIC ROM\" NMS8245SystemROM1.08.bin (sha1: cc57c1dcd7249ea9f8e2547244592e7d97308ed0).\n"
           "Couldn't find ROM file for \"MSX BIOS with BASIC ROM\" NMS8245SystemROM1.06.bin (sha1: "
           "b746192dc333eaf2a725a44777303808a3649d63).\n",
       false,
       "Couldn't find ROM file for \"MSX BIOS with BASIC ROM\" NMS8245SystemROM1.08.bin (sha1: "
       "cc57c1dcd7249ea9f8e2547244592e7d97308ed0).",
       "NMS8245SystemROM1.08.bin", "cc57c1dcd7249ea9f8e2547244592e7d97308ed0"},
      {"extension", 1,
       "Fatal error: Error in \"Sony_HBD-F1\" extension: Couldn't find ROM file for \"Sony HBD-F1 "
       "diskROM/FDC "
       "ROM\" hbd-f1.rom (sha1: 12f2cc79b3d09723840bae774be48c0d721ec1c6).\n",
       false,
       "Couldn't find ROM file for \"Sony HBD-F1 diskROM/FDC ROM\" hbd-f1.rom (sha1: "
       "12f2cc79b3d09723840bae774be48c0d721ec1c6).",
       "hbd-f1.rom", "12f2cc79b3d09723840bae774be48c0d721ec1c6"},
      {"rom_without_sha1", 1,
       "Fatal error: Error in \"Drive\" extension: Couldn't find ROM file for \"Drive/FDC ROM\" drive.rom.\n",
       false, "Couldn't find ROM file for \"Drive/FDC ROM\" drive.rom.", "drive.rom", ""},
      {"no_configuration", 1,
       "Fatal error: Error in \"Nonexistent\" machine: machines/Nonexistent.xml not found in this context\n",
       false, "machines/Nonexistent.xml not found in this context", "", ""},
      {"no_words", 3, noise, false, "openMSX ended with status 3", "", ""},
      {"killed", -1, "", false, "openMSX did not answer", "", ""},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since the checks below are the same for all rows.
    SCOPED_TRACE(c.label);
    const ProbeAnswer answer = ReadProbeAnswer(c.status, c.output);
    EXPECT_EQ(answer.starts, c.starts);
    EXPECT_EQ(answer.problem, c.problem);
    EXPECT_EQ(answer.missing_file, c.file);
    EXPECT_EQ(answer.missing_sha1, c.sha1);
  }
}

TEST(RunOpenMsx, KillsOneThatDoesNotAnswer) {
  bramble::testing::TempFrontEnd front_end;
  // exec puts sleep in the place of the shell, so the process that gets killed is the one that
  // sleeps. Without it a sleep left behind could hold the output open.
  Write(front_end.path() / "hang", "#!/bin/sh\necho started\nexec sleep 30\n");
  ::chmod((front_end.path() / "hang").c_str(), 0755);
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = RunOpenMsx(front_end.path() / "hang", {}, 1);
  // Far above the limit of 1, to allow for a busy computer, and far below the 30 seconds of the
  // sleep, so waiting for the end would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The status that ReadProbeAnswer turns into "openMSX did not answer". What was printed before
  // the kill is kept.
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.output, "started\n");
}

// The list holds machines and extensions, some that start and some with a missing ROM, so both
// empty and filled text fields make the trip through the file.
TEST_F(InstalledMachinesTest, TheCacheKeepsEverything) {
  const InstalledMachines found = Discover(paths_, 4);
  SaveInstalledMachines(found, "system/machines.txt");
  const std::optional<InstalledMachines> kept = LoadInstalledMachines("system/machines.txt");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->fingerprint, found.fingerprint);
  EXPECT_EQ(kept->version, found.version);
  // Must stop the test when it fails, because the loop uses the indexes of one list on the other.
  ASSERT_EQ(kept->configs.size(), found.configs.size());
  for (std::size_t i = 0; i < found.configs.size(); ++i) {
    const MachineConfig &a = found.configs[i], &b = kept->configs[i];
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.starts, b.starts);
    EXPECT_EQ(a.problem, b.problem);
    EXPECT_EQ(a.missing_file, b.missing_file);
    EXPECT_EQ(a.missing_sha1, b.missing_sha1);
    EXPECT_EQ(a.facts.generation, b.facts.generation);
    EXPECT_EQ(a.facts.cbios, b.facts.cbios);
    EXPECT_EQ(a.facts.frequency, b.facts.frequency);
    EXPECT_EQ(a.facts.disk_drive, b.facts.disk_drive);
    EXPECT_EQ(a.facts.cassette_port, b.facts.cassette_port);
    EXPECT_EQ(a.facts.basic, b.facts.basic);
  }
}

TEST(LoadInstalledMachines, RefusesAFileItDidNotWrite) {
  bramble::testing::TempFrontEnd front_end;
  EXPECT_FALSE(LoadInstalledMachines("system/none.txt").has_value());
  // These two lines alone make a cache that loads, with no configurations, so what follows them is
  // what gets a case refused.
  const std::string header = "bramble installed machines 1\nfingerprint\t0123\n";
  const std::string cases[] = {
      "",
      "another file\n",
      header + "config\tmachine\tX\t1\n",                                               // fields missing
      header + "config\tmachine\tX\t1\t99\t0\t0\t0\t0\t0\t\t\t\n",                      // no such generation
      "bramble installed machines 1\nconfig\tmachine\tX\t1\t1\t0\t0\t0\t0\t0\t\t\t\n",  // no fingerprint
  };
  // The row with generation 99 has all 13 fields, so it passes the count and falls at the range
  // check. The last row is read to its end and falls only because no fingerprint came.
  for (const std::string& text : cases) {
    bramble::testing::TempFrontEnd::WriteBytes("system/bad.txt", text);
    EXPECT_FALSE(LoadInstalledMachines("system/bad.txt").has_value()) << text;
  }
}

TEST_F(InstalledMachinesTest, RenewsWhenOpenMsxOrItsFoldersChange) {
  RenewInstalledMachines(paths_, "system/machines.txt", 4);
  const std::size_t first = Calls();
  // Seven probes and the question for the version make at least eight calls.
  EXPECT_GT(first, 7U);
  RenewInstalledMachines(paths_, "system/machines.txt", 4);
  EXPECT_EQ(Calls(), first) << "nothing changed: the cache holds";

  // The system ROM put in the user's systemroms: the machine starts.
  fs::remove(home_ / "missing/Philips_NMS_8245");
  // Both steps are needed. Removing the file under missing changes what the fake openmsx answers,
  // but it lies outside the share folders; the new ROM in systemroms is the change that the
  // renewal has to notice.
  Write(paths_.user_share / "systemroms/NMS8245SystemROM1.08.bin", "ROM");
  const InstalledMachines renewed = RenewInstalledMachines(paths_, "system/machines.txt", 4);
  EXPECT_GT(Calls(), first);
  ASSERT_NE(renewed.Find(ConfigKind::Machine, "Philips_NMS_8245"), nullptr);
  EXPECT_TRUE(renewed.Find(ConfigKind::Machine, "Philips_NMS_8245")->starts);

  const std::size_t second = Calls();
  struct Change {
    const char* label;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"a new machine", [&] { Write(paths_.user_share / "machines/New.xml", Config("MSX", "N", "", "")); }},
      {"an extension edited",
       [&] {
         // The file keeps its name and place, so a look at the names alone would miss this change.
         Write(paths_.system_share / "extensions/fmpac.xml", Config("sound", "Panasoft", "", "", true));
       }},
      {"a ROM removed", [&] { fs::remove(paths_.system_share / "systemroms/cbios_main_msx2.rom"); }},
      {"a new openMSX",
       [&] {
         const auto when = fs::last_write_time(paths_.binary);
         // Only the time of the program file moves, and that alone must be enough to ask again.
         fs::last_write_time(paths_.binary, when + std::chrono::seconds(5));
       }},
  };
  std::size_t before = second;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.label);
    change.make();
    RenewInstalledMachines(paths_, "system/machines.txt", 4);
    EXPECT_GT(Calls(), before);
    // Moved on after each change, so that a change has to cause calls of its own and cannot pass
    // on those of the one before.
    before = Calls();
  }
}

TEST_F(InstalledMachinesTest, TheFinderGivesTheCacheAtOnceAndTheRenewedListLater) {
  // A cache made for other folders, and an openMSX that takes its time.
  InstalledMachines old;
  // Cannot match the fingerprint of these folders, so the finder has to renew and may show this
  // list only until then.
  old.fingerprint = "made for another openMSX";
  old.configs.push_back({});
  old.configs.back().name = "Old_Machine";
  old.configs.back().starts = true;
  SaveInstalledMachines(old, "system/machines.txt");
  // Keeps the renewal running long enough for the checks on the old list to come before its end.
  Write(home_ / "slow", "");

  MachineFinder finder(paths_, "system/machines.txt", 2);
  const auto start = std::chrono::steady_clock::now();
  finder.Start();
  // Taken right after Start, with no Wait: the list in the cache has to be there without waiting
  // for a probe, hence the 150 milliseconds.
  const InstalledMachines now = finder.Known();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_FALSE(finder.Finished());
  ASSERT_EQ(now.configs.size(), 1U);
  EXPECT_EQ(now.configs[0].name, "Old_Machine");

  // From here on the renewed list must be in the finder and in the cache file alike.
  finder.Wait();
  EXPECT_TRUE(finder.Finished());
  const InstalledMachines later = finder.Known();
  EXPECT_EQ(later.configs.size(), 7U);
  // The renewed list replaces the old one and is not merged into it.
  EXPECT_EQ(later.Find(ConfigKind::Machine, "Old_Machine"), nullptr);
  const std::optional<InstalledMachines> kept = LoadInstalledMachines("system/machines.txt");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->configs.size(), 7U);
}

TEST_F(InstalledMachinesTest, TheFinderStopsWhenTheProgramEnds) {
  InstalledMachines old;
  old.fingerprint = "made for another openMSX";
  SaveInstalledMachines(old, "system/machines.txt");
  Write(home_ / "slow", "");
  {
    // One probe at a time, so that at most one is under way when the stop comes.
    MachineFinder finder(paths_, "system/machines.txt", 1);
    // The block ends right after this, and the finder's destructor has to end the work begun here
    // before the calls are counted.
    finder.Start();
  }
  // At most the version and the probe under way when it was told to stop,
  // of the eight it would take.
  EXPECT_LE(Calls(), 2U);
  const std::optional<InstalledMachines> kept = LoadInstalledMachines("system/machines.txt");
  ASSERT_TRUE(kept.has_value());
  // The old fingerprint shows that the file is still the one saved above, so a renewal that was
  // cut short wrote nothing over it.
  EXPECT_EQ(kept->fingerprint, "made for another openMSX") << "nothing half found is kept";
}

// The binary is left unset and the folders do not exist. Wait must still return and Finished turn
// true, or a caller that waits for the list would hang.
TEST(MachineFinder, FinishesWithNothingWithoutOpenMsx) {
  bramble::testing::TempFrontEnd front_end;
  OpenMsxPaths paths;
  paths.system_share = front_end.path() / "none";
  paths.user_share = front_end.path() / "none";
  MachineFinder finder(paths, "system/machines.txt");
  finder.Start();
  finder.Wait();
  EXPECT_TRUE(finder.Finished());
  EXPECT_TRUE(finder.Known().configs.empty());
}

}  // namespace
}  // namespace bramble::machines
