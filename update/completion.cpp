// The end of an update run: the no-change screen, or the cache reset, the
// counts, the sort and the notice that the menu restarts.
#include <string>

#include "update/records/records.h"
#include "update/update_runs.h"

namespace bramble {
namespace {

// The menu rebuilds its caches at its next start when load.bin is gone and
// the other two are empty. load.bin goes last; a missing one is no failure.
// Each is removed, not opened, so a link in a cache's place goes itself and
// the two emptied ones are files of their own in system/.
void ResetMenuCaches(FileSystem& files) {
  EmptyFile(files, kRomsCachePath);
  EmptyFile(files, kRomsOldCachePath);
  DeleteIfPresent(files, kLoadCachePath);
}

}  // namespace

void CompleteUpdate(UpdateContext& context, SourceKind kind, const MergeCounts& counts, bool sort_pending) {
  Ui& ui = context.ui;
  if (counts.added == 0 && counts.differing == 0 &&
      (!sort_pending ? (DeleteIfPresent(context.files, kSortCopyPath), true)
                     : DatabaseFoundInOrder(context.files))) {
    // The database is as it was, in order (or an earlier run's merge left
    // it in order): the mark has nothing left to mark.
    TrailPrint(ui, "You already have the lastest database files.", 1, 10);
    TrailPrint(ui, "- Press any key to return Bramble Loader menu -", 1, 12);
    WaitAnyKey(ui);
    return;
  }

  if (counts.added > 0 || counts.modified > 0) ResetMenuCaches(context.files);

  TrailPrint(ui, "Games added to database: " + std::to_string(counts.added) + " games.", 1, 10);
  TrailPrint(ui,
             std::string(TraitsOf(kind).modified_label) + std::to_string(counts.modified) + " of " +
                 std::to_string(counts.differing) + " games.",
             1, 11);
  TrailPrint(ui, "Shorting database:", 1, 12);
  SortDatabase(context, 20, 12);
  TrailPrint(ui, "Done.", 20, 12);
  TrailPrint(ui, "Update complete.", 1, 14);
  TrailPrint(ui, "Bramble Loader will restart now.", 1, 15);
  TrailPrint(ui, "- Press any key to restart Bramble Loader -", 1, 17);
  WaitAnyKey(ui);
}

}  // namespace bramble
