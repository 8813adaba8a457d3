/*
 * Puts game records together from whole fields, turns titles between catalogue and database form,
 * and creates, measures, deletes and empties files by path. SourceLength and EmptyFile both go
 * through OpenRecordFile, whose open creates an absent file, so each leaves a file behind. No
 * state is kept between calls.
 */
#include "update/records/records.h"

#include <cstring>

#include "common/failure.h"

namespace bramble {

GameRecord GameRecord::From(std::string_view key, std::string_view title, std::string_view settings) {
  // Checked before the copies, which take fixed widths and would read past the end of a shorter
  // view.
  if (key.size() != kKeySize || title.size() != kTitleSize || settings.size() != kSettingsSize) {
    Fail(ErrorText::IllegalFunctionCall);
  }
  GameRecord record;
  std::memcpy(record.bytes.data(), key.data(), kKeySize);
  std::memcpy(record.bytes.data() + kTitleOffset, title.data(), kTitleSize);
  std::memcpy(record.bytes.data() + kSettingsOffset, settings.data(), kSettingsSize);
  return record;
}

std::unique_ptr<File> OpenRecordFile(FileSystem& files, const std::string& path) {
  return files.Open(path, OpenMode::ReadWrite);
}

std::string DecodeCatalogueTitle(std::string_view title) {
  std::string decoded(title);
  DecodeCatalogueTitleInPlace({reinterpret_cast<std::uint8_t*>(decoded.data()), decoded.size()});
  return decoded;
}

std::string CatalogueForm(std::string_view title) {
  std::string form(title);
  // Both brackets become the same mark, so decoding restores them only where they alternate from
  // "(" on: "a)b" gives "a~b", which decodes to "a(b".
  for (char& c : form) {
    if (c == ' ')
      c = '_';
    else if (c == '(' || c == ')')
      c = '~';
  }
  return form;
}

void DecodeCatalogueTitleInPlace(std::span<std::uint8_t> title) {
  bool opening = true;  // afresh for every title
  for (std::uint8_t& c : title) {
    if (c == '_') {
      c = ' ';
    } else if (c == '~') {
      c = opening ? '(' : ')';
      opening = !opening;
    }
  }
}

bool HasFormatMark(std::span<const std::uint8_t> record) {
  static constexpr char kMark[] = "KONAMI";
  // Needs 70 bytes, the 64 of the key and six of the title; anything shorter is unmarked and never
  // indexed.
  if (record.size() < kTitleOffset + 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    std::uint8_t c = record[kTitleOffset + i];
    if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
    if (c != static_cast<std::uint8_t>(kMark[i])) return false;
  }
  return true;
}

std::uint64_t SourceLength(FileSystem& files, const std::string& path) {
  auto file = OpenRecordFile(files, path);
  const std::uint64_t length = file->Length();
  file->Close();
  return length;
}

void DeleteIfPresent(FileSystem& files, const std::string& path) {
  // Removed, not opened first: whatever stands there goes, a link itself
  // and never what it leads to.
  try {
    files.Remove(path);
  } catch (const Failure& failure) {
    // Other failures, such as a missing directory, still reach the caller.
    if (failure.text() != ErrorText::FileNotFound) throw;
  }
}

void EmptyFile(FileSystem& files, const std::string& path) {
  // Opening alone would keep the old bytes.
  DeleteIfPresent(files, path);
  OpenRecordFile(files, path)->Close();
}

}  // namespace bramble
