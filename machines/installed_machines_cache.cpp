// The cache file of the installed machines: LoadInstalledMachines, SaveInstalledMachines and the
// sweep of the copies a killed save left.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "machines/cache_field.h"
#include "machines/file_age.h"
#include "machines/installed_machines.h"

namespace bramble::machines {
namespace fs = std::filesystem;
using internal::Field;
namespace {

// LoadInstalledMachines refuses a file whose first line differs from this at all. The field count
// catches a field added or dropped, but a field that changes its meaning under the same count is
// caught only when this text changes too.
constexpr std::string_view kCacheHeader = "bramble installed machines 1";

// Empty fields are kept, so a line with n tabs gives n + 1 fields: "a\t\tb" gives "a", "" and "b".
// The loader depends on this, since a configuration without a problem ends in a tab and must still
// count 13 fields.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

// The file is taken whole or not at all: one line of an unknown form, even an empty one, gives
// nullopt, the same answer as for a file that cannot be opened.
std::optional<InstalledMachines> LoadInstalledMachines(const fs::path& cache) {
  std::ifstream in(cache);
  std::string line;
  if (!in || !std::getline(in, line) || line != kCacheHeader) return std::nullopt;
  InstalledMachines machines;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Split(line);
    if (f.size() == 2 && f[0] == "fingerprint") {
      machines.fingerprint = f[1];
    } else if (f.size() == 2 && f[0] == "version") {
      machines.version = f[1];
    } else if (f.size() == 13 && f[0] == "config" && (f[1] == "machine" || f[1] == "extension")) {
      // The indexes follow the order in which SaveInstalledMachines writes the fields; change both
      // together.
      MachineConfig config;
      config.kind = f[1] == "machine" ? ConfigKind::Machine : ConfigKind::Extension;
      config.name = f[2];
      config.starts = f[3] == "1";
      const int generation = std::atoi(f[4].c_str());
      const int frequency = std::atoi(f[6].c_str());
      // Checked while still plain numbers, so that 99 is refused and never cast to an enumerator
      // that does not exist. SVI and Hz60 are the upper bounds here, so an enumerator added after
      // either needs its bound moved.
      if (generation < 0 || generation > static_cast<int>(Generation::SVI) || frequency < 0 ||
          frequency > static_cast<int>(Frequency::Hz60)) {
        return std::nullopt;
      }
      config.facts.generation = static_cast<Generation>(generation);
      config.facts.cbios = f[5] == "1";
      config.facts.frequency = static_cast<Frequency>(frequency);
      config.facts.disk_drive = f[7] == "1";
      config.facts.cassette_port = f[8] == "1";
      config.facts.basic = f[9] == "1";
      config.missing_file = f[10];
      config.missing_sha1 = f[11];
      config.problem = f[12];
      machines.configs.push_back(std::move(config));
    } else {
      return std::nullopt;
    }
  }
  // A fingerprint line with nothing after its tab is refused as well.
  if (machines.fingerprint.empty()) return std::nullopt;
  return machines;
}

// Returns how many copies were unlinked. A file goes only if its name is the cache's plus
// .new.PID.N, it is a regular file, process PID is gone and YoungerThan does not hold for it.
std::size_t SweepStaleCacheCopies(const fs::path& cache, std::chrono::seconds youngest) {
  const std::string prefix = cache.filename().string() + ".new.";
  // A bare name such as machines.txt has an empty parent path, which cannot be listed.
  const fs::path folder = cache.has_parent_path() ? cache.parent_path() : fs::path(".");
  std::size_t removed = 0;
  std::error_code error;
  // With the error_code forms a missing or unreadable folder ends the loop instead of throwing.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // PID.N, both in digits.
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t dot = rest.find('.');
    // At most nine digits, so the number fits a 32-bit pid_t and std::stol cannot throw. From
    // "4711.0" come "4711" and "0"; "4711.0.1" fails, as its second part holds a dot.
    const auto digits = [](std::string_view text) {
      return !text.empty() && text.size() < 10 &&
             text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dot == std::string_view::npos || !digits(rest.substr(0, dot)) || !digits(rest.substr(dot + 1)))
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(rest.substr(0, dot))));
    struct stat status {};
    // lstat does not follow a symbolic link, so a link is skipped here.
    if (::lstat(entry->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    // Signal 0 sends nothing and only tests for the process. EPERM means that it lives under
    // another user, so only ESRCH counts as gone. PID 0 would mean the caller's own process group.
    const bool gone = pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
    if (gone && !YoungerThan(status.st_mtim, youngest) && ::unlink(entry->path().c_str()) == 0) ++removed;
  }
  return removed;
}

// Throws std::system_error on failure, after unlinking the new copy if it was created; the old
// cache is then still in place.
void SaveInstalledMachines(const InstalledMachines& machines, const fs::path& cache) {
  std::ostringstream out;
  out << kCacheHeader << '\n'
      << "fingerprint\t" << Field(machines.fingerprint) << '\n'
      << "version\t" << Field(machines.version) << '\n';
  for (const MachineConfig& c : machines.configs) {
    // The stream writes a bool as 1 or 0, which is what the loader compares with "1".
    out << "config\t" << (c.kind == ConfigKind::Machine ? "machine" : "extension") << '\t' << Field(c.name)
        << '\t' << c.starts << '\t' << static_cast<int>(c.facts.generation) << '\t' << c.facts.cbios << '\t'
        << static_cast<int>(c.facts.frequency) << '\t' << c.facts.disk_drive << '\t' << c.facts.cassette_port
        << '\t' << c.facts.basic << '\t' << Field(c.missing_file) << '\t' << Field(c.missing_sha1) << '\t'
        << Field(c.problem) << '\n';
  }
  const std::string text = out.str();
  // A new file of our own, renamed into place: a reader sees the old cache
  // or the new one, never a part.
  static std::atomic<unsigned> counter{0};
  // The PID separates processes and the counter separates saves within one. The copy lies in the
  // cache's own folder, so the rename stays within one file system, and SweepStaleCacheCopies
  // knows it by this name.
  const fs::path fresh =
      cache.string() + ".new." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + fresh.string());
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take less than it was given, so the loop goes on from what is done.
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // Kept first, because close and unlink may overwrite errno.
      const int error = errno;
      ::close(fd);
      ::unlink(fresh.c_str());
      throw std::system_error(error, std::generic_category(), "cannot write " + fresh.string());
    }
    done += static_cast<std::size_t>(wrote);
  }
  // Some file systems report a failed write only at close, so the rename waits for a close that
  // succeeded.
  if (::close(fd) != 0 || ::rename(fresh.c_str(), cache.c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    throw std::system_error(error, std::generic_category(), "cannot write " + cache.string());
  }
}

}  // namespace bramble::machines
