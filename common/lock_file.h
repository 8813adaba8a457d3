// A run's lock as a file, for a file system that keeps no flock locks (NFS
// without a lock daemon, for one): the file is created only where none
// stands (O_EXCL) and holds the process id and the host name of the run that
// holds it, with the boot's id and the process's start time. A lock file is
// stale only when its host is this one and its holder is gone: no process of
// its id lives, or the one that does is not the holder (another boot's id,
// or another start time: a run killed without a chance to remove it, whose
// id a later process got). One of another host is never taken over, since
// its process cannot be looked at from here. A holder without boot and start
// time (an older run's), or where /proc cannot be read, is gone only when no
// process of its id lives.
#pragma once

#include <memory>
#include <string>

#include "common/file_system.h"

namespace bramble {

// The lock at `path` for this run alone, taken without waiting; nullptr when
// a living run holds it. A stale one is removed and taken. The lock file goes
// when the result is destroyed. A missing directory fails with "Path not
// found"; a link in the lock file's place is never written through, and
// counts as held unless it is older than a run takes to write its lock file
// (a time in the future counting as far from now as it is). A folder, a FIFO,
// a socket or a device there fails with "Path/File access error", after one
// line on standard error that says what to remove.
std::unique_ptr<DirectoryLock> TryTakeLockFile(const std::string& path);

// For tests: `hook` runs between finding a lock file stale and moving it out
// of the way, where another run could take the lock over; nullptr for none.
void SetStaleLockHookForTesting(void (*hook)());

}  // namespace bramble
