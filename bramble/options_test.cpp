/*
 * Checks the command line parser with two tables, one of lines it accepts and one of lines it
 * refuses, and then the help and version texts. Each row of a table runs as a test of its own
 * through a parameterized fixture. Accepted rows compare the action and the folder; refused rows
 * compare the whole message, so a change of wording in the parser has to be made here as well.
 */
#include "bramble/options.h"

#include <gtest/gtest.h>

#include "common/testing/case_name.h"

namespace bramble {
namespace {

using Action = CommandLine::Action;

struct LineCase {
  std::string name;
  std::vector<std::string> arguments;
  Action action;
  // Compared whatever the action is: a folder given before -h is still expected in the result, and
  // nullopt means that no --roms was given.
  std::optional<std::string> roms;
};

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, ReadsTheLine) {
  const LineCase& line_case = GetParam();
  const CommandLine line = ParseCommandLine(line_case.arguments);
  EXPECT_EQ(line.action, line_case.action);
  EXPECT_EQ(line.roms, line_case.roms);
}

// Besides the plain spellings, these rows fix the less obvious rules: the word after --roms is its
// folder even when it looks like an option, a later --roms replaces an earlier one, a closing "--"
// changes nothing, and help beats version though it comes second.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(LineCase{"Nothing", {}, Action::Run, std::nullopt},
                      LineCase{"RomsApart", {"--roms", "/games/msx"}, Action::Run, "/games/msx"},
                      LineCase{"RomsJoined", {"--roms=games"}, Action::Run, "games"},
                      LineCase{"RomsFolderLikeAnOption", {"--roms", "--help"}, Action::Run, "--help"},
                      LineCase{"LastRomsWins", {"--roms", "a", "--roms=b"}, Action::Run, "b"},
                      LineCase{"OptionsEnd", {"--roms", "a", "--"}, Action::Run, "a"},
                      LineCase{"Help", {"--help"}, Action::Help, std::nullopt},
                      LineCase{"ShortHelp", {"-h"}, Action::Help, std::nullopt},
                      LineCase{"Version", {"--version"}, Action::Version, std::nullopt},
                      LineCase{"ShortVersion", {"-V"}, Action::Version, std::nullopt},
                      LineCase{"HelpOverVersion", {"--version", "--help"}, Action::Help, std::nullopt},
                      LineCase{"HelpAfterRoms", {"--roms", "a", "-h"}, Action::Help, "a"}),
    testing::CaseName<LineCase>);

struct RefusedCase {
  std::string name;
  std::vector<std::string> arguments;
  std::string why;
};

class RefusedLineTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedLineTest, SaysWhy) {
  const RefusedCase& refused = GetParam();
  try {
    ParseCommandLine(refused.arguments);
    // Reached only when the parser returns normally; without it a line wrongly accepted would pass
    // the test.
    FAIL() << "taken";
  } catch (const UsageError& error) {
    // The expected side is a std::string, so this compares the characters of the message and not
    // two pointers.
    EXPECT_EQ(error.what(), refused.why);
  }
}

// "--romsy" guards the match on "--roms=" with its equals sign: a test for the bare prefix would
// take it as a folder. "--bad --help" shows that asking for help does not excuse an unknown
// option.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLineTest,
    ::testing::Values(
        RefusedCase{"UnknownLong", {"--frobnicate"}, "unknown option '--frobnicate'"},
        RefusedCase{"UnknownShort", {"-x"}, "unknown option '-x'"},
        RefusedCase{"RomsPrefixIsNoOption", {"--romsy"}, "unknown option '--romsy'"},
        RefusedCase{"HelpWithValue", {"--help=yes"}, "unknown option '--help=yes'"},
        RefusedCase{"UnknownBeforeHelp", {"--bad", "--help"}, "unknown option '--bad'"},
        RefusedCase{"Word", {"games"}, "unexpected argument 'games'"},
        RefusedCase{"Dash", {"-"}, "unexpected argument '-'"},
        RefusedCase{"WordAfterOptionsEnd", {"--", "--help"}, "unexpected argument '--help'"},
        RefusedCase{"RomsWithoutFolder", {"--roms"}, "option '--roms' needs a folder"},
        RefusedCase{"RomsEmptyJoined", {"--roms="}, "option '--roms' needs a folder, not an empty name"},
        RefusedCase{"RomsEmptyApart", {"--roms", ""}, "option '--roms' needs a folder, not an empty name"}),
    testing::CaseName<RefusedCase>);

TEST(HelpTextTest, NamesEveryOptionAndTheUsage) {
  const std::string help = HelpText();
  EXPECT_TRUE(help.starts_with("Usage: bramble [--roms DIR]\n"));
  // Looks for fragments only, so the text around them can be reworded freely; the fragment that is
  // missing is printed on failure.
  for (const char* option : {"--roms DIR", "-h, --help", "-V, --version", "bramble.conf", "XDG_DATA_HOME"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

TEST(VersionTextTest, IsOneLineWithTheVersion) { EXPECT_EQ(VersionText("1.2.3"), "bramble 1.2.3\n"); }

}  // namespace
}  // namespace bramble
