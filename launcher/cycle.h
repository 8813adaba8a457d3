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
// report on `sink`. One launcher runs in a directory at a time: it holds the
// lock of the front-end directory itself (".") until it ends. Where another
// launcher holds it, the report says "Path/File access error", as update.exe
// says for the same case, and no other file is touched.
void RunLauncher(FileSystem& files, ProgramRunner& runner, ReportSink& sink);

}  // namespace bramble
