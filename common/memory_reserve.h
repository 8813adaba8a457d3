// Memory held back from the start of a program's main, so that running out
// of memory ends in the program's own message and not in an abort. A C++
// failure is an exception, and an exception needs memory of its own: with
// the address space used up, a throw of std::bad_alloc could not be made
// and the program would end with SIGABRT. The first allocation that cannot
// be met gives the reserve back and fails with std::bad_alloc, which then
// has room to be thrown and caught.
#pragma once

namespace bramble {

// False when not even the reserve can be had: the program says it has not
// enough memory and ends, before anything else.
bool ReserveMemoryForFailures();

}  // namespace bramble
