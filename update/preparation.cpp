// The first phase of both update runs: find the source, check its format,
// back the database up and ask whether to go on.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "update/records/records.h"
#include "update/update_runs.h"

namespace bramble {
namespace {

constexpr std::string_view kReturnLine = "- Press any key to return Bramble Loader menu -";
constexpr std::string_view kAborted = "Update process aborted.";

// A running percentage: the number, "% ", and a line end, so that the cursor
// never rests on the row it updates.
void WritePercentage(TextScreen& screen, int column, int row, std::uint64_t percentage) {
  screen.Locate(column, row);
  screen.WriteNumber(static_cast<long long>(percentage));
  screen.WriteText("% ");
  screen.LineEnd();
}

// Reads every whole record of the source and tells whether one carries the
// mark. The percentage is k * 100 / (length / L) with the quotient's fraction
// kept, computed exactly as k * 100 * L / length.
bool CheckFormat(UpdateContext& context, const SourceKindTraits& traits, std::uint64_t length) {
  TextScreen& screen = context.ui.screen;
  screen.SetForeground(2);
  screen.SetBackground(0);
  bool marked = false;
  auto source = OpenRecordFile(context.files, traits.source_path);
  GameRecord record;  // large enough for either kind of source record
  const auto bytes = record.span().first(traits.record_size);
  for (std::uint64_t k = 1; k * traits.record_size <= length; ++k) {
    WritePercentage(screen, 24, 6, k * 100 * traits.record_size / length);
    ReadRecord(*source, k, bytes);
    if (HasFormatMark(bytes)) marked = true;
  }
  // The last figure is shown before the verdict is written over it.
  context.ui.console.Flush();
  source->Close();
  return marked;
}

// The backup is copied this many records at a time: one read of the
// database (a copy out of its mapping) and one write of the backup a block.
constexpr std::uint64_t kBackupBlockRecords = 1024;

// system/msx.bak becomes a copy of the whole records of system/msx.bin, on
// the disk (the file and its name) before the merge writes the database.
// The percentage of every record is written as the copy reaches it, a
// block's figures before the block.
void MakeBackup(UpdateContext& context) {
  TextScreen& screen = context.ui.screen;
  // A backup that is the database itself, under a link, would take the
  // database with it when the old backup is deleted. A database that is a
  // link would have the merge write wherever the link leads: refused too.
  // A backup that is a link (to anything else) is deleted as a file would
  // be, and the new one is a file of its own.
  if (context.files.SameFile(kDatabasePath, kBackupPath) ||
      context.files.EntryAt(kDatabasePath) == EntryKind::Link) {
    Fail(ErrorText::PathFileAccessError);
  }
  DeleteIfPresent(context.files, kBackupPath);
  auto database = OpenRecordFile(context.files, kDatabasePath);
  auto backup = OpenRecordFile(context.files, kBackupPath);
  const std::uint64_t count = WholeRecordCount(database->Length(), kGameRecordSize);
  backup->ExpectLength(count * kGameRecordSize);
  std::vector<std::uint8_t> block(
      static_cast<std::size_t>(std::min(count, kBackupBlockRecords) * kGameRecordSize));
  for (std::uint64_t first = 1; first <= count; first += kBackupBlockRecords) {
    const std::uint64_t last = std::min(count, first + kBackupBlockRecords - 1);
    for (std::uint64_t k = first; k <= last; ++k) WritePercentage(screen, 33, 7, k * 100 / count);
    const auto bytes = std::span(block).first(static_cast<std::size_t>((last - first + 1) * kGameRecordSize));
    const std::uint64_t offset = RecordPosition(first, kGameRecordSize) - 1;
    database->ReadAt(offset, bytes);
    backup->WriteAt(offset, bytes);
  }
  context.ui.console.Flush();  // the last figure, before "MSX.BAK file created." covers it
  backup->Flush();
  backup->Close();
  database->Close();
  context.files.FlushDirectory(kSystemDirectory);
}

// Every way the phase ends short of Yes: the return line, then one key.
bool EndWithReturnLine(Ui& ui, int row) {
  TrailPrint(ui, kReturnLine, 1, row);
  WaitAnyKey(ui);
  return false;
}

}  // namespace

bool PrepareUpdate(UpdateContext& context, SourceKind kind) {
  const SourceKindTraits& traits = TraitsOf(kind);
  Ui& ui = context.ui;

  TrailPrint(ui, traits.looking_text, 1, 5);
  // A source that is the database or the backup under another name (a link
  // of either kind) would be read while the run rewrites it, and the backup
  // step would delete it: nothing is touched.
  if (context.files.SameFile(traits.source_path, kDatabasePath) ||
      context.files.SameFile(traits.source_path, kBackupPath)) {
    Fail(ErrorText::PathFileAccessError);
  }
  const std::uint64_t length = SourceLength(context.files, traits.source_path);
  if (length == 0) {
    // The presence test has left an empty file behind; it goes again.
    context.files.Remove(traits.source_path);
    TrailPrint(ui, "file not found.", traits.not_found_column, 5);
    TrailPrint(ui, kAborted, 1, 6);
    return EndWithReturnLine(ui, 8);
  }

  TrailPrint(ui, "file found.", traits.found_column, 5);
  TrailPrint(ui, "Checking file format...", 1, 6);
  if (!CheckFormat(context, traits, length)) {
    TrailPrint(ui, "error", 25, 6);
    TrailPrint(ui, traits.wrong_format_text, 1, 7);
    TrailPrint(ui, kAborted, 1, 8);
    return EndWithReturnLine(ui, 10);
  }

  TrailPrint(ui, traits.verified_text, 25, 6);
  TrailPrint(ui, "Making backup of MSX.BIN file...", 1, 7);
  MakeBackup(context);
  TrailPrint(ui, "MSX.BAK file created.", 34, 7);

  TrailPrint(ui, "Continue with update (Y/N)?", 1, 8);
  ShowAnswerMark(ui, 29, 8);
  if (AwaitAnswer(ui, "YN\x1b") == 'Y') {
    TrailPrint(ui, "Yes", 29, 8);
    return true;
  }
  TrailPrint(ui, "No", 29, 8);
  TrailPrint(ui, kAborted, 1, 9);
  return EndWithReturnLine(ui, 11);
}

}  // namespace bramble
