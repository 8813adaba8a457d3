// The mapper of a cartridge ROM that openMSX's software database does not
// know, found by trying: openMSX guesses such a ROM's mapper from its size
// and its code, and a wrong guess leaves the game hung or showing nothing.
// Each try starts the ROM headless for a few emulated seconds under one
// mapper; it fails when the CPU stops at DI; HALT, or when the screen is
// still as the BIOS left it when the cartridge took over.
//
//   OpenMsxTrialRunner runner(work_folder);
//   MapperFinding found = FindMapper(runner, "roms/x.rom", 131072);
//   if (!found.guess_starts && !found.mapper.empty()) romtype = found.mapper;
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bramble::machines {

// The mappers worth trying for a ROM of SIZE bytes, in the order tried:
// plain ROMs for up to 64 KB, the common MegaROM mappers above that (up to
// the largest each can address), none for an empty ROM or one of a size no
// mapper takes. Names as openMSX's -romtype takes them.
std::vector<std::string> MapperCandidates(std::uintmax_t size);

// Every name MapperCandidates gives, for the user's own choice.
const std::vector<std::string>& KnownMappers();

// A name that may stand after -romtype: letters, digits, "_", "-" and "+".
bool IsMapperName(std::string_view name);

// What one try saw.
struct TrialReport {
  bool ran = false;        // openMSX ran the try to its end and reported
  bool halted = false;     // openMSX said "DI; HALT detected"
  bool entered = false;    // the CPU reached the cartridge's start address
  bool unchanged = false;  // video memory at the end as it was then
};

// Whether the ROM started in the try: it ran, did not halt, and, for a ROM
// with a start address (EXPECT_ENTRY), reached it and changed the screen.
bool TrialStarted(const TrialReport& report, bool expect_entry);

// The start address in a cartridge's header ("AB", then the address, low
// byte first, at the ROM's first bytes), or 0 for none.
std::uint16_t CartridgeStart(std::string_view first_bytes);

// The Tcl script of one try: waits for the start address (when not 0),
// lets the machine run SECONDS emulated seconds from there, writes the
// report to REPORT_PATH and ends openMSX.
std::string TrialScript(std::string_view report_path, std::uint16_t start, int seconds);

// The report file the script writes and the log openMSX wrote, read back.
TrialReport ReadTrialReport(std::string_view report, std::string_view log);

// One try: the ROM under MAPPER (empty: openMSX's own guess).
class TrialRunner {
 public:
  virtual ~TrialRunner() = default;
  virtual TrialReport Try(const std::string& rom, const std::string& mapper, std::uint16_t start) = 0;
};

struct MapperFinding {
  bool ran = false;           // openMSX ran the first try: false when it cannot run here
  bool guess_starts = false;  // openMSX's own guess starts it: nothing to keep
  std::string mapper;         // else the first mapper under which it starts; empty for none
};

// Tries openMSX's guess, then each of MapperCandidates(size) in turn, until
// one starts the ROM. START is CartridgeStart of its first bytes.
MapperFinding FindMapper(TrialRunner& runner, const std::string& rom, std::uintmax_t size,
                         std::uint16_t start);

// Tries in openMSX itself: headless (SDL's dummy drivers, unthrottled, its
// input from /dev/null), with an empty user folder (OPENMSX_USER_DATA: no
// script or setting of the user's acts), its files in a folder of its own
// made under WORK and removed after,
// at most a minute a try. PROGRAM is openMSX, looked for in PATH when it
// holds no "/". STOP ends a try early (the try then fails).
class OpenMsxTrialRunner : public TrialRunner {
 public:
  explicit OpenMsxTrialRunner(std::string work, std::string program = "openmsx",
                              const std::atomic<bool>* stop = nullptr)
      : work_(std::move(work)), program_(std::move(program)), stop_(stop) {}
  TrialReport Try(const std::string& rom, const std::string& mapper, std::uint16_t start) override;

 private:
  std::string work_;
  std::string program_;
  const std::atomic<bool>* stop_;
};

}  // namespace bramble::machines
