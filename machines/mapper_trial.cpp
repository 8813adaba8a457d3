/*
 * Finds the mapper of a cartridge ROM by running openMSX on it and judging what comes back.
 * FindMapper tries openMSX's own guess, then the candidates for the ROM's size, and takes the
 * first that TrialStarted accepts. Each real try writes a Tcl script into a fresh folder, spawns
 * openMSX there without a shell, and polls until it ends, is stopped or runs out of time. The
 * script and ReadTrialReport share a small format, the lines "entered=" and "unchanged=", and must
 * change together.
 */
#include "machines/mapper_trial.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "machines/trial_folder.h"

// POSIX has the program declare this itself. Try copies it for the child.
extern char** environ;

namespace bramble::machines {
namespace {

constexpr std::uintmax_t kKiB = 1024;
// How long the machine may take to reach the cartridge (C-BIOS shows its
// logo first), in emulated seconds, and how long a try may take in all.
constexpr int kLongestBoot = 15;
// Real time, unlike kLongestBoot, so it also ends a try whose emulated clock has stopped moving.
constexpr auto kLongestTry = std::chrono::seconds(60);

// A file that cannot be opened reads as "", which ReadTrialReport takes as a try that did not
// report.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushed before the state is tested, so an error that only shows when the buffer is written,
  // such as a full disk, is noticed.
  return static_cast<bool>(out.flush());
}

// The value of KEY in the KEY=VALUE lines of TEXT, or "".
std::string ValueOf(std::string_view text, std::string_view key) {
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    // The "=" must follow the key directly, so "entered" does not match "entered2=1". The size
    // test keeps line[key.size()] in range. An empty value gives the same "" as no line at all.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=')
      return line.substr(key.size() + 1);
  }
  return {};
}

}  // namespace

// The limits are inclusive: 65536 bytes still gets the plain mappers, 65537 the MegaROM ones. The
// order counts, as FindMapper stops at the first that starts the ROM.
std::vector<std::string> MapperCandidates(std::uintmax_t size) {
  if (size == 0) return {};
  if (size <= 64 * kKiB) return {"Normal", "Mirrored"};
  if (size <= 2048 * kKiB) return {"ASCII16", "ASCII8", "KonamiSCC", "Konami"};
  if (size <= 4096 * kKiB) return {"ASCII16"};
  return {};
}

// Written out apart from MapperCandidates, so a name added there has to be added here as well.
const std::vector<std::string>& KnownMappers() {
  static const std::vector<std::string> kKnown = {"ASCII16", "ASCII8", "KonamiSCC",
                                                  "Konami",  "Normal", "Mirrored"};
  return kKnown;
}

bool IsMapperName(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  for (const char c : name) {
    const bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-' || c == '+';
    if (!fits) return false;
  }
  // A leading "-" could be read as another option on the command line. The name is known not to be
  // empty here.
  return name[0] != '-';
}

bool TrialStarted(const TrialReport& report, bool expect_entry) {
  if (!report.ran || report.halted) return false;
  // With no start address the script sets no breakpoint and reports entered=0, so only the halt
  // can speak against the ROM.
  if (!expect_entry) return true;
  return report.entered && !report.unchanged;
}

std::uint16_t CartridgeStart(std::string_view first_bytes) {
  if (first_bytes.size() < 4 || first_bytes[0] != 'A' || first_bytes[1] != 'B') return 0;
  // Bytes 10h 40h give 0x10 | 0x4000 = 0x4010. Without the casts to unsigned char, a byte such as
  // 80h could be negative and set all the bits above it.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(first_bytes[2]) |
                                    static_cast<unsigned char>(first_bytes[3]) << 8);
}

std::string TrialScript(std::string_view report_path, std::uint16_t start, int seconds) {
  const std::string report(report_path);
  // The report is written to a ".tmp" file and renamed, so it appears whole or not at all. The
  // braces keep Tcl from substituting inside the path. "unchanged" is 0 when the cartridge was
  // never entered, because && stops at its left side.
  std::string script =
      "set throttle off\n"
      "set bramble_entry {}\n"
      "set bramble_entered 0\n"
      "proc bramble_report {} {\n"
      "  global bramble_entry bramble_entered\n"
      "  set now [debug read_block VRAM 0 [debug size VRAM]]\n"
      "  set out [open {" +
      report +
      ".tmp} w]\n"
      "  puts $out \"entered=$bramble_entered\"\n"
      "  puts $out \"unchanged=[expr {$bramble_entered && $bramble_entry eq $now}]\"\n"
      "  close $out\n"
      "  file rename -force {" +
      report + ".tmp} {" + report +
      "}\n"
      "  exit\n"
      "}\n";
  if (start == 0) {
    // With 3 seconds this reports after 15 / 3 + 3 = 8 emulated seconds.
    script += "after time " + std::to_string(kLongestBoot / 3 + seconds) + " bramble_report\n";
    return script;
  }
  // The cartridge's page shows "AB" at 4000h while the CPU runs it; the
  // BIOS's own code at the same address does not.
  script +=
      "proc bramble_enter {} {\n"
      "  global bramble_entry bramble_entered\n"
      "  if {$bramble_entered} return\n"
      "  set bramble_entered 1\n"
      "  set bramble_entry [debug read_block VRAM 0 [debug size VRAM]]\n"
      "  after time " +
      std::to_string(seconds) +
      " bramble_report\n"
      "}\n"
      "debug set_bp " +
      std::to_string(start) +
      " {[debug read memory 0x4000] == 0x41 && [debug read memory 0x4001] == 0x42} bramble_enter\n"
      "after time " +
      std::to_string(kLongestBoot + seconds) + " bramble_report\n";
  // For start 4010h and 3 seconds, the breakpoint is at 16400 and the report comes 3 emulated
  // seconds after the first entry, or at 18 if that is sooner. Later hits return at once, so the
  // first picture of video memory is the one compared.
  return script;
}

TrialReport ReadTrialReport(std::string_view report, std::string_view log) {
  TrialReport result;
  const std::string entered = ValueOf(report, "entered");
  const std::string unchanged = ValueOf(report, "unchanged");
  result.ran = !entered.empty() && !unchanged.empty();
  result.entered = entered == "1";
  result.unchanged = unchanged == "1";
  // Taken from the log alone, so a halt is known even when no report was written.
  result.halted = log.find("DI; HALT detected") != std::string_view::npos;
  return result;
}

MapperFinding FindMapper(TrialRunner& runner, const std::string& rom, std::uintmax_t size,
                         std::uint16_t start) {
  MapperFinding finding;
  const std::vector<std::string> candidates = MapperCandidates(size);
  // Leaves before any try, so ran stays false here although openMSX was not asked.
  if (candidates.empty()) return finding;
  const TrialReport guess = runner.Try(rom, "", start);
  // No report at all: openMSX did not run (missing, or failing before the
  // machine started), which tells nothing about the ROM.
  finding.ran = guess.ran || guess.halted;
  if (!finding.ran) return finding;
  if (TrialStarted(guess, start != 0)) {
    finding.guess_starts = true;
    return finding;
  }
  for (const std::string& mapper : candidates) {
    // A try that fails for whatever reason counts as not starting, and the next mapper gets its
    // turn.
    if (TrialStarted(runner.Try(rom, mapper, start), start != 0)) {
      finding.mapper = mapper;
      return finding;
    }
  }
  return finding;
}

TrialReport OpenMsxTrialRunner::Try(const std::string& rom, const std::string& mapper, std::uint16_t start) {
  TrialReport failed;
  // Removed, with what openMSX left in it, however the try ends.
  const std::unique_ptr<TrialFolder> held = TrialFolder::Make(work_);
  if (!held) return failed;
  const std::string& folder = held->path();
  const std::string script = folder + "/trial.tcl";
  const std::string report = folder + "/report";
  const std::string log = folder + "/openmsx.log";
  if (!WriteFile(script, TrialScript(report, start, 3))) return failed;
  std::vector<std::string> args = {program_, "-cart", rom};
  // Placed directly behind the ROM it applies to.
  if (!mapper.empty()) args.insert(args.end(), {"-romtype", mapper});
  args.insert(args.end(), {"-script", script});
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // A user folder of its own, empty: none of the user's scripts or
  // settings acts in a try, and openMSX's files of it go with the folder.
  std::vector<std::string> env_texts = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                        "OPENMSX_USER_DATA=" + folder + "/user"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Dropped from the inherited entries because they are set above; with two entries of one name,
    // which one counts would be up to the reader.
    if (entry.starts_with("SDL_VIDEODRIVER=") || entry.starts_with("SDL_AUDIODRIVER=") ||
        entry.starts_with("OPENMSX_USER_DATA="))
      continue;
    env_texts.emplace_back(entry);
  }
  std::vector<char*> envp;
  // Collected only once env_texts is complete, as a growing vector may move its strings and leave
  // these pointers dangling.
  for (std::string& entry : env_texts) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the opening of 1: error output then joins the same log, and the halt message is
  // found on either stream.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // A group of its own: the terminal's keys and signals are the menu's.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  // Signals ignored by the parent would stay ignored in the new program; this sets them back to
  // their defaults. The empty mask below does the same for blocked ones.
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The group, defaults and mask set above take effect only if their flags are given here.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, program_.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return failed;
  const auto deadline = std::chrono::steady_clock::now() + kLongestTry;
  bool ended = false;
  while (!ended) {
    int status = 0;
    const pid_t got = ::waitpid(child, &status, WNOHANG);
    // waitpid gives 0 while the child runs. An error other than EINTR means there is no child left
    // to wait for, so the loop ends and the report decides.
    if (got == child || (got < 0 && errno != EINTR)) {
      ended = true;
      break;
    }
    if ((stop_ != nullptr && stop_->load()) || std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      // Reaps the killed child, so no zombie stays and openMSX is gone before its folder is
      // removed.
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return failed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The exit status is not looked at; the report and the log decide. Both are read while held
  // still keeps the folder.
  return ReadTrialReport(ReadFile(report), ReadFile(log));
}

}  // namespace bramble::machines
