// The key decoder and KeyAssembler on any bytes, in any pieces, at any
// times: only keys of the PC set come out (one character other than NUL, or
// NUL and a scan code a PC keyboard gives, 0 for a key it has not), never
// more keys than bytes went in, and once the escape delay has passed after
// the last byte no byte is left waiting.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/key_decoder.h"

namespace {

// The extended keys' scan codes of a PC keyboard (the BIOS keyboard
// services), with 0 for "no PC key".
bool IsPcScanCode(std::uint8_t scan) {
  return scan == 0 || scan == 1 || scan == 3 || (scan >= 14 && scan <= 28) || (scan >= 30 && scan <= 41) ||
         (scan >= 43 && scan <= 53) || scan == 55 || (scan >= 59 && scan <= 166);
}

void CheckKey(const std::string& key) {
  if (key.size() == 1) {
    if (key[0] == '\0') std::abort();
    return;
  }
  if (key.size() != 2 || key[0] != '\0' || !IsPcScanCode(static_cast<std::uint8_t>(key[1]))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);

  // The whole input as one burst, and its first key alone.
  const std::vector<std::string> burst = bramble::DecodeKeys(whole);
  if (burst.size() > size) std::abort();
  for (const std::string& key : burst) CheckKey(key);
  if (size > 0) {
    const bramble::DecodedKey complete = bramble::DecodeKey(whole, true);
    if (complete.length == 0 || complete.length > size) std::abort();
    CheckKey(complete.key);
    const bramble::DecodedKey partial = bramble::DecodeKey(whole, false);
    if (partial.length > size) std::abort();
    if (partial.length > 0) CheckKey(partial.key);
  }

  // The same kind of input in pieces, some within the escape delay of the
  // last, some after it, the keys taken between the pieces.
  FuzzedDataProvider provider(data, size);
  bramble::KeyAssembler keys;
  double now = 1000;
  std::size_t bytes_in = 0;
  std::size_t keys_out = 0;
  const auto take = [&] {
    for (std::string key; !(key = keys.Next(now)).empty();) {
      CheckKey(key);
      if (++keys_out > bytes_in) std::abort();
    }
    const int wait = keys.WaitMilliseconds(now, 100);
    if (wait < 0 || wait > 100) std::abort();
  };
  while (provider.remaining_bytes() > 0) {
    const auto length = provider.ConsumeIntegralInRange<std::size_t>(1, 16);
    const std::string piece = provider.ConsumeBytesAsString(length);
    keys.Add(piece, now);
    bytes_in += piece.size();
    now += provider.ConsumeIntegralInRange<int>(0, 120) / 1000.0;
    take();
  }
  now += bramble::KeyAssembler::kEscapeDelaySeconds * 2;
  take();
  if (keys.waiting() || keys_out > bytes_in) std::abort();
  return 0;
}
