// The record files of the update utility: the game database, its backup and
// the two kinds of source, all plain runs of fixed-length records addressed by
// record number (counted from 1), and the small file idioms shared by the runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "common/file_system.h"

namespace bramble {

inline const std::string kSystemDirectory = "system";
inline const std::string kDatabasePath = "system/msx.bin";
inline const std::string kBackupPath = "system/msx.bak";
// The sort's working copy of the database, renamed over it once sorted.
inline const std::string kSortCopyPath = "system/msx.srt";
inline const std::string kCataloguePath = "update/msx.dat";
inline const std::string kUpdateFilePath = "update/update.dat";
inline const std::string kLoadCachePath = "system/load.bin";
inline const std::string kRomsCachePath = "system/roms.bin";
inline const std::string kRomsOldCachePath = "system/roms.old";

constexpr std::size_t kKeySize = 64;
constexpr std::size_t kTitleSize = 48;
constexpr std::size_t kSettingsSize = 3;
constexpr std::size_t kGameRecordSize = kKeySize + kTitleSize + kSettingsSize;  // 115
constexpr std::size_t kCatalogueRecordSize = kKeySize + kTitleSize;             // 112
constexpr std::size_t kTitleOffset = kKeySize;
constexpr std::size_t kSettingsOffset = kKeySize + kTitleSize;

// A record as the bytes stored in the file; the fields are views into them.
template <std::size_t Size>
struct Record {
  std::array<std::uint8_t, Size> bytes{};

  std::string_view key() const { return Field(0, kKeySize); }
  std::string_view title() const { return Field(kTitleOffset, kTitleSize); }

  std::span<std::uint8_t> span() { return bytes; }
  std::span<const std::uint8_t> span() const { return bytes; }
  friend bool operator==(const Record&, const Record&) = default;

 protected:
  std::string_view Field(std::size_t offset, std::size_t width) const {
    return {reinterpret_cast<const char*>(bytes.data()) + offset, width};
  }
};

// 115 bytes: key (64), title (48), settings (3).
struct GameRecord : Record<kGameRecordSize> {
  std::string_view settings() const { return Field(kSettingsOffset, kSettingsSize); }
  // Puts a record together from whole fields; each must have its full width.
  static GameRecord From(std::string_view key, std::string_view title, std::string_view settings);
};

// 112 bytes: key (64), title in catalogue form (48).
struct CatalogueRecord : Record<kCatalogueRecordSize> {};

// Opens for byte-addressed reading and writing, creating an absent file; a
// file that may not be written is opened for reading only. A missing
// directory fails with "Path not found".
std::unique_ptr<File> OpenRecordFile(FileSystem& files, const std::string& path);

// The byte position, counted from 1, where record n starts: n*L - (L - 1).
constexpr std::uint64_t RecordPosition(std::uint64_t n, std::uint64_t record_size) {
  return n * record_size - (record_size - 1);
}

constexpr std::uint64_t WholeRecordCount(std::uint64_t length, std::uint64_t record_size) {
  return length / record_size;
}

// Reads record n (n >= 1) of size out.size(); only whole records inside the
// file are read ("Input past end of file" otherwise, "Bad record number" for 0).
// Inline: the merge's search makes a read per database record per source game.
inline void ReadRecord(File& file, std::uint64_t n, std::span<std::uint8_t> out) {
  if (n == 0) Fail(ErrorText::BadRecordNumber);
  file.ReadAt(RecordPosition(n, out.size()) - 1, out);
}

template <typename R>
R ReadRecordAs(File& file, std::uint64_t n) {
  R record;
  ReadRecord(file, n, record.span());
  return record;
}

// Writes the record whole at its position; n = whole-record count + 1 appends.
void WriteRecord(File& file, std::uint64_t n, std::span<const std::uint8_t> record);

// "_" becomes a blank, "~" alternately "(" and ")"; always 48 characters out.
std::string DecodeCatalogueTitle(std::string_view title);
// The same, in place on the title bytes of a record.
void DecodeCatalogueTitleInPlace(std::span<std::uint8_t> title);
// The other way, as the catalogue program writes a title: "_" for a blank,
// "~" for "(" and ")"; nothing else changes.
std::string CatalogueForm(std::string_view title);

// The first six title characters, a-z upper-cased, read "KONAMI".
bool HasFormatMark(std::span<const std::uint8_t> record);

// The length of the file; an absent file now exists, empty.
std::uint64_t SourceLength(FileSystem& files, const std::string& path);

// Opens (creating), closes and deletes: never fails for a missing file.
void DeleteIfPresent(FileSystem& files, const std::string& path);

// Afterwards the file exists and is empty; a missing file is no failure.
void EmptyFile(FileSystem& files, const std::string& path);

}  // namespace bramble
