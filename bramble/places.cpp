/*
 * Works out the home folder, the front-end directory, the settings file and the ROM folder from
 * values handed in by the caller. The home folder comes first, since the default places and a "~"
 * in the settings are built on it. Only ReadSettings touches the disk; the other functions work on
 * strings and paths, and what cannot be resolved is thrown as a PlaceError.
 */
#include "bramble/places.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace bramble {
namespace {

namespace fs = std::filesystem;

// Unset, empty and relative values all give nullopt, so callers need a single fallback for the
// three.
std::optional<fs::path> AbsoluteVariable(const Environment& environment, const std::string& name) {
  const auto found = environment.find(name);
  if (found == environment.end() || found->second.empty() || found->second.front() != '/')
    return std::nullopt;
  return fs::path(found->second);
}

std::string_view Trimmed(std::string_view text) {
  // "\r" counts as blank so that a file with CRLF line ends reads the same: getline removes only
  // the "\n".
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

fs::path HomeFolder(const Environment& environment, const std::string& account_home) {
  if (std::optional<fs::path> home = AbsoluteVariable(environment, "HOME")) return *home;
  if (!account_home.empty() && account_home.front() == '/') return account_home;
  throw PlaceError("no home folder: HOME is not set, and the user has none in the password database");
}

fs::path FrontEndDirectory(const Environment& environment, const fs::path& home) {
  // The last part is added to either choice: XDG_DATA_HOME=/data gives /data/bramble.
  return AbsoluteVariable(environment, "XDG_DATA_HOME").value_or(home / ".local" / "share") / "bramble";
}

fs::path SettingsFile(const Environment& environment, const fs::path& home) {
  return AbsoluteVariable(environment, "XDG_CONFIG_HOME").value_or(home / ".config") / "bramble" /
         "bramble.conf";
}

Settings ParseSettings(const std::string& text, const fs::path& home) {
  Settings settings;
  std::istringstream lines(text);
  std::string raw;
  // The number goes up for blank and comment lines too, so it matches what an editor shows.
  for (int number = 1; std::getline(lines, raw); ++number) {
    const std::string where = "line " + std::to_string(number) + ": ";
    const std::string_view line = Trimmed(raw);
    if (line.empty() || line.front() == '#') continue;
    // Splits at the first "=", so a folder name may contain more of them: "roms = /a=b" gives
    // "/a=b".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      throw PlaceError(where + "not a setting of the form \"name = value\"");
    const std::string_view name = Trimmed(line.substr(0, equals));
    const std::string_view value = Trimmed(line.substr(equals + 1));
    if (name != "roms") throw PlaceError(where + "unknown setting \"" + std::string(name) + "\"");
    if (value.empty()) throw PlaceError(where + "\"roms\" needs a folder");
    fs::path folder;
    if (value == "~" || value.starts_with("~/")) {
      // Skips "~/" or the lone "~": with home /home/u, "~/msx" becomes /home/u/msx.
      folder = home / std::string(value.substr(value.size() > 1 ? 2 : 1));
    } else if (value.front() == '/') {
      folder = std::string(value);
    } else {
      throw PlaceError(where + "the ROM folder must be an absolute path or start with \"~/\"");
    }
    // A repeated "roms" line replaces the one before, though each must be valid by itself.
    settings.roms = folder.lexically_normal();
  }
  return settings;
}

Settings ReadSettings(const fs::path& file, const fs::path& home) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // Saved first, because the status call below may change errno before the message is built.
    const int error = errno;
    std::error_code ignored;
    // symlink_status does not follow a link, so a settings file that is a dangling link is
    // reported as unreadable instead of passing for an absent one.
    if (!fs::exists(fs::symlink_status(file, ignored))) return {};
    throw PlaceError("cannot read " + file.string() + ": " + std::strerror(error));
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  try {
    return ParseSettings(text, home);
  } catch (const PlaceError& error) {
    throw PlaceError(file.string() + ", " + error.what());
  }
}

std::optional<fs::path> ChosenRomFolder(const std::optional<std::string>& option, const Settings& settings,
                                        const fs::path& current_directory) {
  // An absolute option replaces the current directory in the join; a relative one goes below it,
  // so "../roms" from /home/u gives /home/roms.
  if (option) return (current_directory / *option).lexically_normal();
  return settings.roms;
}

}  // namespace bramble
