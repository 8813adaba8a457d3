// The command line of `bramble`: what to do, and the ROM folder it names.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bramble {

// A command line the program cannot take; what() says why, in a line of its
// own, for "bramble: ..." before it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CommandLine {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  // --roms DIR: the ROM folder as given, not yet made absolute.
  std::optional<std::string> roms;
};

// The arguments after the program's name, read in order as getopt_long
// reads them: the first unknown option, or word that is no option, is a
// UsageError. --help wins over --version, and both over running.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints, and the one line --version prints.
std::string HelpText();
std::string VersionText(const std::string& version);

}  // namespace bramble
