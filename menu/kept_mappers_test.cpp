#include "menu/kept_mappers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "menu/mapper_trials.h"
#include "menu/testing/menu_fixture.h"
#include "rom_scan/testing/zip_fixture.h"

namespace bramble {
namespace {

using namespace menu_testing;
using testing::TempFrontEnd;

// A ROM's bytes: large enough for the scan to take it as a ROM.
std::string Content(const std::string& name) { return name + std::string(16384, '\xff'); }

const std::string kA(40, 'a');
const std::string kB(40, 'b');
const std::string kC(40, 'c');

TEST(KeptMappers, ReadBackAndBadLinesPassedOver) {
  const KeptMappers mappers = {
      {kA, {"ASCII16", false, false}}, {kB, {"", true, false}}, {kC, {"", false, true}}};
  const std::string text = KeptMappersText(mappers);
  EXPECT_EQ(text, kA + "\tASCII16\ttried\n" + kB + "\t-\tchosen\n" + kC + "\t?\ttried\n");
  EXPECT_EQ(ParseKeptMappers(text), mappers);
  const std::string bad = std::string(40, 'A') + "\tASCII8\ttried\n" +  // upper-case SHA1
                          kA + "\tASCII8\tguessed\n" +                  // no such way
                          kA + "\t-romtype\ttried\n" +                  // no mapper name
                          kA + "\tASCII 8\ttried\n" + kA + "\tASCII8\n" + "\n" + kB + "\tKonami\tchosen";
  EXPECT_EQ(ParseKeptMappers(bad), (KeptMappers{{kB, {"Konami", true, false}}}));
}

TEST(NextMapper, RoundFromOpenMsxsOwnChoice) {
  std::string mapper;
  std::vector<std::string> seen;
  do {
    mapper = NextMapper(mapper);
    seen.push_back(mapper);
  } while (!mapper.empty() && seen.size() < 20);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"ASCII16", "ASCII8", "KonamiSCC", "Konami", "Normal", "Mirrored", ""}));
  EXPECT_EQ(NextMapper("NoSuchMapper"), "");
}

// F11 goes round the mappers for the highlighted game's ROM; each choice is
// kept in the file and shown on the details line, also in the next run.
TEST(Menu, F6ChoosesTheMapperAndKeepsIt) {
  TempFrontEnd dir;
  std::filesystem::create_directory("roms");
  TempFrontEnd::WriteBytes("roms/hb.rom", "a homebrew cartridge");
  const std::string sha1 = Sha1Of("a homebrew cartridge");
  constexpr std::uint8_t kF11 = 133;
  const MenuRun run = RunWith({Ext(kF11), Ext(kF11), Ext(kF10)});
  ASSERT_EQ(run.details_at_keys.size(), 3u);
  EXPECT_EQ(run.details_at_keys[0], " not in the database \xFA openMSX's default machine \xFA roms/hb.rom");
  EXPECT_EQ(run.details_at_keys[1],
            " not in the database \xFA mapper ASCII16 \xFA openMSX's default machine \xFA roms/hb.rom");
  EXPECT_EQ(run.details_at_keys[2],
            " not in the database \xFA mapper ASCII8 \xFA openMSX's default machine \xFA roms/hb.rom");
  EXPECT_EQ(TempFrontEnd::ReadBytes(kKeptMappersPath), sha1 + "\tASCII8\tchosen\n");
  const MenuRun next = RunWith({Ext(kF10)});
  EXPECT_EQ(next.details_at_keys[0],
            " not in the database \xFA mapper ASCII8 \xFA openMSX's default machine \xFA roms/hb.rom");
}

// What each ROM's trial finds, from a stand-in for openMSX.
machines::MapperFinding Found(bool ran, bool guess, std::string mapper) {
  machines::MapperFinding found;
  found.ran = ran;
  found.guess_starts = guess;
  found.mapper = std::move(mapper);
  return found;
}

TEST(MapperTrials, TheirResultsAreKeptNeverOverTheUsersChoice) {
  TempFrontEnd dir;
  std::filesystem::create_directory("roms");
  const std::vector<std::string> roms = {"guess", "ascii16", "none", "no openmsx", "chosen"};
  for (const std::string& rom : roms) TempFrontEnd::WriteBytes("roms/" + rom + ".rom", Content(rom));
  TempFrontEnd::WriteBytes("roms/set.zip", "not a zip");
  // A zip's cartridge is tried as a plain file is; its disk and its
  // ColecoVision cartridge are not.
  testing::WriteZip("roms/pack.zip", {{"a.dsk", Content("zipped disk")},
                                      {"b.col", Content("zipped coleco")},
                                      {"sub/zipped.rom", Content("zipped")}});
  TempFrontEnd::WriteBytes("roms/coleco.col", Content("a ColecoVision cartridge"));
  TempFrontEnd::WriteBytes("roms/game.dsk", Content("a disk"));
  // Already kept: not tried again, and a trial's result does not go over it.
  TempFrontEnd::WriteBytes(kKeptMappersPath, Sha1Of(Content("chosen")) + "\tKonami\tchosen\n");
  FileSystem& files = PosixFileSystem();
  MenuList list(MenuDatabase::Read(files), FindOwnedGames(files, std::vector<std::string>()));
  list.SetMappers(ReadKeptMappers(PosixFileSystem()));
  const std::vector<TrialJob> jobs = TrialJobs(list);
  std::vector<std::string> paths;
  for (const TrialJob& job : jobs) {
    paths.push_back(job.path + (job.member.empty() ? "" : ":" + job.member));
    if (!job.member.empty()) {
      EXPECT_EQ(job.sha1, Sha1Of(Content("zipped")));
      EXPECT_EQ(job.index, 2u);  // the members in the order of their names
    }
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"roms/ascii16.rom", "roms/guess.rom", "roms/no openmsx.rom",
                                             "roms/none.rom", "roms/pack.zip:sub/zipped.rom"}));
  std::vector<std::string> tried;
  {
    MapperTrials trials(files, jobs, [&](const TrialJob& job, const std::atomic<bool>&) {
      tried.push_back(job.path);
      if (job.path == "roms/guess.rom") return Found(true, true, "");
      if (job.path == "roms/ascii16.rom") return Found(true, false, "ASCII16");
      if (job.path == "roms/none.rom") return Found(true, false, "");
      if (job.member == "sub/zipped.rom") return Found(true, false, "Konami");
      return Found(false, false, "");
    });
    while (trials.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(trials.TakeChange());
    EXPECT_FALSE(trials.TakeChange());
  }
  // A trial's finding never goes over the user's choice.
  KeptMappers mappers = ReadKeptMappers(files);
  EXPECT_FALSE(KeepFinding(mappers, Sha1Of(Content("chosen")), Found(true, false, "ASCII8")));
  EXPECT_EQ(tried.size(), 5u);
  EXPECT_EQ(ReadKeptMappers(PosixFileSystem()),
            (KeptMappers{{Sha1Of(Content("guess")), {"", false, false}},
                         {Sha1Of(Content("ascii16")), {"ASCII16", false, false}},
                         {Sha1Of(Content("none")), {"", false, true}},
                         {Sha1Of(Content("zipped")), {"Konami", false, false}},
                         {Sha1Of(Content("chosen")), {"Konami", true, false}}}));
  // The ROM openMSX could not try is left for the next run.
  list.SetMappers(ReadKeptMappers(PosixFileSystem()));
  ASSERT_EQ(TrialJobs(list).size(), 1u);
  EXPECT_EQ(TrialJobs(list)[0].path, "roms/no openmsx.rom");
}

// The menu does not wait for the trials: it answers keys while one runs,
// and leaving it ends the try under way.
TEST(MapperTrials, TheMenuAnswersWhileATryRunsAndEndsItOnLeaving) {
  TempFrontEnd dir;
  std::filesystem::create_directory("roms");
  TempFrontEnd::WriteBytes("roms/slow.rom", Content("slow"));
  std::atomic<bool> started = false;
  std::atomic<bool> stopped = false;
  ScriptedConsole console;
  console.TypeExtendedLater(kDown);
  console.TypeExtendedLater(kF10);
  // The keys come only once the try is under way.
  console.OnKeyIdle([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!started && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  TextScreen screen;
  const auto start = std::chrono::steady_clock::now();
  const std::string word = RunMenu(screen, console, PosixFileSystem(), nullptr,
                                   [&](const TrialJob&, const std::atomic<bool>& stop) {
                                     started = true;
                                     while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     stopped = true;
                                     return machines::MapperFinding{};
                                   });
  EXPECT_EQ(word, kExitWord);
  EXPECT_TRUE(stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(TempFrontEnd::Exists(kKeptMappersPath));
}

// A zip's member is tried as a copy in a trial folder of its own, gone
// afterwards; a member that no longer holds the bytes of its SHA1 is not
// tried. openMSX is a stand-in that notes the cartridge it is handed and
// starts it under the first mapper.
TEST(MapperTrials, AZipMemberIsTriedAsACopy) {
  TempFrontEnd dir;
  const std::string rom = "AB\x10\x40" + std::string(32764, 'r');
  testing::WriteZip("roms/pack.zip", {{"game.rom", rom}});
  std::filesystem::create_directory("bin");
  TempFrontEnd::WriteBytes("bin/openmsx",
                           "#!/bin/sh\n"
                           "while [ $# -gt 0 ]; do case $1 in -cart) cart=$2;; -romtype) type=$2;;"
                           " -script) script=$2;; esac; shift; done\n"
                           "cp \"$cart\" handed.rom; echo \"$cart\" >>handed.txt\n"
                           "report=$(sed -n 's/.*open {\\(.*\\)\\.tmp} w.*/\\1/p' \"$script\")\n"
                           "[ -n \"$type\" ] && changed=0 || changed=1\n"
                           "printf 'entered=1\\nunchanged=%s\\n' $changed >\"$report\"\n");
  std::filesystem::permissions("bin/openmsx", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string saved = path != nullptr ? path : "";
  ::setenv("PATH", ((dir.path() / "bin").string() + ":" + saved).c_str(), 1);
  const std::atomic<bool> stop = false;
  const TrialJob job{Sha1Of(rom), "roms/pack.zip", "game.rom", 0};
  const machines::MapperFinding found = OpenMsxMapperFinder(job, stop);
  TrialJob changed = job;
  changed.sha1 = Sha1Of("other bytes");
  const machines::MapperFinding not_tried = OpenMsxMapperFinder(changed, stop);
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(found.ran);
  EXPECT_EQ(found.mapper, "Normal");
  EXPECT_FALSE(not_tried.ran);
  EXPECT_EQ(TempFrontEnd::ReadBytes("handed.rom"), rom);
  const std::string handed = TempFrontEnd::ReadBytes("handed.txt");
  EXPECT_TRUE(handed.starts_with("system/mapper-trial.")) << handed;
  EXPECT_NE(handed.find("/cartridge.rom\n"), std::string::npos) << handed;
  EXPECT_EQ(std::count(handed.begin(), handed.end(), '\n'), 2);  // the guess, then Normal
  for (const auto& entry : std::filesystem::directory_iterator("system"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("mapper-trial.")) << entry.path();
}

}  // namespace
}  // namespace bramble
