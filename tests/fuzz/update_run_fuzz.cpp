// A whole run of the update utility on arbitrary files and keys: the input
// gives the control word, the database, the source and the keys the user
// types. The run must not crash or trip a sanitizer, and a run that ends
// must leave the files a small model of the utility, written here, expects:
// the database with N + added whole records, every original key still there,
// titles in order after a sort, the backup a copy of the old database.
//
// Input, read front to back (missing bytes read as 0):
//   word choice, flags, database record count, records, tail length, tail,
//   source record count, records, tail length, tail, then the keys: each
//   byte one key, a 0 byte with the next as the scan code of an extended key.
// A record: a selector byte and a pool byte, then whatever raw fields the
// selector asks for; the pools make equal keys and titles likely.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/control_file.h"
#include "common/file_system.h"
#include "common/key_decoder.h"
#include "common/testing/directory_snapshot.h"
#include "common/testing/temp_front_end.h"
#include "update/records/records.h"
#include "update/records/testing/record_bytes.h"
#include "update/screen/testing/scripted_console.h"
#include "update/screen/text_screen.h"
#include "update/update_runs.h"

namespace {

using bramble::ExtendedKey;
using bramble::kGameRecordSize;
using bramble::kTitleOffset;
using bramble::kTitleSize;
using bramble::testing::Joined;
using bramble::testing::Padded;
using bramble::testing::TempFrontEnd;
using bramble::testing::WholeRecords;

// The first three words start a run. The last three are refused, since the match is exact: a blank
// before the line end or a capital U is enough.
const std::array<std::string, 6> kWords = {"update 1\r\n",  "update 2\r\n", "update 2",
                                           "update 1 \r\n", "loader\r\n",   "Update 2\r\n"};
// Eight entries, so three selector bits index the pool without a range check. Keys are compared
// byte for byte, which makes "GAME-1", "game-1" and "GAME -1" three different games.
const std::array<std::string, 8> kKeys = {"GAME-1", "GAME-2", "game-1", "GAME -1",
                                          "GAME-3", "GAME-4", "GAME-5", ""};
// The last title gets its NUL appended, because a literal with the NUL inside would be cut there
// on its way into a std::string.
const std::array<std::string, 8> kTitles = {
    "KONAMI Nemesis",     "Nemesis",        "Knightmare (Castle)", "Knightmare_~Castle~",
    "konami's Ping-Pong", "Yie Ar Kung-Fu", "Yie_Ar_Kung-Fu",      std::string("Nemesis", 7) + '\0'};
const std::array<std::string, 4> kSettings = {"210", "111", "000", "21 "};

// Reads depend on order: each one moves the same position on, so a read added or moved changes the
// meaning of all the bytes after it.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Bytes(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(Byte()));
    return bytes;
  }
  // Takes everything that is left, so it has to be the last read. The bytes 59 00 48 (hex) give
  // two keys: "Y" and the extended key with scan code 48. A 0 as the very last byte gives scan
  // code 0.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    while (at_ < size_) {
      const std::uint8_t byte = Byte();
      keys.push_back(byte == 0 ? ExtendedKey(Byte()) : std::string(1, static_cast<char>(byte)));
    }
    return keys;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Selector bits: 0x80 a raw key, otherwise bits 4 to 6 pick one; 0x08 a pool title; 0x04 pool
// settings. Selector 0x1C with pool byte 0x09 gives "GAME-2", "Nemesis" and "111".
std::string MakeRecord(Input& in, std::size_t size) {
  const std::uint8_t selector = in.Byte();
  const std::uint8_t pools = in.Byte();
  std::string record = (selector & 0x80) ? in.Bytes(64) : Padded(kKeys[(selector >> 4) & 7], 64);
  std::string title = Padded(kTitles[pools & 7], kTitleSize);
  if ((selector & 0x08) == 0) title = in.Bytes(kTitleSize);
  record += title;
  // Only a database-sized record ends in settings; for any other size neither the pool nor the
  // input is asked for them.
  if (size == kGameRecordSize) record += (selector & 0x04) ? kSettings[(pools >> 3) & 3] : in.Bytes(3);
  return record;
}

std::string MakeFile(Input& in, std::size_t record_size) {
  std::string bytes;
  const int count = in.Byte() % 13;
  for (int i = 0; i < count; ++i) bytes += MakeRecord(in, record_size);
  // The tail is shorter than a record, so it never adds to the number of whole records.
  bytes += in.Bytes(in.Byte() % record_size);
  return bytes;
}

// The files of a front-end directory that a run may touch; nullopt: absent.
struct Files {
  // Absent and empty are different outcomes here: after a merge that wrote something, the load
  // cache must be gone while the two roms caches must exist with no bytes.
  std::optional<std::string> control, database, backup, source, load, roms, roms_old;
  bool operator==(const Files&) const = default;
};

Files ReadFiles(const std::string& source_path) {
  const auto read = [](const std::string& path) -> std::optional<std::string> {
    if (!TempFrontEnd::Exists(path)) return std::nullopt;
    return TempFrontEnd::ReadBytes(path);
  };
  // Filled by position, so this order has to follow the members of Files; two entries swapped
  // would still compile and compare the wrong files.
  return {read(bramble::kControlFilePath), read(bramble::kDatabasePath),
          read(bramble::kBackupPath),      read(source_path),
          read(bramble::kLoadCachePath),   read(bramble::kRomsCachePath),
          read(bramble::kRomsOldCachePath)};
}

// What the utility is expected to do, told as plainly as possible.
class Model {
 public:
  // Works on its own copy of the files, so the caller's `before` still holds the state ahead of
  // the run.
  Model(Files files, std::vector<std::string> keys) : files_(std::move(files)), keys_(std::move(keys)) {}

  // False when the user runs out of keys before the run ends.
  bool Run(const std::string& word, bramble::SourceKind kind) {
    if (!RunUntilHandBack(word, kind)) return false;
    files_.control = "loader\r\n";
    return true;
  }
  const Files& files() const { return files_; }
  bool merged = false;  // the user answered Yes
  bool sorted = false;
  long long added = 0;

 private:
  // Follows the run decision by decision and uses up keys as it goes. Each way out that returns
  // AnyKey() is a run that ends with a key wait; false means that the keys ran out.
  bool RunUntilHandBack(const std::string& word, bramble::SourceKind kind) {
    const bool catalogue = word == "update 1\r\n" || word == "update 1";
    if (!catalogue && word != "update 2\r\n" && word != "update 2") return AnyKey();
    const std::size_t size = bramble::TraitsOf(kind).record_size;

    // An empty source counts as a missing one and is expected to be deleted. Database and backup
    // are not touched yet.
    if (!files_.source || files_.source->empty()) {
      files_.source.reset();
      return AnyKey();
    }
    const auto source = WholeRecords(*files_.source, size);
    // One marked record is enough to accept the whole source. A source with no whole record has
    // none and ends here too, but its file stays.
    if (std::none_of(source.begin(), source.end(), [](const std::string& r) { return Marked(r); })) {
      return AnyKey();
    }
    std::string database = files_.database.value_or("");
    // From here a missing database exists as an empty file, and the backup is replaced, even if
    // the user then answers No.
    files_.database = database;
    files_.backup = Joined(WholeRecords(database, kGameRecordSize));

    const std::optional<char> go = Answer("YN\x1b");
    if (!go) return false;
    if (*go != 'Y') return AnyKey();
    merged = true;

    long long differing = 0, modified = 0;
    // Counts whole records only, so the first added record goes over a partial one at the end of
    // the database.
    std::size_t n = database.size() / kGameRecordSize;
    char standing = 0;
    // Each record is looked up in the database as it stands by now. A key that occurs twice in the
    // source is added once, and its second record is then compared with the first.
    for (const auto& record : source) {
      const std::string key = record.substr(0, 64);
      const std::string title =
          catalogue ? bramble::DecodeCatalogueTitle(record.substr(64, 48)) : record.substr(64, 48);
      std::size_t match = 0;
      // The first record with the key wins; later duplicates in the database are neither compared
      // nor changed.
      for (std::size_t j = 1; j <= n && match == 0; ++j) {
        if (database.compare((j - 1) * kGameRecordSize, 64, key) == 0) match = j;
      }
      if (match == 0) {
        ++n;
        // A catalogue record brings no settings, so a new game gets "210"; an update file's record
        // is stored as it is.
        Write(database, n, catalogue ? key + title + "210" : record);
        ++added;
        continue;
      }
      const std::string stored = database.substr((match - 1) * kGameRecordSize, kGameRecordSize);
      const bool differs =
          stored.compare(64, 48, title) != 0 || (!catalogue && stored.compare(112, 3, record, 112, 3) != 0);
      // An equal record asks nothing. Taking a key here would put all later answers out of step
      // with the real run.
      if (!differs) continue;
      char answer = standing;
      if (answer == 0) {
        const std::optional<char> key_read = Answer("YNAK\x1b");
        if (!key_read) return false;
        // Escape means K: this record and all later differing ones are kept without another
        // prompt.
        answer = *key_read == '\x1b' ? 'K' : *key_read;
        if (answer == 'A' || answer == 'K') standing = answer;
      }
      // Kept records count as well, so a run in which every change is declined still reaches the
      // sort.
      ++differing;
      if (answer == 'Y' || answer == 'A') {
        // A catalogue changes the title only; the settings already stored for the game survive.
        Write(database, match, catalogue ? key + title + stored.substr(112, 3) : record);
        ++modified;
      }
    }
    files_.database = database;
    if (added == 0 && differing == 0) return AnyKey();
    // The caches change only if a record was written; the sort below happens either way.
    if (added > 0 || modified > 0) {
      files_.load.reset();
      files_.roms = "";
      files_.roms_old = "";
    }
    Sort(*files_.database);
    sorted = true;
    return AnyKey();
  }

  // Looks at the title as it stands in the source, before any decoding. Only ASCII letters are
  // folded, so "konami's Ping-Pong" is marked and bytes outside a to z stay as they are.
  static bool Marked(const std::string& record) {
    std::string mark = record.substr(kTitleOffset, 6);
    for (char& c : mark) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return mark == "KONAMI";
  }

  // Record numbers start at 1. `record` must be exactly one record long, or the replace would
  // shift everything behind it.
  static void Write(std::string& file, std::size_t n, const std::string& record) {
    const std::size_t at = (n - 1) * kGameRecordSize;
    if (file.size() < at + kGameRecordSize) file.resize(at + kGameRecordSize);
    file.replace(at, kGameRecordSize, record);
  }

  // The exchange sort: each position takes every smaller title met after it.
  static void Sort(std::string& file) {
    const std::size_t n = file.size() / kGameRecordSize;
    const auto title = [&](std::size_t i) {
      return file.substr((i - 1) * kGameRecordSize + kTitleOffset, kTitleSize);
    };
    // A library sort cannot stand in for this, because the order of equal titles shows in the byte
    // comparison. Titles B1, B2, A, with B1 equal to B2, become A, B2, B1: A changes places with
    // B1, and equal titles are never swapped. A stable sort would give A, B1, B2.
    for (std::size_t i = 1; i <= n; ++i) {
      for (std::size_t j = i + 1; j <= n; ++j) {
        if (title(i) > title(j)) {
          std::swap_ranges(file.begin() + static_cast<long>((i - 1) * kGameRecordSize),
                           file.begin() + static_cast<long>(i * kGameRecordSize),
                           file.begin() + static_cast<long>((j - 1) * kGameRecordSize));
        }
      }
    }
  }

  // A press-any-key wait: the next key, whatever it is.
  bool AnyKey() {
    // An extended key counts as one key here, though Answer() passes over it.
    if (next_ == keys_.size()) return false;
    ++next_;
    return true;
  }

  // A prompt: keys are passed over until one of `accepted` arrives.
  std::optional<char> Answer(std::string_view accepted) {
    // Keys passed over are used up. With "q", an extended key and "y" waiting, a Yes/No prompt
    // returns 'Y' and leaves none of the three.
    while (next_ < keys_.size()) {
      const std::string& key = keys_[next_++];
      if (key.size() != 1) continue;
      char c = key[0];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (accepted.find(c) != std::string_view::npos) return c;
    }
    return std::nullopt;
  }

  Files files_;
  std::vector<std::string> keys_;
  std::size_t next_ = 0;
};

// Aborting is what makes the fuzzer report the input as a failure and keep it.
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "update run: %s\n", what);
  std::abort();
}

bool TitlesInOrder(const std::string& database) {
  const auto records = WholeRecords(database, kGameRecordSize);
  // The comparison is strict, so neighbours with equal titles count as in order.
  return std::is_sorted(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
    return a.compare(kTitleOffset, kTitleSize, b, kTitleOffset, kTitleSize) < 0;
  });
}

// A set, so duplicate keys fall together: a key is missed only when its last record is gone.
std::set<std::string> KeysOf(const std::string& database) {
  std::set<std::string> keys;
  for (const auto& record : WholeRecords(database, kGameRecordSize)) keys.insert(record.substr(0, 64));
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::string word = kWords[in.Byte() % kWords.size()];
  // Bit 1 leaves the database out, bit 2 writes a source even if it is empty, and bit 4 picks the
  // source kind beside a refusal word.
  const std::uint8_t flags = in.Byte();
  // The source lies where the word's run looks for it; beside a refusal
  // word, either kind.
  const bool catalogue = word == "update 1\r\n" || (!word.starts_with("update 2") && (flags & 4) != 0);
  const auto kind = catalogue ? bramble::SourceKind::Catalogue : bramble::SourceKind::UpdateFile;
  const auto& traits = bramble::TraitsOf(kind);
  // Read even when the flags leave the database out, so that the source and the keys begin at the
  // same bytes either way.
  const std::string database = MakeFile(in, kGameRecordSize);
  const std::string source = MakeFile(in, traits.record_size);
  const std::vector<std::string> keys = in.Keys();

  TempFrontEnd dir;
  Files before;
  before.control = word;
  if ((flags & 1) == 0) before.database = database;
  // Recognisable old contents here and in the caches show whether a run that ends early left them
  // alone.
  before.backup = "an older backup";
  if (!source.empty() || (flags & 2) != 0) before.source = source;
  before.load = "load";
  before.roms = "roms";
  before.roms_old = "roms old";
  const auto put = [](const std::string& path, const std::optional<std::string>& bytes) {
    if (bytes) TempFrontEnd::WriteBytes(path, *bytes);
  };
  put(bramble::kControlFilePath, before.control);
  put(bramble::kDatabasePath, before.database);
  put(bramble::kBackupPath, before.backup);
  put(traits.source_path, before.source);
  put(bramble::kLoadCachePath, before.load);
  put(bramble::kRomsCachePath, before.roms);
  put(bramble::kRomsOldCachePath, before.roms_old);

  bramble::TextScreen screen;
  bramble::ScriptedConsole console;
  for (const auto& key : keys) {
    // A key of two characters is an extended one, with its scan code second.
    if (key.size() == 2) {
      console.TypeExtendedLater(static_cast<std::uint8_t>(key[1]));
    } else {
      console.TypeLater(key);
    }
  }
  bramble::Ui ui{screen, console};
  bramble::UpdateContext context{bramble::PosixFileSystem(), ui};
  bool exhausted = false;
  int exit_code = -1;
  try {
    exit_code = bramble::UpdateProgram(context);
  } catch (const bramble::ScriptExhausted&) {
    exhausted = true;
  }

  Model model(before, keys);
  const bool completes = model.Run(word, kind);
  // Checked both ways: the run may neither ask for a key the model does not expect nor end while
  // the model still waits for one.
  if (exhausted != !completes) Broken(exhausted ? "the run wanted more keys" : "the run ended too soon");
  // A run cut off at a prompt has no final state, so its files are not compared.
  if (exhausted) return 0;
  if (exit_code != 0) Broken("exit code not 0");

  const Files after = ReadFiles(traits.source_path);
  if (after.control != "loader\r\n") Broken("no hand-back (a failure report?)");
  if (!after.database) {
    // No database is right only if there was none before and the run ended before creating it, as
    // after a refusal word.
    if (before.database || model.files().database) Broken("the database went missing");
  } else {
    const std::string old = before.database.value_or("");
    const std::size_t n = old.size() / kGameRecordSize;
    const std::size_t added = model.merged ? static_cast<std::size_t>(model.added) : 0;
    // The division drops a partial record at the end, before and after the run alike.
    if (after.database->size() / kGameRecordSize != n + added) {
      Broken("the database does not hold N + added whole records");
    }
    const auto kept = KeysOf(*after.database);
    for (const auto& key : KeysOf(old)) {
      if (!kept.contains(key)) Broken("an original key is gone");
    }
    if (model.sorted && !TitlesInOrder(*after.database)) Broken("titles not in order");
  }
  // The checks above name the rule that broke; this one catches any other differing byte, such as
  // a wrong order among equal titles.
  if (after.database != model.files().database) Broken("the database differs from the model");
  if (after.backup != model.files().backup) Broken("the backup differs from the model");
  if (after.source != model.files().source) Broken("the source differs from the model");
  if (after.load != model.files().load || after.roms != model.files().roms ||
      after.roms_old != model.files().roms_old) {
    Broken("the caches differ from the model");
  }
  return 0;
}
