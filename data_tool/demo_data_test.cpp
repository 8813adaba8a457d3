/*
 * Tests the demo data maker in two stages: XML text into a list of dumps, then dumps into
 * settings, game records, catalogue entries and details. The parser tests pass small documents to
 * ReadSoftwareDatabase, while the MakeDemoData tests build their dumps in code and so do not
 * depend on parsing. A dump's place in the list decides whether the database lacks it, holds a
 * stale title for it or gives it other settings, so reordering a fixture changes the expected
 * results. A list for MakeDemoData also needs a title that begins with Konami, or the call throws
 * before there is anything to compare.
 */
#include "data_tool/demo_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "emulator/machines.h"
#include "machines/region.h"
#include "update/testing/update_run.h"

namespace bramble {
namespace {

// Builds expected fields without FitField, so a fault there cannot hide in both sides of a
// comparison. Since resize also cuts, a text longer than `width` would lose its end unnoticed. The
// '_' fill serves catalogue titles.
std::string Padded(std::string text, std::size_t width, char fill = ' ') {
  text.resize(width, fill);
  return text;
}

// Keys are the SHA1 of a dump; any 40 hex digits will do in a fixture.
std::string Sha1(char digit) { return std::string(40, digit); }

// The whole record as one string, padding included, so that a comparison also catches a wrong fill
// character or a field at the wrong offset.
std::string AsBytes(const GameRecord& record) {
  return {reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size()};
}
std::string AsBytes(const CatalogueRecord& record) {
  return {reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size()};
}

// A document of one game whose title is `title`, written as the XML stands.
std::string OneTitle(const std::string& title) {
  // The title goes in unescaped, which lets callers pass broken markup. The hash is required: a
  // dump without one is passed over and the result would be empty.
  return "<softwaredb><software><title>" + title + "</title><dump><rom><hash>" + std::string(40, 'a') +
         "</hash></rom></dump></software></softwaredb>";
}

// Covers the five named entities and decimal and hex references, up to a character of four UTF-8
// bytes. "&amp;amp;" must come out as "&amp;": the result of one replacement is not resolved
// again.
TEST(ReadSoftwareDatabase, ResolvesEntities) {
  const struct {
    std::string text;
    std::string decoded;
  } cases[] = {
      {"Salamander", "Salamander"},
      {"Metal Gear Collection (1 &amp; 2)", "Metal Gear Collection (1 & 2)"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&amp;amp;", "&amp;"},
      {"Jos&#233; &#xE9;&#xe9;", "Jos\xC3\xA9 \xC3\xA9\xC3\xA9"},
      {"&#x20AC;", "\xE2\x82\xAC"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    const std::vector<SoftwareDump> dumps = ReadSoftwareDatabase(OneTitle(c.text));
    // ASSERT rather than EXPECT, since the next line reads dumps[0] and must not run on an empty
    // list.
    ASSERT_EQ(dumps.size(), 1u) << c.text;
    EXPECT_EQ(dumps[0].title, c.decoded) << c.text;
  }
}

// Among the refused are references to what XML does not allow as a character: zero, the surrogate
// D800 and 110000, one past the last Unicode code point. The hex marker must be a small x, so
// "&#Xe9;" fails, and "&amp" runs into the closing tag without its semicolon.
TEST(ReadSoftwareDatabase, RefusesWhatIsNoEntity) {
  for (const char* text : {"Tom & Jerry", "&nbsp;", "&#;", "&#x;", "&#0;", "&#xD800;", "&#x110000;", "&#Xe9;",
                           "&#12a;", "&#99999999999999999999;", "&amp"}) {
    EXPECT_THROW(ReadSoftwareDatabase(OneTitle(text)), DemoDataError) << text;
  }
  // Also where the document names a DTD that is not read.
  EXPECT_THROW(ReadSoftwareDatabase("<!DOCTYPE softwaredb SYSTEM \"softwaredb1.dtd\">" + OneTitle("&nbsp;")),
               DemoDataError);
}

// The first character follows the system before the title: an SVI game with "MSX2" in its title
// still gets "S". Title words match in either letter case, as "msx2+" and "Turbo R" show. An empty
// country gives region "0", whereas the unknown "ZZ" has no frequency to match and falls through
// to "1".
TEST(SettingsOfDump, MachineFromSystemAndTitleRegionFromCountry) {
  const struct {
    std::string system;
    std::string title;
    std::string country;
    std::string settings;
  } cases[] = {
      {"MSX", "Zanac", "JP", "220"},
      {"MSX", "Aleste 2 (MSX2)", "JP", "220"},
      {"MSX", "Space Manbow MSX2+ Edition", "ES", "310"},
      {"MSX", "Illusion City (msx2+)", "", "300"},
      {"MSX", "Fray - turbo R version", "JP", "420"},
      {"MSX", "Fray (Turbo R)", "BR", "430"},
      {"MSX", "Knightmare", "UK", "210"},
      {"COLECOVISION", "Time Pilot", "UK", "C10"},
      {"SVI", "Flipper Slipper (MSX2)", "UK", "S10"},
      {"", "Unknown System", "KR", "240"},
      // The 60 Hz markets other than Japan and Brazil, by the region table.
      {"MSX", "Alcazar", "US", "240"},
      {"MSX", "Alcazar", "usa", "240"},
      {"MSX", "Zanac Ex (MSX2)", "KR", "240"},
      {"MSX", "Some MSX2+ game", "CA", "340"},
      {"COLECOVISION", "Time Pilot", "TW", "C40"},
      // 50 Hz markets, and a country the table does not know.
      {"MSX", "Knightmare", "NL", "210"},
      {"MSX", "Knightmare", "KW", "210"},
      {"MSX", "Knightmare", "ZZ", "210"},
  };
  for (const auto& c : cases) {
    SoftwareDump dump;
    dump.system = c.system;
    dump.title = c.title;
    dump.country = c.country;
    EXPECT_EQ(SettingsOfDump(dump), c.settings) << c.system << " " << c.title << " " << c.country;
  }
}

// Every country of the region table plays on a machine of its frequency:
// the settings' region names a 60 Hz machine row for a 60 Hz market and a
// 50 Hz one for the others.
TEST(SettingsOfDump, EveryCountryOfTheRegionTableOnAMachineOfItsFrequency) {
  for (const machines::RegionRow& row : machines::RegionTable()) {
    SoftwareDump dump;
    // System and title stay fixed so that the machine character is "2" for each row and just the
    // region varies with the country.
    dump.system = "MSX";
    dump.title = "Game";
    dump.country = std::string(row.country);
    const std::string settings = SettingsOfDump(dump);
    const std::string words = MachineOfSettings(settings);
    if (row.frequency == machines::Frequency::Hz60) {
      EXPECT_TRUE(words == "MSX2, Japanese" || words == "MSX2, Brazilian" || words == "MSX2, 60 Hz")
          << row.country << ": " << settings << " " << words;
    } else {
      EXPECT_EQ(words, "MSX2, international") << row.country << ": " << settings;
    }
  }
}

TEST(Fields, KeyAndTitle) {
  EXPECT_EQ(KeyFromSha1("7ACD00c9053fbf7f7d698485759d170a483b123d"),
            Padded("7acd00c9053fbf7f7d698485759d170a483b123d", 64));
  // One fault each: empty, 39 digits, 40 characters with a "g" among them, and 41 digits.
  for (const char* bad : {"", "7acd00c9053fbf7f7d698485759d170a483b123",
                          "g"
                          "acd00c9053fbf7f7d698485759d170a483b123d",
                          "7acd00c9053fbf7f7d698485759d170a483b123d0"}) {
    EXPECT_THROW(KeyFromSha1(bad), DemoDataError) << bad;
  }
}

// Each oddity guards a rule of the reader. Tags inside the comment and the CDATA section must not
// open a <software>. The second game has no <system> or <country>, so values left from the first
// would show. Its title arrives as several pieces of text that must be joined before the outer
// blanks go. Of two hashes in one dump the first counts, and a dump with just a remark yields
// nothing.
constexpr char kFixture[] = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE softwaredb SYSTEM "softwaredb1.dtd" [ <!ENTITY x "y>"> ]>
<softwaredb timestamp="1653155444">
<!-- <software><title>Commented out</title></software> -->
<![CDATA[ credits <software> ]]>
<software>
	<title>Flipper Slipper</title>
	<system>SVI</system>
	<company>Spectravideo</company>
	<year>1983</year>
	<country>UK</country>
		<dump><rom><hash>AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA</hash><remark>first</remark></rom></dump>
		<dump><original value="true">Author</original><rom><hash>bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb</hash></rom></dump>
</software>
<software>
	<title>
	  Metal Gear &amp; <![CDATA[<More>]]> Jos&#233;
	</title>
	<company attr='a > b' other="&quot;"/>
	<year>1987</year>
	<dump><megarom><type>KonamiSCC</type><hash>cccccccccccccccccccccccccccccccccccccccc</hash><hash>dddddddddddddddddddddddddddddddddddddddd</hash></megarom></dump>
	<dump><rom><remark>no hash here</remark></rom></dump>
</software>
<software>
	<title>Flags</title>
	<dump><original value="false">Bad</original><rom><hash>eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee</hash><remark>Doesn't work</remark></rom></dump>
	<dump><original value="false"> Translated </original><rom><hash>ffffffffffffffffffffffffffffffffffffffff</hash></rom></dump>
	<dump><original value="false"/><rom><hash>1111111111111111111111111111111111111111</hash></rom></dump>
	<dump><original value="true">GoodMSX</original><rom><hash>2222222222222222222222222222222222222222</hash></rom></dump>
</software>
</softwaredb>
)";

TEST(ReadSoftwareDatabase, OneEntryPerDumpInFileOrder) {
  // Fields stand in the order of SoftwareDump: hash, title, system, company, year, country,
  // remark, flag. The hash keeps its capitals here; lower case comes later, in KeyFromSha1. With
  // value="true" the flag is "original" and the element's text, "Author" or "GoodMSX", is dropped.
  const std::vector<SoftwareDump> expected = {
      {std::string(40, 'A'), "Flipper Slipper", "SVI", "Spectravideo", "1983", "UK", "first", ""},
      {std::string(40, 'b'), "Flipper Slipper", "SVI", "Spectravideo", "1983", "UK", "", "original"},
      {std::string(40, 'c'), "Metal Gear & <More> Jos\xC3\xA9", "", "", "1987", "", "", ""},
      {std::string(40, 'e'), "Flags", "", "", "", "", "Doesn't work", "Bad"},
      {std::string(40, 'f'), "Flags", "", "", "", "", "", "Translated"},
      {std::string(40, '1'), "Flags", "", "", "", "", "", "not original"},
      {std::string(40, '2'), "Flags", "", "", "", "", "", "original"},
  };
  EXPECT_EQ(ReadSoftwareDatabase(kFixture), expected);
}

// Several of these simply stop too early, such as the unclosed <software>. They are caught because
// Read marks its last piece as final, which makes expat report what is still open.
TEST(ReadSoftwareDatabase, RefusesMalformedDocuments) {
  for (const char* xml : {
           "<software><title>A</software>",
           "<software><title>A</title>",
           "<software><!-- open </software>",
           "<software><title>A &bogus;</title></software>",
           "<software attr=unquoted></software>",
           "<software attr=\"open></software>",
           "<software><title>A</title></software></software>",
           "<software",
       }) {
    EXPECT_THROW(ReadSoftwareDatabase(xml), DemoDataError) << xml;
  }
}

// The parameters are not in the order of the struct's fields: country comes before company here
// but after year there. All are strings, so a mix-up in the return would compile.
SoftwareDump Dump(std::string sha1, std::string title, std::string system = "MSX", std::string country = "JP",
                  std::string company = "", std::string year = "", std::string remark = "",
                  std::string flag = "") {
  return {std::move(sha1), std::move(title),   std::move(system), std::move(company),
          std::move(year), std::move(country), std::move(remark), std::move(flag)};
}

// In the order the software database lists them, which is not the title order.
std::vector<SoftwareDump> SixDumps() {
  // Each key digit equals the dump's place. Place 2 gets the stale title (2 % 40 == 2) and place 4
  // is lacking from the database (4 % 5 == 4). No place reaches 10 or 35, so the database settings
  // are all "210".
  return {
      Dump(Sha1('0'), "Zanac", "MSX", "BR"),
      Dump(Sha1('1'), "Konami's Boxing", "MSX", "", "Konami", "1985"),
      Dump(Sha1('2'), "Time Pilot (Coleco Version)", "COLECOVISION", "US", "Coleco", "1983", "NTSC", "Bad"),
      Dump(Sha1('3'), "El Descubrimiento de Am\xC3\xA9rica con un t\xC3\xADtulo muy largo", "MSX", "ES",
           "Dro So\xC5\x82t"),
      Dump(Sha1('4'), "Missing Game", "SVI", "UK"),
      Dump(Sha1('5'), "Antarctic Adventure", "MSX", "JP"),
  };
}

// The long title shows that conversion to code page 437 comes before the cut: its accented letters
// take one byte each, so 48 characters fit, up to "muy l". Cutting the UTF-8 text first would lose
// two more.
TEST(MakeDemoData, RecordsByteForByteInTheUpdatesTitleOrder) {
  const DemoData data = MakeDemoData(SixDumps());
  const std::string k0 = Padded(Sha1('0'), 64), k1 = Padded(Sha1('1'), 64), k2 = Padded(Sha1('2'), 64),
                    k3 = Padded(Sha1('3'), 64), k4 = Padded(Sha1('4'), 64), k5 = Padded(Sha1('5'), 64);
  // The fifth dump is missing from the database; the third has a stale title.
  const std::vector<std::string> database = {
      k5 + Padded("Antarctic Adventure", 48) + "210",
      k3 + "El Descubrimiento de Am\x82rica con un t\xA1tulo muy l" + "210",
      k1 + Padded("Konami's Boxing", 48) + "210",
      k2 + Padded("Time Pilot (Coleco Version) (old)", 48) + "210",
      k0 + Padded("Zanac", 48) + "210",
  };
  // Catalogue form turns blanks, padding included, into "_" and parentheses into "~". The game the
  // database lacks is present, and the third dump has its true title, not the stale one.
  const std::vector<std::string> catalogue = {
      k5 + Padded("Antarctic_Adventure", 48, '_'),
      k3 + "El_Descubrimiento_de_Am\x82rica_con_un_t\xA1tulo_muy_l",
      k1 + Padded("Konami's_Boxing", 48, '_'),
      k4 + Padded("Missing_Game", 48, '_'),
      k2 + Padded("Time_Pilot_~Coleco_Version~", 48, '_'),
      k0 + Padded("Zanac", 48, '_'),
  };
  // Every dump, each with the settings of its machine.
  const std::vector<std::string> update_file = {
      k5 + Padded("Antarctic Adventure", 48) + "220",
      k3 + "El Descubrimiento de Am\x82rica con un t\xA1tulo muy l" + "210",
      k1 + Padded("Konami's Boxing", 48) + "200",
      k4 + Padded("Missing Game", 48) + "S10",
      k2 + Padded("Time Pilot (Coleco Version)", 48) + "C40",
      k0 + Padded("Zanac", 48) + "230",
  };

  std::vector<std::string> got;
  for (const auto& r : data.database) got.push_back(AsBytes(r));
  EXPECT_EQ(got, database);
  got.clear();
  for (const auto& r : data.catalogue) got.push_back(AsBytes(r));
  EXPECT_EQ(got, catalogue);
  got.clear();
  for (const auto& r : data.update_file) got.push_back(AsBytes(r));
  EXPECT_EQ(got, update_file);

  // The file is the bare records end to end: five of 64 + 48 + 3 = 115 bytes, 575 in all.
  std::string file;
  for (const auto& r : database) file += r;
  EXPECT_EQ(RecordFileBytes(data.database), file);

  // The details in the software database's order; "\xC5\x82" has a Latin letter.
  EXPECT_EQ(data.details.size(), 6u);
  // The key in the details is the bare 40 digits, without the blanks that pad it to 64 in the
  // records.
  EXPECT_EQ(data.details[1], (DumpDetails{Sha1('1'), "Konami", "1985", "", "", ""}));
  EXPECT_EQ(data.details[2], (DumpDetails{Sha1('2'), "Coleco", "1983", "US", "NTSC", "Bad"}));
  EXPECT_EQ(data.details[3], (DumpDetails{Sha1('3'), "Dro Solt", "", "ES", "", ""}));
  EXPECT_EQ(data.unfit, 0u);
}

// The update utility's own sort, run on the files the tool made, finds
// nothing to exchange: they are what it would leave.
TEST(MakeDemoData, TheUpdatesSortLeavesTheDatabaseAsItIs) {
  std::vector<SoftwareDump> dumps;
  const char* const titles[] = {
      "zeta",       "Zeta", "Alpha", "alpha", "Alpha ", "\xC3\xA9t\xC3\xA9", "1942", "Konami Collection",
      "Beta (old)", "Beta", "Beta",  "_x",    "~y"};
  // 7919 and 400 share no factor, so i * 7919 % 400 takes each value from 0 to 399 once: the keys
  // are distinct, none is dropped as a duplicate, and they come in scattered order (0, 319, 238,
  // ...). The buffer holds 40 digits and the closing null.
  for (std::size_t i = 0; i < 400; ++i) {
    char sha1[41];
    std::snprintf(sha1, sizeof sha1, "%040zx", i * 7919 % 400);
    // 13 titles with 3 suffixes repeat every 39 dumps, so many titles are equal and the order
    // among equals is tested too.
    dumps.push_back(Dump(sha1, std::string(titles[i % std::size(titles)]) + std::to_string(i % 3)));
  }
  const DemoData data = MakeDemoData(dumps);
  for (const std::string& file : {RecordFileBytes(data.database), RecordFileBytes(data.update_file)}) {
    testing::UtilityParts parts;
    testing::TempFrontEnd::WriteBytes(kDatabasePath, file);
    EXPECT_EQ(SortDatabase(parts.context, 20, 12), 0u);
    // Compared inside EXPECT_TRUE, so a failure does not print two files of tens of thousands of
    // bytes.
    EXPECT_TRUE(testing::TempFrontEnd::ReadBytes(kDatabasePath) == file);
  }
}

TEST(MakeDemoData, SourcesCarryTheFormatMarkAndDecodeToTheTitles) {
  const DemoData data = MakeDemoData(SixDumps());
  // Index 2 is "Konami's Boxing", third in title order after "Antarctic Adventure" and "El
  // Descubrimiento". The catalogue and the update file both hold all six games, so the place is
  // the same in both.
  EXPECT_TRUE(HasFormatMark(data.catalogue[2].span()));
  EXPECT_FALSE(HasFormatMark(data.catalogue[0].span()));
  EXPECT_TRUE(HasFormatMark(data.update_file[2].span()));
  // Apart from the stale one, what the catalogue update reads is what the
  // database holds, so the update asks only about the games meant to differ.
  std::map<std::string, std::string> catalogue_titles;
  for (const CatalogueRecord& entry : data.catalogue) {
    catalogue_titles[std::string(entry.key())] = DecodeCatalogueTitle(entry.title());
  }
  for (const GameRecord& game : data.database) {
    const std::string& decoded = catalogue_titles.at(std::string(game.key()));
    // Compares two truth values: the titles must agree for every key but that of dump 2, and must
    // differ for that one. A stale title that went missing fails as surely as an unwanted
    // difference.
    EXPECT_EQ(decoded == game.title(), game.key() != Padded(Sha1('2'), 64)) << decoded;
  }
}

TEST(MakeDemoData, LargerListsSpreadTheChanges) {
  std::vector<SoftwareDump> dumps;
  for (int i = 0; i < 1300; ++i) {
    char sha1[41];
    std::snprintf(sha1, sizeof sha1, "%040x", i);
    dumps.push_back(Dump(sha1, i == 700 ? "Konami Game Collection" : "Game " + std::to_string(i), "MSX",
                         i % 2 == 0 ? "JP" : "NL"));
  }
  dumps.push_back(dumps[3]);  // listed twice: one game
  const DemoData data = MakeDemoData(dumps);
  EXPECT_EQ(data.catalogue.size(), 1300u);
  // Every fifth game is lacking: 1300 - 260 = 1040.
  EXPECT_EQ(data.database.size(), 1040u);
  // The pointers refer into data.database, which must not change while the map is in use.
  std::map<std::string, const GameRecord*> database;
  for (const GameRecord& game : data.database) database[std::string(game.key())] = &game;
  std::size_t stale = 0, other_settings = 0;
  for (std::size_t i = 0; i < 1300; ++i) {
    const auto found = database.find(Padded(dumps[i].sha1, 64));
    ASSERT_EQ(found != database.end(), i % 5 != 4) << i;
    if (found == database.end()) continue;
    const GameRecord& game = *found->second;
    stale += FitField(dumps[i].title, kTitleSize) != game.title();
    other_settings += game.settings() != "210";
  }
  // Places 2, 42, ... 1282 make 33. None is lost to the gaps, since such a place leaves 2 when
  // divided by 5, not 4.
  EXPECT_EQ(stale, 33u);
  // 26 places leave 10 when divided by 50 and 26 leave 35. All are multiples of 5, so the database
  // holds each of them.
  EXPECT_EQ(other_settings, 52u);
  // Every game in the update file, each with its region.
  ASSERT_EQ(data.update_file.size(), 1300u);
  std::size_t japanese = 0;
  for (const GameRecord& game : data.update_file) japanese += game.settings() == "220";
  EXPECT_EQ(japanese, 650u);
}

TEST(MakeDemoData, FailsWithoutAKonamiTitleWhereTheFormatCheckLooks) {
  std::vector<SoftwareDump> dumps = SixDumps();
  // The name is still in the title, but not at its beginning, which is where the format mark has
  // to be.
  dumps[1].title = "Boxing by Konami";
  EXPECT_THROW(MakeDemoData(dumps), DemoDataError);
  // Only in a game that the database lacks: the update file, which holds
  // every game, still has it.
  dumps = SixDumps();
  dumps[1].title = "Boxing";
  // Place 4 is one the database lacks. The capitals also show that the mark is recognised in upper
  // case.
  dumps[4].title = "KONAMI Missing Game";
  const DemoData data = MakeDemoData(dumps);
  EXPECT_TRUE(std::any_of(data.update_file.begin(), data.update_file.end(),
                          [](const GameRecord& game) { return HasFormatMark(game.span()); }));
}

}  // namespace
}  // namespace bramble
