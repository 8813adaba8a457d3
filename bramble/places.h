// Where `bramble` keeps the user's things: the front-end directory (the
// data), the settings file, and the ROM folder they name.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace bramble {

// The variables of the environment that matter here, by name.
using Environment = std::map<std::string, std::string>;

// A place that cannot be worked out, or a settings file that cannot be
// taken; what() says why.
class PlaceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user's home: $HOME when it is an absolute path, else the password
// database's entry for the user (`account_home`, empty when there is none).
std::filesystem::path HomeFolder(const Environment& environment, const std::string& account_home);

// ${XDG_DATA_HOME:-~/.local/share}/bramble. A relative XDG_DATA_HOME is not
// taken, as the base directory rules say, and the default stands instead.
std::filesystem::path FrontEndDirectory(const Environment& environment, const std::filesystem::path& home);
// ${XDG_CONFIG_HOME:-~/.config}/bramble/bramble.conf, likewise.
std::filesystem::path SettingsFile(const Environment& environment, const std::filesystem::path& home);

struct Settings {
  // roms = DIR: the ROM folder, absolute.
  std::optional<std::filesystem::path> roms;
};

// The settings file's text: lines of "name = value", blank lines and lines
// that start with "#" left out. A value of "~" or one that starts with "~/"
// is under `home`. A line that is none of these, an unknown name, or a ROM
// folder that is not absolute is a PlaceError that names its line.
Settings ParseSettings(const std::string& text, const std::filesystem::path& home);

// The settings of `file`; none when there is no such file.
Settings ReadSettings(const std::filesystem::path& file, const std::filesystem::path& home);

// The ROM folder of this run: --roms (`option`, made absolute against the
// current directory), else the settings' folder, else none, which leaves the
// front-end directory's roms as it is.
std::optional<std::filesystem::path> ChosenRomFolder(const std::optional<std::string>& option,
                                                     const Settings& settings,
                                                     const std::filesystem::path& current_directory);

}  // namespace bramble
