#include "support/strace.h"

#include <unistd.h>

namespace nv::test {

std::string StraceBinary() {
  for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return {};
}

}  // namespace nv::test
