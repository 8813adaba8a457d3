/*
 * Runs a function in a forked child with a mount namespace of its own; its text comes back through
 * a pipe, and the exit status tells whether the mount worked. If the pipe or the fork fails,
 * `mounted` stays false.
 */
#include "common/testing/private_mount.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bramble::testing {

namespace {
constexpr int kNoMount = 77;
}

PrivateMountRun RunOverPrivateMount(const std::string& target, const std::string& options,
                                    const std::function<std::string()>& work) {
  PrivateMountRun run;
  int results[2];
  if (::pipe(results) != 0) return run;
  run.child = ::fork();
  if (run.child < 0) {
    ::close(results[0]);
    ::close(results[1]);
    return run;
  }
  if (run.child == 0) {
    ::close(results[0]);
    // The mounts are made private first; with shared propagation the tmpfs would appear outside
    // too.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("bramble-test", target.c_str(), "tmpfs", 0, options.empty() ? nullptr : options.c_str()) !=
            0) {
      ::_exit(kNoMount);
    }
    const std::string text = work();
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t put = ::write(results[1], text.data() + done, text.size() - done);
      if (put <= 0) ::_exit(4);
      done += static_cast<std::size_t>(put);
    }
    ::_exit(0);
  }
  ::close(results[1]);
  char buffer[4096];
  // Reads to the end before waiting: a child with more text than the pipe holds blocks until it is
  // read.
  for (ssize_t got; (got = ::read(results[0], buffer, sizeof buffer)) > 0;) {
    run.text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(results[0]);
  ::waitpid(run.child, &run.status, 0);
  // A child killed by a signal still counts as mounted.
  run.mounted = !(WIFEXITED(run.status) && WEXITSTATUS(run.status) == kNoMount);
  return run;
}

}  // namespace bramble::testing
