#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update/testing/update_run.h"

namespace bramble {
namespace {

using namespace bramble::testing;
using K = SourceKind;

// A game as the database holds it.
struct G {
  std::string key;
  std::string title;
  std::string settings = "123";
};

std::string Stored(const G& game) { return Game(game.key, game.title, game.settings); }

// Records are joined without separators, so record k starts at byte (k - 1) * 115 and the third of
// three at 230. The order of the list is the order in the file.
std::string Stored(std::initializer_list<G> games) {
  std::string bytes;
  for (const auto& game : games) bytes += Stored(game);
  return bytes;
}

// The same game as a source record: for the catalogue its title in catalogue
// form (blanks as "_", brackets as "~") and no settings.
std::string AsSource(K kind, const G& game) {
  if (kind == K::UpdateFile) return Stored(game);
  return CatalogueEntry(game.key, CatalogueForm(game.title));
}

std::string AsSource(K kind, std::initializer_list<G> games) {
  std::string bytes;
  for (const auto& game : games) bytes += AsSource(kind, game);
  return bytes;
}

// Counts the prompts drawn (the answer mark at column 53 of row 12) and the
// clearings of the prompt rows (row 10, column 1 written black).
class PromptCounter final : public ScreenObserver {
 public:
  explicit PromptCounter(const TextScreen& screen) : screen_(screen) {}
  void CellWritten(int column, int row) override {
    const Cell& cell = screen_.At(column, row);
    // One prompt counts once because a single cell is tested. Code 220 is the \xdc that follows
    // the question's 52 characters, and foreground 18 keeps the black clearing of the same cell
    // from counting.
    if (row == 12 && column == 53 && cell.code == 220 && cell.foreground == 18) ++prompts;
    if (row == 10 && column == 1 && cell.foreground == 0) ++clears;
  }
  void WindowChanged() override {}
  int prompts = 0;
  int clears = 0;

 private:
  const TextScreen& screen_;
};

// Rows 10-12 blank; and black, once they have been cleared.
void ExpectPromptRowsBlank(const UpdateRun& run, bool cleared = true) {
  for (int row = 10; row <= 12; ++row) {
    EXPECT_EQ(run.Row(row), "") << "row " << row;
    for (int column = 1; cleared && column <= 79; ++column) {
      ASSERT_EQ(run.Colour(column, row), 0) << "row " << row << ", column " << column;
    }
  }
}

// ---------------------------------------------------------------------------
// The merge on its own, as Part of a run whose preparation has passed.

struct MergeCase {
  std::string name;
  K kind;
  bool database_present;
  std::string database;
  std::string source;
  std::vector<std::string> keys;  // typed ahead
  std::string merged;             // the database afterwards
  // In the order added, changed, differing. A No or a Keep all raises the third without the
  // second, so {1, 0, 3} means one new game and three differing ones left as they were.
  MergeCounts counts;
  int prompts;
  std::size_t keys_left = 0;
};

void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

std::vector<MergeCase> MergeCases() {
  const G alpha{"alpha", "Alpha"};
  const G beta{"beta", "Beta"};
  const G gamma{"gamma", "Gamma"};
  const G delta{"delta", "Delta", "456"};
  const std::string three = Stored({alpha, beta, gamma});
  std::vector<MergeCase> cases = {
      {"UpdateFileYesNewEqualDiffering",
       K::UpdateFile,
       true,
       three,
       AsSource(K::UpdateFile, {beta, delta, {"gamma", "Gamma Two", "789"}, {"alpha", "Alpha", "999"}}),
       {"y", "n"},
       Stored({alpha, beta, {"gamma", "Gamma Two", "789"}, delta}),
       {1, 1, 2},
       2},
      {"CatalogueYesNewEqualDiffering",
       K::Catalogue,
       true,
       Stored({{"road", "Road Fighter", "555"}, {"hyper", "Hyper Sports", "777"}, gamma}),
       // Road Fighter decodes equal and its settings never count; Hyper
       // Sports changes and keeps its settings; the new game gets 210.
       AsSource(K::Catalogue,
                {{"road", "Road Fighter"}, {"hyper", "Hyper (Sports) 2"}, gamma, {"new", "New (Game)"}}),
       {"y"},
       Stored({{"road", "Road Fighter", "555"},
               {"hyper", "Hyper (Sports) 2", "777"},
               gamma,
               {"new", "New (Game)", "210"}}),
       {1, 1, 1},
       1},
      {"UpdateFileSettingsAloneDiffer",
       K::UpdateFile,
       true,
       three,
       AsSource(K::UpdateFile, {{"beta", "Beta", "321"}}),
       {"Y"},
       Stored({alpha, {"beta", "Beta", "321"}, gamma}),
       {0, 1, 1},
       1},
      {"LowerCaseAndOtherKeysPassedOver",
       K::UpdateFile,
       true,
       three,
       AsSource(K::UpdateFile, {{"alpha", "A2"}, {"beta", "B2"}}),
       {"q", ExtendedKey('Y'), ExtendedKey('A'), "\r", "\x1a", "y", "x", ExtendedKey('K'), "n"},
       Stored({{"alpha", "A2"}, beta, gamma}),
       {0, 1, 2},
       2},
      {"NoAppliesToOneGame",
       K::Catalogue,
       true,
       three,
       AsSource(K::Catalogue, {{"alpha", "A2"}, {"beta", "B2"}}),
       {"N", "y"},
       Stored({alpha, {"beta", "B2"}, gamma}),
       {0, 1, 2},
       2},
      {"DuplicateKeysInTheSource",
       K::UpdateFile,
       true,
       "",
       AsSource(K::UpdateFile, {{"eps", "Eps"}, {"eps", "Eps 2"}, {"eps", "Eps 2"}}),
       {"y"},
       Stored({{"eps", "Eps 2"}}),
       {1, 1, 1},
       1},
      {"DuplicateKeysInTheDatabase",
       K::UpdateFile,
       true,
       Stored({{"k", "One"}, {"k", "Two"}}),
       AsSource(K::UpdateFile, {{"k", "Two"}}),
       {"y"},
       Stored({{"k", "Two"}, {"k", "Two"}}),
       {0, 1, 1},
       1},
      {"KeysDifferingInCaseOrBlanksAreOtherGames",
       K::UpdateFile,
       true,
       Stored({{"Key", "Game"}}),
       AsSource(K::UpdateFile, {{"key", "Game"}, {" Key", "Game"}, {"K ey", "Game"}}),
       {},
       Stored({{"Key", "Game"}, {"key", "Game"}, {" Key", "Game"}, {"K ey", "Game"}}),
       {3, 0, 0},
       0},
      {"PaddingOtherThanBlanksDiffers",
       K::UpdateFile,
       true,
       three,
       AsSource(K::UpdateFile, {{"alpha", Padded("Alpha", 48, '\0')}}),
       {"y"},
       Stored({{"alpha", Padded("Alpha", 48, '\0')}, beta, gamma}),
       {0, 1, 1},
       1},
      {"PartialRecordOverwrittenByTheFirstAppend",
       K::UpdateFile,
       true,
       Stored({alpha, beta}) + "partial",
       AsSource(K::UpdateFile, {delta, {"eps", "Eps"}}),
       {},
       Stored({alpha, beta, delta, {"eps", "Eps"}}),
       {2, 0, 0},
       0},
      {"PartialRecordStaysWithoutAppend",
       K::UpdateFile,
       true,
       Stored({alpha, beta}) + "partial",
       AsSource(K::UpdateFile, {alpha}),
       {},
       Stored({alpha, beta}) + "partial",
       {0, 0, 0},
       0},
      {"PartialSourceRecordNeverRead",
       K::UpdateFile,
       true,
       three,
       AsSource(K::UpdateFile, {delta}) + Stored({"zeta", "Zeta"}).substr(0, 100),
       {},
       Stored({alpha, beta, gamma, delta}),
       {1, 0, 0},
       0},
      {"AbsentDatabase",
       K::Catalogue,
       false,
       "",
       AsSource(K::Catalogue, {{"x", "X (1)"}, {"y", "Y"}, {"x", "X (1)"}}),
       {},
       Stored({{"x", "X (1)", "210"}, {"y", "Y", "210"}}),
       {2, 0, 0},
       0},
  };
  // Change all and Keep all (or Esc), for both kinds: one prompt, then the
  // same answer for every later game that differs; the keyboard is not read
  // again, so a key typed after the answer stays queued.
  for (const K kind : {K::Catalogue, K::UpdateFile}) {
    const std::string suffix = kind == K::Catalogue ? "Catalogue" : "UpdateFile";
    const std::string source =
        AsSource(kind, {{"gamma", "Gamma 3"}, {"new", "New"}, {"alpha", "Alpha 3"}, {"beta", "Beta 3"}});
    const std::string added = Stored({{"new", "New", kind == K::Catalogue ? "210" : "123"}});
    cases.push_back({"ChangeAll" + suffix,
                     kind,
                     true,
                     three,
                     source,
                     {"a", "n"},
                     Stored({{"alpha", "Alpha 3"}, {"beta", "Beta 3"}, {"gamma", "Gamma 3"}}) + added,
                     {1, 3, 3},
                     1,
                     1});
    cases.push_back(
        {"KeepAll" + suffix, kind, true, three, source, {"K", "y"}, three + added, {1, 0, 3}, 1, 1});
    cases.push_back(
        {"EscKeepsAll" + suffix, kind, true, three, source, {"\x1b"}, three + added, {1, 0, 3}, 1, 0});
  }
  return cases;
}

class Merge : public ::testing::TestWithParam<MergeCase> {};

// Each case twice: as it stands (a database under 4 KB, searched and
// rewritten with calls) and behind forty games of other keys, which make the
// database large enough to be mapped, so that it is searched and rewritten
// in place as a real one is.
TEST_P(Merge, WritesTheFileAndCountsWhatItDid) {
  const MergeCase& c = GetParam();
  std::string fillers;
  for (int n = 1; n <= 40; ++n)
    fillers += Game("filler " + std::to_string(n), "Filler " + std::to_string(n), "111");
  ASSERT_GT(fillers.size(), 4096u);
  for (const bool mapped : {false, true}) {
    if (mapped && !c.database_present) continue;
    SCOPED_TRACE(mapped ? "a mapped database" : "a small database");
    const std::string before = mapped ? fillers : "";
    UpdateRun run;
    TempFrontEnd::WriteBytes(TraitsOf(c.kind).source_path, c.source);
    if (c.database_present) TempFrontEnd::WriteBytes(kDatabasePath, before + c.database);
    TypeAhead(run.console, c.keys);
    PromptCounter counter(run.screen);
    run.screen.SetObserver(&counter);
    const std::size_t descriptors = OpenDescriptors();

    EXPECT_EQ(MergeIntoDatabase(run.context, c.kind), c.counts);
    run.screen.SetObserver(nullptr);

    EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), before + c.merged);
    EXPECT_EQ(TempFrontEnd::ReadBytes(TraitsOf(c.kind).source_path), c.source);
    EXPECT_EQ(counter.prompts, c.prompts);
    EXPECT_EQ(counter.clears, c.counts.differing);
    EXPECT_EQ(run.console.keys_waiting(), c.keys_left);
    const std::size_t count = c.source.size() / (c.kind == K::Catalogue ? 112 : 115);
    EXPECT_EQ(run.Row(9), "Scanning record " + std::to_string(count) + " of " + std::to_string(count));
    EXPECT_EQ(run.Colour(1, 9), 2);
    ExpectPromptRowsBlank(run, c.counts.differing > 0);
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

INSTANTIATE_TEST_SUITE_P(MergeIntoDatabase, Merge, ::testing::ValuesIn(MergeCases()), CaseName<MergeCase>);

// The search looks at the database where it lies, from the first record,
// and takes the first equal key: of two stored games with the key, the first
// is the one compared and rewritten; a game appended is found by the next
// source game with its key.
TEST(MergeIntoDatabase, SearchesFromTheFirstRecordAndStopsAtTheFirstEqualKey) {
  UpdateRun run;
  TempFrontEnd::WriteBytes(kDatabasePath, Stored({{"a", "A"}, {"b", "B"}, {"b", "B2"}}));
  TempFrontEnd::WriteBytes(kUpdateFilePath, Stored({{"b", "X"}, {"d", "D"}, {"d", "D"}}));
  run.console.Type("y");

  EXPECT_EQ(MergeIntoDatabase(run.context, K::UpdateFile), (MergeCounts{1, 1, 1}));

  std::size_t source_reads = 0;
  for (const auto& event : run.files.log()) {
    if (event.operation == FileOperation::Read && event.path == kUpdateFilePath) ++source_reads;
  }
  EXPECT_EQ(source_reads, 3u);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath),
            Stored({{"a", "A"}, {"b", "X"}, {"b", "B2"}, {"d", "D"}}));
}

// A database that may not be written (here a link, which is followed for
// reading only): the rewrite of a game that differs, made where the search
// looks at the records, is refused as a write to the file is, and the file
// the link leads to stays as it was.
TEST(MergeIntoDatabase, RewriteInADatabaseThatMayNotBeWrittenIsRefused) {
  UpdateRun run;
  const std::string outside = Stored({{"a", "A"}, {"b", "B"}});
  TempFrontEnd::WriteBytes("outside.bin", outside);
  std::filesystem::create_symlink(std::filesystem::absolute("outside.bin"), kDatabasePath);
  TempFrontEnd::WriteBytes(kUpdateFilePath, Stored({{"b", "B 2"}}));
  run.console.Type("y");

  EXPECT_EQ(CaughtFailure([&] { MergeIntoDatabase(run.context, K::UpdateFile); }).text(),
            ErrorText::PathFileAccessError);
  EXPECT_EQ(TempFrontEnd::ReadBytes("outside.bin"), outside);
}

// ---------------------------------------------------------------------------
// What the prompt shows. No key is scripted, so the run stops at the answer
// loop with the prompt on the screen.

struct PromptCase {
  std::string name;
  K kind;
  G stored;
  G incoming;  // in database form; the catalogue's is encoded
  std::string row10;
  std::string row11;
};

void PrintTo(const PromptCase& c, std::ostream* out) { *out << c.name; }

std::vector<PromptCase> PromptCases() {
  const std::string full(48, 'W');
  const std::string odd = std::string("  Odd\x01\xff", 7);
  return {
      {"UpdateFileShowsSettings",
       K::UpdateFile,
       {"a", "Alpha", "123"},
       {"a", "Alpha", "456"},
       "The game \"Alpha   [123]\"",
       "has chanched to \"Alpha   [456]\""},
      {"CatalogueShowsTheDecodedTitle",
       K::Catalogue,
       {"h", "Hyper Sports", "123"},
       {"h", "Hyper (Sports)"},
       "The game \"Hyper Sports\"",
       "has chanched name to \"Hyper (Sports)\""},
      {"FullWidthTitlesFitTheRow",
       K::UpdateFile,
       {"w", full, "123"},
       {"w", full, "124"},
       "The game \"" + full + "   [123]\"",
       "has chanched to \"" + full + "   [124]\""},
      {"FullWidthCatalogueTitle",
       K::Catalogue,
       {"w", "Short"},
       {"w", full},
       "The game \"Short\"",
       "has chanched name to \"" + full + "\""},
      {"OnlyTrailingBlanksAreRemoved",
       K::UpdateFile,
       {"o", odd, "123"},
       {"o", Padded(odd, 48, '\0'), "123"},
       "The game \"" + odd + "   [123]\"",
       "has chanched to \"" + Padded(odd, 48, '\0') + "   [123]\""},
  };
}

class MergePrompt : public ::testing::TestWithParam<PromptCase> {};

// The exception is the scripted console running out of keys in the answer loop. It freezes the
// screen at the question and also exercises leaving the merge by an exception, before anything has
// been written.
TEST_P(MergePrompt, ShowsBothVersionsAndTheQuestion) {
  const PromptCase& c = GetParam();
  UpdateRun run;
  TempFrontEnd::WriteBytes(kDatabasePath, Stored(c.stored));
  TempFrontEnd::WriteBytes(TraitsOf(c.kind).source_path, AsSource(c.kind, c.incoming));
  const std::size_t descriptors = OpenDescriptors();

  EXPECT_THROW(MergeIntoDatabase(run.context, c.kind), ScriptExhausted);

  EXPECT_EQ(run.Row(9), "Scanning record 1 of 1");
  EXPECT_EQ(run.Row(10), c.row10);
  EXPECT_EQ(run.Row(11), c.row11);
  // The question takes 52 characters, which puts the mark in column 53. The spelling is part of
  // the expected text.
  EXPECT_EQ(run.Row(12), "Yes (y) / No (n) / Chanche all (a) / Keep all (k) ? \xdc");
  EXPECT_EQ(run.Colour(1, 10), 2);
  EXPECT_EQ(run.Colour(static_cast<int>(c.row11.size()), 11), 2);
  EXPECT_EQ(run.Colour(53, 12), 18);
  EXPECT_EQ(run.screen.cursor_row(), 13);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), Stored(c.stored));
  EXPECT_EQ(OpenDescriptors(), descriptors);  // closed on the way out too
}

INSTANTIATE_TEST_SUITE_P(MergeIntoDatabase, MergePrompt, ::testing::ValuesIn(PromptCases()),
                         CaseName<PromptCase>);

// ---------------------------------------------------------------------------
// Whole runs: preparation, then the merge, for both kinds.

class WholeRun : public ::testing::TestWithParam<K> {};

TEST_P(WholeRun, KeysTypedAheadAnswerTheQuestionAndThePrompts) {
  const K kind = GetParam();
  const bool catalogue = kind == K::Catalogue;
  UpdateRun run;
  const std::string database = Stored({{"konami1", "Konami Game (1)"}, {"other", "Other"}}) + "tail";
  const std::string source =
      AsSource(kind, {{"konami1", "Konami Game (1)"}, {"other", "Other 2"}, {"new", "New Game"}});
  TempFrontEnd::WriteBytes(TraitsOf(kind).source_path, source);
  TempFrontEnd::WriteBytes(kDatabasePath, database);
  // "q" is passed over by the question, "y" answers it; "z" is passed over
  // by the prompt, "Y" answers it; "!" stays queued.
  run.console.Type("qyzY!");

  ASSERT_TRUE(PrepareUpdate(run.context, kind));
  EXPECT_EQ(MergeIntoDatabase(run.context, kind), (MergeCounts{1, 1, 1}));

  EXPECT_EQ(TempFrontEnd::ReadBytes(TraitsOf(kind).source_path), source);
  EXPECT_EQ(TempFrontEnd::ReadBytes(kBackupPath), database.substr(0, 230));
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), Stored({{"konami1", "Konami Game (1)"},
                                                            {"other", "Other 2"},
                                                            {"new", "New Game", catalogue ? "210" : "123"}}));
  EXPECT_EQ(run.Row(5), catalogue ? "Looking for MSX.DAT file... file found."
                                  : "Looking for UPDATE.DAT file... file found.");
  EXPECT_EQ(run.Row(6), catalogue ? "Checking file format... MSX.DAT file verified."
                                  : "Checking file format... UPDATE.DAT file verified.");
  EXPECT_EQ(run.Row(7), "Making backup of MSX.BIN file... MSX.BAK file created.");
  EXPECT_EQ(run.Row(8), "Continue with update (Y/N)? Yes");
  EXPECT_EQ(run.Row(9), "Scanning record 3 of 3");
  ExpectPromptRowsBlank(run);
  EXPECT_EQ(run.console.keys_waiting(), 1u);
}

TEST_P(WholeRun, FailingWriteKeepsWhatWasWrittenAndTheBackup) {
  const K kind = GetParam();
  const std::string database = Stored({{"a", "A"}, {"b", "B"}});
  const std::string source = AsSource(kind, {{"new1", "Konami 1"}, {"b", "B 2"}, {"new2", "New 2"}});
  const auto prepare = [&](UpdateRun& run) {
    TempFrontEnd::WriteBytes(TraitsOf(kind).source_path, source);
    TempFrontEnd::WriteBytes(kDatabasePath, database);
    run.console.Type("ya");  // Yes, then Change all
    EXPECT_TRUE(PrepareUpdate(run.context, kind));
  };

  // A run without the fault tells which operation is the second write to the
  // database: the append of "new2", after "new1" was appended and "b"
  // rewritten where the search looks at it (in the mapping: no call).
  std::uint64_t second_write = 0;
  std::string merged;
  {
    UpdateRun dry;
    prepare(dry);
    EXPECT_EQ(MergeIntoDatabase(dry.context, kind), (MergeCounts{2, 1, 1}));
    merged = TempFrontEnd::ReadBytes(kDatabasePath);
    int writes = 0;
    const auto& log = dry.files.log();
    for (std::size_t i = 0; i < log.size() && second_write == 0; ++i) {
      if (log[i].operation == FileOperation::Write && log[i].path == kDatabasePath && ++writes == 2) {
        second_write = i + 1;
      }
    }
    ASSERT_NE(second_write, 0u);
  }

  UpdateRun run;
  const std::size_t descriptors = OpenDescriptors();
  prepare(run);
  run.files.FailAt(second_write, ENOSPC);
  const Failure failure = CaughtFailure([&] { MergeIntoDatabase(run.context, kind); });

  EXPECT_EQ(failure.text(), ErrorText::DiskFull);
  EXPECT_EQ(FailureLine(failure, "UPDATE").rfind("Disk full in module UPDATE   at address ", 0), 0u);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  const std::string new1 = Stored({{"new1", "Konami 1", kind == K::Catalogue ? "210" : "123"}});
  ASSERT_EQ(merged.size(), database.size() + 2 * kGameRecordSize);
  EXPECT_EQ(merged.substr(database.size(), kGameRecordSize), new1);
  EXPECT_NE(merged.substr(0, database.size()), database) << "b rewritten";
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), merged.substr(0, database.size()) + new1)
      << "all that was written before the failing write";
  EXPECT_EQ(TempFrontEnd::ReadBytes(kBackupPath), database);
  EXPECT_EQ(TempFrontEnd::ReadBytes(TraitsOf(kind).source_path), source);
  EXPECT_EQ(run.Row(9), "Scanning record 3 of 3");
}

INSTANTIATE_TEST_SUITE_P(MergeIntoDatabase, WholeRun, ::testing::Values(K::Catalogue, K::UpdateFile),
                         [](const ::testing::TestParamInfo<K>& param_info) {
                           return param_info.param == K::Catalogue ? "Catalogue" : "UpdateFile";
                         });

}  // namespace
}  // namespace bramble
