// Starting the front-end's programs. The cycle sees only ProgramRunner, so
// it can be driven by a stand-in as well as by the real one.
#pragma once

#include <unistd.h>
#include <string>

namespace bramble {

// How a started program ended, as far as the command interpreter tells.
// What to make of it is the cycle's business.
enum class ProgramEnd {
  Ended,        // it ran and ended, whatever its exit status
  CouldNotRun,  // the interpreter found no such program, or could not run it
  Killed,       // a signal ended it, or the interpreter
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs `command` through the command interpreter and returns how it ended
  // once it has. Throws a Failure when the interpreter cannot be started.
  virtual ProgramEnd RunAndWait(const std::string& command) = 0;
  // Whether the interpreter would find the program `name` (a command of one
  // word) and could start it, looked up as the interpreter will look it up.
  virtual bool Finds(const std::string& name) = 0;
};

// Runs commands with /bin/sh -c, the command text unchanged. The current
// directory is searched before PATH, as DOS searches it first, so the
// front-end directory's own loader.exe, msx.bat and update.exe are the ones
// started. Each program runs in a process group of its own, which gets the
// terminal; every signal that would end the launcher meanwhile is passed on
// to that group first (TerminationsPassedOn), and the launcher ends by it
// once the group is gone. Whatever is left of the group when the shell has
// ended, however it ended, is ended too, so no program outlives the one that
// started it. The terminal modes of `terminal` are put back when it ends, so
// a program that died in raw mode does not spoil the next one; after a
// program that a signal ended, the screen modes (alternate screen, cursor,
// colours) too. The shell's status 127 (not found) and 126 (found, cannot be
// run) are CouldNotRun; a program can end with them itself, which the shell
// does not tell apart.
class PosixProgramRunner final : public ProgramRunner {
 public:
  explicit PosixProgramRunner(int terminal = STDIN_FILENO) : terminal_(terminal) {}
  ProgramEnd RunAndWait(const std::string& command) override;
  // A name with a "/" is the file it names; any other is looked for in each
  // folder of PATH as the shell gets it (the front-end directory first, an
  // empty entry the current directory). Found: a regular file that may be
  // executed.
  bool Finds(const std::string& name) override;

 private:
  int terminal_;
};

}  // namespace bramble
