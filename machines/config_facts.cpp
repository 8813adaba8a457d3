// The names of a configuration's facts, apart from the XML reader that finds
// them (machine_config.cpp): a program that only reads the cache links no
// XML library.
#include <string_view>

#include "machines/machine_config.h"

namespace bramble::machines {

bool IsMsx(Generation generation) {
  return generation == Generation::MSX1 || generation == Generation::MSX2 ||
         generation == Generation::MSX2Plus || generation == Generation::TurboR;
}

std::string_view GenerationName(Generation generation) {
  switch (generation) {
    case Generation::MSX1:
      return "MSX1";
    case Generation::MSX2:
      return "MSX2";
    case Generation::MSX2Plus:
      return "MSX2+";
    case Generation::TurboR:
      return "MSX turbo R";
    case Generation::ColecoVision:
      return "ColecoVision";
    case Generation::SG1000:
      return "SG-1000";
    case Generation::SVI:
      return "Spectravideo";
    case Generation::Unknown:
      break;
  }
  return "";
}

int Hertz(Frequency frequency) {
  return frequency == Frequency::Hz50 ? 50 : frequency == Frequency::Hz60 ? 60 : 0;
}

}  // namespace bramble::machines
