// A ProgramRunner for cycle tests that starts nothing. Each start plays the
// next step of a script in the current front-end directory, doing to the
// control file what the stand-in programs of stand_in_programs.h do, and
// returns the step's way of ending; so a table of cycle cases runs in
// microseconds and can have a program end in any way a shell reports.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "launcher/program_runner.h"

namespace bramble::testing {

// One start of a program: what it leaves in the control file, and how it
// ends. `leaves` is a command word, written with CR LF, or one of the
// stand-ins' plan lines:
//   -keep      leave it as it is        -empty     leave it empty
//   -delete    delete it                -ctrlz     leave a lone Ctrl-Z
//   -nosystem  delete the whole system directory
//   -missing   not there: Finds says so, and a start would leave it as it is
struct ScriptedRun {
  ScriptedRun(const char* leaves_word, ProgramEnd how = ProgramEnd::Ended) : leaves(leaves_word), end(how) {}
  ScriptedRun(std::string leaves_word, ProgramEnd how = ProgramEnd::Ended)
      : leaves(std::move(leaves_word)), end(how) {}

  std::string leaves;
  ProgramEnd end;
};

class ScriptedProgramRunner final : public ProgramRunner {
 public:
  explicit ScriptedProgramRunner(std::vector<ScriptedRun> script = {}) : script_(std::move(script)) {}

  // Plays the next step whatever the command; with the script used up, the
  // program leaves "exit" and ends, so a cycle always ends.
  ProgramEnd RunAndWait(const std::string& command) override;
  // Whether the next step is a program that is there (any but "-missing").
  bool Finds(const std::string& name) override;

  // The programs started, in order, as the stand-ins write run.log: each
  // name, then a line "NAME holds PATH" for every file under system/ that
  // the launcher held open while it ran.
  const std::vector<std::string>& log() const { return log_; }

 private:
  std::vector<ScriptedRun> script_;
  std::size_t next_ = 0;
  std::vector<std::string> log_;
};

}  // namespace bramble::testing
