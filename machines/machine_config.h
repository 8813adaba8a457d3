// What an openMSX machine or extension configuration (its XML file) says
// about the games it can run: the generation, C-BIOS or not, the refresh
// frequency, a disk drive, a cassette port, BASIC.
//
//   ConfigFacts facts = ReadConfigFacts(xml_text, "C-BIOS_MSX2_JP");
//   facts.generation == Generation::MSX2, facts.frequency == Frequency::Hz60
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bramble::machines {

// The system a configuration is, from its <info><type> (MSX, MSX2, MSX2+,
// MSXturboR, Coleco, SG-1000, SVI). The MSX ones are in order: a game for
// an MSX1 runs on an MSX2 as well.
enum class Generation { Unknown, MSX1, MSX2, MSX2Plus, TurboR, ColecoVision, SG1000, SVI };

// The VDP's refresh frequency, which sets the speed of most games.
enum class Frequency { Unknown, Hz50, Hz60 };

struct ConfigFacts {
  Generation generation = Generation::Unknown;
  bool cbios = false;  // C-BIOS: starts cartridges only
  Frequency frequency = Frequency::Unknown;
  bool disk_drive = false;     // holds a disk controller with a drive
  bool cassette_port = false;  // <CassettePort/>
  bool basic = false;          // an MSX system ROM with BASIC (not C-BIOS)
};

// The facts of one configuration, or nothing when the text is not XML.
// NAME is the configuration's name (its file name without ".xml"), which
// gives a C-BIOS machine's region where its description does not.
std::optional<ConfigFacts> ReadConfigFacts(std::string_view xml, std::string_view name);

// True for the MSX generations (MSX1 to turbo R), the machines an MSX
// extension or an MSX disk or tape is for.
bool IsMsx(Generation generation);

// "MSX1", "MSX2", "MSX2+", "MSX turbo R", "ColecoVision", "SG-1000",
// "Spectravideo", "" for Unknown.
std::string_view GenerationName(Generation generation);

// 50 or 60 for a known frequency, 0 otherwise.
int Hertz(Frequency frequency);

}  // namespace bramble::machines
