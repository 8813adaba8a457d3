// Preloaded into the programs by the end-to-end tests (LD_PRELOAD): flock
// fails as on a file system that keeps no locks (NFS without a lock daemon).
#include <cerrno>

extern "C" int flock(int, int) {
  errno = ENOLCK;
  return -1;
}
