// The launcher's cycle: the first-run repair, then one turn after another,
// each reading the command word and running at most one program, until the
// word is "exit".
#pragma once

#include "common/failure.h"
#include "common/file_system.h"
#include "launcher/program_runner.h"

namespace bramble {

// Runs the cycle to its end. A failure of any step is thrown on.
void RunLauncherCycle(FileSystem& files, ProgramRunner& runner);

// The whole launcher: the cycle, and when it fails, the standard failure
// report on `sink`. Returns normally in every case; the program ends with 0.
void RunLauncher(FileSystem& files, ProgramRunner& runner, ReportSink& sink);

}  // namespace bramble
