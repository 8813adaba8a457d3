// Touching a mapped file without a signal ending the process. A page of a
// mapping that the system cannot give (the file was cut short by another
// program, or a hole on a full disk cannot be filled) raises SIGBUS on the
// instruction that touches it. Every touch of a mapping is therefore made
// inside TouchMapped, which marks the bytes it may touch on the stack of the
// thread that touches them; the SIGBUS handler, when the fault lies in such
// bytes, jumps back to the start of that TouchMapped with siglongjmp, and
// TouchMapped fails the way a read or write call would ("Input past end of
// file", or "Disk full" for a write into the mapping). siglongjmp is one of
// the few things a handler may do: the handler reads only its own thread's
// mark (static TLS, reached with no call) and calls nothing else but
// sigaction for a fault of no mapped file.
//
// Threads: each thread has its own mark, so a fault is answered on the
// thread that took it. Only one thread ever maps files today (the update
// utility is single-threaded; loader.exe scans ROMs on up to 16 threads,
// through files that are never mapped), but nothing here relies on it.
//
// What a touch may hold: the handler leaves every frame between the fault
// and TouchMapped without running a destructor, so the code inside keeps no
// object with a destructor alive across a touch of the mapping (plain
// pointers, spans and arrays of bytes only). It may throw: a throw passes
// out of TouchMapped as ever. The cost is one sigsetjmp without the signal
// mask (a handful of register stores) per TouchMapped, nothing per byte.
#pragma once

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace bramble {

// One TouchMapped in progress, on its thread's stack.
struct MappedTouch {
  sigjmp_buf jump;
  std::uintptr_t start = 0;  // the bytes it may touch: [start, end)
  std::uintptr_t end = 0;
  MappedTouch* outer = nullptr;  // the touch this one runs inside, if any
};

namespace mapped_access {

// The innermost touch of this thread, and whether it is writing into the
// mapping (for the text of the failure). Static TLS: the handler reaches
// them without a call.
// constinit: no initialisation to wait for, so code that uses them (a write
// into the mapping, which the sort makes in its inner loop) reaches them
// in one instruction, not through a call of the thread's TLS wrapper.
extern constinit thread_local MappedTouch* current __attribute__((tls_model("initial-exec")));
extern constinit thread_local volatile std::sig_atomic_t writing __attribute__((tls_model("initial-exec")));

// Installs the SIGBUS handler once for the process, and makes `touch` this
// thread's innermost one.
void Begin(MappedTouch& touch, const void* start, std::size_t size);
// `touch` is over; its outer one is the innermost again.
inline void End(MappedTouch& touch) {
  current = touch.outer;
  writing = 0;
}
// After the jump: ends `touch` and fails with "Disk full" when a write into
// the mapping met the lost page, "Input past end of file" otherwise.
[[noreturn]] void FailLostPage(MappedTouch& touch);

}  // namespace mapped_access

namespace mapped_access {

// The touch itself, in a function of its own: the compiler keeps nothing in
// registers across a sigsetjmp, so a loop compiled into the function that
// calls it would run several times slower.
template <typename Touch>
[[gnu::noinline]] auto Run(Touch& touch) -> decltype(touch()) {
  return touch();
}

}  // namespace mapped_access

// Runs `touch()`, which may touch the `size` bytes at `start` of a mapping,
// and returns what it returns. A page of them lost fails it as said above;
// `touch` must not return void.
template <typename Touch>
auto TouchMapped(const void* start, std::size_t size, Touch&& touch) -> decltype(touch()) {
  MappedTouch frame;
  mapped_access::Begin(frame, start, size);
  if (sigsetjmp(frame.jump, 0) != 0) mapped_access::FailLostPage(frame);
  try {
    auto result = mapped_access::Run(touch);
    mapped_access::End(frame);
    return result;
  } catch (...) {
    mapped_access::End(frame);
    throw;
  }
}

// A write into the mapping inside a TouchMapped: a lost page met here fails
// with "Disk full".
inline void WriteMapped(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  mapped_access::writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  __builtin_memcpy(to, from, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  mapped_access::writing = 0;
}

}  // namespace bramble
