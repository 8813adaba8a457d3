// No write reaches a file through a symbolic link: for every way the file
// layer writes a name, a link planted there (to a file outside the front-end
// directory, or to nothing) leaves the outside untouched.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/control_file.h"
#include "common/failure.h"
#include "common/file_system.h"
#include "common/testing/caught_failure.h"
#include "common/testing/temp_front_end.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;
using testing::CaughtFailure;
using testing::TempFrontEnd;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A front-end directory with a folder beside it standing for everything
// outside: "outside/kept" (mode 0640, 8 KB, so that a mapping would reach
// it) and the name "outside/absent".
class LinkTest : public ::testing::Test {
 protected:
  LinkTest() {
    fs::create_directory(outside_);
    TempFrontEnd::WriteBytes("outside/kept", kept_);
    fs::permissions("outside/kept", fs::perms(0640));
  }
  ~LinkTest() override {
    std::error_code ignored;
    fs::remove_all(outside_, ignored);
  }

  // Plants `name` as a link to the kept outside file, or to nothing.
  void Plant(const std::string& name, bool dangling) {
    fs::create_symlink(fs::absolute(dangling ? "outside/absent" : "outside/kept"), name);
  }

  void ExpectOutsideUntouched() const {
    EXPECT_EQ(TempFrontEnd::ReadBytes("outside/kept"), kept_);
    EXPECT_EQ(ModeOf("outside/kept"), 0640u);
    EXPECT_FALSE(fs::exists(fs::symlink_status("outside/absent"))) << "created through a link";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(outside_)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
  }

  TempFrontEnd dir_;
  FileSystem& files_ = PosixFileSystem();
  const fs::path outside_ = "outside";
  const std::string kept_ = std::string(8192, 'k');
};

// What a write of a planted name ends in: refused, or the name made a file
// of its own holding what was written.
enum class Outcome { Refused, OwnFile };

struct WriteCase {
  std::string name;
  std::function<void(FileSystem&, const std::string&)> write;
  Outcome outcome;
  std::string written;  // what the name holds afterwards, for OwnFile
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

std::vector<WriteCase> WriteCases() {
  return {
      {"Replace",
       [](FileSystem& files, const std::string& path) {
         auto file = files.Open(path, OpenMode::Replace);
         file->WriteAt(0, Bytes("word\r\n"));
         file->Close();
       },
       Outcome::Refused, ""},
      {"ReadWriteWritten",
       [](FileSystem& files, const std::string& path) {
         auto file = files.Open(path, OpenMode::ReadWrite);
         file->WriteAt(0, Bytes(std::string(5000, 'w')));
         file->Close();
       },
       Outcome::Refused, ""},
      {"ReadWriteAppended",
       [](FileSystem& files, const std::string& path) {
         auto file = files.Open(path, OpenMode::ReadWrite);
         file->WriteAt(file->Length(), Bytes("appended"));
         file->Close();
       },
       Outcome::Refused, ""},
      {"CreateNew", [](FileSystem& files, const std::string& path) { files.Open(path, OpenMode::CreateNew); },
       Outcome::Refused, ""},
      {"Renew",
       [](FileSystem& files, const std::string& path) {
         auto file = files.Open(path, OpenMode::Renew);
         file->WriteAt(0, Bytes("renewed"));
         file->Flush();
         file->Close();
       },
       Outcome::OwnFile, "renewed"},
      {"ControlWordOfTheSystem",
       [](FileSystem& files, const std::string&) { WriteControlWord(files, "loader"); }, Outcome::Refused,
       ""},
      {"ControlWordOfTheMenu",
       [](FileSystem& files, const std::string&) { WriteControlWord(files, "msx", OpenMode::Renew); },
       Outcome::OwnFile, "msx\r\n"},
  };
}

class LinkWrite : public LinkTest, public ::testing::WithParamInterface<std::tuple<WriteCase, bool>> {};

TEST_P(LinkWrite, LeavesTheOutsideUntouched) {
  // Named copies, not a structured binding: clang 14 lets no lambda capture one.
  const WriteCase& c = std::get<0>(GetParam());
  const bool dangling = std::get<1>(GetParam());
  const std::string path = kControlFilePath;  // any name in system/ will do
  Plant(path, dangling);

  if (c.outcome == Outcome::Refused) {
    EXPECT_EQ(CaughtFailure([&] { c.write(files_, path); }).text(), ErrorText::PathFileAccessError);
  } else {
    c.write(files_, path);
  }

  ExpectOutsideUntouched();
  if (c.outcome == Outcome::Refused) {
    EXPECT_TRUE(fs::is_symlink(path)) << "the link stays as it was";
  } else {
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(TempFrontEnd::ReadBytes(path), c.written);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".new"))) << "nothing left beside it";
}

INSTANTIATE_TEST_SUITE_P(Links, LinkWrite,
                         ::testing::Combine(::testing::ValuesIn(WriteCases()), ::testing::Bool()),
                         [](const auto& param_info) {
                           return std::get<0>(param_info.param).name +
                                  (std::get<1>(param_info.param) ? "Dangling" : "ToAFile");
                         });

// A link is still followed for reading: a source may stand elsewhere.
TEST_F(LinkTest, ReadWriteOfALinkReadsWhereItLeads) {
  Plant("update/msx.dat", false);
  auto file = files_.Open("update/msx.dat", OpenMode::ReadWrite);
  EXPECT_EQ(file->Length(), kept_.size());
  std::string head(4, '\0');
  file->ReadAt(0, {reinterpret_cast<std::uint8_t*>(head.data()), head.size()});
  EXPECT_EQ(head, "kkkk");
  file->Close();
  ExpectOutsideUntouched();
}

TEST_F(LinkTest, RemoveTakesTheLinkItself) {
  for (const bool dangling : {false, true}) {
    Plant("system/msx.srt", dangling);
    files_.Remove("system/msx.srt");
    EXPECT_FALSE(fs::exists(fs::symlink_status("system/msx.srt")));
    ExpectOutsideUntouched();
  }
}

// The sort's rename: neither a link in the database's place nor a link as
// the copy is put anywhere, and no mode is set through one.
TEST_F(LinkTest, RenameNeitherReplacesNorMovesALink) {
  TempFrontEnd::WriteBytes("system/msx.bin", "database");
  fs::permissions("system/msx.bin", fs::perms(0604));
  Plant("system/msx.srt", false);
  EXPECT_EQ(CaughtFailure([&] { files_.Rename("system/msx.srt", "system/msx.bin"); }).text(),
            ErrorText::PathFileAccessError);
  EXPECT_TRUE(fs::is_symlink("system/msx.srt"));
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/msx.bin"), "database");
  ExpectOutsideUntouched();

  fs::remove("system/msx.srt");
  TempFrontEnd::WriteBytes("system/msx.srt", "sorted");
  fs::rename("system/msx.bin", "outside/database");
  Plant("system/msx.bin", false);
  EXPECT_EQ(CaughtFailure([&] { files_.Rename("system/msx.srt", "system/msx.bin"); }).text(),
            ErrorText::PathFileAccessError);
  EXPECT_TRUE(fs::is_symlink("system/msx.bin"));
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/msx.srt"), "sorted");
  fs::remove("outside/database");
  ExpectOutsideUntouched();
}

TEST_F(LinkTest, RenameSetsTheReplacedModeOnTheNewFile) {
  TempFrontEnd::WriteBytes("system/msx.bin", "database");
  fs::permissions("system/msx.bin", fs::perms(0604));
  auto copy = files_.Open("system/msx.srt", OpenMode::CreateNew);
  copy->WriteAt(0, Bytes("sorted"));
  copy->Close();
  EXPECT_EQ(ModeOf("system/msx.srt"), 0600u) << "the owner's alone until it takes the place";
  files_.Rename("system/msx.srt", "system/msx.bin");
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/msx.bin"), "sorted");
  EXPECT_EQ(ModeOf("system/msx.bin"), 0604u);
}

TEST_F(LinkTest, EntryAtTellsLinksFromFiles) {
  TempFrontEnd::WriteBytes("system/msx.bin", "database");
  Plant("system/msx.bak", false);
  Plant("system/msx.srt", true);
  EXPECT_EQ(files_.EntryAt("system/msx.bin"), EntryKind::Other);
  EXPECT_EQ(files_.EntryAt("system"), EntryKind::Other);
  EXPECT_EQ(files_.EntryAt("system/msx.bak"), EntryKind::Link);
  EXPECT_EQ(files_.EntryAt("system/msx.srt"), EntryKind::Link);
  EXPECT_EQ(files_.EntryAt("system/none"), EntryKind::Absent);
  EXPECT_EQ(CaughtFailure([&] { files_.EntryAt("nowhere/none"); }).text(), ErrorText::PathNotFound);
}

// A renewed file replaces the old one whole, keeps its mode, and one that is
// never closed leaves the old one standing and nothing beside it.
TEST_F(LinkTest, RenewReplacesWholeOrNotAtAll) {
  TempFrontEnd::WriteBytes("system/menu.pos", "old place");
  fs::permissions("system/menu.pos", fs::perms(0640));
  {
    auto file = files_.Open("system/menu.pos", OpenMode::Renew);
    file->WriteAt(0, Bytes("new"));
    EXPECT_EQ(TempFrontEnd::ReadBytes("system/menu.pos"), "old place") << "not before the close";
  }
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/menu.pos"), "old place");
  EXPECT_FALSE(fs::exists("system/menu.pos.new"));

  TempFrontEnd::WriteBytes("system/menu.pos.new", "left by a crash");
  auto file = files_.Open("system/menu.pos", OpenMode::Renew);
  file->WriteAt(0, Bytes("new"));
  file->Close();
  EXPECT_EQ(TempFrontEnd::ReadBytes("system/menu.pos"), "new");
  EXPECT_EQ(ModeOf("system/menu.pos"), 0640u);
  EXPECT_FALSE(fs::exists("system/menu.pos.new"));

  fs::permissions("system/menu.pos", fs::perms(0440));
  if (::access("system/menu.pos", W_OK) != 0) {  // not for a user who may write anything
    auto refused = files_.Open("system/menu.pos", OpenMode::Renew);
    refused->WriteAt(0, Bytes("newer"));
    EXPECT_EQ(CaughtFailure([&] { refused->Close(); }).text(), ErrorText::PathFileAccessError);
    EXPECT_EQ(TempFrontEnd::ReadBytes("system/menu.pos"), "new");
    EXPECT_FALSE(fs::exists("system/menu.pos.new"));
  }
}

}  // namespace
}  // namespace bramble
