#include "update/update_runs.h"

#include "update/records/records.h"

namespace bramble {

void RunUpdate(UpdateContext& context, SourceKind kind) {
  // A mark that stands at the start was left by a run that ended between its
  // merge and the end of its sort, a crash or a kill: what was in flight is
  // put right first, and this run sorts, whatever its merge finds. The mark
  // stays until then, so a run that ends before its sort (No, no source)
  // leaves the next one to do it.
  const bool sort_pending = FinishInterruptedSort(context.files);
  if (!PrepareUpdate(context, kind)) return;
  MarkSortPending(context.files);
  const MergeCounts counts = MergeIntoDatabase(context, kind);
  CompleteUpdate(context, kind, counts, sort_pending);
}

}  // namespace bramble
