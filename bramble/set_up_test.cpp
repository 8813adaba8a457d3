/*
 * Runs the set-up on real folders, links and processes under a temporary home. The fixture holds
 * one plan and a shell script in place of the data tool; its tests change the plan, the script or
 * the disk, call the set-up and look at what it returned and left behind. A second call on the
 * same plan stands for a later run. LinkRomFolder is also tested alone, over a table of starting
 * states.
 */
#include "bramble/set_up.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "common/testing/case_name.h"
#include "common/testing/temp_front_end.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a match with a text that is not empty
// also shows that the file is there.
std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A temporary home with a stand-in data tool that notes its arguments in
// tool.log and writes the database it is asked for, and a software database
// for it to read.
class SetUpTest : public ::testing::Test {
 protected:
  SetUpTest() {
    plan_.front_end = home() / ".local" / "share" / "bramble";
    plan_.data_tool = home() / "data-tool";
    plan_.software_database = home() / "softwaredb.xml";
    WriteFile(plan_.software_database, "<softwaredb/>\n");
    // The log gets one argument to a line, appended, so a second run would show. $2 is the
    // front-end directory; its system folder must exist by then or the redirection fails.
    Tool("printf '%s\\n' \"$@\" >>\"$HOME_LOG\"; printf db >\"$2/system/msx.bin\"");
  }

  void Tool(const std::string& body) {
    WriteFile(plan_.data_tool, "#!/bin/sh\nHOME_LOG='" + log().string() + "'\n" + body + "\n");
    // The script must be executable, as the set-up starts it directly.
    fs::permissions(plan_.data_tool, fs::perms::owner_all);
  }
  fs::path home() const { return folder_.path(); }
  fs::path log() const { return home() / "tool.log"; }
  fs::path roms() const { return plan_.front_end / "roms"; }

  testing::TempFrontEnd folder_;
  SetUpPlan plan_;
};

TEST_F(SetUpTest, TheFirstRunMakesTheFoldersAndTheData) {
  const SetUpDone done = SetUpFrontEnd(plan_);
  EXPECT_TRUE(done.made_directory);
  EXPECT_TRUE(done.made_data);
  EXPECT_FALSE(done.lacks_software_database);
  EXPECT_EQ(done.rom_folder, roms());
  for (const char* name : {"system", "update", "roms"}) {
    // symlink_status does not follow links, so a link to a folder would fail here.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(plan_.front_end / name))) << name;
  }
  EXPECT_EQ(Contents(log()), plan_.software_database.string() + "\n" + plan_.front_end.string() + "\n");
  EXPECT_EQ(Contents(plan_.front_end / "system" / "msx.bin"), "db");
}

TEST_F(SetUpTest, ALaterRunLeavesTheDataAlone) {
  SetUpFrontEnd(plan_);
  fs::remove(log());
  fs::remove(roms());  // a folder the user took away is made again
  // This tool would fail the set-up if it were run: getting past the next call shows that msx.bin
  // held it back.
  Tool("exit 1");
  const SetUpDone done = SetUpFrontEnd(plan_);
  EXPECT_FALSE(done.made_directory);
  EXPECT_FALSE(done.made_data);
  EXPECT_FALSE(fs::exists(log()));
  EXPECT_TRUE(fs::is_directory(roms()));
}

TEST_F(SetUpTest, WithoutTheSoftwareDatabaseThereIsNoData) {
  fs::remove(plan_.software_database);
  const SetUpDone done = SetUpFrontEnd(plan_);
  EXPECT_TRUE(done.made_directory);
  EXPECT_FALSE(done.made_data);
  EXPECT_TRUE(done.lacks_software_database);
  EXPECT_FALSE(fs::exists(log()));
  EXPECT_FALSE(fs::exists(plan_.front_end / "system" / "msx.bin"));
  // Once it is installed, the next run makes the data.
  WriteFile(plan_.software_database, "<softwaredb/>\n");
  EXPECT_TRUE(SetUpFrontEnd(plan_).made_data);
}

TEST_F(SetUpTest, ADataToolThatFailsFailsTheSetUp) {
  // An exit status of 3 and a death by SIGTERM, returned as 143, are both nonzero. Neither script
  // writes msx.bin, so the tool is run again on the next turn.
  for (const std::string body : {"exit 3", "kill -TERM $$"}) {
    Tool(body);
    EXPECT_THROW(SetUpFrontEnd(plan_), SetUpError) << body;
  }
  fs::remove(plan_.data_tool);
  // With no program to start, either posix_spawn reports it or the child exits with 127; both end
  // as SetUpError.
  EXPECT_THROW(SetUpFrontEnd(plan_), SetUpError);
}

TEST_F(SetUpTest, AFrontEndDirectoryThatCannotBeMadeIsAnError) {
  WriteFile(home() / "file", "");
  // First a plain file stands where a parent folder is needed, then, below, where the front-end
  // directory itself should be.
  plan_.front_end = home() / "file" / "bramble";
  EXPECT_THROW(SetUpFrontEnd(plan_), SetUpError);
  plan_.front_end = home() / "file";
  EXPECT_THROW(SetUpFrontEnd(plan_), SetUpError);
}

TEST_F(SetUpTest, AChosenRomFolderIsLinked) {
  const fs::path elsewhere = home() / "MSX";
  fs::create_directory(elsewhere);
  plan_.rom_folder = elsewhere;
  EXPECT_EQ(SetUpFrontEnd(plan_).rom_folder, elsewhere);
  EXPECT_EQ(fs::read_symlink(roms()), elsewhere);
  // Without a choice the link stays, and the ROM files are said to be there.
  plan_.rom_folder.reset();
  // This time the folder comes from reading the link, not from the plan.
  EXPECT_EQ(SetUpFrontEnd(plan_).rom_folder, elsewhere);
  EXPECT_EQ(fs::read_symlink(roms()), elsewhere);
  // A link that leads nowhere is said to.
  fs::remove(elsewhere);
  EXPECT_THROW(SetUpFrontEnd(plan_), SetUpError);
}

// The ways roms may stand before LinkRomFolder makes it lead to the ROM
// folder, and whether it then does.
struct LinkCase {
  std::string name;
  std::string before;  // "none", "empty", "full", "link", "file", "itself"
  bool linked;         // else refused, with roms as it was
};

class LinkRomFolderTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkRomFolderTest, LinksOnlyWhatHoldsNothingOfTheUsers) {
  const testing::TempFrontEnd folder;
  const fs::path roms = folder.path() / "roms";
  const fs::path target = folder.path() / "MSX";
  fs::create_directory(target);
  fs::create_directory(folder.path() / "old");
  const std::string& before = GetParam().before;
  if (before == "empty" || before == "full") fs::create_directory(roms);
  if (before == "full") WriteFile(roms / "game.rom", "rom");
  // This link leads to an existing folder and is replaced all the same: only the link goes, not
  // the folder behind it.
  if (before == "link") fs::create_directory_symlink(folder.path() / "old", roms);
  if (before == "file") WriteFile(roms, "not a folder");
  if (before == "itself") fs::create_directory_symlink(target, roms);
  // Taken before the call and without following links, to compare after a refusal.
  const fs::file_type type = fs::symlink_status(roms).type();

  if (GetParam().linked) {
    LinkRomFolder(roms, target);
    EXPECT_EQ(fs::read_symlink(roms), target);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "roms.new")));
  } else {
    EXPECT_THROW(LinkRomFolder(roms, target), SetUpError);
    EXPECT_EQ(fs::symlink_status(roms).type(), type);
    if (before == "full") {
      EXPECT_EQ(Contents(roms / "game.rom"), "rom");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Befores, LinkRomFolderTest,
    ::testing::Values(LinkCase{"Nothing", "none", true}, LinkCase{"EmptyFolder", "empty", true},
                      LinkCase{"AnotherLink", "link", true}, LinkCase{"LinkedAlready", "itself", true},
                      LinkCase{"FolderWithFiles", "full", false}, LinkCase{"File", "file", false}),
    testing::CaseName<LinkCase>);

TEST(LinkRomFolderTest, TheFrontEndsOwnFolderStaysAFolder) {
  const testing::TempFrontEnd folder;
  const fs::path roms = folder.path() / "roms";
  fs::create_directory(roms);
  WriteFile(roms / "game.rom", "rom");
  // The extra dot makes the two paths differ as text though they name one folder; were they not
  // seen as the same, the file in it would bring a refusal.
  LinkRomFolder(roms, folder.path() / "." / "roms");
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(roms)));
  EXPECT_EQ(Contents(roms / "game.rom"), "rom");
}

TEST(LinkRomFolderTest, AMissingRomFolderIsNotLinked) {
  const testing::TempFrontEnd folder;
  // The target is checked before anything is touched, so no roms is left, not even a link leading
  // nowhere.
  EXPECT_THROW(LinkRomFolder(folder.path() / "roms", folder.path() / "absent"), SetUpError);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "roms")));
}

}  // namespace
}  // namespace bramble
