// A snapshot of every file under a front-end directory, so that a test can
// tell exactly which files a run changed.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace bramble::testing {

// Every regular file under `root` by its relative path ("system/msx.bin"),
// with its contents; a directory shows as its path ending in '/'.
using Snapshot = std::map<std::string, std::string>;
Snapshot SnapshotOf(const std::filesystem::path& root);

}  // namespace bramble::testing
