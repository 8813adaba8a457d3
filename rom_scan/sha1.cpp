/*
 * Computes SHA1 digests through libcrypto's EVP calls and converts them to hex text. Each Sha1
 * owns one context, started by the constructor and again by Finish, so bytes can be added at once
 * after either.
 */
#include "rom_scan/sha1.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace bramble {

struct Sha1::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
  void Start() {
    // A failed allocation shows up here as a null md. When the constructor throws, context_ is
    // already built and still frees md.
    if (md == nullptr || EVP_DigestInit_ex(md, EVP_sha1(), nullptr) != 1) {
      throw std::runtime_error("SHA1 is not available from libcrypto");
    }
  }
};

Sha1::Sha1() : context_(std::make_unique<Context>()) { context_->Start(); }

Sha1::~Sha1() = default;

void Sha1::Add(std::span<const std::uint8_t> bytes) {
  // An empty span may hold a null pointer, and adding nothing leaves the digest unchanged.
  if (!bytes.empty()) EVP_DigestUpdate(context_->md, bytes.data(), bytes.size());
}

Sha1Digest Sha1::Finish() {
  Sha1Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest.data(), &length);
  context_->Start();
  return digest;
}

Sha1Digest Sha1::Of(std::span<const std::uint8_t> bytes) {
  Sha1 sha1;
  sha1.Add(bytes);
  return sha1.Finish();
}

bool StartSha1() {
  if (OPENSSL_init_crypto(0, nullptr) != 1) return false;
  try {
    Sha1::Of(std::span<const std::uint8_t>{});
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::string Sha1Hex(const Sha1Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(40);
  for (const std::uint8_t b : digest) {
    // High half first: 0x3f becomes "3f".
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

bool IsSha1Hex(std::string_view text) {
  return text.size() == 40 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace bramble
