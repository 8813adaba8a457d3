// Placeholder until this phase is written.
#include "update/update_runs.h"
namespace bramble {
void RunUpdateUtility(UpdateContext&) {}
int UpdateProgram(UpdateContext&) { return 0; }
}
