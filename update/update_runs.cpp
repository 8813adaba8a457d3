#include "update/update_runs.h"

namespace bramble {

void RunUpdate(UpdateContext& context, SourceKind kind) {
  if (!PrepareUpdate(context, kind)) return;
  const MergeCounts counts = MergeIntoDatabase(context, kind);
  CompleteUpdate(context, kind, counts);
}

void UpdateFromCatalogue(UpdateContext& context) { RunUpdate(context, SourceKind::Catalogue); }
void UpdateFromUpdateFile(UpdateContext& context) { RunUpdate(context, SourceKind::UpdateFile); }

}  // namespace bramble
