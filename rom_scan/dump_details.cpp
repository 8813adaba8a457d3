/*
 * Turns the list of dumps into the contents of a sealed cache file and back. The contents are a
 * count, then for each dump 40 bytes of SHA1 and four texts with their lengths. Decoding accepts
 * the list as a whole or not at all.
 */
#include "rom_scan/dump_details.h"

#include "rom_scan/cache_file.h"
#include "rom_scan/sha1.h"

namespace bramble {
namespace {

constexpr std::string_view kDetailsName = "DUMPINFO";
constexpr std::uint32_t kDetailsVersion = 1;

}  // namespace

std::string EncodeDumpDetails(const std::vector<DumpDetails>& details) {
  CacheWriter writer;
  writer.U32(static_cast<std::uint32_t>(details.size()));
  for (const DumpDetails& dump : details) {
    // Written without a length, because the reader takes back exactly 40 bytes.
    writer.Raw(dump.sha1);
    for (const std::string* field : {&dump.company, &dump.year, &dump.country, &dump.remark}) {
      writer.Text(*field);
    }
  }
  return SealCache(kDetailsName, kDetailsVersion, writer.bytes());
}

std::optional<std::vector<DumpDetails>> DecodeDumpDetails(std::string_view bytes) {
  const std::optional<std::string_view> contents = UnsealCache(bytes, kDetailsName, kDetailsVersion);
  if (!contents) return std::nullopt;
  CacheReader reader(*contents);
  // Contents too short for a count give 0 here and are refused by done() at the end.
  const std::uint32_t count = reader.U32();
  std::vector<DumpDetails> details;
  // Each entry takes at least 56 bytes: no count can ask for more than is there.
  if (count > reader.left() / 56) return std::nullopt;
  // 56 is the 40 bytes of SHA1 plus four lengths of 4 bytes, with all texts empty.
  details.reserve(count);
  for (std::uint32_t n = 0; n < count && reader.ok(); ++n) {
    DumpDetails dump;
    dump.sha1 = reader.Raw(40);
    for (std::string* field : {&dump.company, &dump.year, &dump.country, &dump.remark})
      *field = reader.Text();
    if (reader.ok() && !IsSha1Hex(dump.sha1)) return std::nullopt;
    details.push_back(std::move(dump));
  }
  // Catches both an entry cut short, which ended the loop, and bytes left over after the last one.
  if (!reader.done()) return std::nullopt;
  return details;
}

}  // namespace bramble
