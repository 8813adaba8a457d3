/*
 * Tests the mapper search from its small parts up to a whole try. The pure functions are run over
 * tables, FindMapper over a runner with prepared reports that notes the order of the tries, and
 * OpenMsxTrialRunner over a shell script in the place of openMSX. No real emulator is started, so
 * what is checked is the handling of reports, arguments and folders, not how a ROM behaves.
 */
#include "machines/mapper_trial.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"

namespace bramble::machines {
namespace {

using testing::TempFrontEnd;

// The sizes lie at and just past the limits, where a "<" in place of "<=" would show.
TEST(MapperCandidates, BySize) {
  const struct {
    std::uintmax_t size;
    std::vector<std::string> mappers;
  } cases[] = {
      {0, {}},
      {16 * 1024, {"Normal", "Mirrored"}},
      {64 * 1024, {"Normal", "Mirrored"}},
      {64 * 1024 + 1, {"ASCII16", "ASCII8", "KonamiSCC", "Konami"}},
      {128 * 1024, {"ASCII16", "ASCII8", "KonamiSCC", "Konami"}},
      {2048 * 1024, {"ASCII16", "ASCII8", "KonamiSCC", "Konami"}},
      {4096 * 1024, {"ASCII16"}},
      {4096 * 1024 + 1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(MapperCandidates(c.size), c.mappers) << c.size;
  for (const std::string& known : KnownMappers()) EXPECT_TRUE(IsMapperName(known)) << known;
  // Each breaks a rule of its own: empty, a leading "-", or a character outside the allowed set,
  // such as a space, ";" or "/".
  for (const char* bad : {"", "-cart", "ASCII 16", "a;b", "x/y", "$(id)"})
    EXPECT_FALSE(IsMapperName(bad)) << bad;
}

TEST(TrialStarted, FailsOnHaltOnAnUnchangedScreenAndOnNoReport) {
  // A report's values stand in the order ran, halted, entered, unchanged. {true, false, false,
  // false} appears twice with opposite results, because only expect_entry differs.
  const struct {
    TrialReport report;
    bool expect_entry;
    bool started;
  } cases[] = {
      {{true, false, true, false}, true, true},   {{true, true, true, false}, true, false},  // DI; HALT
      {{true, false, true, true}, true, false},    // the screen as the BIOS left it
      {{true, false, false, false}, true, false},  // never reached its start
      {{false, false, true, false}, true, false},  // no report: killed, or openMSX failed
      {{true, false, false, false}, false, true},  // no start address: only the halt counts
      {{true, true, false, false}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrialStarted(c.report, c.expect_entry), c.started)
        << c.report.ran << c.report.halted << c.report.entered << c.report.unchanged << c.expect_entry;
  }
}

TEST(CartridgeStart, FromTheHeader) {
  EXPECT_EQ(CartridgeStart(std::string("AB\x10\x40", 4)), 0x4010);
  // The length has to be given: built from the bare literal, the string would end at the zero byte
  // and hold just "AB". The 80h also catches a byte read as signed.
  EXPECT_EQ(CartridgeStart(std::string("AB\x00\x80", 4)), 0x8000);
  EXPECT_EQ(CartridgeStart("AB"), 0);
  EXPECT_EQ(CartridgeStart(std::string("CD\x10\x40", 4)), 0);
}

TEST(ReadTrialReport, ReportAndLog) {
  const TrialReport report =
      ReadTrialReport("entered=1\nunchanged=0\n", "info: x\nDI; HALT detected, which means\n");
  EXPECT_TRUE(report.ran);
  EXPECT_TRUE(report.entered);
  EXPECT_FALSE(report.unchanged);
  EXPECT_TRUE(report.halted);
  // One of the two lines alone is not a report, so half a file does not count as a run.
  EXPECT_FALSE(ReadTrialReport("entered=1\n", "").ran);
  EXPECT_FALSE(ReadTrialReport("", "").ran);
  // The two values are read independently; TrialScript itself never writes this pair.
  EXPECT_TRUE(ReadTrialReport("entered=0\nunchanged=1\n", "").unchanged);
}

// A stand-in for openMSX: each mapper's report, and the tries asked for.
class ScriptedRunner : public TrialRunner {
 public:
  explicit ScriptedRunner(std::map<std::string, TrialReport> reports) : reports_(std::move(reports)) {}
  TrialReport Try(const std::string&, const std::string& mapper, std::uint16_t) override {
    tried.push_back(mapper);
    const auto at = reports_.find(mapper);
    // A mapper without a prepared report halts but has run. If ran were false, FindMapper would
    // give up after the guess.
    return at == reports_.end() ? TrialReport{true, true, true, false} : at->second;
  }
  // Every mapper asked for, in order, with "" for openMSX's own guess.
  std::vector<std::string> tried;

 private:
  std::map<std::string, TrialReport> reports_;
};

TEST(FindMapper, TheGuessFirstThenEachCandidateUntilOneStarts) {
  const TrialReport starts{true, false, true, false};
  // Differs from starts only in the unchanged screen, so it fails for that reason alone.
  const TrialReport blank{true, false, true, true};
  const struct {
    std::map<std::string, TrialReport> reports;
    std::uintmax_t size;
    bool guess_starts;
    std::string mapper;
    std::vector<std::string> tried;
  } cases[] = {
      {{{"", starts}}, 128 * 1024, true, "", {""}},
      {{{"ASCII8", starts}}, 128 * 1024, false, "ASCII8", {"", "ASCII16", "ASCII8"}},
      {{{"ASCII16", blank}, {"KonamiSCC", starts}},
       128 * 1024,
       false,
       "KonamiSCC",
       {"", "ASCII16", "ASCII8", "KonamiSCC"}},
      {{}, 128 * 1024, false, "", {"", "ASCII16", "ASCII8", "KonamiSCC", "Konami"}},
      {{{"Mirrored", starts}}, 32 * 1024, false, "Mirrored", {"", "Normal", "Mirrored"}},
      {{{"", starts}}, 0, false, "", {}},  // nothing fits an empty ROM: nothing tried
      // openMSX gave no report for its guess: nothing more is tried.
      {{{"", TrialReport{}}, {"ASCII16", starts}}, 128 * 1024, false, "", {""}},
  };
  for (const auto& c : cases) {
    ScriptedRunner runner(c.reports);
    // A start address other than 0 makes FindMapper demand entry and a changed screen; with 0 the
    // blank report would pass as started.
    const MapperFinding found = FindMapper(runner, "roms/x.rom", c.size, 0x4010);
    EXPECT_EQ(found.guess_starts, c.guess_starts) << c.mapper;
    EXPECT_EQ(found.mapper, c.mapper);
    EXPECT_EQ(runner.tried, c.tried) << c.mapper;
    // Worked out from the row: a second try happens only if the first one ran, and a guess that
    // starts has run too. The empty ROM and the guess without a report have neither, so ran is
    // false.
    EXPECT_EQ(found.ran, c.tried.size() > 1 || c.guess_starts) << c.mapper;
  }
}

// The runner with a stand-in openmsx: it is handed the ROM, the mapper
// right after it and the script, and its report is read back; a try that
// outlasts its stop is ended.
TEST(OpenMsxTrialRunner, RunsTheProgramAndReadsItsReport) {
  TempFrontEnd dir;
  const std::string program = (dir.path() / "openmsx").string();
  {
    // In a block of its own so the file is closed before it is run; Linux refuses to execute a
    // file still open for writing.
    std::ofstream out(program);
    // The loop leaves the last argument in "last", which is the script's path because "-script"
    // comes last. sed then takes the report's path from the script's "file rename" line, so
    // changing that line in TrialScript breaks this test.
    out << "#!/bin/sh\n"
           "echo \"$*\" >>args\n"
           "echo \"user=$OPENMSX_USER_DATA\" >>args\n"
           "for last; do :; done\n"
           "report=$(sed -n 's/^  file rename -force {.*} {\\(.*\\)}$/\\1/p' \"$last\")\n"
           "case \"$*\" in\n"
           "  *'-romtype ASCII16 -script'*) printf 'entered=1\\nunchanged=0\\n' >\"$report\" ;;\n"
           "  *'-romtype KonamiSCC'*) sleep 30 ;;\n"
           "  *) echo 'DI; HALT detected'; printf 'entered=1\\nunchanged=0\\n' >\"$report\" ;;\n"
           "esac\n";
  }
  ::chmod(program.c_str(), 0755);
  OpenMsxTrialRunner runner("system", program);
  EXPECT_TRUE(TrialStarted(runner.Try("roms/x.rom", "ASCII16", 0x4010), true));
  // The guess falls to the last branch, which reports a good run but prints the halt, and the halt
  // must win.
  EXPECT_FALSE(TrialStarted(runner.Try("roms/x.rom", "", 0x4010), true));
  const std::string args = TempFrontEnd::ReadBytes("args");
  // The first 32 characters end inside "ASCII16"; what follows holds the try's folder, whose name
  // is not fixed.
  EXPECT_EQ(args.substr(0, 32), "-cart roms/x.rom -romtype ASCII1");
  // An empty user folder of the try's own: none of the user's scripts runs.
  EXPECT_NE(args.find("\nuser=system/mapper-trial."), std::string::npos) << args;
  // Set before the try begins, so the child is killed in the first rounds of polling and its sleep
  // of 30 seconds is not waited out.
  std::atomic<bool> stop = true;
  OpenMsxTrialRunner stopped("system", program, &stop);
  EXPECT_FALSE(stopped.Try("roms/x.rom", "KonamiSCC", 0x4010).ran);
  // Each try's folder is gone afterwards.
  EXPECT_TRUE(std::filesystem::is_empty("system"));
}

}  // namespace
}  // namespace bramble::machines
