#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace nv::test {

// The program to run under an address-space limit: the Release build named
// by NV_RELEASE_BINARY when there is one, else the binary under test.
// AddressSanitizer reserves terabytes of address space at start and ends the
// program itself when an allocation fails, so a sanitizer build cannot run
// there: then the result is empty and `why` says so.
inline std::string BinaryForAddressLimit(std::string& why) {
  std::string binary = NV_BINARY;
  const char* release = std::getenv("NV_RELEASE_BINARY");
  if (release != nullptr && access(release, X_OK) == 0) binary = release;
#if defined(__SANITIZE_ADDRESS__)
  if (binary == NV_BINARY) {
    why =
        "built with AddressSanitizer, which cannot start under an address-space limit, and no "
        "Release build in NV_RELEASE_BINARY";
    return {};
  }
#endif
  return binary;
}

}  // namespace nv::test
