// The demo front-end's data, made from openMSX's software database
// (softwaredb.xml): one game per ROM dump, keyed by the dump's SHA1. From it
// come a game database that lacks some games and holds some stale titles, a
// catalogue of every game in catalogue form, and an update file that changes
// the settings of a few games, so that both updates have something to do.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "update/records/records.h"

namespace bramble {

// Malformed input, or data that would not make a usable demo.
class DemoDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One ROM dump: its SHA1 as written in the database, and the title of the
// software it belongs to (UTF-8, blanks around it removed, line breaks and
// tabs turned into blanks).
struct SoftwareDump {
  std::string sha1;
  std::string title;
  friend bool operator==(const SoftwareDump&, const SoftwareDump&) = default;
};

// Every dump of the database in file order: the first <hash> of each <dump>
// of each <software>, with that software's <title>. Dumps without a hash are
// passed over. Entities are resolved, numeric ones to UTF-8. Throws
// DemoDataError for malformed XML, an undefined entity among it.
std::vector<SoftwareDump> ReadSoftwareDatabase(std::string_view xml);

// UTF-8 to code page 437 bytes, one per character; a character without a
// glyph there, and every malformed sequence, becomes '?'.
std::string Utf8ToCodePage437(std::string_view utf8);

// Padded with blanks to `width`, or cut to it.
std::string FitField(std::string_view text, std::size_t width);

// The key of a dump: the SHA1 in lower-case hex, padded with blanks to 64.
// Throws DemoDataError unless it is 40 hex digits.
std::string KeyFromSha1(std::string_view sha1);

struct DemoData {
  std::vector<GameRecord> database;        // system/msx.bin
  std::vector<CatalogueRecord> catalogue;  // update/msx.dat
  std::vector<GameRecord> update_file;     // update/update.dat
};

// Which dumps the database lacks, which titles it holds changed, and which
// games the update file touches, chosen by the dump's place in the list.
// Throws DemoDataError when the catalogue or the update file would have no
// title beginning with "Konami" (the sources' format mark), or when two dumps
// share a key.
DemoData MakeDemoData(const std::vector<SoftwareDump>& dumps);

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
