/*
 * Turns the words after the program's name into a CommandLine and builds the help and version
 * texts. The parser goes through the words once, noting flags and the folder, and settles the
 * action only when the whole line has been accepted. Nothing is printed here: a refused line
 * leaves as a UsageError, and the texts are returned as strings.
 */
#include "bramble/options.h"

#include <string_view>
#include <utility>

namespace bramble {

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool help = false;
  bool version = false;
  bool options_end = false;
  for (std::size_t n = 0; n < arguments.size(); ++n) {
    const std::string_view argument = arguments[n];
    // No plain words are taken, so whatever follows "--" is refused, even "--help". A lone "-" and
    // an empty argument end here too.
    if (options_end || !argument.starts_with('-') || argument == "-") {
      throw UsageError("unexpected argument '" + std::string(argument) + "'");
    }
    if (argument == "--") {
      options_end = true;
    } else if (argument == "-h" || argument == "--help") {
      help = true;
    } else if (argument == "-V" || argument == "--version") {
      version = true;
    } else if (argument == "--roms" || argument.starts_with("--roms=")) {
      if (argument == "--roms" && n + 1 == arguments.size())
        throw UsageError("option '--roms' needs a folder");
      // The separate form takes the next word whatever it looks like; the check above keeps ++n in
      // range. The joined form drops the 7 characters of "--roms=", so "--roms=games" gives
      // "games".
      std::string folder = argument == "--roms" ? arguments[++n] : std::string(argument.substr(7));
      if (folder.empty()) throw UsageError("option '--roms' needs a folder, not an empty name");
      line.roms = std::move(folder);
    } else {
      throw UsageError("unknown option '" + std::string(argument) + "'");
    }
  }
  // Decided after the loop, so "--help --bad" is still an error.
  if (help) {
    line.action = CommandLine::Action::Help;
  } else if (version) {
    line.action = CommandLine::Action::Version;
  }
  return line;
}

std::string HelpText() {
  return "Usage: bramble [--roms DIR]\n"
         "       bramble --help | --version\n"
         "\n"
         "Runs the bramble MSX game front-end in your front-end directory,\n"
         "${XDG_DATA_HOME:-~/.local/share}/bramble, and sets that directory up on\n"
         "the first run: its folders, and the game database made from openMSX's\n"
         "software database (Debian package openmsx-data). The games play in openMSX.\n"
         "\n"
         "Options:\n"
         "  --roms DIR     take the ROM files from DIR, from now on; the setting\n"
         "                 \"roms = DIR\" in ${XDG_CONFIG_HOME:-~/.config}/bramble/bramble.conf\n"
         "                 does the same for every run\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "See bramble(1) for the keys, the files and the settings.\n";
}

std::string VersionText(const std::string& version) { return "bramble " + version + "\n"; }

}  // namespace bramble
