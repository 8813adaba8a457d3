// The refresh frequency of a market: a game made for a country's TV
// system runs at the speed it was made for on a machine of that frequency.
//
//   MarketFrequency("US") == Frequency::Hz60, MarketFrequency("NL") == Frequency::Hz50
#pragma once

#include <span>
#include <string_view>

#include "machines/machine_config.h"

namespace bramble::machines {

// The frequency of a country, by its code as openMSX's software database
// writes it (JP, US, KR, BR, NL, ES, UK, GB, KW, EU, ...; "USA" too, and
// upper or lower case). Unknown for an empty or unknown code.
Frequency MarketFrequency(std::string_view country);

struct RegionRow {
  std::string_view country;  // the code
  Frequency frequency;
  std::string_view system;  // the TV system the figure comes from
};

// The whole table, for the README and the data tool.
std::span<const RegionRow> RegionTable();

}  // namespace bramble::machines
