// Reading an overwrite back: a host file's data is compared with the fill
// byte as the medium holds it, holes passed over, with reads that start and
// end off the alignment of direct I/O.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "support/host_drive_rig.h"

namespace nv::test {
namespace {

constexpr uint8_t kFill = 0xFE;

struct ReadBackCase {
  const char* what;
  int64_t size;        // bytes of fill written from offset 0 (or after the hole)
  int64_t holeBefore;  // a hole of this many bytes at the start of the file
  int64_t badAt;       // a byte other than fill here; -1: none
  int64_t length;      // how much the check is asked to read back
  bool same;
};

// Builds the file with ordinary writes, so the case's bytes are on the host
// file system as an overwrite would have left them.
void MakeFile(const std::string& path, const ReadBackCase& c) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::string data(static_cast<size_t>(c.size), static_cast<char>(kFill));
  if (c.badAt >= 0) data[static_cast<size_t>(c.badAt - c.holeBefore)] = 'x';
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(c.holeBefore)),
            static_cast<ssize_t>(data.size()));
  ASSERT_EQ(::close(fd), 0);
}

TEST(HostReadBack, ComparesEveryByteOfDataWithTheFill) {
  constexpr int64_t kMiB = 1 << 20;
  const ReadBackCase cases[] = {
      {"all fill, length off the alignment", 10000, 0, -1, 10000, true},
      {"wrong byte at the end of an aligned block", 10000, 0, 4095, 10000, false},
      {"wrong last byte", 10000, 0, 9999, 10000, false},
      {"wrong first byte", 10000, 0, 0, 10000, false},
      {"file shorter than the overwrite", 10000, 0, -1, 12000, false},
      {"nothing to read back", 0, 0, -1, 0, true},
      {"wrong byte past the first read", 9 * kMiB + 7, 0, 5 * kMiB + 3, 9 * kMiB + 7, false},
      {"all fill over several reads", 9 * kMiB + 7, 0, -1, 9 * kMiB + 7, true},
      {"a hole is passed over", 5000, kMiB, -1, kMiB + 5000, true},
      {"wrong byte after a hole", 5000, kMiB, kMiB + 4999, kMiB + 5000, false},
  };
  for (const ReadBackCase& c : cases) {
    SCOPED_TRACE(c.what);
    HostDriveRig rig;
    MakeFile(rig.dir / "F.BIN", c);
    BlockFile file;
    rig.disk.OpenBlockFile(file, "C:\\F.BIN");
    rig.disk.SyncBlock(file);
    EXPECT_EQ(rig.disk.VerifyFill(file, c.length, kFill), c.same);
    rig.disk.CloseBlockFile(file);
  }
}

}  // namespace
}  // namespace nv::test
