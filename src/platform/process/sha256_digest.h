#pragma once

#include <nettle/sha2.h>

#include <string>
#include <string_view>

namespace nv {

// The SHA-256 digest of the bytes, as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// The HMAC-SHA-256 of the bytes under `key`, as 64 lower-case hexadecimal
// digits: without the key nobody can tell which bytes it stands for, not
// even by trying every word of a dictionary.
std::string HmacSha256Hex(std::string_view key, std::string_view bytes);

// A SHA-256 digest of bytes added piece by piece, readable at any point.
class Sha256Stream {
 public:
  Sha256Stream() { sha256_init(&ctx_); }
  void Add(std::string_view bytes);
  // The digest of every byte added so far; more may be added after.
  std::string Hex() const;

 private:
  struct sha256_ctx ctx_;
};

}  // namespace nv
