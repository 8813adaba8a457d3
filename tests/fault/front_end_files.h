// Helpers for the fault and fuzz tests: the whole records of a file, and a
// snapshot of every file under a front-end directory, so a test can tell
// exactly which files a run changed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bramble::testing {

// The whole records of `bytes`, each `size` bytes; a partial tail is left out.
std::vector<std::string> WholeRecords(std::string_view bytes, std::size_t size);

// Every regular file under `root` by its relative path ("system/msx.bin"),
// with its contents; a directory shows as its path ending in '/'.
using Snapshot = std::map<std::string, std::string>;
Snapshot SnapshotOf(const std::filesystem::path& root);

}  // namespace bramble::testing
