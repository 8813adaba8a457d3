// The record files of the update utility: the game database, its backup and
// the two kinds of source, all plain runs of fixed-length records addressed by
// record number (counted from 1), and the small file idioms shared by the runs.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "common/file_system.h"
#include "common/front_end_names.h"

namespace bramble {

constexpr std::size_t kKeySize = 64;
constexpr std::size_t kTitleSize = 48;
constexpr std::size_t kSettingsSize = 3;
constexpr std::size_t kGameRecordSize = kKeySize + kTitleSize + kSettingsSize;  // 115
constexpr std::size_t kCatalogueRecordSize = kKeySize + kTitleSize;             // 112
constexpr std::size_t kTitleOffset = kKeySize;
constexpr std::size_t kSettingsOffset = kKeySize + kTitleSize;

// The key and the title of a record's bytes, of either layout, read where
// they lie.
inline std::string_view KeyField(std::span<const std::uint8_t> record) {
  return {reinterpret_cast<const char*>(record.data()), kKeySize};
}
inline std::string_view TitleField(std::span<const std::uint8_t> record) {
  return {reinterpret_cast<const char*>(record.data()) + kTitleOffset, kTitleSize};
}

// A record as the bytes stored in the file; the fields are views into them.
template <std::size_t Size>
struct Record {
  std::array<std::uint8_t, Size> bytes{};

  std::string_view key() const { return KeyField(bytes); }
  std::string_view title() const { return TitleField(bytes); }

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
// Inline: the merge reads each source record with it, and the sort each
// record i of its steps. (The merge's search of the database is FindRecord.)
inline void ReadRecord(File& file, std::uint64_t n, std::span<std::uint8_t> out) {
  if (n == 0) Fail(ErrorText::BadRecordNumber);
  file.ReadAt(RecordPosition(n, out.size()) - 1, out);
}

// The number of the first of records 1..count of `records` (count at most
// records.count()) that `matches` takes, each looked at where it lies, or 0
// when it takes none. One touch of the mapping: a page of it lost meanwhile
// (the file cut short by another program) fails the search with "Input past
// end of file" before it answers, whatever `matches` made of what it saw.
// `matches` keeps nothing with a destructor (see mapped_access.h). The
// records are of `Size` bytes (that of `records`): the step from one to the
// next is a constant, and the loop moves one pointer towards the end, the
// record's number worked out only for the match. So the loop is a few
// instructions in under 16 bytes, which lie within one 64-byte line of code
// wherever the compiler puts them (a loop across two lines took 11 % more
// time).
template <std::size_t Size, typename Matches>
std::uint64_t FindRecord(const MappedRecords& records, std::uint64_t count, Matches matches) {
  if (records.record_size() != Size) Fail(ErrorText::IllegalFunctionCall);
  return records.Touch([&]() -> std::uint64_t {
    const std::uint8_t* const first = records.Record(1);
    const std::uint8_t* const end = first + count * Size;
    for (const std::uint8_t* record = first; record != end; record += Size) {
      if (matches(std::span<const std::uint8_t, Size>(record, Size)))
        return static_cast<std::uint64_t>(record - first) / Size + 1;
    }
    return 0;
  });
}

// Whether two records hold the same key. Keys of a database mostly differ
// in their first bytes, so the first eight are compared as one number and
// the other 56 only when those are equal.
inline bool KeysEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  std::uint64_t head_a;
  std::uint64_t head_b;
  std::memcpy(&head_a, a.data(), sizeof head_a);
  std::memcpy(&head_b, b.data(), sizeof head_b);
  return head_a == head_b && std::memcmp(a.data() + 8, b.data() + 8, kKeySize - 8) == 0;
}

// Title order: the 48 bytes compared as unsigned values from the first on,
// the first that differs deciding. Titles of a database mostly differ early,
// so the first eight bytes are compared as one number.
inline bool TitleGreater(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  std::uint64_t head_a;
  std::uint64_t head_b;
  std::memcpy(&head_a, a.data() + kTitleOffset, sizeof head_a);
  std::memcpy(&head_b, b.data() + kTitleOffset, sizeof head_b);
  if (head_a != head_b) {
    if constexpr (std::endian::native == std::endian::little) {
      head_a = __builtin_bswap64(head_a);
      head_b = __builtin_bswap64(head_b);
    }
    return head_a > head_b;
  }
  return std::memcmp(a.data() + kTitleOffset + 8, b.data() + kTitleOffset + 8, kTitleSize - 8) > 0;
}

template <typename R>
R ReadRecordAs(File& file, std::uint64_t n) {
  R record;
  ReadRecord(file, n, record.span());
  return record;
}

// Writes the record whole at its position; n = whole-record count + 1 appends.
// Inline: the sort makes two writes per exchange.
inline void WriteRecord(File& file, std::uint64_t n, std::span<const std::uint8_t> record) {
  if (n == 0) Fail(ErrorText::BadRecordNumber);
  file.WriteAt(RecordPosition(n, record.size()) - 1, record);
}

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

// Deletes what stands there (a link itself, not what it leads to); never
// fails for a missing file.
void DeleteIfPresent(FileSystem& files, const std::string& path);

// Afterwards the file exists and is empty; a missing file is no failure.
void EmptyFile(FileSystem& files, const std::string& path);

}  // namespace bramble
