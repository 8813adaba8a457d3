// The thin file layer under both programs. Every open, length, read, write,
// close and delete goes through a FileSystem, so tests can swap in one that
// fails the Nth operation with a chosen error. Paths are relative to the
// current directory, written with '/' ("system/msx.bin"). Only regular files
// are opened: a directory, FIFO or device in a file's place is refused with
// "Path/File access error", and opening never waits.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace bramble {

enum class OpenMode {
  // Reading only; the file must exist ("File not found" otherwise).
  Read,
  // Writing only, an absent file created. The old contents are discarded
  // when the file is closed, so a write that fails leaves them standing.
  Replace,
  // Byte-addressed reading and writing, an absent file created empty. A file
  // that may not be written is opened for reading only.
  ReadWrite,
};

// An open file. Every operation throws a Failure carrying the message text of
// what went wrong; none returns an error code.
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
  // processes, and survive the process being killed.
  virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  // Puts what was written on the disk, so that it survives a power cut. A
  // replaced file is first cut to what was written. Fails like a write when
  // the system could not write it back.
  virtual void Flush() = 0;
  // Closes the file, writing out what is pending. The destructor closes a file
  // that was not closed, silently.
  virtual void Close() = 0;
};

// A run's hold on its directory, given up when destroyed. The system drops it
// when the process ends, however it ends, so no stale lock outlives a run.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode) = 0;
  // Deletes the file; a missing file fails with "File not found".
  virtual void Remove(const std::string& path) = 0;
  // Puts `from` in the place of `to` in one step, keeping the permissions of
  // the file it replaces. A file that may not be written is not replaced
  // either ("Path/File access error").
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // Puts the directory's entries (files made, deleted, renamed) on the disk.
  virtual void FlushDirectory(const std::string& path) = 0;
  // True when both names stand for the same file (device and inode), through
  // links as well; a missing file is the same as no other.
  virtual bool SameFile(const std::string& first, const std::string& second) = 0;
  // The lock of directory `path` for this run alone, taken without waiting;
  // nullptr when another run holds it. A missing directory fails with
  // "Path not found".
  virtual std::unique_ptr<DirectoryLock> TryLockDirectory(const std::string& path) = 0;
};

// The real file system of this machine. Record files opened for reading and
// writing are mapped into memory, so a record read costs a memory copy and not
// a system call, while every write lands in the system's page cache at once.
// A mapped page the system cannot give (the file cut short by another
// program, a hole that a full disk cannot fill) fails the read with "Input
// past end of file" and the write with "Disk full", and ends no process.
// Directory locks are flock locks on the directory itself.
FileSystem& PosixFileSystem();

}  // namespace bramble
