// The thin file layer under both programs and the menu. Every open, length,
// read, write, flush, close, delete and rename of a file in system/ and
// update/, and every walk and read of roms/, goes through a FileSystem, so
// tests can swap in one that fails the Nth operation with a chosen error.
// (The terminal, the programs the launcher starts and the make_demo_data
// tool's own files are outside it.) Paths are relative to the
// current directory, written with '/' ("system/msx.bin"). Only regular files
// are opened: a directory, FIFO or device in a file's place is refused with
// "Path/File access error", and opening never waits. No write reaches a file
// through a symbolic link: a link is followed for reading only, and a name
// that is created is never created through one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/mapped_records.h"

namespace bramble {

enum class OpenMode {
  // Reading only; the file must exist ("File not found" otherwise). A link
  // is followed.
  Read,
  // Writing only, in the file that stands there, an absent file created. The
  // old contents are discarded when the file is closed, so a write that fails
  // leaves them standing. A link in the file's place is refused
  // ("Path/File access error").
  Replace,
  // Byte-addressed reading and writing, an absent file created empty. A file
  // that may not be written, and a link in the file's place, are opened for
  // reading only (a link that leads nowhere is refused: "Path/File access
  // error"), so that writes to them fail.
  ReadWrite,
  // Byte-addressed reading and writing of a new file, readable by its owner
  // alone until a Rename gives it the permissions of the file it replaces.
  // Anything in its place, a link that leads nowhere included, is refused
  // ("Path/File access error"): whoever wants the name removes what stands.
  CreateNew,
  // Writing only, into a new file beside `path` (its name and ".new"), which
  // takes the place of whatever stands at `path`, a link included, when it is
  // closed; the permissions of a file it replaces are kept, and a file that
  // may not be written is not replaced ("Path/File access error"). A reader
  // sees the old file or the whole new one. After a Flush, the close puts the
  // new name on the disk too. A file not closed is removed, the old one left.
  Renew,
};

// What stands at a name itself, a link not followed.
enum class EntryKind {
  Absent,
  Link,   // a symbolic link, wherever it leads
  Other,  // a file, a directory or anything else
};

// An open file. Every operation throws a Failure carrying the message text of
// what went wrong; none returns an error code. A file is used by one thread
// at a time (the update utility is single-threaded; each of loader.exe's up
// to 16 scan threads reads files of its own).
class File {
 public:
  virtual ~File() = default;
  virtual std::uint64_t Length() = 0;
  // Reads exactly out.size() bytes at `offset`. Reading past the end of the
  // file fails with "Input past end of file".
  virtual void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Reads what there is, up to out.size() bytes; returns the count (0 at end).
  virtual std::size_t ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Writes all of `data` at `offset`, growing the file when it ends there or
  // before. The written bytes are seen by every later read, also by other
  // processes and by a mapping of the file (MappedRecords), and survive the
  // process being killed.
  virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  // Puts what was written on the disk, so that it survives a power cut. A
  // replaced file is first cut to what was written, and blocks reserved
  // beyond the end of any file are given back. Fails like a write when the
  // system could not write it back.
  virtual void Flush() = 0;
  // Closes the file, writing out what is pending. The destructor closes a file
  // that was not closed, silently.
  virtual void Close() = 0;
  // Says how long the file may grow in what follows (a copy of a known
  // length, or the most that appends can add), so that it reserves that room
  // at once instead of in steps; what is left over is given back as ever.
  // Only a hint, and never a failure: where the room is not there, the file
  // grows in steps, and the write that needs the room says so.
  virtual void ExpectLength(std::uint64_t) {}
};

// A run's hold on its directory, given up when destroyed. The system drops it
// when the process ends, however it ends, so no stale lock outlives a run.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

// What a name in a folder stands for, links followed.
struct EntryStatus {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // modification time, nanoseconds since 1970
};

// A folder open for a walk: every name is looked up relative to it, so a walk
// costs one lookup per entry and not one per part of a path. Its methods may
// be called from several threads at once.
class Folder {
 public:
  struct Entry {
    std::string name;
    bool folder = false;  // a folder of its own, not a link to one
  };
  virtual ~Folder() = default;
  // The entries in the order the system gives them, "." and ".." left out.
  virtual std::vector<Entry> Entries() = 0;
  // What `name` stands for when it is a regular file (through links); nothing
  // for a name that is gone or stands for anything else.
  virtual std::optional<EntryStatus> Status(const std::string& name) = 0;
  // Folder `name`, never through a link.
  virtual std::unique_ptr<Folder> OpenFolder(const std::string& name) = 0;
  // File `path` (relative to this folder) for reading with ReadSomeAt and
  // ReadAt, never mapped. Opening never waits, and only a regular file is
  // opened, checked on the open descriptor: a FIFO, a device or a file of the
  // kernel's own (/proc, /sys and their kind, which say one size and give
  // another) is refused with "Path/File access error", whatever link leads
  // there.
  virtual std::unique_ptr<File> OpenToRead(const std::string& path) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Folder `path` for a walk; "Path not found" when it is missing.
  virtual std::unique_ptr<Folder> OpenFolder(const std::string& path) = 0;
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode) = 0;
  // The whole records of `record_size` bytes of the regular file `path`,
  // mapped where they lie (see mapped_records.h), for reading and writing
  // where the file may be written, for reading only otherwise. A link is
  // followed for reading only; a missing file fails with "File not found".
  virtual std::unique_ptr<MappedRecords> MapRecords(const std::string& path, std::size_t record_size) = 0;
  // Deletes the file (a link itself, not what it leads to), or an empty
  // directory in a file's place; a missing file fails with "File not found".
  virtual void Remove(const std::string& path) = 0;
  // Puts `from` in the place of `to` in one step, keeping the permissions of
  // the file it replaces (set on the file's own descriptor). A file that may
  // not be written is not replaced, and neither is a link or put in place
  // ("Path/File access error").
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  virtual EntryKind EntryAt(const std::string& path) = 0;
  // Puts the directory's entries (files made, deleted, renamed) on the disk.
  virtual void FlushDirectory(const std::string& path) = 0;
  // True when both names stand for the same file (device and inode), through
  // links as well; a missing file is the same as no other.
  virtual bool SameFile(const std::string& first, const std::string& second) = 0;
  // The lock of directory `path` for this run alone, taken without waiting;
  // nullptr when another run holds it. A missing directory fails with
  // "Path not found". Where the file system keeps no such locks, the lock is
  // the file `lock_file` instead (see lock_file.h); without one the run goes
  // on unlocked.
  virtual std::unique_ptr<DirectoryLock> TryLockDirectory(const std::string& path,
                                                          const std::string& lock_file = {}) = 0;
};

// The real file system of this machine. Record files opened for reading and
// writing are mapped into memory, so a record read costs a memory copy and
// not a system call, while every write lands in the system's page cache at
// once. A file that grows reserves its disk blocks
// ahead in steps (doubling, at least 64 KB), so a full disk shows as "Disk
// full" at the write that needs the room; its length is always what was
// written, and the blocks reserved beyond it are given back when it is
// flushed or closed. A mapped page the system cannot give (the file cut short
// by another program, a hole that a full disk cannot fill) fails the read
// with "Input past end of file" and the write with "Disk full", and ends no
// process (mapped_access.h). Directory locks are flock locks on the directory itself.
FileSystem& PosixFileSystem();

}  // namespace bramble
