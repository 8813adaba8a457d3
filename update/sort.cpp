// The title sort of the game database, done on the file itself with two
// records in memory, so it needs the same memory whatever the size of the
// database. Every read and write goes through the file layer; the file system
// maps record files, so the title of record j is compared where it lies, and
// only a record that is exchanged is copied.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "update/records/records.h"
#include "update/update_runs.h"

namespace bramble {
namespace {

using RecordBytes = std::array<std::uint8_t, kGameRecordSize>;

void ShowPercentage(Ui& ui, int column, int row, std::uint64_t percent) {
  ui.screen.Locate(row, column);
  ui.screen.WriteText(std::to_string(percent));
  ui.screen.WriteText(" %");
  ui.screen.LineEnd();
  // Nothing else reaches the display while the sort works.
  ui.console.Flush();
}

}  // namespace

void SortDatabase(UpdateContext& context, int column, int row) {
  context.ui.screen.SetForeground(2);
  auto file = OpenRecordFile(context.files, kDatabasePath);
  File& database = *file;
  const std::uint64_t n = WholeRecordCount(database.Length(), kGameRecordSize);

  // The record held for position i and the one read at position j. Record j
  // is only looked at where it lies; an exchange copies it in and swaps which
  // buffer plays which part.
  alignas(64) RecordBytes first{};
  alignas(64) RecordBytes second{};
  RecordBytes* held = &first;
  RecordBytes* other = &second;

  for (std::uint64_t i = 1; i <= n; ++i) {
    ShowPercentage(context.ui, column, row, i * 100 / n);
    ReadRecord(database, i, *held);
    for (std::uint64_t j = i + 1; j <= n; ++j) {
      const std::span<const std::uint8_t> record = ViewRecord(database, j, *other);
      if (TitleGreater(*held, record)) {
        // The former record j is held for i from now on and written there,
        // from where it lies: read back from the copy just made it would wait
        // for that copy's stores. The record held so far goes to j.
        if (record.data() != other->data()) std::memcpy(other->data(), record.data(), kGameRecordSize);
        WriteRecord(database, i, record);
        WriteRecord(database, j, *held);
        std::swap(held, other);
      }
    }
  }
  database.Close();
}

}  // namespace bramble
