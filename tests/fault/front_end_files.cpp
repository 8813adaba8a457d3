/*
 * Cuts file contents into fixed-size records and reads a directory tree into a sorted map, so two
 * states compare by value.
 */
#include "tests/fault/front_end_files.h"

#include <fstream>
#include <iterator>

namespace bramble::testing {

std::vector<std::string> WholeRecords(std::string_view bytes, std::size_t size) {
  std::vector<std::string> records;
  // The size must be above zero, or the loop never advances; 10 bytes at size 4 give records at 0
  // and 4.
  for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
    records.emplace_back(bytes.substr(at, size));
  }
  return records;
}

Snapshot SnapshotOf(const std::filesystem::path& root) {
  Snapshot files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory()) {
      files[relative + "/"] = {};
    } else {
      // Binary mode keeps line endings and Ctrl-Z bytes exactly as stored.
      std::ifstream in(entry.path(), std::ios::binary);
      files[relative] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
  }
  return files;
}

}  // namespace bramble::testing
