// The demo front-end's data, made from openMSX's software database
// (softwaredb.xml): one game per ROM dump, keyed by the dump's SHA1. From it
// come a game database that lacks some games and holds some stale titles, a
// catalogue of every game in catalogue form, an update file that gives every
// game the settings of its machine, and the details of each dump for the
// menu, so that both updates have something to do.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/code_page.h"
#include "rom_scan/dump_details.h"
#include "update/records/records.h"

namespace bramble {

// Malformed input, or data that would not make a usable demo.
class DemoDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One ROM dump: its SHA1 as written in the database, and the title, system,
// company, year and country of the software it belongs to, with the dump's
// own remark (UTF-8, blanks around each removed, line breaks and tabs turned
// into blanks; empty where the database gives none).
struct SoftwareDump {
  std::string sha1;
  std::string title;
  std::string system;  // "MSX", "COLECOVISION", "SVI"
  std::string company;
  std::string year;
  std::string country;  // "JP", "ES", "UK", ...
  std::string remark;
  // The dump's <original>: "original" where its value is true, else its
  // text ("Bad", "Translated"; "not original" for none); empty without one.
  std::string flag;
  friend bool operator==(const SoftwareDump&, const SoftwareDump&) = default;
};

// Every dump of the database in file order: the first <hash> of each <dump>
// of each <software>, with that software's <title>, <system>, <company>,
// <year> and <country> and the dump's first <remark> and <original>. Dumps without a hash
// are passed over. Entities are resolved, numeric ones to UTF-8. Throws
// DemoDataError for malformed XML, an undefined entity among it.
std::vector<SoftwareDump> ReadSoftwareDatabase(std::string_view xml);

// The three settings characters of a dump, from what the software database
// says of it: the machine from the system ("C" ColecoVision, "S"
// Spectravideo; for an MSX the generation its title names, "MSX2", "MSX2+"
// or "turbo R", else "2"), the region from the country ("2" Japanese for
// JP, "3" Brazilian for BR, "0" for none given, "4" for the other 60 Hz
// markets of machines::MarketFrequency (US, KR, ...), else "1", a 50 Hz
// international machine), and "0" as the third.
std::string SettingsOfDump(const SoftwareDump& dump);

// Padded with blanks to `width`, or cut to it.
std::string FitField(std::string_view text, std::size_t width);

// The key of a dump: the SHA1 in lower-case hex, padded with blanks to 64.
// Throws DemoDataError unless it is 40 hex digits.
std::string KeyFromSha1(std::string_view sha1);

struct DemoData {
  std::vector<GameRecord> database;        // system/msx.bin
  std::vector<CatalogueRecord> catalogue;  // update/msx.dat
  std::vector<GameRecord> update_file;     // update/update.dat
  std::vector<DumpDetails> details;        // system/dumps.bin, in dump order
  std::size_t unfit = 0;                   // characters of titles and details written as "?"
};

// Which dumps the database lacks, which titles it holds changed and which
// settings it holds, chosen by the dump's place in the list; the update file
// holds every dump with the settings of its machine (SettingsOfDump). Each
// of the three record lists is in the order the update utility's sort
// leaves a database in: by title, in its title order. A dump listed twice
// is one game. Throws DemoDataError when the catalogue or the update file
// would have no title beginning with "Konami" (the sources' format mark).
DemoData MakeDemoData(const std::vector<SoftwareDump>& dumps);

// Records in the update utility's title order, equal titles kept in the
// order they came in.
void SortByTitle(std::vector<GameRecord>& records);

// The records one after another, as the record file holds them.
template <typename R>
std::string RecordFileBytes(const std::vector<R>& records) {
  std::string bytes;
  bytes.reserve(records.size() * sizeof(R{}.bytes));
  for (const R& record : records) {
    bytes.append(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
  }
  return bytes;
}

}  // namespace bramble
