/*
 * Hashes the bytes in one pass with nettle and returns the digest as 64 lowercase hex digits.
 */
#include "platform/process/sha256_digest.h"

#include <nettle/sha2.h>

#include <cstdint>

namespace nv {

std::string Sha256Hex(std::string_view bytes) {
  struct sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (uint8_t b : digest) {
    // High nibble first: 0x3A gives '3', then 'a'.
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace nv
