#include "emulator/machines.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace bramble {
namespace {

TEST(MachineOfSettings, WordsOfTheSettings) {
  const struct {
    std::string settings;
    std::string machine;
  } cases[] = {
      {"100", "MSX1"},
      {"210", "MSX2, international"},
      {"220", "MSX2, Japanese"},
      {"331", "MSX2+, Brazilian"},
      {"420", "MSX turbo R, Japanese"},
      {"C10", "ColecoVision"},
      {"S00", "Spectravideo"},
      {"000", "openMSX's default machine"},
      {"x20", "openMSX's default machine"},
      {"", "openMSX's default machine"},
  };
  for (const auto& c : cases) EXPECT_EQ(MachineOfSettings(c.settings), c.machine) << c.settings;
}

// Each row is the one its own settings find, and the table holds every
// kind the data tool gives and every region it gives for each.
TEST(MachineRowOf, EveryRowIsFoundByItsSettings) {
  std::set<std::string> seen;
  for (const MachineRow& row : MachineRows()) {
    EXPECT_TRUE(seen.insert(std::string(row.settings)).second) << row.settings << " twice";
    EXPECT_EQ(MachineRowOf(std::string(row.settings) + "0"), &row) << row.settings;
    EXPECT_FALSE(row.machines.empty()) << row.settings;
  }
  for (const SettingsRule& kind : KindRules()) {
    for (const SettingsRule& region : RegionRules()) {
      const std::string settings{kind.setting, region.setting, '0'};
      EXPECT_NE(MachineRowOf(settings), nullptr) << settings;
    }
  }
  // The last rule of each takes any dump.
  EXPECT_EQ(KindRules().back().field, "*");
  EXPECT_EQ(RegionRules().back().field, "*");
}

}  // namespace
}  // namespace bramble
