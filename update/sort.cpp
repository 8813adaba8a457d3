// The title sort of the game database, done on a file with two records in
// memory, so it needs the same memory whatever the size of the database.
// Every read and write goes through the file layer; the file system maps
// record files, so the title of record j is compared where it lies, and only
// a record that is exchanged is copied.
//
// The exchange sort works on a copy beside the database, system/msx.srt,
// which takes the database's place in one rename once it is sorted and on
// the disk. An exchange is two writes, and a crash between them would lose
// a game; this way a crash at any moment leaves msx.bin as the merge left it
// or wholly sorted, and the copy left behind has the next run sort.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "update/records/records.h"
#include "update/update_runs.h"

namespace bramble {
namespace {

using RecordBytes = std::array<std::uint8_t, kGameRecordSize>;

// Writes the percentage of an outer step. The first figure is shown at once,
// as the sort starts; the later ones reach the display as every text does,
// at most 60 pictures a second (a figure that stood for less than a
// sixtieth of a second could not be read anyway), and "Done." covers the
// last.
void ShowPercentage(Ui& ui, int column, int row, std::uint64_t percent, bool first) {
  ui.screen.Locate(column, row);
  ui.screen.WriteText(std::to_string(percent));
  ui.screen.WriteText(" %");
  ui.screen.LineEnd();
  if (first) ui.console.Flush();
}

// How a pass reaches the records of the file: through the file layer, one
// view or write at a time (ViewRecord, WriteRecord), ...
class RecordsThroughFile {
 public:
  explicit RecordsThroughFile(File& file) : file_(file) {}
  std::span<const std::uint8_t> View(std::uint64_t n, RecordBytes& buffer) {
    return ViewRecord(file_, n, buffer);
  }
  void Write(std::uint64_t n, std::span<const std::uint8_t, kGameRecordSize> record) {
    WriteRecord(file_, n, record);
  }

 private:
  File& file_;
};

// ... or where they lie, when the file is mapped for writing whole: the same
// views and writes as the file gives them in its windows, with the windows'
// address held here and not looked up in the file for each. Writes keep the
// looks at the lost-page mark that WriteAt makes.
class RecordsInPlace {
 public:
  // Null when the windows of `file` do not hold all n records. The write
  // window is the view window or nothing, so it alone tells.
  static std::optional<RecordsInPlace> Of(File& file, std::uint64_t n) {
    const std::span<std::uint8_t> window = file.WriteWindow();
    if (window.size() / kGameRecordSize < n) return std::nullopt;
    return RecordsInPlace(window.data());
  }
  std::span<const std::uint8_t> View(std::uint64_t n, RecordBytes&) const {
    return {start_ + RecordPosition(n, kGameRecordSize) - 1, kGameRecordSize};
  }
  void Write(std::uint64_t n, std::span<const std::uint8_t, kGameRecordSize> record) const {
    WriteRecord(start_, n, record);
  }

 private:
  explicit RecordsInPlace(std::uint8_t* start) : start_(start) {}
  std::uint8_t* start_;
};

// The record held for position i and the one read at position j. Record j
// is only looked at where it lies; an exchange copies it in and swaps which
// buffer plays which part.
struct HeldRecords {
  RecordBytes* held;
  RecordBytes* other;
};

// The inner pass of step i over records i+1..n; returns its exchanges. The
// record held for i is written there once, when the pass ends: the copy is
// private to the sort, so nothing sees position i in between, and an
// exchange costs two copies (record j into the buffer, the held record to
// j) instead of three.
template <typename Records>
std::uint64_t ExchangePass(Records records, std::uint64_t i, std::uint64_t n, HeldRecords& buffers) {
  RecordBytes* held = buffers.held;
  RecordBytes* other = buffers.other;
  std::uint64_t exchanges = 0;
  for (std::uint64_t j = i + 1; j <= n; ++j) {
    const std::span<const std::uint8_t> record = records.View(j, *other);
    if (TitleGreater(*held, record)) {
      // The former record j is held for i from now on; the record held so
      // far goes to j, over the bytes just copied out.
      if (record.data() != other->data()) std::memcpy(other->data(), record.data(), kGameRecordSize);
      records.Write(j, *held);
      std::swap(held, other);
      ++exchanges;
    }
  }
  if (exchanges != 0) records.Write(i, *held);
  buffers = {held, other};
  return exchanges;
}

// The exchange sort of the n records of `file`, with the percentage of each
// outer step at (column, row). Returns the number of exchanges.
std::uint64_t ExchangeSort(Ui& ui, File& file, std::uint64_t n, int column, int row) {
  // One scan: the last view's bytes were the file's own, not zeros in a lost
  // page's place, before the count says what to do with the copy.
  return file.Scan([&](std::span<const std::uint8_t>) {
    std::uint64_t exchanges = 0;
    alignas(64) RecordBytes first{};
    alignas(64) RecordBytes second{};
    HeldRecords buffers{&first, &second};

    for (std::uint64_t i = 1; i <= n; ++i) {
      ShowPercentage(ui, column, row, i * 100 / n, i == 1);
      ReadRecord(file, i, *buffers.held);
      // The read maps the file where it can.
      if (const auto in_place = RecordsInPlace::Of(file, n)) {
        exchanges += ExchangePass(*in_place, i, n, buffers);
      } else {
        exchanges += ExchangePass(RecordsThroughFile(file), i, n, buffers);
      }
    }
    return exchanges;
  });
}

// The working copy holds the database byte for byte, a trailing part record
// included: in one write from the mapping where the database is mapped. Its
// room is reserved at once, for its whole length. It is a new
// file of this run's own: whatever stands under its name (a copy a crash
// left, a link) goes first, and one that comes back meanwhile is refused.
std::unique_ptr<File> CopyOfDatabase(FileSystem& files, File& database, std::uint64_t length) {
  DeleteIfPresent(files, kSortCopyPath);
  auto copy = files.Open(kSortCopyPath, OpenMode::CreateNew);
  copy->ExpectLength(length);
  std::array<std::uint8_t, 64 * kGameRecordSize> chunk{};
  // A database that can be mapped (its first view maps it) goes over in one
  // write, straight from its mapping.
  database.ViewAt(
      0, std::span(chunk).first(static_cast<std::size_t>(std::min<std::uint64_t>(length, chunk.size()))));
  const bool whole = database.Scan([&](std::span<const std::uint8_t> window) {
    if (window.size() < length) return false;
    copy->WriteAt(0, window.first(static_cast<std::size_t>(length)));
    return true;
  });
  if (whole) return copy;
  for (std::uint64_t offset = 0; offset < length;) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - offset));
    const std::size_t got = database.ReadSomeAt(offset, std::span(chunk).first(wanted));
    if (got == 0) Fail(ErrorText::InputPastEndOfFile);  // cut short by another program
    copy->WriteAt(offset, std::span(chunk).first(got));
    offset += got;
  }
  return copy;
}

// The database, found in order, is the sorted one: what the merge wrote to
// it goes on the disk before the copy that marks the sort as pending goes.
void KeepInPlace(File& database) {
  database.Flush();
  database.Close();
}

}  // namespace

std::uint64_t SortDatabase(UpdateContext& context, int column, int row) {
  context.ui.screen.SetForeground(2);
  auto database = OpenRecordFile(context.files, kDatabasePath);
  const std::uint64_t length = database->Length();
  const std::uint64_t n = WholeRecordCount(length, kGameRecordSize);
  if (n < 2) {
    // Nothing to exchange: the percentage and the reads, on the database.
    ExchangeSort(context.ui, *database, n, column, row);
    KeepInPlace(*database);
    DeleteIfPresent(context.files, kSortCopyPath);
    return 0;
  }

  auto copy = CopyOfDatabase(context.files, *database, length);
  database->Close();
  const std::uint64_t exchanges = ExchangeSort(context.ui, *copy, n, column, row);
  if (exchanges == 0) {
    // Already in order: the database stays untouched.
    copy->Close();
    KeepInPlace(*OpenRecordFile(context.files, kDatabasePath));
    context.files.Remove(kSortCopyPath);
    return 0;
  }
  // The sorted copy takes the database's place, what the merge wrote with it.
  copy->Flush();
  copy->Close();
  context.files.Rename(kSortCopyPath, kDatabasePath);
  context.files.FlushDirectory(kSystemDirectory);
  return exchanges;
}

}  // namespace bramble
