// The mappers the menu keeps for ROMs openMSX does not know
// (kKeptMappersPath): one line a ROM, "SHA1 TAB MAPPER TAB HOW" ended by
// LF, the SHA1 40 lower-case hex digits, MAPPER a name for openMSX's
// -romtype or "-" for openMSX's own choice, HOW "tried" (found by the
// trials, or none found: MAPPER "?") or "chosen" (by the user's key, never
// tried over). msx.bat reads the file too.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/file_system.h"
#include "common/front_end_names.h"

namespace bramble {

struct KeptMapper {
  std::string mapper;        // "" for openMSX's own choice
  bool chosen = false;       // the user's choice, not the trials'
  bool none_starts = false;  // tried: no mapper starts the ROM
  friend bool operator==(const KeptMapper&, const KeptMapper&) = default;
};

using KeptMappers = std::map<std::string, KeptMapper, std::less<>>;  // by SHA1

// The file's lines; a line that is not one of the form above is passed
// over. No file, no mappers.
KeptMappers ReadKeptMappers(FileSystem& files);
KeptMappers ParseKeptMappers(std::string_view text);
std::string KeptMappersText(const KeptMappers& mappers);
void WriteKeptMappers(FileSystem& files, const KeptMappers& mappers);

// Reads the file, lets CHANGE alter the mappers, writes them back and
// returns them: one such change at a time in the program, so that the
// trials' thread and the user's key never undo each other's line.
KeptMappers UpdateKeptMappers(FileSystem& files, const std::function<void(KeptMappers&)>& change);

// The mapper after CURRENT ("" for openMSX's own choice) that the user's key
// goes to: openMSX's own choice, then each known mapper, then round again.
std::string NextMapper(std::string_view current);

}  // namespace bramble
