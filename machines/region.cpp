#include "machines/region.h"

#include <array>
#include <cctype>
#include <string>

namespace bramble::machines {
namespace {

constexpr Frequency k50 = Frequency::Hz50;
constexpr Frequency k60 = Frequency::Hz60;

// Each country's analogue colour TV system, as the ITU's list of television
// systems (ITU-R BT.470, its national annex) and the usual references give
// it: NTSC-M and PAL-M are 525 lines at 60 Hz, PAL B/G/I/N and SECAM 625
// lines at 50 Hz. Brazil used PAL-M (60 Hz), Argentina, Uruguay and Paraguay
// PAL-N (50 Hz). Japan used NTSC-J, South Korea and Taiwan NTSC-M. EU and INT
// stand for the European releases.
constexpr std::array kTable = {
    RegionRow{"JP", k60, "NTSC-J"},
    RegionRow{"KR", k60, "NTSC-M"},
    RegionRow{"TW", k60, "NTSC-M"},
    RegionRow{"US", k60, "NTSC-M"},
    RegionRow{"USA", k60, "NTSC-M"},
    RegionRow{"CA", k60, "NTSC-M"},
    RegionRow{"MX", k60, "NTSC-M"},
    RegionRow{"BR", k60, "PAL-M"},
    RegionRow{"CL", k60, "NTSC-M"},
    RegionRow{"CO", k60, "NTSC-M"},
    RegionRow{"PE", k60, "NTSC-M"},
    RegionRow{"VE", k60, "NTSC-M"},
    RegionRow{"AR", k50, "PAL-N"},
    RegionRow{"UY", k50, "PAL-N"},
    RegionRow{"PY", k50, "PAL-N"},
    RegionRow{"EU", k50, "PAL"},
    RegionRow{"INT", k50, "PAL"},
    RegionRow{"NL", k50, "PAL-B/G"},
    RegionRow{"BE", k50, "PAL-B/H"},
    RegionRow{"DE", k50, "PAL-B/G"},
    RegionRow{"ES", k50, "PAL-B/G"},
    RegionRow{"PT", k50, "PAL-B/G"},
    RegionRow{"IT", k50, "PAL-B/G"},
    RegionRow{"SE", k50, "PAL-B/G"},
    RegionRow{"FI", k50, "PAL-B/G"},
    RegionRow{"NO", k50, "PAL-B/G"},
    RegionRow{"DK", k50, "PAL-B/G"},
    RegionRow{"CH", k50, "PAL-B/G"},
    RegionRow{"AT", k50, "PAL-B/G"},
    RegionRow{"UK", k50, "PAL-I"},
    RegionRow{"GB", k50, "PAL-I"},
    RegionRow{"IE", k50, "PAL-I"},
    RegionRow{"HK", k50, "PAL-I"},
    RegionRow{"AU", k50, "PAL-B/G"},
    RegionRow{"NZ", k50, "PAL-B/G"},
    RegionRow{"FR", k50, "SECAM-L"},
    RegionRow{"RU", k50, "SECAM-D/K"},
    RegionRow{"KW", k50, "PAL-B/G"},
    RegionRow{"SA", k50, "SECAM-B/G, later PAL"},
    RegionRow{"AE", k50, "PAL-B/G"},
    RegionRow{"EG", k50, "SECAM-B/G, later PAL"},
    RegionRow{"TR", k50, "PAL-B/G"},
};

}  // namespace

Frequency MarketFrequency(std::string_view country) {
  std::string code;
  for (const char c : country) {
    code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  for (const RegionRow& row : kTable) {
    if (row.country == code) return row.frequency;
  }
  return Frequency::Unknown;
}

std::span<const RegionRow> RegionTable() { return kTable; }

}  // namespace bramble::machines
