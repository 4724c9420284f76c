#include "platform/process/memory_reserve.h"

#include <new>

namespace nv {

namespace {

char* reserve = nullptr;

// The first failed allocation lets the reserve go and fails all the same:
// the run must not go on as if nothing happened. Later failures throw at once.
void LetReserveGo() {
  delete[] reserve;
  reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

void HoldMemoryReserve(size_t bytes) {
  if (reserve) return;
  reserve = new char[bytes];
  std::set_new_handler(LetReserveGo);
}

}  // namespace nv
