/*
 * Checks how paths are chosen from an environment, an account's home and a settings text. Tables
 * of literal cases feed parameterised tests: the home folder found first goes into the front-end
 * directory and the settings file, and the parsed settings give a ROM folder that an option can
 * override. The ReadSettings test works on real files in a temporary folder.
 */
#include "bramble/places.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/testing/case_name.h"
#include "common/testing/temp_front_end.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;

struct PlaceCase {
  std::string name;
  Environment environment;
  // The home to fall back on when HOME is unset or relative; HomeAlone gives a different one to
  // show that HOME goes first.
  std::string account_home;
  std::string front_end;
  std::string settings;
};

class PlacesTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlacesTest, FollowTheBaseDirectoryRules) {
  const PlaceCase& place = GetParam();
  const fs::path home = HomeFolder(place.environment, place.account_home);
  EXPECT_EQ(FrontEndDirectory(place.environment, home), place.front_end);
  EXPECT_EQ(SettingsFile(place.environment, home), place.settings);
}

// An XDG value counts only when it is absolute: /data gives /data/bramble, while an empty value,
// data or ./config gives the same paths as no value at all.
INSTANTIATE_TEST_SUITE_P(
    Environments, PlacesTest,
    ::testing::Values(
        PlaceCase{"HomeAlone",
                  {{"HOME", "/home/ann"}},
                  "/home/other",
                  "/home/ann/.local/share/bramble",
                  "/home/ann/.config/bramble/bramble.conf"},
        PlaceCase{"XdgFolders",
                  {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "/etc/ann"}},
                  "",
                  "/data/bramble",
                  "/etc/ann/bramble/bramble.conf"},
        PlaceCase{"EmptyXdgFolders",
                  {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}},
                  "",
                  "/home/ann/.local/share/bramble",
                  "/home/ann/.config/bramble/bramble.conf"},
        PlaceCase{"RelativeXdgFoldersAreNotTaken",
                  {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "./config"}},
                  "",
                  "/home/ann/.local/share/bramble",
                  "/home/ann/.config/bramble/bramble.conf"},
        PlaceCase{"NoHomeTakesTheAccount",
                  {},
                  "/var/games",
                  "/var/games/.local/share/bramble",
                  "/var/games/.config/bramble/bramble.conf"},
        PlaceCase{"RelativeHomeTakesTheAccount",
                  {{"HOME", "ann"}},
                  "/home/ann",
                  "/home/ann/.local/share/bramble",
                  "/home/ann/.config/bramble/bramble.conf"}),
    testing::CaseName<PlaceCase>);

TEST(HomeFolderTest, NoneAtAllIsAnError) {
  EXPECT_THROW(HomeFolder({}, ""), PlaceError);
  // HOME is set but empty and the account's home is relative, so neither will do: a relative home
  // is refused, not resolved against the working directory.
  EXPECT_THROW(HomeFolder({{"HOME", ""}}, "relative"), PlaceError);
}

struct SettingsCase {
  std::string name;
  std::string text;
  std::optional<fs::path> roms;
};

class SettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsTest, ReadsTheRomFolder) {
  // Paths compare element by element, without a look at the disk, so /home/ann/ with its final
  // slash differs from /home/ann; HomeItself depends on that.
  EXPECT_EQ(ParseSettings(GetParam().text, "/home/ann").roms, GetParam().roms);
}

// The value is split off at the first equals sign, so /srv/a=b stays whole. Blanks and a carriage
// return are trimmed at the ends only: the blank inside /srv/my msx stays. A setting given twice
// takes the later value.
INSTANTIATE_TEST_SUITE_P(
    Texts, SettingsTest,
    ::testing::Values(SettingsCase{"Empty", "", std::nullopt},
                      SettingsCase{"CommentsAndBlanks", "# roms = /x\n\n   \n\t# more\n", std::nullopt},
                      SettingsCase{"Absolute", "roms = /srv/msx\n", fs::path("/srv/msx")},
                      SettingsCase{"NoBlanksNoLineEnd", "roms=/srv/msx", fs::path("/srv/msx")},
                      SettingsCase{"BlanksAndCarriageReturn", "  roms\t=  /srv/my msx  \r\n",
                                   fs::path("/srv/my msx")},
                      SettingsCase{"UnderHome", "roms = ~/MSX/roms\n", fs::path("/home/ann/MSX/roms")},
                      SettingsCase{"HomeItself", "roms = ~\n", fs::path("/home/ann/")},
                      SettingsCase{"Normalised", "roms = /srv/./a/../msx\n", fs::path("/srv/msx")},
                      SettingsCase{"LastWins", "roms = /a\nroms = /b\n", fs::path("/b")},
                      SettingsCase{"EqualsInTheValue", "roms = /srv/a=b\n", fs::path("/srv/a=b")}),
    testing::CaseName<SettingsCase>);

struct BadSettingsCase {
  std::string name;
  std::string text;
  std::string why;
};

class BadSettingsTest : public ::testing::TestWithParam<BadSettingsCase> {};

TEST_P(BadSettingsTest, NamesTheLine) {
  // EXPECT_THROW would check the type alone; the message matters here, so the error is caught and
  // compared.
  try {
    ParseSettings(GetParam().text, "/home/ann");
    // Reached only when nothing was thrown; without it a text wrongly accepted would pass.
    FAIL() << "taken";
  } catch (const PlaceError& error) {
    EXPECT_EQ(error.what(), GetParam().why);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadSettingsTest,
    ::testing::Values(BadSettingsCase{"NoEquals", "# fine\nroms /x\n",
                                      "line 2: not a setting of the form \"name = value\""},
                      BadSettingsCase{"UnknownName", "rom = /x\n", "line 1: unknown setting \"rom\""},
                      BadSettingsCase{"EmptyValue", "roms =\n", "line 1: \"roms\" needs a folder"},
                      BadSettingsCase{"Relative", "\n\nroms = msx\n",
                                      "line 3: the ROM folder must be an absolute path or start with \"~/\""},
                      BadSettingsCase{
                          "OtherUsersHome", "roms = ~bob/msx\n",
                          "line 1: the ROM folder must be an absolute path or start with \"~/\""}),
    testing::CaseName<BadSettingsCase>);

TEST(ReadSettingsTest, AMissingFileIsNoSettingsAndABadOneNamesItself) {
  const testing::TempFrontEnd folder;
  EXPECT_FALSE(ReadSettings(folder.path() / "absent.conf", "/home/ann").roms);
  const fs::path file = folder.path() / "bramble.conf";
  // The unnamed stream is closed at the end of this statement, so the text is in the file before
  // it is read.
  std::ofstream(file) << "roms = ~/msx\n";
  EXPECT_EQ(ReadSettings(file, "/home/ann").roms, fs::path("/home/ann/msx"));
  // Opening the file anew truncates it, so the good setting above is gone.
  std::ofstream(file) << "colour = blue\n";
  try {
    ReadSettings(file, "/home/ann");
    FAIL() << "taken";
  } catch (const PlaceError& error) {
    EXPECT_EQ(error.what(), file.string() + ", line 1: unknown setting \"colour\"");
  }
  // A link to nothing is a file that cannot be read, not a missing one.
  fs::remove(file);
  fs::create_symlink(folder.path() / "nothing", file);
  EXPECT_THROW(ReadSettings(file, "/home/ann"), PlaceError);
}

TEST(ChosenRomFolderTest, TheOptionWinsAndIsMadeAbsolute) {
  const Settings settings{fs::path("/srv/msx")};
  // A relative option is joined to the folder given last and then normalised:
  // /home/ann/games/../roms becomes /home/ann/roms.
  EXPECT_EQ(ChosenRomFolder("games/../roms", settings, "/home/ann"), fs::path("/home/ann/roms"));
  EXPECT_EQ(ChosenRomFolder("/mnt/usb", settings, "/home/ann"), fs::path("/mnt/usb"));
  EXPECT_EQ(ChosenRomFolder(std::nullopt, settings, "/home/ann"), fs::path("/srv/msx"));
  EXPECT_EQ(ChosenRomFolder(std::nullopt, Settings{}, "/home/ann"), std::nullopt);
}

}  // namespace
}  // namespace bramble
