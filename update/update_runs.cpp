#include "update/update_runs.h"

#include "update/records/records.h"

namespace bramble {

namespace {

// The sort's copy stands from before the merge's first write until the
// sorted database has taken its place (or the database was found in order):
// while it stands, the database may be out of order. Made empty here, on the
// disk with its name before the merge writes; the sort makes it anew.
void MarkSortPending(FileSystem& files) {
  files.Open(kSortCopyPath, OpenMode::CreateNew)->Close();
  files.FlushDirectory(kSystemDirectory);
}

}  // namespace

void RunUpdate(UpdateContext& context, SourceKind kind) {
  // A copy that stands at the start was left by a run that ended between its
  // merge and its sort's rename, a crash or a kill: this run sorts, whatever
  // its merge finds. The copy stays until then, so a run that ends before
  // its sort (No, no source) leaves the next one to do it.
  const bool sort_pending = context.files.EntryAt(kSortCopyPath) != EntryKind::Absent;
  if (!PrepareUpdate(context, kind)) return;
  if (!sort_pending) MarkSortPending(context.files);
  const MergeCounts counts = MergeIntoDatabase(context, kind);
  CompleteUpdate(context, kind, counts, sort_pending);
}

}  // namespace bramble
