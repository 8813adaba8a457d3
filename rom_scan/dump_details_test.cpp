#include "rom_scan/dump_details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rom_scan/cache_file.h"

namespace bramble {
namespace {

std::string Sha1(char digit) { return std::string(40, digit); }

TEST(DumpDetails, RoundTripAndRefusal) {
  const std::vector<DumpDetails> details = {{Sha1('a'), "Konami", "1986", "JP", "RC-744", "original"},
                                            {Sha1('c'), "", "", "", "Doesn't work", "Bad"},
                                            {Sha1('b'), "", "", "", "", ""}};
  const std::string bytes = EncodeDumpDetails(details);
  EXPECT_EQ(DecodeDumpDetails(bytes), details);
  EXPECT_FALSE(DecodeDumpDetails(bytes.substr(0, bytes.size() - 1)));
  EXPECT_FALSE(DecodeDumpDetails(EncodeDumpDetails({{std::string(40, 'A'), "", "", "", "", ""}})));
  EXPECT_FALSE(DecodeDumpDetails(EncodeDumpDetails({{"abc", "", "", "", "", ""}})));
}

// A file of the version before the flag, as an older data tool wrote it,
// is still read: the same details, with no flag.
TEST(DumpDetails, ReadsTheFileOfTheVersionWithoutFlags) {
  CacheWriter writer;
  writer.U32(2);
  writer.Raw(Sha1('a'));
  for (const char* field : {"Konami", "1986", "JP", "RC-744"}) writer.Text(field);
  writer.Raw(Sha1('b'));
  for (const char* field : {"", "", "", ""}) writer.Text(field);
  const std::string old = SealCache("DUMPINFO", 1, writer.bytes());
  EXPECT_EQ(DecodeDumpDetails(old),
            (std::vector<DumpDetails>{{Sha1('a'), "Konami", "1986", "JP", "RC-744", ""},
                                      {Sha1('b'), "", "", "", "", ""}}));
  // Neither a later version nor another file's name.
  EXPECT_FALSE(DecodeDumpDetails(SealCache("DUMPINFO", 3, writer.bytes())));
  EXPECT_FALSE(DecodeDumpDetails(SealCache("DUMPINFX", 1, writer.bytes())));
}

}  // namespace
}  // namespace bramble
