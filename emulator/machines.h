// The settings table, emulator/machines.tsv, as the programs read it: made
// part of the build from the one file that msx.bat reads at run time, so the
// menu's words, the data tool's settings and msx.bat's choice of machine
// never drift apart.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace bramble {

// A "machine" row: the kind and region ("22"), or the kind and * for any
// region no row of the kind names ("2*"); the words the menu shows; the
// openMSX machines msx.bat chooses from, blank-separated.
struct MachineRow {
  std::string_view settings;
  std::string_view words;
  std::string_view machines;
};

// A "kind" or "region" row: the data tool's settings character for a dump
// whose `field` ("system", "title", "country", or "*" for any) is `value`
// ("-" for an empty country; for a title, words it holds).
struct SettingsRule {
  std::string_view field;
  std::string_view value;
  char setting;
};

std::span<const MachineRow> MachineRows();
std::span<const SettingsRule> KindRules();
std::span<const SettingsRule> RegionRules();

// The row msx.bat takes for the settings: that of their kind and region, else
// that of their kind for any region; nothing for a kind no row names.
const MachineRow* MachineRowOf(std::string_view settings);

// What the settings ask for, in words: "MSX2, Japanese", "ColecoVision",
// "openMSX's default machine".
std::string MachineOfSettings(std::string_view settings);

}  // namespace bramble
