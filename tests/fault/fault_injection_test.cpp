// Anomaly testing of the update utility: a reference run of each kind that
// appends, rewrites and sorts is counted operation by operation, then run
// again once for every operation and every error, with that one operation
// failing. Whatever fails, the user sees the standard failure report, the
// control file keeps its word for the launcher, the backup is either the old
// one, a part-made one beside an untouched database, or a whole copy, and no
// game of the database is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/control_file.h"
#include "common/failure.h"
#include "common/file_system.h"
#include "common/testing/directory_snapshot.h"
#include "common/testing/disk_limit.h"
#include "common/testing/faulty_file_system.h"
#include "common/testing/temp_front_end.h"
#include "update/records/records.h"
#include "update/records/testing/record_bytes.h"
#include "update/screen/testing/scripted_console.h"
#include "update/screen/text_screen.h"
#include "update/screen/trailing_blanks.h"
#include "update/update_runs.h"

namespace bramble::testing {
namespace {

// One reference run: the files it starts from and the keys the user types.
struct Reference {
  const char* name;
  SourceKind kind;
  std::string control_word;
  Snapshot files;
  int fillers = 0;  // games beside the six, the same in the database and the source
};

// Games that make the database, its backup, the sort's copy and the source
// large enough to be mapped (over 4 KB with 40 of them): the same in the
// database and in the source, so the run finds them equal and changes none.
std::string Fillers(int count, bool catalogue) {
  std::string bytes;
  for (int n = 1; n <= count; ++n) {
    const std::string key = "K-FILL" + std::to_string(n);
    const std::string title = "Zfiller-" + std::to_string(100 + n);
    bytes += catalogue ? CatalogueEntry(key, title) : Game(key, title, "210");
  }
  return bytes;
}

// Six games, titles out of order, shared by both runs.
std::string Database(int fillers) {
  return Fillers(fillers, false) + Joined({
                                       Game("K-GALIOUS", "Maze of Galious", "111"),
                                       Game("K-NEMESIS", "Nemesis", "112"),
                                       Game("K-ANTARC", "Antarctic Adventure", "113"),
                                       Game("K-YIEAR", "Yie Ar Kung-Fu", "114"),
                                       Game("K-KNIGHT", "Knightmare", "115"),
                                       Game("K-PENGUIN", "Penguin Adventure", "116"),
                                   });
}

// An equal game, three differing ones (the first answered Yes, the second
// Change all, so the third is rewritten without a prompt) and two new ones.
std::string UpdateFile(int fillers) {
  return Fillers(fillers, false) + Joined({
                                       Game("K-NEMESIS", "Nemesis", "112"),
                                       Game("K-KNIGHT", "Knightmare II", "115"),
                                       Game("K-PENGUIN", "Penguin Adventure", "210"),
                                       Game("K-GRADIUS", "KONAMI Gradius 2", "111"),
                                       Game("K-ANTARC", "Antarctic Adv.", "113"),
                                       Game("K-SALAMAN", "Salamander", "121"),
                                   });
}

std::string Catalogue(int fillers) {
  return Fillers(fillers, true) + Joined({
                                      CatalogueEntry("K-NEMESIS", "Nemesis"),
                                      CatalogueEntry("K-KNIGHT", "Knightmare_~Castle~"),
                                      CatalogueEntry("K-YIEAR", "Yie_Ar_Kung-Fu"),
                                      CatalogueEntry("K-GALIOUS", "Maze_of_Galious_~MSX2~"),
                                      CatalogueEntry("K-PINGPONG", "Konami's_Ping-Pong"),
                                      CatalogueEntry("K-PENGUIN", "Penguin_Adventure_II"),
                                      CatalogueEntry("K-GRADIUS", "Gradius_2"),
                                  });
}

Reference MakeReference(const char* name, SourceKind kind, std::string control_word, int fillers = 0) {
  Reference reference{name, kind, std::move(control_word), {}, fillers};
  reference.files = {
      {kControlFilePath, reference.control_word},
      {kDatabasePath, Database(fillers)},
      {kBackupPath, Game("K-OLD", "An older backup", "100")},
      {kLoadCachePath, "load cache"},
      {kRomsCachePath, "roms cache"},
      {kRomsOldCachePath, "old roms cache"},
      // Both sources lie there; a run reads only its own and writes neither.
      {kCataloguePath, Catalogue(fillers)},
      {kUpdateFilePath, UpdateFile(fillers)},
      {"update/readme.txt", "not the utility's"},
  };
  return reference;
}

void PrintTo(const Reference& reference, std::ostream* out) { *out << reference.name; }

// Y to continue, Y to the first change, A for the rest; then keys for the
// closing wait and for the failure report's wait, whichever comes. Each is
// typed when the utility waits for a key.
constexpr std::string_view kKeys = "YYA   ";

struct Outcome {
  int exit_code = -1;
  bool script_exhausted = false;
  bool crashed = false;
  std::vector<FileEvent> log;
  std::vector<std::string> rows;  // the screen's 25 rows, trailing blanks removed
  Snapshot after;
};

// With `disk_room`, no file may grow past that many bytes while the utility
// runs. With `crash_at`, the power fails at that operation: the run stops
// there, and the files are what the disk kept (FaultyFileSystem::CrashAt).
Outcome RunOnce(const Reference& reference, std::uint64_t fail_at, int error_number,
                std::optional<std::uint64_t> disk_room = std::nullopt, std::uint64_t crash_at = 0) {
  TempFrontEnd dir;
  for (const auto& [path, bytes] : reference.files) TempFrontEnd::WriteBytes(path, bytes);
  std::optional<DiskLimit> disk;
  if (disk_room) disk.emplace(*disk_room);

  FaultyFileSystem files(PosixFileSystem());
  if (fail_at != 0) files.FailAt(fail_at, error_number);
  if (crash_at != 0) files.CrashAt(crash_at, {kSystemDirectory, kUpdateDirectory});
  TextScreen screen;
  ScriptedConsole console;
  for (const char key : kKeys) console.TypeLater(std::string(1, key));
  Ui ui{screen, console};
  UpdateContext context{files, ui};

  Outcome outcome;
  try {
    outcome.exit_code = UpdateProgram(context);
  } catch (const ScriptExhausted&) {
    outcome.script_exhausted = true;
  } catch (const FaultyFileSystem::Crash&) {
    outcome.crashed = true;
    files.ApplyCrash();
  }
  disk.reset();
  outcome.log = files.log();
  for (int row = 1; row <= kRows; ++row) outcome.rows.push_back(screen.TrimmedRow(row));
  outcome.after = SnapshotOf(dir.path());
  return outcome;
}

const char* OperationName(FileOperation operation) {
  switch (operation) {
    case FileOperation::Open:
      return "open";
    case FileOperation::OpenForWrite:
      return "open for write";
    case FileOperation::Length:
      return "length";
    case FileOperation::Read:
      return "read";
    case FileOperation::Write:
      return "write";
    case FileOperation::Close:
      return "close";
    case FileOperation::Remove:
      return "remove";
    case FileOperation::Start:
      return "start";
    case FileOperation::Flush:
      return "flush";
    case FileOperation::Rename:
      return "rename";
    case FileOperation::Lock:
      return "lock";
    case FileOperation::Status:
      return "status";
  }
  return "?";
}

std::optional<std::string> FileIn(const Snapshot& files, const std::string& path) {
  const auto found = files.find(path);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

// Where the reference run does what, by operation number (from 1).
struct Landmarks {
  std::uint64_t backup_first = 0;  // first operation on the backup
  std::uint64_t backup_last = 0;   // its last one, the close after the copy
  std::uint64_t caches_first = 0;  // first operation on a menu cache
  std::uint64_t copy_first = 0;    // the sort's first operation on its copy
  std::uint64_t copy_made = 0;     // its last write, that of the copy made whole
  std::uint64_t hand_back = 0;     // the open for writing of the control file
};

bool IsCache(const std::string& path) {
  return path == kLoadCachePath || path == kRomsCachePath || path == kRomsOldCachePath;
}

Landmarks LandmarksOf(const std::vector<FileEvent>& log) {
  Landmarks marks;
  for (std::uint64_t n = 1; n <= log.size(); ++n) {
    const FileEvent& event = log[n - 1];
    if (event.path == kBackupPath) {
      if (marks.backup_first == 0) marks.backup_first = n;
      marks.backup_last = n;
    }
    if (IsCache(event.path) && marks.caches_first == 0) marks.caches_first = n;
    // The sort's first step on its copy removes whatever a crash left under
    // the copy's name.
    if (event.path == kSortNewCopyPath && event.operation == FileOperation::Remove &&
        marks.backup_last != 0 && marks.copy_first == 0) {
      marks.copy_first = n;
    }
    // The copy is sorted where it lies mapped: every write to it makes it.
    if (event.path == kSortNewCopyPath && event.operation == FileOperation::Write) marks.copy_made = n;
    if (event.path == kControlFilePath && event.operation == FileOperation::OpenForWrite) marks.hand_back = n;
  }
  return marks;
}

bool IsTitleOrdered(const std::vector<std::string>& records) {
  return std::is_sorted(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
    return std::memcmp(a.data() + kTitleOffset, b.data() + kTitleOffset, kTitleSize) < 0;
  });
}

// The database as the merge left it and as the sort leaves it: a failure
// from the sort's first step on leaves one of the two.
struct SortEnds {
  std::string merged;
  std::string sorted;
};

// Everything a run that failed at operation `n` must leave behind; each
// broken promise is one line in `problems`.
void CheckFaultedRun(const Reference& reference, const std::vector<FileEvent>& clean_log,
                     const Landmarks& marks, const SortEnds& sort_ends, std::uint64_t n, int error_number,
                     const Outcome& outcome, std::vector<std::string>& problems) {
  const FileEvent& failing = clean_log[n - 1];
  std::ostringstream where;
  where << reference.name << ", operation " << n << " (" << OperationName(failing.operation) << " "
        << failing.path << ") failing with " << std::strerror(error_number) << ": ";
  const auto problem = [&](const std::string& text) { problems.push_back(where.str() + text); };

  // A copy that cannot be made or written whole for want of room, or for
  // what stands at its name: the sort is made in place instead, and the run
  // ends as a clean one does.
  const ErrorText text = ErrorTextFromErrno(error_number, failing.operation);
  if (failing.path == kSortNewCopyPath && n <= marks.copy_made &&
      (text == ErrorText::DiskFull || text == ErrorText::PathFileAccessError)) {
    if (outcome.script_exhausted || outcome.exit_code != 0)
      return problem("the run did not end as a clean one");
    if (FileIn(outcome.after, kDatabasePath) != sort_ends.sorted)
      problem("the database, sorted in place, differs");
    if (FileIn(outcome.after, kControlFilePath) != "loader\r\n")
      problem("no hand-back after the sort in place");
    if (FileIn(outcome.after, kSortCopyPath) || FileIn(outcome.after, kSortNewCopyPath)) {
      problem("the mark or the copy left behind after the sort in place");
    }
    return;
  }

  if (outcome.script_exhausted) return problem("the run waited for a key after the failure report's");
  if (outcome.exit_code != 0) problem("exit code " + std::to_string(outcome.exit_code));
  if (outcome.log.size() != n) {
    problem("the run went on to " + std::to_string(outcome.log.size()) + " file operations");
  }

  // The standard failure report, its message text mapped from the error.
  const std::string line = std::string(MessageText(ErrorTextFromErrno(error_number, failing.operation))) +
                           " in module UPDATE   at address ";
  const auto report = std::find_if(outcome.rows.begin(), outcome.rows.end(),
                                   [&](const std::string& row) { return row.starts_with(line); });
  if (report == outcome.rows.end() || report + 2 >= outcome.rows.end() ||
      *(report + 2) != "Hit any key to return to system") {
    problem("no failure report \"" + line + "...\" on the screen");
  }

  // The control file keeps the word; a failure inside the hand-back write
  // leaves the word or "loader", never a file the launcher cannot read.
  const auto control = FileIn(outcome.after, kControlFilePath);
  if (n <= marks.hand_back || marks.hand_back == 0) {
    if (control != reference.control_word) problem("the control file lost its word");
  } else if (control != reference.control_word && !(control && control->starts_with("loader\r\n"))) {
    problem("the control file holds neither the word nor \"loader\"");
  }

  // The backup: old, or part-made beside an untouched database, or whole.
  const std::string database = reference.files.at(kDatabasePath);
  const std::string old_backup = reference.files.at(kBackupPath);
  const std::string copy = Joined(WholeRecords(database, kGameRecordSize));
  const auto backup = FileIn(outcome.after, kBackupPath);
  const auto bin = FileIn(outcome.after, kDatabasePath);
  if (n < marks.backup_first) {
    if (backup != old_backup) problem("the backup changed before the backup step");
    if (bin != database) problem("the database changed before the backup step");
  } else if (n <= marks.backup_last) {
    const bool part_made = !backup || *backup == old_backup ||
                           (backup->size() % kGameRecordSize == 0 && copy.starts_with(*backup));
    if (!part_made) problem("the backup is no part of the database");
    if (bin != database) problem("the database changed during the backup");
  } else if (backup != copy) {
    problem("the backup is not a whole copy of the database");
  }

  // No game lost: each original record is whole in the database or the backup.
  if (!bin || bin->size() % kGameRecordSize != 0) problem("the database does not end on a whole record");
  const auto kept = [&](const std::optional<std::string>& file) {
    const auto records = file ? WholeRecords(*file, kGameRecordSize) : std::vector<std::string>{};
    return std::set<std::string>(records.begin(), records.end());
  };
  const auto in_bin = kept(bin);
  const auto in_backup = kept(backup);
  for (const auto& record : WholeRecords(database, kGameRecordSize)) {
    if (!in_bin.contains(record) && !in_backup.contains(record)) {
      problem("game " + TrimTrailingBlanks(record.substr(kTitleOffset, kTitleSize)) + " was lost");
    }
  }

  // From the sort on, the database is never half sorted.
  if (n >= marks.copy_first && bin != sort_ends.merged && bin != sort_ends.sorted) {
    problem("the database is neither as the merge left it nor sorted");
  }

  // Nothing else changes but what the run itself would change. The sort's
  // copy may be left behind (the next run deletes it).
  std::set<std::string> paths;
  for (const auto& [path, bytes] : reference.files) paths.insert(path);
  for (const auto& [path, bytes] : outcome.after) {
    if (!path.ends_with('/')) paths.insert(path);
  }
  for (const auto& path : paths) {
    if (path == kControlFilePath || path == kDatabasePath || path == kBackupPath || path == kSortCopyPath ||
        path == kSortNewCopyPath) {
      continue;
    }
    const auto before = FileIn(reference.files, path);
    const auto now = FileIn(outcome.after, path);
    if (now == before) continue;
    // A cache on its way through the reset: deleted, or emptied (not load.bin).
    const bool resetting = IsCache(path) && marks.caches_first != 0 && n >= marks.caches_first;
    if (resetting && (!now || (now->empty() && path != kLoadCachePath))) continue;
    problem(path + (now ? " changed" : " was removed"));
  }
}

class FaultInjection : public ::testing::TestWithParam<Reference> {};

TEST_P(FaultInjection, EveryFailingOperationEndsInTheReportAndLosesNoGame) {
  const Reference& reference = GetParam();

  // The clean run first: it must append, rewrite and sort, or the matrix
  // would prove little.
  const Outcome clean = RunOnce(reference, 0, 0);
  ASSERT_FALSE(clean.script_exhausted);
  ASSERT_EQ(clean.exit_code, 0);
  ASSERT_EQ(FileIn(clean.after, kControlFilePath), "loader\r\n");
  const auto merged = WholeRecords(clean.after.at(kDatabasePath), kGameRecordSize);
  ASSERT_EQ(merged.size(), 8u + static_cast<std::size_t>(reference.fillers)) << "two games appended";
  ASSERT_TRUE(IsTitleOrdered(merged));
  ASSERT_EQ(FileIn(clean.after, kBackupPath), reference.files.at(kDatabasePath));
  const auto knight = std::find_if(merged.begin(), merged.end(),
                                   [](const std::string& r) { return r.starts_with("K-KNIGHT "); });
  ASSERT_NE(knight, merged.end());
  ASSERT_NE(*knight, Game("K-KNIGHT", "Knightmare", "115")) << "a game rewritten";

  ASSERT_FALSE(FileIn(clean.after, kSortCopyPath)) << "the mark goes once the database is sorted";
  ASSERT_FALSE(FileIn(clean.after, kSortNewCopyPath)) << "the sort's copy is renamed over the mark";

  const Landmarks marks = LandmarksOf(clean.log);
  ASSERT_GT(marks.backup_first, 0u);
  ASSERT_GT(marks.hand_back, marks.backup_last);
  ASSERT_GT(marks.copy_first, marks.backup_last);
  ASSERT_GT(marks.copy_made, marks.copy_first);

  // The merged, unsorted database: what a run failing at the sort's first
  // step on its copy leaves.
  const SortEnds sort_ends{RunOnce(reference, marks.copy_first, EIO).after.at(kDatabasePath),
                           clean.after.at(kDatabasePath)};
  ASSERT_NE(sort_ends.merged, sort_ends.sorted) << "the sort exchanges records";
  auto merged_records = WholeRecords(sort_ends.merged, kGameRecordSize);
  auto sorted_records = merged;
  std::sort(merged_records.begin(), merged_records.end());
  std::sort(sorted_records.begin(), sorted_records.end());
  ASSERT_EQ(merged_records, sorted_records) << "the same games, before and after the sort";

  const std::uint64_t operations = clean.log.size();
  std::vector<std::string> problems;
  std::uint64_t runs = 0;
  for (const int error_number : {ENOSPC, EIO, EACCES}) {
    for (std::uint64_t n = 1; n <= operations; ++n) {
      const Outcome outcome = RunOnce(reference, n, error_number);
      ++runs;
      CheckFaultedRun(reference, clean.log, marks, sort_ends, n, error_number, outcome, problems);
    }
  }
  RecordProperty("file_operations", static_cast<int>(operations));
  RecordProperty("faulted_runs", static_cast<int>(runs));
  std::cout << reference.name << ": " << operations << " file operations, " << runs
            << " runs with one failing, " << problems.size() << " broken promises\n";

  std::ostringstream shown;
  for (std::size_t i = 0; i < problems.size() && i < 25; ++i) shown << problems[i] << "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " broken promises, the first:\n" << shown.str();
}

// A power cut at every operation of a whole run, with everything that was
// written but not flushed thrown away, and every name made, removed or
// renamed since its folder's last flush undone: no game is lost (each is
// whole in msx.bin or msx.bak), the database holds whole records only, and
// the control file holds the update word or "loader", for the next start.
TEST_P(FaultInjection, PowerCutAtEveryOperationLosesNoGame) {
  const Reference& reference = GetParam();
  const Outcome clean = RunOnce(reference, 0, 0);
  ASSERT_EQ(FileIn(clean.after, kControlFilePath), "loader\r\n");
  const std::uint64_t operations = clean.log.size();
  const auto games = WholeRecords(reference.files.at(kDatabasePath), kGameRecordSize);
  std::vector<std::string> problems;
  std::uint64_t unflushed_lost = 0;
  for (std::uint64_t n = 1; n <= operations; ++n) {
    const Outcome outcome = RunOnce(reference, 0, 0, std::nullopt, n);
    const std::string where = std::string(reference.name) + ", power cut at operation " + std::to_string(n) +
                              " (" + OperationName(clean.log[n - 1].operation) + " " + clean.log[n - 1].path +
                              "): ";
    if (!outcome.crashed) {
      problems.push_back(where + "the run did not reach the operation");
      continue;
    }
    const auto bin = FileIn(outcome.after, kDatabasePath);
    const auto backup = FileIn(outcome.after, kBackupPath);
    if (bin && bin->size() % kGameRecordSize != 0)
      problems.push_back(where + "the database ends in a part record");
    const auto in_bin = bin ? WholeRecords(*bin, kGameRecordSize) : std::vector<std::string>{};
    const auto in_backup = backup ? WholeRecords(*backup, kGameRecordSize) : std::vector<std::string>{};
    const std::set<std::string> kept_bin(in_bin.begin(), in_bin.end());
    const std::set<std::string> kept_backup(in_backup.begin(), in_backup.end());
    for (const auto& game : games) {
      if (!kept_bin.contains(game) && !kept_backup.contains(game)) {
        problems.push_back(where + "game " + TrimTrailingBlanks(game.substr(kTitleOffset, kTitleSize)) +
                           " was lost");
      }
    }
    const auto control = FileIn(outcome.after, kControlFilePath);
    if (control != reference.control_word && control != "loader\r\n") {
      problems.push_back(where + "the control file holds neither the word nor \"loader\"");
    }
    // The model throws something away: a cut right after a write to the
    // database, before its flush, finds the database as it was.
    if (bin == reference.files.at(kDatabasePath) && n > 1 &&
        clean.log[n - 2].operation == FileOperation::Write && clean.log[n - 2].path == kDatabasePath) {
      ++unflushed_lost;
    }
  }
  std::cout << reference.name << ": " << operations << " power cuts, " << problems.size()
            << " broken promises\n";
  std::ostringstream shown;
  for (std::size_t i = 0; i < problems.size() && i < 25; ++i) shown << problems[i] << "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " broken promises, the first:\n" << shown.str();
  EXPECT_GT(unflushed_lost, 0u) << "no power cut threw away a write of the database that was not flushed";
}

// The disk fills while the merge appends a long run of new games, in the
// middle of a step of the database's growth: the run ends in the report
// "Disk full" at the append that needed the room; the database holds whole
// records only, each an old game or a source game, nothing of the failed one
// and nothing beyond it; every old game is kept and the word stays.
TEST(DiskFull, InTheMiddleOfAStepOfTheDatabasesGrowth) {
  constexpr std::uint64_t kRoom = 150000;  // 1,304 records; steps of 64 KB and doubling
  Reference reference =
      MakeReference("update-file run, disk filling", SourceKind::UpdateFile, "update 2\r\n");
  std::string source = reference.files.at(kUpdateFilePath);
  for (int n = 1; n <= 2000; ++n)
    source += Game("K-NEW" + std::to_string(n), "New game " + std::to_string(n));
  reference.files[kUpdateFilePath] = source;

  const Outcome outcome = RunOnce(reference, 0, 0, kRoom);
  ASSERT_FALSE(outcome.script_exhausted);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_NE(std::find_if(outcome.rows.begin(), outcome.rows.end(),
                         [](const std::string& row) {
                           return row.starts_with("Disk full in module UPDATE   at address ");
                         }),
            outcome.rows.end());
  EXPECT_EQ(FileIn(outcome.after, kControlFilePath), reference.control_word);
  EXPECT_EQ(FileIn(outcome.after, kBackupPath), reference.files.at(kDatabasePath));

  const std::string bin = outcome.after.at(kDatabasePath);
  EXPECT_EQ(bin.size() % kGameRecordSize, 0u);
  EXPECT_LE(bin.size(), kRoom);
  EXPECT_GT(bin.size() + kGameRecordSize, kRoom) << "the disk was not full yet";
  // The failing operation is the last, the append just past the written end.
  ASSERT_FALSE(outcome.log.empty());
  const FileEvent& last = outcome.log.back();
  EXPECT_EQ(last.operation, FileOperation::Write);
  EXPECT_EQ(last.path, kDatabasePath);
  EXPECT_EQ(last.offset, bin.size());

  const auto old_games = WholeRecords(reference.files.at(kDatabasePath), kGameRecordSize);
  const auto source_games = WholeRecords(source, kGameRecordSize);
  std::set<std::string> known(old_games.begin(), old_games.end());
  known.insert(source_games.begin(), source_games.end());
  const auto stored = WholeRecords(bin, kGameRecordSize);
  std::size_t strangers = 0;
  for (const auto& record : stored) strangers += known.contains(record) ? 0 : 1;
  EXPECT_EQ(strangers, 0u) << "records in the database that are no game";
  for (const auto& game : old_games) {
    const std::string key = game.substr(0, kKeySize);
    EXPECT_TRUE(
        std::any_of(stored.begin(), stored.end(), [&](const std::string& r) { return r.starts_with(key); }))
        << TrimTrailingBlanks(game.substr(kTitleOffset, kTitleSize)) << " lost";
  }
}

// The order in which a clean run puts things on the disk: the backup (the
// file and its name) and the mark before the database's first write; the
// sorted copy, made from the merged database, on the disk before it is
// renamed over the mark, and that before the copy is written back into the
// database; the database on the disk before the mark goes; and all of it
// before the control file hands back to the menu.
TEST_P(FaultInjection, FlushesComeInTheOrderThatKeepsEveryGame) {
  const Outcome clean = RunOnce(GetParam(), 0, 0);
  ASSERT_EQ(FileIn(clean.after, kControlFilePath), "loader\r\n");
  const auto& log = clean.log;
  // Where an operation on `path` comes first (from `from` on) or last (before
  // `before`); the log's length when it never does.
  const auto first = [&](FileOperation operation, const std::string& path, std::size_t from = 0) {
    std::size_t k = from;
    while (k < log.size() && !(log[k].operation == operation && log[k].path == path)) ++k;
    return k;
  };
  const auto last = [&](FileOperation operation, const std::string& path, std::size_t before = SIZE_MAX) {
    std::size_t found = log.size();
    for (std::size_t k = first(operation, path); k < log.size() && k < before;
         k = first(operation, path, k + 1)) {
      found = k;
    }
    return found;
  };
  const std::size_t none = log.size();

  const std::size_t lock = first(FileOperation::Lock, kSystemDirectory);
  const std::size_t backup_written = last(FileOperation::Write, kBackupPath);
  const std::size_t backup_flushed = first(FileOperation::Flush, kBackupPath);
  const std::size_t names_flushed = first(FileOperation::Flush, kSystemDirectory, backup_flushed);
  const std::size_t mark_made = first(FileOperation::Open, kSortCopyPath);
  const std::size_t mark_flushed = first(FileOperation::Flush, kSystemDirectory, mark_made);
  const std::size_t database_first_write = first(FileOperation::Write, kDatabasePath);
  const std::size_t copy_opened = first(FileOperation::Open, kSortNewCopyPath, database_first_write);
  const std::size_t merge_last_write = last(FileOperation::Write, kDatabasePath, copy_opened);
  const std::size_t copy_last_write = last(FileOperation::Write, kSortNewCopyPath);
  const std::size_t copy_flushed = first(FileOperation::Flush, kSortNewCopyPath);
  const std::size_t renamed = first(FileOperation::Rename, kSortNewCopyPath);
  const std::size_t rename_flushed = first(FileOperation::Flush, kSystemDirectory, renamed);
  const std::size_t written_back = first(FileOperation::Write, kDatabasePath, renamed);
  const std::size_t database_flushed = first(FileOperation::Flush, kDatabasePath, written_back);
  const std::size_t mark_removed = first(FileOperation::Remove, kSortCopyPath, written_back);
  const std::size_t control_written = last(FileOperation::Write, kControlFilePath);
  const std::size_t control_flushed = last(FileOperation::Flush, kControlFilePath);

  for (const std::size_t step :
       {lock, backup_written, backup_flushed, names_flushed, mark_made, mark_flushed, database_first_write,
        copy_opened, merge_last_write, copy_flushed, renamed, rename_flushed, written_back, database_flushed,
        mark_removed, control_written, control_flushed}) {
    ASSERT_NE(step, none) << "a step of the run is missing from its log";
  }
  EXPECT_EQ(lock, 0u) << "the lock comes before any file";
  EXPECT_LT(backup_written, backup_flushed);
  EXPECT_LT(backup_flushed, database_first_write) << "msx.bak on the disk before msx.bin is written";
  EXPECT_LT(names_flushed, database_first_write) << "system/ on the disk before msx.bin is written";
  EXPECT_LT(mark_flushed, database_first_write) << "the mark's name on the disk before msx.bin is written";
  EXPECT_LT(merge_last_write, copy_opened) << "the sort's copy is made of the merged database";
  EXPECT_LT(copy_last_write, copy_flushed);
  EXPECT_LT(copy_flushed, renamed) << "the sorted copy on the disk before it replaces the mark";
  EXPECT_LT(rename_flushed, written_back) << "the sorted copy stands in the mark before the write-back";
  EXPECT_LT(database_flushed, mark_removed) << "the written-back database on the disk before the mark goes";
  EXPECT_LT(mark_removed, control_written);
  EXPECT_LT(control_written, control_flushed);
  EXPECT_EQ(control_flushed + 2, log.size()) << "the control file's flush, then its close, end the run";
}

INSTANTIATE_TEST_SUITE_P(
    BothKinds, FaultInjection,
    ::testing::Values(MakeReference("catalogue run", SourceKind::Catalogue, "update 1\r\n"),
                      MakeReference("update-file run", SourceKind::UpdateFile, "update 2\r\n"),
                      MakeReference("catalogue run, mapped files", SourceKind::Catalogue, "update 1\r\n", 40),
                      MakeReference("update-file run, mapped files", SourceKind::UpdateFile, "update 2\r\n",
                                    40)),
    [](const ::testing::TestParamInfo<Reference>& param_info) {
      return std::string(param_info.param.kind == SourceKind::Catalogue ? "Catalogue" : "UpdateFile") +
             (param_info.param.fillers != 0 ? "Mapped" : "");
    });

}  // namespace
}  // namespace bramble::testing
