// Where openMSX and its folders are, the configurations in them, and their fingerprint.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <system_error>

#include "machines/installed_machines.h"

namespace bramble::machines {
namespace fs = std::filesystem;
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// FNV-1a, 64 bits: enough to tell two listings apart.
class Hash {
 public:
  void Add(std::string_view text) {
    for (const char c : text) {
      // The cast keeps bytes above 0x7F from being sign-extended, which would flip the upper 56
      // bits of the hash.
      value_ = (value_ ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    // 0xFF occurs in no UTF-8 text, so the pieces "ab", "c" and "a", "bc" feed the hash
    // differently.
    value_ = (value_ ^ 0xFFU) * 1099511628211ULL;  // ends the piece
  }
  void Add(std::int64_t number) { Add(std::to_string(number)); }
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
    return text;
  }

 private:
  std::uint64_t value_ = 14695981039346656037ULL;
};

// A path that stat cannot read adds a single "-", a present one three numbers. The nanoseconds
// tell apart two writes within the same second.
void AddStat(Hash& hash, const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    hash.Add(std::string_view("-"));
    return;
  }
  hash.Add(static_cast<std::int64_t>(info.st_size));
  hash.Add(static_cast<std::int64_t>(info.st_mtim.tv_sec));
  hash.Add(static_cast<std::int64_t>(info.st_mtim.tv_nsec));
}

// Names, sizes and mtimes of everything under FOLDER, a few levels deep (a
// machine's folder with its roms/), in name order.
void AddFolder(Hash& hash, const fs::path& folder) {
  // A folder that does not exist adds just this path: the iterator below is made with an error and
  // the loop is not entered.
  hash.Add(folder.string());
  std::vector<fs::path> entries;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // In machines/X/roms/a.rom, X has depth 0, roms 1 and a.rom 2. A folder at depth 2 is listed
    // itself but not entered.
    if (it.depth() >= 2) it.disable_recursion_pending();
    entries.push_back(it->path());
  }
  // A file system gives its entries in no fixed order; unsorted, the same tree could yield two
  // hashes.
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    hash.Add(entry.lexically_relative(folder).string());
    AddStat(hash, entry);
  }
}

constexpr std::string_view FolderOf(ConfigKind kind) {
  return kind == ConfigKind::Machine ? "machines" : "extensions";
}

// Appends one share's configurations in name order, leaving out names already in SEEN and adding
// its own, so the share listed first wins. A missing folder adds nothing.
void ListFolder(const fs::path& share, ConfigKind kind, std::set<std::string>& seen,
                std::vector<ConfigFile>& configs) {
  const fs::path folder = share / FolderOf(kind);
  std::vector<ConfigFile> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const fs::path& path = it->path();
    if (path.extension() == ".xml" && IsFile(path)) {
      found.push_back({kind, path.stem().string(), path});
    } else if (IsFile(path / "hardwareconfig.xml")) {
      found.push_back({kind, path.filename().string(), path / "hardwareconfig.xml"});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const ConfigFile& a, const ConfigFile& b) { return a.name < b.name; });
  for (ConfigFile& config : found) {
    if (seen.insert(config.name).second) configs.push_back(std::move(config));
  }
}

}  // namespace

OpenMsxPaths FindOpenMsx() {
  OpenMsxPaths paths;
  std::string search = Environment("PATH");
  std::size_t start = 0;
  // With "/a:/b" the pieces are "/a" and "/b"; start then becomes 6, past the size of 5, and the
  // search ends. The first match ends it too, so the order in PATH decides.
  while (paths.binary.empty() && start <= search.size()) {
    std::size_t colon = search.find(':', start);
    if (colon == std::string::npos) colon = search.size();
    const fs::path candidate = fs::path(search.substr(start, colon - start)) / "openmsx";
    // An empty piece is skipped. X_OK can also be granted on a folder, hence the test for a
    // regular file.
    if (colon > start && ::access(candidate.c_str(), X_OK) == 0 && IsFile(candidate)) {
      paths.binary = candidate;
    }
    start = colon + 1;
  }
  if (const std::string data = Environment("OPENMSX_SYSTEM_DATA"); !data.empty()) {
    paths.system_share = data;
  } else {
    std::vector<fs::path> candidates;
    if (!paths.binary.empty()) {
      std::error_code error;
      // Links are resolved first, so /usr/bin/openmsx leading to /opt/openmsx/bin/openmsx gives
      // /opt/openmsx/share/openmsx, tried before the fixed folders.
      const fs::path real = fs::canonical(paths.binary, error);
      if (!error) candidates.push_back(real.parent_path().parent_path() / "share" / "openmsx");
    }
    candidates.emplace_back("/usr/share/openmsx");
    candidates.emplace_back("/usr/local/share/openmsx");
    for (const fs::path& candidate : candidates) {
      if (IsFolder(candidate / "machines")) {
        paths.system_share = candidate;
        break;
      }
    }
  }
  if (const std::string data = Environment("OPENMSX_USER_DATA"); !data.empty()) {
    paths.user_share = data;
  } else if (const std::string home = Environment("OPENMSX_HOME"); !home.empty()) {
    paths.user_share = fs::path(home) / "share";
  } else {
    paths.user_share = fs::path(Environment("HOME")) / ".openMSX" / "share";
  }
  return paths;
}

std::vector<ConfigFile> ListConfigs(const OpenMsxPaths& paths) {
  std::vector<ConfigFile> configs;
  for (const ConfigKind kind : {ConfigKind::Machine, ConfigKind::Extension}) {
    // A fresh set for each kind lets an extension share a machine's name. Within a kind, the
    // user's share goes first and hides a system configuration of the same name.
    std::set<std::string> seen;
    for (const fs::path& share : {paths.user_share, paths.system_share}) {
      if (!share.empty()) ListFolder(share, kind, seen, configs);
    }
  }
  return configs;
}

// File contents are not read: a change that keeps a file's name, size and mtime leaves the
// fingerprint as it was.
std::string Fingerprint(const OpenMsxPaths& paths) {
  Hash hash;
  hash.Add(paths.binary.string());
  AddStat(hash, paths.binary);
  for (const fs::path& share : {paths.user_share, paths.system_share}) {
    for (const char* folder : {"machines", "extensions", "systemroms"}) {
      AddFolder(hash, share / folder);
    }
  }
  return hash.Hex();
}

}  // namespace bramble::machines
