/*
 * Walks the tree below a root and reads each file whole into a map keyed by relative path, so that
 * two snapshots can be compared entry by entry.
 */
#include "common/testing/directory_snapshot.h"

#include <fstream>
#include <iterator>

namespace bramble::testing {

Snapshot SnapshotOf(const std::filesystem::path& root) {
  Snapshot files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory()) {
      // Gives an empty directory an entry too.
      files[relative + "/"] = {};
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      files[relative] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
  }
  return files;
}

}  // namespace bramble::testing
