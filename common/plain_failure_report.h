// The standard failure report written straight to the terminal, where no
// screen of the program's own can show it: before the screen is set up, once
// it is taken down, and when memory has run out. It allocates nothing: the
// text goes out with write(2), the key comes in with read(2) on the terminal
// put in raw mode for the wait, and the "Out of memory" report's line is made
// ready at the start of main, while there is still memory.
#pragma once

#include <unistd.h>

#include <source_location>
#include <string_view>

namespace bramble {

// Writes the standard failure report whose message line is `line`
// (FailureLine's form) on `screen`, then after the pause waits for one key
// on `keyboard`, with the type-ahead discarded; at once where `keyboard` is
// no terminal. A termination signal during the wait gives the terminal its
// modes back and then ends the process by its default action.
void WritePlainFailureReport(std::string_view line, int screen = STDOUT_FILENO, int keyboard = STDIN_FILENO);

// Makes ready, without allocating, the "Out of memory" report of module
// `module_name` at `where`, and how the program ends with it: `first` (when
// given; it must not allocate) before the report, exit status `exit_code`
// after it. First in main.
void PrepareOutOfMemoryReport(std::string_view module_name, int exit_code, void (*first)() = nullptr,
                              std::source_location where = std::source_location::current());

// The prepared ending: `first`, the report on the terminal, the exit.
[[noreturn]] void EndWithOutOfMemoryReport();

// While one lives, an exit() ends in the prepared report instead: ncurses,
// when it finds no memory while it reads the terminal's description, says
// "Out of memory" on its own and calls exit(1).
class ExitMeansOutOfMemory {
 public:
  ExitMeansOutOfMemory();
  ~ExitMeansOutOfMemory();
  ExitMeansOutOfMemory(const ExitMeansOutOfMemory&) = delete;
  ExitMeansOutOfMemory& operator=(const ExitMeansOutOfMemory&) = delete;
};

}  // namespace bramble
