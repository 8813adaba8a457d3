// Asking openMSX: its runs and their answers (Discover is in discovery.cpp).
#include <chrono>
#include <string_view>
#include <utility>

#include "machines/child_process.h"
#include "machines/installed_machines.h"

namespace bramble::machines {
namespace fs = std::filesystem;

// Status 0 alone decides that it starts, and warnings in OUTPUT are then ignored. Otherwise the
// problem and the missing ROM are searched for separately, so either can be found without the
// other's wording.
ProbeAnswer ReadProbeAnswer(int exit_status, std::string_view output) {
  ProbeAnswer answer;
  answer.starts = exit_status == 0;
  if (answer.starts) return answer;
  constexpr std::string_view kFatal = "Fatal error: ";
  if (const std::size_t fatal = output.find(kFatal); fatal != std::string_view::npos) {
    std::string_view line = output.substr(fatal + kFatal.size());
    line = line.substr(0, line.find('\n'));
    // "Error in "NAME" machine: WHAT" -> WHAT
    for (const std::string_view kind : {"\" machine: ", "\" extension: "}) {
      // rfind at position 0 tests only the start of the line. KIND begins with the quote that
      // closes the name, so the cut falls right after the name and its kind.
      if (const std::size_t at = line.find(kind); line.rfind("Error in \"", 0) == 0 && at != line.npos) {
        line.remove_prefix(at + kind.size());
        break;
      }
    }
    answer.problem = std::string(line);
  } else {
    answer.problem = exit_status < 0 ? "openMSX did not answer"
                                     : "openMSX ended with status " + std::to_string(exit_status);
  }
  // Couldn't find ROM file for "MSX BIOS with BASIC ROM" FILE (sha1: SHA1).
  constexpr std::string_view kRom = "Couldn't find ROM file for \"";
  if (const std::size_t rom = output.find(kRom); rom != std::string_view::npos) {
    std::string_view rest = output.substr(rom + kRom.size());
    rest = rest.substr(0, rest.find('\n'));
    // After the closing quote and space, bios.rom (sha1: ab12). gives missing_file "bios.rom" and
    // missing_sha1 "ab12".
    if (const std::size_t quote = rest.find("\" "); quote != rest.npos) {
      rest.remove_prefix(quote + 2);
      constexpr std::string_view kSha1 = " (sha1: ";
      const std::size_t sha1 = rest.find(kSha1);
      std::string_view file = rest.substr(0, sha1);
      // Without a sha1 the cut at npos takes the whole rest, including the sentence's full stop:
      // "bios.rom." becomes "bios.rom".
      if (sha1 == rest.npos && !file.empty() && file.back() == '.') file.remove_suffix(1);
      answer.missing_file = std::string(file);
      if (sha1 != rest.npos) {
        std::string_view digest = rest.substr(sha1 + kSha1.size());
        answer.missing_sha1 = std::string(digest.substr(0, digest.find(')')));
      }
    }
  }
  return answer;
}

RunResult RunOpenMsx(const fs::path& binary, const std::vector<std::string>& arguments, int timeout_seconds,
                     const std::atomic<bool>* stop) {
  RunResult result;
  if (binary.empty()) return result;
  ChildRun run;
  run.argv.push_back(binary.string());
  run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
  // SDL's dummy drivers let the run do without a display or a sound device.
  run.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  run.capture_output = true;
  run.timeout = std::chrono::seconds(timeout_seconds);
  run.stop = stop;
  ChildEnd end = RunChild(run);
  // A run that timed out, was stopped or did not exit keeps RunResult's initial status; its output
  // is handed over all the same.
  if (end.exited() && !end.timed_out && !end.stopped) result.status = end.exit_status;
  result.output = std::move(end.output);
  return result;
}

}  // namespace bramble::machines
