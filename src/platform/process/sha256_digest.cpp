#include "platform/process/sha256_digest.h"

#include <nettle/hmac.h>

#include <cstdint>

namespace nv {

namespace {

std::string HexOf(const uint8_t (&digest)[SHA256_DIGEST_SIZE]) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA256_DIGEST_SIZE);
  for (uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

const uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  Sha256Stream stream;
  stream.Add(bytes);
  return stream.Hex();
}

std::string HmacSha256Hex(std::string_view key, std::string_view bytes) {
  struct hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, key.size(), Bytes(key));
  hmac_sha256_update(&ctx, bytes.size(), Bytes(bytes));
  uint8_t digest[SHA256_DIGEST_SIZE];
  hmac_sha256_digest(&ctx, sizeof digest, digest);
  return HexOf(digest);
}

void Sha256Stream::Add(std::string_view bytes) { sha256_update(&ctx_, bytes.size(), Bytes(bytes)); }

std::string Sha256Stream::Hex() const {
  // The digest ends a context: a copy is ended, and this one goes on.
  struct sha256_ctx copy = ctx_;
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&copy, sizeof digest, digest);
  return HexOf(digest);
}

}  // namespace nv
