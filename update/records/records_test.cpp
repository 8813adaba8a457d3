/*
 * Checks the record arithmetic, record files on disk, the in-place search, key comparison, title
 * conversion and the file helpers. A typical file test builds a run of records with Games, writes
 * it through TempFrontEnd, lets the functions under test read or change it, and compares the file
 * with a string changed in the same way. Tables of cases drive the pure functions, while
 * parameters repeat file tests for several record counts, or for an absent and a present file.
 * Expected failures are caught by CaughtFailure and compared by their error text.
 */
#include "update/records/records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/failure.h"
#include "common/testing/caught_failure.h"
#include "common/testing/faulty_file_system.h"
#include "common/testing/temp_front_end.h"
#include "update/records/testing/record_bytes.h"

namespace bramble {
namespace {

using namespace bramble::testing;

// Copies by explicit length, so zero bytes inside a record survive and comparisons cover its full
// width.
std::string Bytes(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A run of `count` game records whose bytes all differ from record to record.
std::string Games(int count) {
  std::string bytes;
  for (int n = 1; n <= count; ++n) {
    const std::string name = "game " + std::to_string(n);
    // The settings must be exactly three characters or From fails. 100 + n % 900 stays within 100
    // to 999: record 1 gets "101", record 899 "999" and record 900 "100".
    bytes += Bytes(GameRecord::From(Padded(name, kKeySize), Padded("Title " + name, kTitleSize),
                                    std::to_string(100 + n % 900))
                       .span());
  }
  return bytes;
}

// One row: record n of the given size must start at the given position.
struct PositionCase {
  std::uint64_t n;
  std::uint64_t size;
  std::uint64_t position;  // counted from 1
};

TEST(RecordPosition, CountsBytesFromOne) {
  // Worked by hand from n * size - (size - 1): record 3 of 115 bytes starts at 345 - 114 = 231,
  // just after the 230 bytes of the two before it.
  const std::vector<PositionCase> cases = {
      {1, kCatalogueRecordSize, 1},
      {2, kCatalogueRecordSize, 113},
      {2, kGameRecordSize, 116},
      {3, kGameRecordSize, 231},
      // Far beyond 32 bits: every position of a large file is exact.
      {40'000'000'000ull, kGameRecordSize, 40'000'000'000ull * 115 - 114},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RecordPosition(c.n, c.size), c.position) << "record " << c.n << " of size " << c.size;
  }
}

// One row: a file of this length holds this many complete records of this size.
struct CountCase {
  std::uint64_t length;
  std::uint64_t size;
  std::uint64_t count;
};

TEST(WholeRecordCount, TruncatesPartialRecords) {
  // The lengths sit on and beside the record boundaries: 114 bytes hold no game record, 115 hold
  // one, and 231 still hold two. For the catalogue, 386 = 3 * 112 + 50, and the 50 left over do
  // not count. In the last row both length and count need more than 32 bits.
  const std::vector<CountCase> cases = {
      {0, kGameRecordSize, 0},
      {114, kGameRecordSize, 0},
      {115, kGameRecordSize, 1},
      {230, kGameRecordSize, 2},
      {231, kGameRecordSize, 2},
      {111, kCatalogueRecordSize, 0},
      {112, kCatalogueRecordSize, 1},
      {386, kCatalogueRecordSize, 3},
      {115ull << 33, kGameRecordSize, 1ull << 33},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WholeRecordCount(c.length, c.size), c.count) << c.length << " bytes, size " << c.size;
  }
}

TEST(GameRecord, FromPutsTheFieldsInPlace) {
  // Two different fills show where the key ends and the title starts, and that the views return
  // the padding, zero bytes included, instead of stopping at it.
  const GameRecord record =
      GameRecord::From(Padded("key", kKeySize, '.'), Padded("title", kTitleSize, '\0'), "210");
  EXPECT_EQ(Bytes(record.span()), Padded("key", 64, '.') + Padded("title", 48, '\0') + "210");
  EXPECT_EQ(record.key(), Padded("key", 64, '.'));
  EXPECT_EQ(record.title(), Padded("title", 48, '\0'));
  EXPECT_EQ(record.settings(), "210");
  // Only the key has the wrong width here, so the failure comes from its check alone.
  EXPECT_EQ(CaughtFailure([] { GameRecord::From("short", Padded("", 48), "210"); }).text(),
            ErrorText::IllegalFunctionCall);
}

// Record files small enough for system calls and large enough to be mapped.
class RecordFileSizes : public ::testing::TestWithParam<int> {
 protected:
  // A member, so it exists before the test body starts and outlasts every file opened there.
  TempFrontEnd dir_;
};

TEST_P(RecordFileSizes, ReadsAndRewritesRecordsInPlace) {
  const int count = GetParam();
  // Serves as the model of the file: each change made through WriteRecord is repeated on this
  // string, and the two are compared whole.
  std::string expected = Games(count);
  TempFrontEnd::WriteBytes(kDatabasePath, expected);
  const GameRecord replacement =
      GameRecord::From(Padded("new key", kKeySize), Padded("new title", kTitleSize), "999");

  auto file = OpenRecordFile(PosixFileSystem(), kDatabasePath);
  EXPECT_EQ(WholeRecordCount(file->Length(), kGameRecordSize), static_cast<std::uint64_t>(count));
  for (int n = 1; n <= count; ++n) {
    EXPECT_EQ(Bytes(ReadRecordAs<GameRecord>(*file, n).span()),
              expected.substr((n - 1) * kGameRecordSize, kGameRecordSize));
  }
  // Gives record 1 for counts of 1 and 2, and record 30 for 60, which has neighbours on both sides
  // that a misplaced write would damage.
  const int middle = (count + 1) / 2;
  WriteRecord(*file, middle, replacement.span());
  // Same length in and out, so the records after the middle one keep their offsets.
  expected.replace((middle - 1) * kGameRecordSize, kGameRecordSize, Bytes(replacement.span()));
  // A later read of the same open file sees the write.
  EXPECT_EQ(ReadRecordAs<GameRecord>(*file, middle), replacement);
  // So does another reader, before the file is closed.
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), expected);
  file->Close();
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), expected);
}

TEST_P(RecordFileSizes, FirstAppendOverwritesTheTrailingPartialRecord) {
  const int count = GetParam();
  const std::string whole = Games(count);
  // The seven extra bytes are too few to count as a record, so they stand exactly where record
  // count + 1 begins.
  TempFrontEnd::WriteBytes(kDatabasePath, whole + "partial");
  const GameRecord appended =
      GameRecord::From(Padded("appended", kKeySize), Padded("Appended", kTitleSize), "210");

  auto file = OpenRecordFile(PosixFileSystem(), kDatabasePath);
  const std::uint64_t n = WholeRecordCount(file->Length(), kGameRecordSize);
  // Asserted, not just expected, because the read and the write below both use n + 1 as the record
  // number.
  ASSERT_EQ(n, static_cast<std::uint64_t>(count));
  // The partial record is never read.
  EXPECT_EQ(CaughtFailure([&] { ReadRecordAs<GameRecord>(*file, n + 1); }).text(),
            ErrorText::InputPastEndOfFile);
  WriteRecord(*file, n + 1, appended.span());
  // The new record covers the seven stray bytes and runs on past them, so the file ends on a
  // record boundary. With one record before it, 115 + 7 = 122 bytes become 230.
  EXPECT_EQ(file->Length(), (n + 1) * kGameRecordSize);
  EXPECT_EQ(ReadRecordAs<GameRecord>(*file, n + 1), appended);
  file->Close();
  EXPECT_EQ(TempFrontEnd::ReadBytes(kDatabasePath), whole + Bytes(appended.span()));
}

// The search looks at records 1, 2, ... in turn, each once and whole, where
// they lie, until the first that matches; the mapping counts as one open of
// the file and the search itself makes no call.
TEST_P(RecordFileSizes, FindRecordLooksAtEachRecordInTurnUntilTheFirstMatch) {
  const int count = GetParam();
  const std::string bytes = Games(count);
  TempFrontEnd::WriteBytes(kDatabasePath, bytes);
  // The first, the middle and the last record, then 0 for a search that matches nothing. With a
  // count of 1 the first three are the same record.
  for (const std::uint64_t wanted : {std::uint64_t{1}, static_cast<std::uint64_t>(count + 1) / 2,
                                     static_cast<std::uint64_t>(count), std::uint64_t{0}}) {
    FaultyFileSystem faulty(PosixFileSystem());
    const auto records = faulty.MapRecords(kDatabasePath, kGameRecordSize);
    ASSERT_EQ(records->count(), static_cast<std::uint64_t>(count));
    // A search without a match has to look at every record before it may answer 0; otherwise it
    // stops at the wanted one.
    const std::uint64_t looked_at = wanted == 0 ? static_cast<std::uint64_t>(count) : wanted;
    std::vector<std::string> seen;
    const std::uint64_t found =
        FindRecord<kGameRecordSize>(*records, count, [&](std::span<const std::uint8_t> record) {
          // Kept as copies in the order of the calls, so skipped, repeated or misaligned records
          // show up in the comparison below.
          seen.push_back(Bytes(record));
          return wanted != 0 && Bytes(record) == RecordOf(bytes, wanted);
        });
    EXPECT_EQ(found, wanted) << count;
    ASSERT_EQ(seen.size(), looked_at) << count;
    for (std::uint64_t n = 1; n <= looked_at; ++n)
      EXPECT_EQ(seen[n - 1], RecordOf(bytes, n)) << count << " record " << n;
    EXPECT_EQ(faulty.operations(), 1u) << "the mapping's open, and no call for the search";
  }
}

// Another program cuts the mapped database short while it is searched in
// place: the search fails with "Input past end of file" and gives no answer,
// also where zeros would have matched: it stops at the first record in a lost
// page, and nothing acts on what lay there.
TEST(FindRecord, OverAMappingCutShortFailsWithTheReport) {
  TempFrontEnd dir;
  const std::string bytes = Games(2000);     // 230,000 bytes
  // 12,288 bytes, three pages of 4096. Record 107 covers offsets 12,190 to 12,304 with its key
  // ending at 12,253, and record 108 starts at 12,305. The cut lies on a page boundary because the
  // rest of a partly kept page would read as zeros without any fault.
  constexpr std::uint64_t kLeft = 3 * 4096;  // record 108 starts in a lost page
  const std::string zeros(kKeySize, '\0');
  // Without zeros matching, the search must not run on to a plain 0; with it, lost bytes that read
  // as zeros must not pass for a found record.
  for (const bool zeros_match : {false, true}) {
    TempFrontEnd::WriteBytes(kDatabasePath, bytes);
    const auto records = PosixFileSystem().MapRecords(kDatabasePath, kGameRecordSize);
    // Taken before the cut, so the search is still asked to go through all 2,000 records.
    const std::uint64_t count = records->count();
    ASSERT_EQ(::truncate(kDatabasePath, kLeft), 0);
    std::uint64_t looked_at = 0;
    const auto search = [&] {
      looked_at = 0;
      FindRecord<kGameRecordSize>(*records, count, [&](std::span<const std::uint8_t> record) {
        // Forces a real read of the record. When zeros_match is false, the && below never looks at
        // the key, so without this line no mapped byte would be touched and the cut would go
        // unnoticed. It stands before the counter so that a record whose read fails is not
        // counted.
        const volatile std::uint8_t first = record[0];
        (void)first;
        ++looked_at;
        return zeros_match && KeyField(record) == zeros;
      });
    };
    EXPECT_EQ(CaughtFailure(search).text(), ErrorText::InputPastEndOfFile) << zeros_match;
    // Records 1 to 107 begin inside what is left, and 107's key lies there.
    EXPECT_EQ(looked_at, 107u) << "the search stops at the first record in a lost page";
    // Searched again, it meets the cut again.
    EXPECT_EQ(CaughtFailure(search).text(), ErrorText::InputPastEndOfFile) << zeros_match;
  }
}

// The files are 115, 230 and 6,900 bytes long; the last is larger than one page of 4096 bytes.
INSTANTIATE_TEST_SUITE_P(Records, RecordFileSizes, ::testing::Values(1, 2, 60));

TEST(RecordFile, DatabaseOf231BytesGrowsTo345WithTheFirstAppend) {
  TempFrontEnd dir;
  const std::string whole = Games(2);
  // One stray byte after two records: 230 + 1 = 231, which is also the position where record 3
  // starts. The append replaces that byte, so the file grows to 230 + 115 = 345 and not to 346.
  TempFrontEnd::WriteBytes(kDatabasePath, whole + "x");
  auto file = OpenRecordFile(PosixFileSystem(), kDatabasePath);
  ASSERT_EQ(file->Length(), 231u);
  EXPECT_EQ(WholeRecordCount(file->Length(), kGameRecordSize), 2u);
  const GameRecord appended = GameRecord::From(Padded("k", 64), Padded("t", 48), "210");
  EXPECT_EQ(RecordPosition(3, kGameRecordSize), 231u);
  WriteRecord(*file, 3, appended.span());
  file->Close();
  const std::string after = TempFrontEnd::ReadBytes(kDatabasePath);
  EXPECT_EQ(after.size(), 345u);
  EXPECT_EQ(after.substr(0, 230), whole);
  EXPECT_EQ(after.substr(230), Bytes(appended.span()));
}

TEST(RecordFile, CatalogueRecordsAreReadAt112ByteSteps) {
  TempFrontEnd dir;
  const std::string first = Padded("key one", 64) + Padded("Title_one", 48);
  const std::string second = Padded("key two", 64) + Padded("Title_two", 48);
  TempFrontEnd::WriteBytes(kCataloguePath, first + second);
  auto file = OpenRecordFile(PosixFileSystem(), kCataloguePath);
  // Record 2 lies at offset 112 of 224 bytes. A step of 115 would start three bytes into its key
  // and run past the end of the file.
  EXPECT_EQ(Bytes(ReadRecordAs<CatalogueRecord>(*file, 2).span()), second);
  EXPECT_EQ(ReadRecordAs<CatalogueRecord>(*file, 2).title(), Padded("Title_two", 48));
}

TEST(RecordFile, RecordZeroIsABadRecordNumber) {
  TempFrontEnd dir;
  TempFrontEnd::WriteBytes(kDatabasePath, Games(1));
  auto file = OpenRecordFile(PosixFileSystem(), kDatabasePath);
  GameRecord record;
  // Both calls refuse 0 before working out a position, where the unsigned 0 - 114 would wrap round
  // to a huge offset.
  EXPECT_EQ(CaughtFailure([&] { ReadRecord(*file, 0, record.span()); }).text(), ErrorText::BadRecordNumber);
  EXPECT_EQ(CaughtFailure([&] { WriteRecord(*file, 0, record.span()); }).text(), ErrorText::BadRecordNumber);
}

TEST(RecordFile, OpeningCreatesAnAbsentFileButNoDirectory) {
  TempFrontEnd dir;
  auto file = OpenRecordFile(PosixFileSystem(), kDatabasePath);
  EXPECT_EQ(file->Length(), 0u);
  file->Close();
  EXPECT_TRUE(TempFrontEnd::Exists(kDatabasePath));
  // The open creates the last part of a path only; the check below shows that the failed attempt
  // left no directory behind.
  EXPECT_EQ(CaughtFailure([] { OpenRecordFile(PosixFileSystem(), "missing/msx.bin"); }).text(),
            ErrorText::PathNotFound);
  EXPECT_FALSE(TempFrontEnd::Exists("missing"));
}

// Keys that differ in one byte anywhere among their 64, in the first eight
// that are compared as one number or in the rest, never match; the title and
// settings do not take part.
TEST(KeysEqual, EveryKeyByteDecidesAndNothingElse) {
  const std::string key = "0123456789abcdef0123456789abcdef01234567";
  const GameRecord stored = GameRecord::From(Padded(key, kKeySize), Padded("Title", kTitleSize), "210");
  // Positions around each border: 7 and 8 on either side of the part compared as one number, 39
  // and 40 at the last character of the key text and the first blank of its padding, 63 at the
  // very end.
  for (const std::size_t at : {0, 3, 7, 8, 9, 39, 40, 62, 63}) {
    std::string other = Padded(key, kKeySize);
    // Picks a character that is sure to differ from the one already there.
    other[at] = other[at] == '~' ? '!' : '~';
    const GameRecord differing = GameRecord::From(other, Padded("Title", kTitleSize), "210");
    EXPECT_FALSE(KeysEqual(stored.span(), differing.span())) << "byte " << at;
    EXPECT_FALSE(KeysEqual(differing.span(), stored.span())) << "byte " << at;
  }
  const GameRecord same_key =
      GameRecord::From(Padded(key, kKeySize), Padded("Other title", kTitleSize), "011");
  EXPECT_TRUE(KeysEqual(stored.span(), same_key.span()));
  EXPECT_TRUE(KeysEqual(same_key.span(), stored.span()));
}

TEST(CatalogueForm, WritesBlanksAndBracketsAsTheCatalogueDoes) {
  // Trailing blanks are converted too, so the length stays the same.
  EXPECT_EQ(CatalogueForm("Time Pilot (Coleco Version)  "), "Time_Pilot_~Coleco_Version~__");
  EXPECT_EQ(CatalogueForm("F-1_Spirit~"), "F-1_Spirit~");
  // The round trip works because this title has one "(" followed by one ")", the order in which
  // decoding hands brackets out.
  EXPECT_EQ(DecodeCatalogueTitle(CatalogueForm("Time Pilot (Coleco Version)")),
            "Time Pilot (Coleco Version)");
}

struct DecodeCase {
  std::string raw;
  std::string decoded;
};

TEST(DecodeCatalogueTitle, TurnsCatalogueFormIntoTheDatabaseForm) {
  // In "a~b~c~d" the marks open, close and open again, so an odd count leaves a bracket open. In
  // "~(x)~" the first mark opens and the last closes, whatever stands between them.
  const std::vector<DecodeCase> cases = {
      {Padded("Road_Fighter_~Disk~", 48, '_'), Padded("Road Fighter (Disk)", 48)},
      {Padded("a~b~c~d", 48), Padded("a(b)c(d", 48)},
      {Padded("Plain-Title.ROM", 48), Padded("Plain-Title.ROM", 48)},
      // Brackets already there pass unchanged and do not turn the state.
      {Padded("~(x)~", 48), Padded("((x))", 48)},
      // The padding is decoded like any other character, nothing trimmed.
      {Padded("Tail~", 48, '_'), Padded("Tail(", 48)},
      {Padded(std::string("\0\x1f\x7f\xff", 4), 48, '~'), std::string("\0\x1f\x7f\xff", 4) +
                                                              [] {
                                                                // Four raw bytes leave 48 - 4 = 44 marks of padding,
                                                                // which decode to 22 pairs; even positions open and
                                                                // odd ones close.
                                                                std::string brackets;
                                                                for (int i = 0; i < 44; ++i)
                                                                  brackets += i % 2 == 0 ? '(' : ')';
                                                                return brackets;
                                                              }()},
  };
  for (const auto& c : cases) {
    const std::string decoded = DecodeCatalogueTitle(c.raw);
    EXPECT_EQ(decoded.size(), kTitleSize);
    EXPECT_EQ(decoded, c.decoded) << c.raw;
  }
}

// Each title has a single mark. Were the state carried from one call to the next, the second title
// would come out as "Two)".
TEST(DecodeCatalogueTitle, EveryTitleStartsWithAnOpeningBracket) {
  const std::string first = Padded("One~", 48);
  const std::string second = Padded("Two~", 48);
  EXPECT_EQ(DecodeCatalogueTitle(first), Padded("One(", 48));
  EXPECT_EQ(DecodeCatalogueTitle(second), Padded("Two(", 48));
}

struct MarkCase {
  std::string title;  // the title field as stored
  bool marked;
};

TEST(HasFormatMark, ReadsTheFirstSixTitleCharactersUpperCased) {
  // "KONAM" is padded, so its sixth character is a blank. The byte c9 is "I" with the top bit set
  // and would match if that bit were dropped.
  const std::vector<MarkCase> cases = {
      {"KONAMI", true},
      {"konami", true},
      {"KoNaMi Collection", true},
      {"Konami~", true},
      {" KONAMI", false},
      {"KONAM", false},
      {"KONAMX", false},
      {"", false},
      // Only a-z is upper-cased: no other byte reads as a letter.
      {"KONAM\xc9", false},
      {"kONAMi\x01", true},
  };
  for (const auto& c : cases) {
    const std::string title = Padded(c.title, kTitleSize);
    // The key reads "KONAMI" in every case, so a check made at the wrong offset would mark the
    // unmarked titles too.
    const std::string game = Padded("KONAMI", kKeySize) + title + "210";
    const std::string catalogue = Padded("KONAMI", kKeySize) + title;
    auto bytes = [](const std::string& s) {
      return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(HasFormatMark(bytes(game)), c.marked) << c.title;
    EXPECT_EQ(HasFormatMark(bytes(catalogue)), c.marked) << c.title;
  }
}

// The small file idioms, on an absent and on a present file.
class FileIdioms : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The parameter says whether the file is there beforehand, with 14 bytes in it.
    if (GetParam()) TempFrontEnd::WriteBytes(kRomsCachePath, "cache contents");
  }
  TempFrontEnd dir_;
};

TEST_P(FileIdioms, SourceLengthLeavesTheFileInPlace) {
  // Measuring an absent file gives 0 and creates it, so it must exist afterwards in both cases.
  EXPECT_EQ(SourceLength(PosixFileSystem(), kRomsCachePath), GetParam() ? 14u : 0u);
  ASSERT_TRUE(TempFrontEnd::Exists(kRomsCachePath));
  EXPECT_EQ(TempFrontEnd::ReadBytes(kRomsCachePath), GetParam() ? "cache contents" : "");
}

TEST_P(FileIdioms, DeleteIfPresentLeavesNoFile) {
  // For the absent file this passes only because "File not found" is swallowed.
  DeleteIfPresent(PosixFileSystem(), kRomsCachePath);
  EXPECT_FALSE(TempFrontEnd::Exists(kRomsCachePath));
}

TEST_P(FileIdioms, EmptyFileLeavesAnEmptyFile) {
  // Both starting points must end alike: old contents are gone and an absent file has been
  // created.
  EmptyFile(PosixFileSystem(), kRomsCachePath);
  ASSERT_TRUE(TempFrontEnd::Exists(kRomsCachePath));
  EXPECT_EQ(TempFrontEnd::ReadBytes(kRomsCachePath), "");
}

INSTANTIATE_TEST_SUITE_P(AbsentOrPresent, FileIdioms, ::testing::Bool());

// Runs once, outside the parameterised fixture, and so needs a TempFrontEnd of its own.
TEST(FileIdioms, MissingDirectoryIsPathNotFound) {
  TempFrontEnd dir;
  // DeleteIfPresent forgives a missing file but not a missing directory, so all three steps must
  // report the same error.
  for (const auto& step : std::vector<std::function<void()>>{
           [] { SourceLength(PosixFileSystem(), "nowhere/update.dat"); },
           [] { DeleteIfPresent(PosixFileSystem(), "nowhere/msx.bak"); },
           [] { EmptyFile(PosixFileSystem(), "nowhere/roms.bin"); },
       }) {
    EXPECT_EQ(CaughtFailure(step).text(), ErrorText::PathNotFound);
  }
}

}  // namespace
}  // namespace bramble
