// The file descriptors this process holds open: a run must give back every
// one it took, on every way out.
#pragma once

#include <dirent.h>

#include <cstddef>

namespace bramble::testing {

inline std::size_t OpenDescriptors() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

}  // namespace bramble::testing
