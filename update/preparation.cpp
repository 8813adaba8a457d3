// Placeholder until this phase is written.
#include "update/update_runs.h"
namespace bramble {
bool PrepareUpdate(UpdateContext&, SourceKind) { return false; }
}
