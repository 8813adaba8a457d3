// What the software database says about each ROM dump, for the menu: the
// company, year, country, remark and flag, keyed by the dump's SHA1. The demo data
// tool writes it as system/dumps.bin; the menu reads it to tell the dumps of
// one title apart and for its details line. Without it the menu shows what
// the game database holds, nothing more.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/front_end_names.h"

namespace bramble {

struct DumpDetails {
  std::string sha1;  // 40 hex digits, lower case
  // Code page 437, as the software database gives them; any may be empty.
  std::string company;
  std::string year;
  std::string country;  // as the database writes it: "JP", "ES", "UK", ...
  std::string remark;
  // What the database says of the dump as a copy: "original", "Bad",
  // "Translated", "not original", or empty where it says nothing.
  std::string flag;
  friend bool operator==(const DumpDetails&, const DumpDetails&) = default;
};

// A dump the software database calls bad.
inline bool IsBadDump(const DumpDetails& details) { return details.flag == "Bad"; }

// The sealed file, and back; nothing for a file that is not one of this
// version or of the one before it (written without the flag, read with an
// empty one), or that holds a SHA1 that is not 40 lower-case hex digits.
std::string EncodeDumpDetails(const std::vector<DumpDetails>& details);
std::optional<std::vector<DumpDetails>> DecodeDumpDetails(std::string_view bytes);

}  // namespace bramble
