#include "update/update_runs.h"

#include "update/records/records.h"

namespace bramble {

void RunUpdate(UpdateContext& context, SourceKind kind) {
  // A sort that a crash cut short leaves its copy behind, beside a whole
  // database; it is of no use any more.
  DeleteIfPresent(context.files, kSortCopyPath);
  if (!PrepareUpdate(context, kind)) return;
  const MergeCounts counts = MergeIntoDatabase(context, kind);
  CompleteUpdate(context, kind, counts);
}

}  // namespace bramble
