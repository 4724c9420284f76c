#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/posix/unique_fd.h"
#include "platform/posix/write_all.h"

namespace nv {
namespace {

// More bytes than a socket takes at once go out whole, in several writes,
// while the other end reads them.
TEST(WriteAll, ShortWritesAreCarriedOnToTheEnd) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  UniqueFd writer(pair[0]), reader(pair[1]);
  int small = 4096;
  ASSERT_EQ(setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  const std::string bytes(1 << 20, 'x');
  std::string got;
  std::thread drain([&] {
    char buf[8192];
    for (ssize_t n; (n = read(reader.get(), buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  });
  size_t written = 0;
  EXPECT_EQ(WriteAll(writer.get(), bytes.data(), bytes.size(), written), 0);
  EXPECT_EQ(written, bytes.size());
  writer.Reset();
  drain.join();
  EXPECT_EQ(got, bytes);
}

// A full medium ends the write with its errno; so does a descriptor that
// takes no writes. `written` says how far it got.
TEST(WriteAll, AFailedWriteGivesItsErrno) {
  UniqueFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (!full.valid()) GTEST_SKIP() << "no /dev/full";
  size_t written = 1;
  EXPECT_EQ(WriteAll(full.get(), "abc", 3, written), ENOSPC);
  EXPECT_EQ(written, 0u);
  UniqueFd readOnly(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(readOnly.valid());
  EXPECT_EQ(WriteAll(readOnly.get(), "abc", 3, written), EBADF);
  EXPECT_EQ(WriteAll(readOnly.get(), "", 0, written), 0);
}

}  // namespace
}  // namespace nv
