// Small openMSX configurations for tests, in the layout of openMSX's own
// machines/ and extensions/ files, and a stand-in openmsx program.
#pragma once

#include <filesystem>
#include <string>

namespace bramble::machines::testing {

// A configuration with its <info> (TYPE, MANUFACTURER, DESCRIPTION), the
// XML of its devices and, when CASSETTE, a <CassettePort/>.
std::string Config(const std::string& type, const std::string& manufacturer, const std::string& description,
                   const std::string& devices, bool cassette = true);
std::string Vdp(const std::string& version);
std::string Keyboard(const std::string& type);
std::string Rom(const std::string& file);
// A disk controller CHIP (WD2793, TC8566AF, ...) in a slot, with <drives>
// when DRIVES is not empty.
std::string Fdc(const std::string& chip, const std::string& drives = "");

// Writes FOLDER/openmsx, a shell script that answers as openMSX 18 does,
// with its messages word for word:
//   -v                          "openMSX 18.0" and "flavour: ..."
//   -machine M [-ext E] -testconfig
//       status 0 when it starts; when FOLDER/missing/NAME holds
//       "ID|FILE|SHA1", status 1 and
//       Fatal error: Error in "NAME" machine: Couldn't find ROM file for "ID" FILE (sha1: SHA1).
//       ("extension" for an extension); for a NAME without a configuration
//       under FOLDER/share or FOLDER/user
//       (machines/, extensions/), the "not found in this
//       context" error.
// When FOLDER/flaky/M exists, it is removed, and openMSX's words for a
// settings file read while another openMSX writes it come with status 1.
// It appends its arguments to FOLDER/calls.log, one line a call, waits
// 0.2 s when FOLDER/slow exists, and appends "running N" (how many stand-ins
// run at that moment) to FOLDER/running.log.
void WriteStandInOpenMsx(const std::filesystem::path& folder);

}  // namespace bramble::machines::testing
