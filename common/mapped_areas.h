// The table of mapped file areas that the SIGBUS handler consults. A page of
// a mapping that the system cannot give (the file was cut short by another
// program, or a hole on a full disk cannot be filled) raises SIGBUS on
// whatever touches it: a copy, a view read in place, a scan of the window.
// The handler finds the area the address lies in, puts a page of zeros in
// the lost page's place, so that the touch goes on, and notes the loss
// (mapped_page_lost, and the area's own mark). The next look at the mark
// fails like a read or write call would (FailOnLostMappedPage), and every
// file whose area lost a page drops its whole mapping. The hot paths pay
// one load of the mark per view or write, nothing per byte; a jump out of
// the handler would instead cost a register save on every record read. Only
// one thread ever maps files (the update utility is single-threaded, and
// loader.exe's scan threads read through files that are never mapped), so
// the handler only ever runs on the thread that changes the table, never
// while it changes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bramble {

// What a mapped file does when its area lost a page: it lets go of the
// mapping, so that a later access reads the file anew.
class MappedAreaOwner {
 public:
  virtual void DropMapping() = 0;

 protected:
  ~MappedAreaOwner() = default;
};

// One file's slot in the table while it is mapped. Taking a slot installs
// the handler the first time.
class MappedArea {
 public:
  MappedArea() = default;
  MappedArea(const MappedArea&) = delete;
  MappedArea& operator=(const MappedArea&) = delete;
  ~MappedArea() { Release(); }

  // Takes a free slot of the table for `owner`; false when all are taken
  // (more files mapped at once than the programs ever hold), and the file
  // is then read and written with system calls.
  bool Take(MappedAreaOwner& owner);
  bool taken() const { return slot_ != nullptr; }
  // The bounds of the owner's mapping, set anew whenever it moves or grows.
  void Cover(std::uint8_t* start, std::size_t size);
  // Gives the slot back; the handler no longer knows the area.
  void Release();

 private:
  struct MappedAreaSlot* slot_ = nullptr;
};

// Every owner whose area lost a page drops its mapping, and the marks are
// cleared.
void DropLostMappings();

}  // namespace bramble
