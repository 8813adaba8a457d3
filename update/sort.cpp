// The title sort of the game database: an exchange sort with two records in
// memory, so it needs the same memory whatever the size of the database.
// The records are compared where they lie, in a mapping of the file
// (MappedRecords), and only a record that is exchanged is copied.
//
// The mark, system/msx.srt, stands from before the merge's first write until
// the database is sorted and on the disk: while it stands, the database may
// be out of order. The sort itself goes one of two ways.
//
// On a copy, where there is room for one: the database is copied to
// system/msx.srn, the copy is sorted and put on the disk, and renamed over
// the mark, which from then on holds the sorted database whole; the copy is
// then written back into msx.bin, so the database keeps its inode, owner,
// mode and links, and only once that is on the disk does the mark go. A
// crash before the rename leaves msx.bin as the merge left it (the mark
// says to sort); one after it leaves the sorted copy in the mark, and the
// next run writes it back before anything else.
//
// In place, where the copy cannot be made or written (no room, a quota, a
// size limit, something other than a file at its name): each exchange is
// two writes to msx.bin, and a kill between them would lose a game, so the
// mark holds a journal of the exchange in flight (the pair and the record the
// first write replaces), written before the first write. A run that finds a
// journal completes its exchange, then sorts again.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "update/records/records.h"
#include "update/update_runs.h"

namespace bramble {
namespace {

using RecordBytes = std::array<std::uint8_t, kGameRecordSize>;

// The mark's journal: a tag, the pair i < j of the exchange in flight (i 0
// when there is none) and the record at i before the exchange's first write.
// The mark is made this long, so writing the journal later needs no room; a
// sorted copy renamed over it holds two records at least, so it is longer.
constexpr std::array<std::uint8_t, 8> kJournalTag = {'B', 'R', 'S', 'O', 'R', 'T', 0, 1};
constexpr std::size_t kJournalPairOffset = kJournalTag.size();
constexpr std::size_t kJournalRecordOffset = kJournalPairOffset + 16;
constexpr std::size_t kJournalSize = kJournalRecordOffset + kGameRecordSize;
static_assert(kJournalSize < 2 * kGameRecordSize);

using Journal = std::array<std::uint8_t, kJournalSize>;

// The write-back compares the sorted copy with the database a page of the
// file at a time (the unit the system writes back to the disk).
constexpr std::uint64_t kWriteBackPage = 4096;

Journal JournalOf(std::uint64_t i, std::uint64_t j, std::span<const std::uint8_t> record) {
  Journal journal{};
  std::memcpy(journal.data(), kJournalTag.data(), kJournalTag.size());
  std::memcpy(journal.data() + kJournalPairOffset, &i, sizeof i);
  std::memcpy(journal.data() + kJournalPairOffset + 8, &j, sizeof j);
  if (!record.empty()) std::memcpy(journal.data() + kJournalRecordOffset, record.data(), kGameRecordSize);
  return journal;
}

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

// The record held for position i and the one read at position j. Record j
// is only looked at where it lies; an exchange copies it in and swaps which
// buffer plays which part.
struct HeldRecords {
  RecordBytes* held;
  RecordBytes* other;
};

// The inner pass of step i over records i+1..n, inside a touch of
// `records`; returns its exchanges. At each exchange `exchanges` is told the
// pair, where record j lies in `records`, the record held for i so far (which goes to j) and the former
// record j (held for i from now on); at the end of a pass that exchanged, the record held for i.
template <typename Exchanges>
std::uint64_t ExchangePass(const MappedRecords& records, std::uint64_t i, std::uint64_t n,
                           HeldRecords& buffers, Exchanges& exchanges) {
  RecordBytes* held = buffers.held;
  RecordBytes* other = buffers.other;
  std::uint64_t count = 0;
  const std::uint8_t* record = records.Record(i);
  for (std::uint64_t j = i + 1; j <= n; ++j) {
    record += kGameRecordSize;
    if (TitleGreater(*held, std::span<const std::uint8_t>(record, kGameRecordSize))) {
      std::memcpy(other->data(), record, kGameRecordSize);
      exchanges.Exchange(i, j, record, *held, *other);
      std::swap(held, other);
      ++count;
    }
  }
  if (count != 0) exchanges.PassEnded(i, *held);
  buffers = {held, other};
  return count;
}

// The exchanges of a copy private to the sort: nothing sees position i
// during a pass, so the record held for it is written there once, when the
// pass ends, and an exchange costs two copies (record j into the buffer, the
// held record to j) instead of three. For random titles about every second
// comparison exchanges, so the write to j is made where the pass holds record
// j's address, with nothing looked up for it.
struct ExchangesInCopy {
  const MappedRecords& copy;
  void Exchange(std::uint64_t, std::uint64_t, const std::uint8_t* at_j, const RecordBytes& to_j,
                const RecordBytes&) const {
    copy.WriteRecordAt(at_j, std::span(to_j));
  }
  void PassEnded(std::uint64_t i, const RecordBytes& held) const { copy.WriteRecord(i, held.data()); }
};

// The exchanges on the database itself, each as the system specifies (record
// j to i, then the former record i to j), after the journal in the mark.
// Every write is a call on the file: the database is consistent after each
// exchange, and the journal covers the moment between its two writes.
struct ExchangesInPlace {
  File& database;
  File& mark;
  void Exchange(std::uint64_t i, std::uint64_t j, const std::uint8_t*, const RecordBytes& former_i,
                const RecordBytes& former_j) const {
    const Journal journal = JournalOf(i, j, former_i);
    mark.WriteAt(0, journal);
    WriteRecord(database, i, former_j);
    WriteRecord(database, j, former_i);
  }
  void PassEnded(std::uint64_t, const RecordBytes&) const {}
};

// The exchange sort of the n records of `records`, with the percentage of
// each outer step at (column, row). Returns the number of exchanges.
template <typename Exchanges>
std::uint64_t ExchangeSort(Ui& ui, const MappedRecords& records, std::uint64_t n, int column, int row,
                           Exchanges exchanges) {
  std::uint64_t count = 0;
  alignas(64) RecordBytes first{};
  alignas(64) RecordBytes second{};
  HeldRecords buffers{&first, &second};
  for (std::uint64_t i = 1; i <= n; ++i) {
    ShowPercentage(ui, column, row, i * 100 / n, i == 1);
    count += records.Touch([&] {
      std::memcpy(buffers.held->data(), records.Record(i), kGameRecordSize);
      return ExchangePass(records, i, n, buffers, exchanges);
    });
  }
  return count;
}

// Whether records 1..n are in title order, each title no greater than the
// next: exactly when the exchange sort would exchange nothing.
bool InTitleOrder(const MappedRecords& records, std::uint64_t n) {
  return records.Touch([&] {
    for (std::uint64_t k = 1; k < n; ++k) {
      const std::span<const std::uint8_t> here(records.Record(k), kGameRecordSize);
      if (TitleGreater(here, std::span<const std::uint8_t>(records.Record(k + 1), kGameRecordSize)))
        return false;
    }
    return true;
  });
}

// Writes records 1..n of `from` over those of the database, in one write;
// bytes after them (a part record) are the same in both and stay.
void WriteBack(File& database, const MappedRecords& from, std::uint64_t n) {
  from.Touch([&] {
    database.WriteAt(0, std::span<const std::uint8_t>(from.Record(1), n * kGameRecordSize));
    return true;
  });
}

// Writes records 1..n of `from` over those of the database, which `database`
// maps, where they differ: each run of pages of the file that differs, in one
// write. A page the sort left as it was is neither written nor flushed again.
void WriteBackChanged(File& file, const MappedRecords& database, const MappedRecords& from, std::uint64_t n) {
  const std::uint64_t bytes = n * kGameRecordSize;
  const std::uint64_t page = kWriteBackPage;
  database.Touch([&] {
    return from.Touch([&] {
      const std::uint8_t* now = database.Record(1);
      const std::uint8_t* sorted = from.Record(1);
      std::uint64_t start = 0;
      while (start < bytes) {
        const auto differs = [&](std::uint64_t at) {
          return std::memcmp(now + at, sorted + at, static_cast<std::size_t>(std::min(page, bytes - at))) !=
                 0;
        };
        if (!differs(start)) {
          start += page;
          continue;
        }
        std::uint64_t end = start + page;
        while (end < bytes && differs(end)) end += page;
        end = std::min(end, bytes);
        file.WriteAt(start,
                     std::span<const std::uint8_t>(sorted + start, static_cast<std::size_t>(end - start)));
        start = end;
      }
      return true;
    });
  });
}

// The database is sorted and on the disk: the mark goes. Its removal need not
// reach the disk at once: a mark that a power cut brings back finds the
// database as it says it should be, and the next flush of system/ (every
// run makes one before its merge) puts the removal there.
void RemoveMark(FileSystem& files, File& database) {
  database.Flush();
  database.Close();
  DeleteIfPresent(files, kSortCopyPath);
}

// Copies the database whole, a trailing part record included, into a new
// file under the copy's own name, its room reserved at once. Whatever a
// crash left under that name goes first; a failure here (no room, a quota,
// a size limit, anything but a file at the name) means the sort is made in
// place instead.
std::unique_ptr<File> CopyOfDatabase(FileSystem& files, File& database, const MappedRecords& records,
                                     std::uint64_t length) {
  DeleteIfPresent(files, kSortNewCopyPath);
  auto copy = files.Open(kSortNewCopyPath, OpenMode::CreateNew);
  copy->ExpectLength(length);
  const std::uint64_t whole = records.count() * kGameRecordSize;
  WriteBack(*copy, records, records.count());
  std::array<std::uint8_t, kGameRecordSize> tail{};
  if (length > whole) {
    const auto part = std::span(tail).first(static_cast<std::size_t>(length - whole));
    database.ReadAt(whole, part);
    copy->WriteAt(whole, part);
  }
  return copy;
}

// Whether a failure while making the copy is one the sort in place, which
// needs no room and no other name, does not have.
bool CopyCannotBeMade(const Failure& failure) {
  return failure.text() == ErrorText::DiskFull || failure.text() == ErrorText::PathFileAccessError;
}

}  // namespace

void MarkSortPending(FileSystem& files) {
  const Journal pending = JournalOf(0, 0, {});
  if (files.EntryAt(kSortCopyPath) == EntryKind::Absent) {
    auto mark = files.Open(kSortCopyPath, OpenMode::CreateNew);
    mark->WriteAt(0, pending);
    mark->Close();
    files.FlushDirectory(kSystemDirectory);
    return;
  }
  // A mark that stands (an earlier run's sort is still to be made): room for
  // the journal in it. Whatever else it held (an empty mark, a part copy of
  // an older run's) now begins with the journal's tag, which no sorted copy
  // does, so that no later look takes it for one.
  auto mark = OpenRecordFile(files, kSortCopyPath);
  if (mark->Length() != kJournalSize) mark->WriteAt(0, pending);
  mark->Close();
}

bool FinishInterruptedSort(FileSystem& files) {
  switch (files.EntryAt(kSortCopyPath)) {
    case EntryKind::Absent:
      return false;
    case EntryKind::Link:
      // No mark of ours: it goes, and the database is sorted to be sure.
      DeleteIfPresent(files, kSortCopyPath);
      return true;
    case EntryKind::Other:
      break;
  }
  std::unique_ptr<File> mark;
  try {
    mark = OpenRecordFile(files, kSortCopyPath);
  } catch (const Failure& failure) {
    // Something other than a file at the mark's name (an empty directory,
    // say): it goes, so that the mark can be made.
    if (failure.text() != ErrorText::PathFileAccessError) throw;
    DeleteIfPresent(files, kSortCopyPath);
    return true;
  }
  const std::uint64_t mark_length = mark->Length();
  auto database = OpenRecordFile(files, kDatabasePath);
  const std::uint64_t length = database->Length();
  const std::uint64_t n = WholeRecordCount(length, kGameRecordSize);
  Journal journal{};
  mark->ReadAt(0, std::span(journal).first(
                      static_cast<std::size_t>(std::min<std::uint64_t>(mark_length, kJournalSize))));
  const bool tagged = mark_length >= kJournalTag.size() &&
                      std::equal(kJournalTag.begin(), kJournalTag.end(), journal.begin());

  if (tagged) {
    std::uint64_t i = 0;
    std::uint64_t j = 0;
    std::memcpy(&i, journal.data() + kJournalPairOffset, sizeof i);
    std::memcpy(&j, journal.data() + kJournalPairOffset + 8, sizeof j);
    if (mark_length == kJournalSize && i != 0 && i < j && j <= n) {
      // The exchange of i and j was in flight. Position i still holds the
      // journal's record: its first write was not made, and nothing was.
      // Otherwise i holds the former record j, and the former record i goes
      // to j (again, where the second write was made too).
      const std::span<const std::uint8_t> former_i(journal.data() + kJournalRecordOffset, kGameRecordSize);
      RecordBytes at_i{};
      ReadRecord(*database, i, at_i);
      if (!std::equal(at_i.begin(), at_i.end(), former_i.begin())) WriteRecord(*database, j, former_i);
      database->Flush();
      mark->WriteAt(0, JournalOf(0, 0, {}));
    }
    return true;
  }
  if (mark_length == length && n >= 2) {
    // The sorted copy, whole and on the disk, renamed over the mark: it is
    // written back, and the mark goes once that is on the disk too.
    mark->Close();
    const auto sorted = files.MapRecords(kSortCopyPath, kGameRecordSize);
    if (sorted->count() == n && InTitleOrder(*sorted, n)) {
      WriteBack(*database, *sorted, n);
      RemoveMark(files, *database);
      return false;
    }
  }
  return true;
}

bool DatabaseFoundInOrder(FileSystem& files) {
  auto database = OpenRecordFile(files, kDatabasePath);
  const std::uint64_t n = WholeRecordCount(database->Length(), kGameRecordSize);
  if (n >= 2 && !InTitleOrder(*files.MapRecords(kDatabasePath, kGameRecordSize), n)) return false;
  RemoveMark(files, *database);
  return true;
}

std::uint64_t SortDatabase(UpdateContext& context, int column, int row) {
  FileSystem& files = context.files;
  context.ui.screen.SetForeground(2);
  auto database = OpenRecordFile(files, kDatabasePath);
  const std::uint64_t length = database->Length();
  const std::uint64_t n = WholeRecordCount(length, kGameRecordSize);
  const auto records = files.MapRecords(kDatabasePath, kGameRecordSize);
  if (n < 2 || InTitleOrder(*records, n)) {
    // Nothing to exchange: the steps' percentages, and the database, with
    // what the merge wrote to it, on the disk before the mark goes.
    for (std::uint64_t i = 1; i <= n; ++i) ShowPercentage(context.ui, column, row, i * 100 / n, i == 1);
    RemoveMark(files, *database);
    return 0;
  }

  // The mark, a file of this run's own: a link planted in its place (no
  // mark of ours, which is gone) goes; the copy is renamed over it, and the
  // sort in place makes it anew where it is missing.
  if (files.EntryAt(kSortCopyPath) == EntryKind::Link) DeleteIfPresent(files, kSortCopyPath);

  std::unique_ptr<File> copy;
  try {
    copy = CopyOfDatabase(files, *database, *records, length);
  } catch (const Failure& failure) {
    if (!CopyCannotBeMade(failure)) throw;
    copy.reset();
    try {
      DeleteIfPresent(files, kSortNewCopyPath);
    } catch (const Failure& left) {
      // Something there that cannot go; the sort in place needs no name.
      if (!CopyCannotBeMade(left)) throw;
    }
  }

  if (copy == nullptr) {
    MarkSortPending(files);
    auto mark = OpenRecordFile(files, kSortCopyPath);
    const std::uint64_t exchanges =
        ExchangeSort(context.ui, *records, n, column, row, ExchangesInPlace{*database, *mark});
    mark->Close();
    RemoveMark(files, *database);
    return exchanges;
  }

  const auto sorted = files.MapRecords(kSortNewCopyPath, kGameRecordSize);
  const std::uint64_t exchanges = ExchangeSort(context.ui, *sorted, n, column, row, ExchangesInCopy{*sorted});
  copy->Flush();
  copy->Close();
  // From here the mark holds the sorted database whole.
  files.Rename(kSortNewCopyPath, kSortCopyPath);
  files.FlushDirectory(kSystemDirectory);
  WriteBackChanged(*database, *records, *sorted, n);
  RemoveMark(files, *database);
  return exchanges;
}

}  // namespace bramble
