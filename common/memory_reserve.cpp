#include "common/memory_reserve.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace bramble {
namespace {

// Room for several exceptions and the failure report's few strings.
constexpr std::size_t kReserveSize = 256 << 10;

void* reserve = nullptr;

void OnOutOfMemory() {
  if (reserve != nullptr) {
    std::free(reserve);
    reserve = nullptr;
  }
  throw std::bad_alloc();
}

}  // namespace

bool ReserveMemoryForFailures() {
  if (reserve == nullptr) reserve = std::malloc(kReserveSize);
  if (reserve == nullptr) return false;
  std::set_new_handler(OnOutOfMemory);
  return true;
}

}  // namespace bramble
