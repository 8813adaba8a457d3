/*
 * Reads one archive member into a string through libzip, with both handles owned by unique_ptrs so
 * that every return releases what was opened.
 */
#include "menu/zip_member.h"

#include <zip.h>

#include <memory>

namespace bramble {
namespace {

// Nothing is written to the archive, so it is discarded rather than closed.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
  void operator()(zip_file_t* member) const { zip_fclose(member); }
};

}  // namespace

std::optional<std::string> ReadZipMember(const std::string& zip, std::uint32_t index, std::string_view name,
                                         std::uint64_t limit) {
  int error = 0;
  const std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(zip.c_str(), ZIP_RDONLY, &error));
  if (!archive) return std::nullopt;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The name is checked as well as the index, since a rewritten archive may hold another member
  // there.
  if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || stat.name == nullptr || name != stat.name)
    return std::nullopt;
  const std::unique_ptr<zip_file_t, MemberCloser> member(zip_fopen_index(archive.get(), index, 0));
  if (!member) return std::nullopt;
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const zip_int64_t got = zip_fread(member.get(), buffer, sizeof buffer);
    if (got < 0) return std::nullopt;
    // A member of exactly `limit` bytes is still returned, and an empty one gives an empty string,
    // not nullopt.
    if (got == 0) return bytes;
    // The size the archive gives may be wrong: the limit holds for what is read.
    if (bytes.size() + static_cast<std::uint64_t>(got) > limit) return std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace bramble
