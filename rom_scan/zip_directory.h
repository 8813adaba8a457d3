// The central directory of a zip archive, read for what libzip does not
// tell: where each entry's local header stands.
#pragma once

#include <cstdint>
#include <vector>

#include "common/file_system.h"

namespace bramble {

// Where each entry's local header stands, in central-directory order (the
// order of libzip's indexes), read from the directory itself; nothing when
// it cannot be read so. Many entries may name one local header: its member
// is then inflated once.
std::vector<std::uint64_t> LocalHeaders(File& file, std::uint64_t length);

}  // namespace bramble
