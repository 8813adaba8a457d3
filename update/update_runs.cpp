#include "update/update_runs.h"

namespace bramble {

void RunUpdate(UpdateContext& context, SourceKind kind) {
  if (!PrepareUpdate(context, kind)) return;
  const MergeCounts counts = MergeIntoDatabase(context, kind);
  CompleteUpdate(context, kind, counts);
}

}  // namespace bramble
