/*
 * Checks the offsets that LocalHeaders takes from a zip's central directory against the archive's
 * raw bytes. An archive is written, then reopened through libzip to gain comments and extra
 * fields, and opened once more to list its names in index order. Each offset must then lead to a
 * local header holding the name at the same index. The same bytes, cut short, must give no
 * offsets.
 */
#include "rom_scan/zip_directory.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "rom_scan/testing/zip_fixture.h"

namespace bramble {
namespace {

using testing::TempFrontEnd;

std::uint64_t Little(const std::string& bytes, std::uint64_t at, int size) {
  std::uint64_t value = 0;
  // From the highest byte down: 07 00 gives 7. The cast keeps a byte of 0x80 or more from
  // sign-extending over the rest.
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// Every entry's local header is found, past extra fields and comments of
// the entries and of the archive: each offset is a local header that names
// the entry's own member.
TEST(LocalHeaders, EachEntryNamesItsOwnLocalHeader) {
  TempFrontEnd dir;
  testing::WriteZip("roms/a.zip",
                    {{"one.rom", "first"}, {"two/two.mx1", "second member"}, {"three.col", "3"}});
  int error = 0;
  zip_t* archive = zip_open("roms/a.zip", 0, &error);
  ASSERT_NE(archive, nullptr);
  const std::string extra = "some extra bytes";
  for (zip_uint64_t i = 0; i < 3; ++i) {
    // Comments of 18, 25 and 32 bytes and extra fields of 16, 15 and 14 make the entries differ in
    // length, so a wrong step from one to the next misses its signature.
    const std::string comment = "comment of entry " + std::to_string(i) + std::string(i * 7, '.');
    ASSERT_EQ(zip_file_set_comment(archive, i, comment.data(), static_cast<zip_uint16_t>(comment.size()), 0),
              0);
    ASSERT_EQ(zip_file_extra_field_set(archive, i, 0x6666, ZIP_EXTRA_FIELD_NEW,
                                       reinterpret_cast<const zip_uint8_t*>(extra.data()),
                                       static_cast<zip_uint16_t>(extra.size() - i), ZIP_FL_CENTRAL),
              0);
  }
  const std::string archive_comment = "the archive's own comment";
  ASSERT_EQ(zip_set_archive_comment(archive, archive_comment.data(),
                                    static_cast<zip_uint16_t>(archive_comment.size())),
            0);
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);

  archive = zip_open("roms/a.zip", ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  std::vector<std::string> names;
  // The fixture's map sorts its members, so three.col comes before two/two.mx1; the names are read
  // back instead of assumed.
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(zip_get_num_entries(archive, 0)); ++i) {
    names.emplace_back(zip_get_name(archive, i, 0));
  }
  zip_discard(archive);
  ASSERT_EQ(names.size(), 3u);

  const std::string bytes = TempFrontEnd::ReadBytes("roms/a.zip");
  std::unique_ptr<File> file = PosixFileSystem().Open("roms/a.zip", OpenMode::Read);
  const std::vector<std::uint64_t> offsets = LocalHeaders(*file, bytes.size());
  file->Close();
  ASSERT_EQ(offsets.size(), names.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    ASSERT_LT(offsets[i] + 30, bytes.size());
    EXPECT_EQ(bytes.substr(offsets[i], 4), "PK\x03\x04") << names[i];
    // A local header has 30 fixed bytes, with the name's length at 26 and the name right after
    // them.
    const std::uint64_t name_length = Little(bytes, offsets[i] + 26, 2);
    EXPECT_EQ(bytes.substr(offsets[i] + 30, name_length), names[i]);
  }

  // Not an archive, or one cut short: nothing.
  TempFrontEnd::WriteBytes("cut.zip", bytes.substr(0, bytes.size() - archive_comment.size() - 30));
  // The cut takes 55 bytes: the 25-byte comment, the 22-byte end record and 8 bytes of the
  // directory, so no end signature is found.
  file = PosixFileSystem().Open("cut.zip", OpenMode::Read);
  EXPECT_TRUE(LocalHeaders(*file, file->Length()).empty());
  file->Close();
}

}  // namespace
}  // namespace bramble
