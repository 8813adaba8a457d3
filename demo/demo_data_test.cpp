/*
 * Checks the path from software database XML to the demo's record files: the reader's dumps, the
 * text and key conversions, and the records made from them. Inputs are small literals and expected
 * results are written out byte by byte, so a change in record layout, code page or padding shows
 * up as a plain mismatch. The tests of MakeDemoData rest on a dump's place in the list, because
 * that place decides whether the game is left out, gets a stale title or enters the update file.
 * Reordering the shared six-dump list therefore changes what those tests mean.
 */
#include "demo/demo_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bramble {
namespace {

// Cuts as well as pads, since resize does both. Expected values are built with this and not with
// FitField, so a mistake there cannot cancel out on both sides of a comparison.
std::string Padded(std::string text, std::size_t width, char fill = ' ') {
  text.resize(width, fill);
  return text;
}

// Keys are the SHA1 of a dump; any 40 hex digits will do in a fixture.
std::string Sha1(char digit) { return std::string(40, digit); }

// Takes the length from the record, not from a terminator, so the comparison covers the whole
// stored record.
std::string AsBytes(const GameRecord& record) {
  return {reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size()};
}
std::string AsBytes(const CatalogueRecord& record) {
  return {reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size()};
}

// A document of one game whose title is `title`, written as the XML stands.
std::string OneTitle(const std::string& title) {
  // The dump and its hash are needed: the reader returns an entry per hash found, so a title alone
  // would give an empty list.
  return "<softwaredb><software><title>" + title + "</title><dump><rom><hash>" + std::string(40, 'a') +
         "</hash></rom></dump></software></softwaredb>";
}

// Entities are resolved exactly once: "&amp;amp;" must come out as "&amp;", not "&". Numeric ones
// become UTF-8, so &#233; (U+00E9) gives the two bytes C3 A9.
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
    // ASSERT and not EXPECT, because the next line reads dumps[0], which an empty list does not
    // have.
    ASSERT_EQ(dumps.size(), 1u) << c.text;
    EXPECT_EQ(dumps[0].title, c.decoded) << c.text;
  }
}

TEST(ReadSoftwareDatabase, RefusesWhatIsNoEntity) {
  // XML predefines just five names, so the HTML name nbsp is undefined here. Among the numeric
  // ones, D800 is a surrogate, 110000 lies past the last code point 10FFFF, and the hex form needs
  // a small x. With an unread DTD expat merely skips an unknown name, and it is OnSkippedEntity
  // that turns this into an error.
  for (const char* text : {"Tom & Jerry", "&nbsp;", "&#;", "&#x;", "&#0;", "&#xD800;", "&#x110000;", "&#Xe9;",
                           "&#12a;", "&#99999999999999999999;", "&amp"}) {
    EXPECT_THROW(ReadSoftwareDatabase(OneTitle(text)), DemoDataError) << text;
  }
  // Also where the document names a DTD that is not read.
  EXPECT_THROW(ReadSoftwareDatabase("<!DOCTYPE softwaredb SYSTEM \"softwaredb1.dtd\">" + OneTitle("&nbsp;")),
               DemoDataError);
}

TEST(Utf8ToCodePage437, MapsGlyphsAndReplacesTheRest) {
  const struct {
    std::string utf8;
    std::string code_page;
  } cases[] = {
      {"Vampire Killer", "Vampire Killer"},
      {"Jos\xC3\xA9 Mu\xC3\xB1oz", "Jos\x82 Mu\xA4oz"},      // é ñ
      {"Fu\xC3\x9F" "ball \xC2\xBD", "Fu\xE1" "ball \xAB"},   // ß ½
      {"\xE2\x95\x90\xE2\x96\x84", "\xCD\xDC"},               // ═ ▄
      {"\xE2\x82\xAC" "5", "?5"},                              // € has no glyph
      {"Arqu\xC3\xAD\xC2\xADmedes", "Arqu\xA1?medes"},         // soft hyphen
      {"GW\xCA\xBCs", "GW?s"},                                 // modifier apostrophe
      {"\xF0\x9F\x98\x80!", "?!"},                             // four-byte sequence
      {"a\xFF" "b", "a?b"},                                    // not UTF-8 at all
      {"a\xC3", "a?"},                                         // cut short
      {"\xC0\xAF", "??"},                                      // overlong '/'
      {"\xED\xA0\x80", "???"},                                 // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCodePage437(c.utf8), c.code_page) << c.utf8;
}

TEST(Fields, KeyAndTitle) {
  EXPECT_EQ(KeyFromSha1("7ACD00c9053fbf7f7d698485759d170a483b123d"),
            Padded("7acd00c9053fbf7f7d698485759d170a483b123d", 64));
  // In turn: empty, 39 digits, 40 characters of which one is no hex digit, and 41 digits.
  for (const char* bad : {"", "7acd00c9053fbf7f7d698485759d170a483b123", "g" "acd00c9053fbf7f7d698485759d170a483b123d",
                          "7acd00c9053fbf7f7d698485759d170a483b123d0"}) {
    EXPECT_THROW(KeyFromSha1(bad), DemoDataError) << bad;
  }
  EXPECT_EQ(FitField("Zanac", 8), "Zanac   ");
  EXPECT_EQ(FitField("Nemesis 2", 7), "Nemesis");
}

// The XML declaration must be the very first thing in a document, so it follows the opening
// parenthesis directly. The comment and the CDATA section hold <software> as mere text, which must
// not open an element.
constexpr char kFixture[] = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE softwaredb SYSTEM "softwaredb1.dtd" [ <!ENTITY x "y>"> ]>
<softwaredb timestamp="1653155444">
<!-- <software><title>Commented out</title></software> -->
<![CDATA[ credits <software> ]]>
<software>
	<title>Flipper Slipper</title>
	<system>SVI</system>
		<dump><rom><hash>AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA</hash><remark>first</remark></rom></dump>
		<dump><original value="true">Author</original><rom><hash>bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb</hash></rom></dump>
</software>
<software>
	<title>
	  Metal Gear &amp; <![CDATA[<More>]]> Jos&#233;
	</title>
	<company attr='a > b' other="&quot;"/>
	<dump><megarom><type>KonamiSCC</type><hash>cccccccccccccccccccccccccccccccccccccccc</hash><hash>dddddddddddddddddddddddddddddddddddddddd</hash></megarom></dump>
	<dump><rom><remark>no hash here</remark></rom></dump>
</software>
</softwaredb>
)";

TEST(ReadSoftwareDatabase, OneEntryPerDumpInFileOrder) {
  // The capital A's stay, since lower-casing is left to KeyFromSha1. The second hash of the c dump
  // and the dump without a hash add no entry.
  const std::vector<SoftwareDump> expected = {
      {std::string(40, 'A'), "Flipper Slipper"},
      {std::string(40, 'b'), "Flipper Slipper"},
      {std::string(40, 'c'), "Metal Gear & <More> Jos\xC3\xA9"},
  };
  EXPECT_EQ(ReadSoftwareDatabase(kFixture), expected);
}

TEST(ReadSoftwareDatabase, RefusesMalformedDocuments) {
  // Some of these, such as the unclosed <software>, break no rule until the input ends; they are
  // refused because Read marks its last piece as final.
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

// Places matter: 2 gets a stale title (2 % 40 == 2), 4 is left out of the database (4 % 5 == 4),
// and 1 is the first title with the format mark. Title 3 is longer than 48 characters and has
// accents, so it shows that the cut comes after the conversion to one byte per character.
std::vector<SoftwareDump> SixDumps() {
  return {
      {Sha1('0'), "Antarctic Adventure"},
      {Sha1('1'), "Konami's Boxing"},
      {Sha1('2'), "Time Pilot (Coleco Version)"},
      {Sha1('3'), "El Descubrimiento de Am\xC3\xA9rica con un t\xC3\xADtulo muy largo"},
      {Sha1('4'), "Missing Game"},
      {Sha1('5'), "Zanac"},
  };
}

TEST(MakeDemoData, RecordsByteForByte) {
  const DemoData data = MakeDemoData(SixDumps());
  const std::string k0 = Padded(Sha1('0'), 64), k1 = Padded(Sha1('1'), 64),
                    k2 = Padded(Sha1('2'), 64), k3 = Padded(Sha1('3'), 64),
                    k4 = Padded(Sha1('4'), 64), k5 = Padded(Sha1('5'), 64);
  // The fifth dump is missing from the database; the third has a stale title.
  const std::vector<std::string> database = {
      k0 + Padded("Antarctic Adventure", 48) + "210",
      k1 + Padded("Konami's Boxing", 48) + "210",
      k2 + Padded("Time Pilot (Coleco Version) (old)", 48) + "210",
      k3 + "El Descubrimiento de Am\x82rica con un t\xA1tulo muy l" + "210",
      k5 + Padded("Zanac", 48) + "210",
  };
  // All six games are here, the one missing from the database too, and the third keeps its true
  // title. Blanks and padding are "_", parentheses "~".
  const std::vector<std::string> catalogue = {
      k0 + Padded("Antarctic_Adventure", 48, '_'),
      k1 + Padded("Konami's_Boxing", 48, '_'),
      k2 + Padded("Time_Pilot_~Coleco_Version~", 48, '_'),
      k3 + "El_Descubrimiento_de_Am\x82rica_con_un_t\xA1tulo_muy_l",
      k4 + Padded("Missing_Game", 48, '_'),
      k5 + Padded("Zanac", 48, '_'),
  };
  // The first Konami game, with its settings changed.
  const std::vector<std::string> update_file = {k1 + Padded("Konami's Boxing", 48) + "310"};

  std::vector<std::string> got;
  for (const auto& r : data.database) got.push_back(AsBytes(r));
  EXPECT_EQ(got, database);
  got.clear();
  for (const auto& r : data.catalogue) got.push_back(AsBytes(r));
  EXPECT_EQ(got, catalogue);
  got.clear();
  for (const auto& r : data.update_file) got.push_back(AsBytes(r));
  EXPECT_EQ(got, update_file);

  // The file has no header or separators: five records of 64 + 48 + 3 bytes make 575.
  std::string file;
  for (const auto& r : database) file += r;
  EXPECT_EQ(RecordFileBytes(data.database), file);
}

TEST(MakeDemoData, SourcesCarryTheFormatMarkAndDecodeToTheTitles) {
  const DemoData data = MakeDemoData(SixDumps());
  EXPECT_TRUE(HasFormatMark(data.catalogue[1].span()));
  EXPECT_FALSE(HasFormatMark(data.catalogue[0].span()));
  EXPECT_TRUE(HasFormatMark(data.update_file[0].span()));
  // Apart from the stale one, what the catalogue update reads is what the
  // database holds, so the update asks only about the games meant to differ.
  const std::size_t in_database[] = {0, 1, 2, 3, 5};
  // Maps a place in the database to one in the catalogue, which differ after the left-out game:
  // database[4] is Zanac, catalogue[5]. The table needs an entry for each database record.
  for (std::size_t i = 0; i < data.database.size(); ++i) {
    const std::string decoded = DecodeCatalogueTitle(data.catalogue[in_database[i]].title());
    EXPECT_EQ(decoded == data.database[i].title(), i != 2) << decoded;
  }
}

TEST(MakeDemoData, LargerListsSpreadTheChanges) {
  std::vector<SoftwareDump> dumps;
  // Forty zero-padded hex digits and the terminator fill the 41 characters, and each i gives its
  // own key. Game 700 is in the database (700 % 5 == 0) but not picked by place (700 % 600 ==
  // 100), so only its format mark brings it into the update file.
  for (int i = 0; i < 1300; ++i) {
    char sha1[41];
    std::snprintf(sha1, sizeof sha1, "%040x", i);
    dumps.push_back({sha1, i == 700 ? "Konami Game Collection" : "Game " + std::to_string(i)});
  }
  dumps.push_back(dumps[3]);  // listed twice: one game
  const DemoData data = MakeDemoData(dumps);
  EXPECT_EQ(data.catalogue.size(), 1300u);
  // One game in five is left out: 1300 - 260.
  EXPECT_EQ(data.database.size(), 1040u);
  std::size_t stale = 0, other_settings = 0;
  // d advances only for games the database holds; the key check below stops the test if the two
  // lists fall out of step.
  for (std::size_t i = 0, d = 0; i < data.catalogue.size(); ++i) {
    if (i % 5 == 4) continue;
    const GameRecord& game = data.database[d++];
    ASSERT_EQ(game.key(), data.catalogue[i].key());
    stale += DecodeCatalogueTitle(data.catalogue[i].title()) != game.title();
    other_settings += game.settings() != "210";
  }
  // Places 2, 42, ... 1282; none of them is a left-out place.
  EXPECT_EQ(stale, 33u);
  // 26 places with i % 50 == 10 and 26 with i % 50 == 35.
  EXPECT_EQ(other_settings, 52u);
  // Games 300 and 900, and the one Konami game.
  ASSERT_EQ(data.update_file.size(), 3u);
  EXPECT_EQ(data.update_file[0].key(), Padded(dumps[300].sha1, 64));
  EXPECT_EQ(data.update_file[1].key(), Padded(dumps[700].sha1, 64));
  EXPECT_EQ(data.update_file[2].key(), Padded(dumps[900].sha1, 64));
}

TEST(MakeDemoData, FailsWithoutAKonamiTitleWhereTheFormatCheckLooks) {
  std::vector<SoftwareDump> dumps = SixDumps();
  // The mark counts only at the start of a title.
  dumps[1].title = "Boxing by Konami";
  EXPECT_THROW(MakeDemoData(dumps), DemoDataError);
  // Only in a game that the database lacks: the update file cannot have it.
  dumps = SixDumps();
  dumps[1].title = "Boxing";
  // Place 4 reaches the catalogue but is skipped before the update file is considered.
  dumps[4].title = "KONAMI Missing Game";
  EXPECT_THROW(MakeDemoData(dumps), DemoDataError);
}

}  // namespace
}  // namespace bramble
