/*
 * Feeds small hand-built machine configurations to ReadConfigFacts and compares the facts it draws
 * from each with those written beside it. The XML is put together by the helpers of config_xml.h,
 * so a row spells out little more than the parts its answer rests on. Broken markup is tried from
 * both sides: slips that must be read past, and text that must give nothing. The last two tests
 * leave XML aside and check the TV frequencies kept per country.
 */
#include "machines/machine_config.h"

#include <gtest/gtest.h>

#include <string>

#include "machines/region.h"
#include "machines/testing/config_xml.h"

namespace bramble::machines {
namespace {

using testing::Config;
using testing::Fdc;
using testing::Keyboard;
using testing::Rom;
using testing::Vdp;

// The label is only printed on failure; name and xml go in, the rest is expected back. Rows are
// filled by position, so swapping two of the bools at the end would still compile and quietly test
// something else.
struct FactsCase {
  std::string label, name, xml;
  Generation generation;
  bool cbios;
  Frequency frequency;
  bool disk, cassette, basic;
};

TEST(ReadConfigFacts, ReadsWhatTheChoiceNeeds) {
  // Several rows contradict themselves on purpose, to pin which hint wins. The Toshiba has a "gb"
  // keyboard but a TMS9918A, and gives 60 Hz; the VG_8020 has a "jp_jis" keyboard but a TMS9129,
  // and gives 50 Hz. With a V9938 the keyboard settles it: "gb" 50, "kr" 60, none Unknown. A
  // controller with "0" drives counts as no disk drive.
  const FactsCase cases[] = {
      {"cbios_msx1_by_description", "C-BIOS_MSX1",
       Config("MSX", "C-BIOS", "An MSX1 machine using C-BIOS, with 50Hz interrupt frequency.",
              Rom("cbios_main_msx1.rom") + Vdp("TMS9929A")),
       Generation::MSX1, true, Frequency::Hz50, false, true, false},
      {"cbios_msx2_jp_by_description", "C-BIOS_MSX2_JP",
       Config("MSX2", "C-BIOS",
              "An MSX2 machine using C-BIOS, a Japanese keyboard and 60Hz interrupt frequency.",
              Rom("cbios_main_msx2_jp.rom") + Vdp("V9938") + Keyboard("jp_jis")),
       Generation::MSX2, true, Frequency::Hz60, false, true, false},
      {"cbios_by_name_suffix", "C-BIOS_MSX2+_BR",
       Config("MSX2+", "Someone", "", Rom("cbios_main_msx2+_br.rom") + Vdp("V9958")), Generation::MSX2Plus,
       true, Frequency::Hz60, false, true, false},
      {"cbios_international_by_name", "C-BIOS_MSX2+", Config("MSX2+", "C-BIOS", "", Vdp("V9958")),
       Generation::MSX2Plus, true, Frequency::Hz50, false, true, false},
      {"european_msx2_with_drive", "Philips_NMS_8245",
       Config("MSX2", "Philips", "", Rom("nms8245.rom") + Vdp("V9938") + Keyboard("gb") + Fdc("WD2793")),
       Generation::MSX2, false, Frequency::Hz50, true, true, true},
      {"japanese_turbo_r", "Panasonic_FS-A1GT",
       Config("MSXturboR", "Panasonic", "", Vdp("V9958") + Keyboard("jp_jis") + Fdc("TC8566AF", "2"), false),
       Generation::TurboR, false, Frequency::Hz60, true, false, true},
      {"ntsc_msx1_by_vdp", "Toshiba_HX-10", Config("MSX", "Toshiba", "", Vdp("TMS9918A") + Keyboard("gb")),
       Generation::MSX1, false, Frequency::Hz60, false, true, true},
      {"pal_msx1_by_vdp", "Philips_VG_8020",
       Config("MSX", "Philips", "", Vdp("TMS9129") + Keyboard("jp_jis")), Generation::MSX1, false,
       Frequency::Hz50, false, true, true},
      {"korean_msx2", "Daewoo_CPC-300", Config("MSX2", "Daewoo", "", Vdp("V9938") + Keyboard("kr")),
       Generation::MSX2, false, Frequency::Hz60, false, true, true},
      {"frequency_unknown", "Odd", Config("MSX2", "Odd", "", Vdp("V9938")), Generation::MSX2, false,
       Frequency::Unknown, false, true, true},
      {"controller_without_drives", "NoDrive", Config("MSX2", "X", "", Fdc("WD2793", "0")), Generation::MSX2,
       false, Frequency::Unknown, false, true, true},
      {"disk_drive_extension", "Sony_HBD-F1",
       Config("external disk drive", "Sony", "", Fdc("WD2793", "1"), false), Generation::Unknown, false,
       Frequency::Unknown, true, false, false},
      {"colecovision", "ColecoVision", Config("Coleco", "Coleco", "", Vdp("TMS9928A"), false),
       Generation::ColecoVision, false, Frequency::Hz60, false, false, false},
      {"sg1000", "Sega_SG-1000", Config("SG-1000", "Sega", "", Vdp("TMS9918A"), false), Generation::SG1000,
       false, Frequency::Hz60, false, false, false},
  };
  for (const FactsCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<ConfigFacts> facts = ReadConfigFacts(c.xml, c.name);
    // Ends the whole test, not just this row, since the lines below dereference the optional,
    // which is undefined when it is empty.
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->generation, c.generation);
    EXPECT_EQ(facts->cbios, c.cbios);
    EXPECT_EQ(facts->frequency, c.frequency);
    EXPECT_EQ(facts->disk_drive, c.disk);
    EXPECT_EQ(facts->cassette_port, c.cassette);
    EXPECT_EQ(facts->basic, c.basic);
  }
}

// A strict XML parser would refuse this text: a tag name begins with a digit, an attribute holds a
// bare "&", and one closing tag is spelled differently from its opening tag.
TEST(ReadConfigFacts, TakesWhatOpenMsxsOwnParserTakes) {
  // As in openMSX's Fujitsu_FM-X, FAC_MIDI_Interface and Yamaha_AX500.
  const std::string xml =
      Config("MSX", "Fujitsu \"FM\" & co", "",
             "<3bitrgboutput/><ROM id=\"Painter & Graphic BIOS\"></ROM>" + Vdp("TMS9918A") +
                 "<FACMIDIInterface id=\"x\"></FACMIDIInterace>" + Fdc("WD2793"));
  const std::optional<ConfigFacts> facts = ReadConfigFacts(xml, "Odd");
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->generation, Generation::MSX1);
  // Comes from the TMS9918A, which stands after the digit-led tag and the bare "&", so reading
  // must have gone on past both.
  EXPECT_EQ(facts->frequency, Frequency::Hz60);
  // The controller follows the mismatched closing tag, so this fails if the reader loses its place
  // there.
  EXPECT_TRUE(facts->disk_drive);
}

TEST(ReadConfigFacts, GivesNothingForTextThatIsNotXml) {
  // Cut off with both elements still open. The answer must be an empty optional, not facts left at
  // their defaults.
  EXPECT_FALSE(ReadConfigFacts("<msxconfig><info>", "Cut").has_value());
  EXPECT_FALSE(ReadConfigFacts("not xml", "Text").has_value());
}

TEST(MarketFrequency, FollowsEachCountrysTvSystem) {
  // "usa" beside "US" covers lower case and the longer form. An empty or unlisted country must
  // give Unknown rather than fall back to 50 or 60 Hz.
  const std::pair<const char*, Frequency> cases[] = {
      {"JP", Frequency::Hz60}, {"KR", Frequency::Hz60}, {"US", Frequency::Hz60},  {"usa", Frequency::Hz60},
      {"CA", Frequency::Hz60}, {"BR", Frequency::Hz60}, {"TW", Frequency::Hz60},  {"AR", Frequency::Hz50},
      {"NL", Frequency::Hz50}, {"ES", Frequency::Hz50}, {"UK", Frequency::Hz50},  {"GB", Frequency::Hz50},
      {"KW", Frequency::Hz50}, {"SA", Frequency::Hz50}, {"FR", Frequency::Hz50},  {"RU", Frequency::Hz50},
      {"EU", Frequency::Hz50}, {"HK", Frequency::Hz50}, {"", Frequency::Unknown}, {"XX", Frequency::Unknown},
  };
  for (const auto& [country, frequency] : cases) {
    EXPECT_EQ(MarketFrequency(country), frequency) << country;
  }
}

TEST(RegionTable, HoldsEachCountryOnce) {
  const auto table = RegionTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Starting j at i + 1 compares each pair once and never a row with itself: three rows give
    // (0,1), (0,2) and (1,2).
    for (std::size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].country, table[j].country);
    EXPECT_NE(table[i].frequency, Frequency::Unknown) << table[i].country;
  }
}

}  // namespace
}  // namespace bramble::machines
