// Placeholder until this phase is written.
#include "update/update_runs.h"
namespace bramble {
MergeCounts MergeIntoDatabase(UpdateContext&, SourceKind) { return {}; }
}
