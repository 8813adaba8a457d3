#include "rom_scan/dump_details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bramble {
namespace {

std::string Sha1(char digit) { return std::string(40, digit); }

TEST(DumpDetails, RoundTripAndRefusal) {
  const std::vector<DumpDetails> details = {{Sha1('a'), "Konami", "1986", "JP", "RC-744"},
                                            {Sha1('b'), "", "", "", ""}};
  const std::string bytes = EncodeDumpDetails(details);
  EXPECT_EQ(DecodeDumpDetails(bytes), details);
  EXPECT_FALSE(DecodeDumpDetails(bytes.substr(0, bytes.size() - 1)));
  EXPECT_FALSE(DecodeDumpDetails(EncodeDumpDetails({{std::string(40, 'A'), "", "", "", ""}})));
  EXPECT_FALSE(DecodeDumpDetails(EncodeDumpDetails({{"abc", "", "", "", ""}})));
}

}  // namespace
}  // namespace bramble
