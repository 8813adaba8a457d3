/*
 * Serves the build-time settings tables as read-only spans and picks the machine row for a
 * settings string, whose words then name the machine.
 */
#include "emulator/machines.h"

namespace bramble {
namespace {

// Made from machines.tsv by emulator/CMakeLists.txt.
#include "emulator/machine_table.inc"

}  // namespace

std::span<const MachineRow> MachineRows() { return kMachineRows; }
std::span<const SettingsRule> KindRules() { return kKindRules; }
std::span<const SettingsRule> RegionRules() { return kRegionRules; }

const MachineRow* MachineRowOf(std::string_view settings) {
  if (settings.empty()) return nullptr;
  const std::string_view kind_and_region = settings.substr(0, 2);
  const std::string any_region = std::string(settings.substr(0, 1)) + "*";
  const MachineRow* of_kind = nullptr;
  for (const MachineRow& row : kMachineRows) {
    if (row.settings == kind_and_region) return &row;
    // Only remembered, so that an exact row further down still wins: "220" takes "22" wherever it
    // stands, and "2*" only when no row is "22".
    if (row.settings == any_region && of_kind == nullptr) of_kind = &row;
  }
  return of_kind;
}

std::string MachineOfSettings(std::string_view settings) {
  const MachineRow* row = MachineRowOf(settings);
  return row != nullptr ? std::string(row->words) : "openMSX's default machine";
}

}  // namespace bramble
