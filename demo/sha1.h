// SHA1 digests of ROM images, by libcrypto, fed in pieces as a file is read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace bramble {

using Sha1Digest = std::array<std::uint8_t, 20>;

class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void Add(std::span<const std::uint8_t> bytes);
  // The digest of everything added; the object starts afresh afterwards.
  Sha1Digest Finish();

  static Sha1Digest Of(std::span<const std::uint8_t> bytes);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// 40 lower-case hex digits.
std::string Sha1Hex(const Sha1Digest& digest);

}  // namespace bramble
