// SHA1 digests of ROM images, by libcrypto, fed in pieces as a file is read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace bramble {

using Sha1Digest = std::array<std::uint8_t, 20>;

// The bytes of a text, as digests and files take them.
inline std::span<const std::uint8_t> TextBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The digest's 20 bytes as a file holds them.
inline std::string DigestText(const Sha1Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void Add(std::span<const std::uint8_t> bytes);
  void Add(std::string_view text) { Add(TextBytes(text)); }
  // The digest of everything added; the object starts afresh afterwards.
  Sha1Digest Finish();

  static Sha1Digest Of(std::span<const std::uint8_t> bytes);
  static Sha1Digest Of(std::string_view text) { return Of(TextBytes(text)); }

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// 40 lower-case hex digits.
std::string Sha1Hex(const Sha1Digest& digest);

// Sets libcrypto up and makes one digest, at the start of the menu: where
// memory runs short, libcrypto's own set-up can fail unseen, and a digest
// made later then faults inside it. False when it could not: the menu ends
// with its out-of-memory report.
bool StartSha1();

// Text as Sha1Hex writes it: 40 hex digits, lower case.
bool IsSha1Hex(std::string_view text);

}  // namespace bramble
