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

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Set when a page of a mapped file could not be given: the file was cut short
// by another program, or a hole in it could not be filled on a full disk.
// The system's fault is caught, a page of zeros put in the lost page's place
// and this set; whatever touched the page saw zeros, which must not count.
// Every read, write, flush and close of a file, and every view that is not
// answered in place, looks here before it starts, a write into a mapping
// also after its copy, and a scan of views in place (File::Scan) when it
// ends. Only one thread ever uses a mapped file: the update utility is
// single-threaded, and loader.exe, which scans on up to 16 threads, reads
// its ROMs through Folder::OpenToRead, whose files are never mapped.
inline volatile std::sig_atomic_t mapped_page_lost = 0;

// Reports the lost page: "Disk full" for a write's own copy, "Input past end
// of file" otherwise. The files whose pages were lost drop their mappings
// (a later access reads the file anew) and the mark is cleared.
[[noreturn]] void FailOnLostMappedPage(bool writing);

// An open file. Every operation throws a Failure carrying the message text of
// what went wrong; none returns an error code.
class File {
 public:
  virtual ~File() = default;
  virtual std::uint64_t Length() = 0;
  // Reads exactly out.size() bytes at `offset`. Reading past the end of the
  // file fails with "Input past end of file".
  virtual void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;

  // A read of buffer.size() bytes at `offset` that need not copy: where the
  // file is mapped into memory the result points at the file's own bytes,
  // otherwise the bytes are read into `buffer` and the result is `buffer`.
  // Fails as ReadAt does. The result is read-only and stays valid until the
  // next write to this file or its close; whoever keeps the bytes longer
  // copies them. A mapped file answers here without a call; every other
  // view goes through ViewOutsideWindow, one read like any other. A view in
  // place is not looked at again here: its bytes count once a later
  // operation on a file has not failed, or once the Scan it was read in has
  // ended, so a run of views with nothing else between them (a search, the
  // sort's compares) costs no look per view.
  std::span<const std::uint8_t> ViewAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    const std::span<const std::uint8_t> window = windows_->window_;
    if (offset <= window.size() && buffer.size() <= window.size() - offset) {
      return window.subspan(static_cast<std::size_t>(offset), buffer.size());
    }
    return ViewOutsideWindow(offset, buffer);
  }

  // The bytes views give without a call, from the file's first byte: all of a
  // mapped file, nothing of any other. Read straight from here they are what
  // views would give, valid as long as a view is; read them inside a Scan.
  std::span<const std::uint8_t> ViewWindow() const { return windows_->window_; }

  // Runs `scan` over the view window (empty where the file is not mapped)
  // and returns what it returns once the bytes it looked at are known to be
  // the file's own: a page lost before the scan or during it (the file cut
  // short by another program) fails it with "Input past end of file",
  // whatever `scan` made of the zeros it saw. The views `scan` takes with
  // ViewAt count the same way, so no view read in place is acted on
  // unchecked, and whoever scans never looks at the mark by hand.
  template <typename Scanner>
  auto Scan(Scanner&& scan) -> decltype(scan(std::span<const std::uint8_t>{})) {
    LookForLostPages();
    auto result = scan(ViewWindow());
    EndScan();
    return result;
  }

  // Reads what there is, up to out.size() bytes; returns the count (0 at end).
  virtual std::size_t ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Writes all of `data` at `offset`, growing the file when it ends there or
  // before. The written bytes are seen by every later read, also by other
  // processes, and survive the process being killed. Inside a file mapped for
  // writing this is a copy into the mapping, made here; every other write
  // goes through WriteOutsideWindow.
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) {
    const std::span<std::uint8_t> window = windows_->write_window_;
    if (offset <= window.size() && data.size() <= window.size() - offset) {
      return WriteInPlace(window.data() + offset, data);
    }
    WriteOutsideWindow(offset, data);
  }

  // The bytes writes change without a call, from the file's first byte: all
  // of a file mapped for writing (the same bytes as ViewWindow), nothing of
  // any other. A write inside it changes neither window, so whoever writes
  // many records in place may hold its address instead of asking the file at
  // each write; valid as long as ViewWindow is, and written only through
  // WriteInPlace.
  std::span<std::uint8_t> WriteWindow() const { return windows_->write_window_; }

  // Writes `data` at `to`, inside WriteWindow, as WriteAt does there: a page
  // lost before fails first, as a read would ("Input past end of file"), and
  // a page lost in this copy fails it with "Disk full".
  static void WriteInPlace(std::uint8_t* to, std::span<const std::uint8_t> data) {
    if (MappedPageLost()) FailOnLostMappedPage(false);
    std::memcpy(to, data.data(), data.size());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (MappedPageLost()) FailOnLostMappedPage(true);
  }
  static bool MappedPageLost() { return mapped_page_lost != 0; }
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

 protected:
  // The bytes of the file that views may give, and writes may change when it
  // is `writable`, straight away: the whole file, from its first byte,
  // wherever it lies mapped in memory. Empty by default; an implementation
  // resets it whenever its mapping or its length changes, and never lets it
  // reach past the end of the file.
  void SetWindow(std::span<std::uint8_t> window, bool writable) {
    window_ = window;
    write_window_ = writable ? window : std::span<std::uint8_t>{};
  }

  // A file that stands in for `real` (a test's file that counts and fails
  // operations) gives the windows of `real` as they are at each moment, so
  // that its views and writes in place are the real file's own.
  void UseWindowsOf(const File& real) { windows_ = &real; }

  // Fails with "Input past end of file" when a page that a view or the
  // window showed since the last look was lost, so that its bytes were zeros
  // and not the file's. Every operation on a file starts with it.
  static void LookForLostPages() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (MappedPageLost()) FailOnLostMappedPage(false);
  }

  // The look that ends a Scan. A file that stands in for another counts it
  // as a read of the views the scan took in place.
  virtual void EndScan() { LookForLostPages(); }

  // A write the window does not take: growth, a file not mapped for writing.
  virtual void WriteOutsideWindow(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;

  // A view the window does not cover. By default a ReadAt into the buffer.
  virtual std::span<const std::uint8_t> ViewOutsideWindow(std::uint64_t offset,
                                                          std::span<std::uint8_t> buffer) {
    ReadAt(offset, buffer);
    return buffer;
  }

 private:
  std::span<const std::uint8_t> window_;
  std::span<std::uint8_t> write_window_;
  const File* windows_ = this;  // whose windows views and writes use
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
  // Deletes the file (a link itself, not what it leads to); a missing file
  // fails with "File not found".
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
// writing are mapped into memory, so a record read costs a memory copy (a view
// not even that) and not a system call, while every write lands in the
// system's page cache at once. A file that grows reserves its disk blocks
// ahead in steps (doubling, at least 64 KB), so a full disk shows as "Disk
// full" at the write that needs the room; its length is always what was
// written, and the blocks reserved beyond it are given back when it is
// flushed or closed. A mapped page the system cannot give (the file cut short
// by another program, a hole that a full disk cannot fill) fails the read or
// view with "Input past end of file" and the write with "Disk full", and ends
// no process. Directory locks are flock locks on the directory itself.
FileSystem& PosixFileSystem();

}  // namespace bramble
