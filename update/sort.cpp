// Placeholder until this phase is written.
#include "update/update_runs.h"
namespace bramble {
void SortDatabase(UpdateContext&, int, int) {}
}
