// A child process that sees a fresh memory file system mounted over a folder,
// in a mount namespace of its own, so that nothing outside it sees the mount.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace bramble::testing {

struct PrivateMountRun {
  bool mounted = false;  // false: no right to mount here; the test skips
  pid_t child = 0;
  int status = 0;    // as waitpid gives it
  std::string text;  // what `work` returned, written back by the child
};

// Forks; the child mounts a tmpfs with `options` (for example "size=200k", or
// empty) over `target`, runs `work` and hands back what it returns.
PrivateMountRun RunOverPrivateMount(const std::string& target, const std::string& options,
                                    const std::function<std::string()>& work);

}  // namespace bramble::testing
