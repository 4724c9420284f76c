#include <gtest/gtest.h>

#include <cerrno>
#include <type_traits>

#include "platform/posix/status.h"

namespace nv {
namespace {

// A plain int may be anything (a count, an errno, -1): it becomes a status
// only when written out; a named DOS code becomes one as it stands.
static_assert(!std::is_convertible_v<int, Status>);
static_assert(std::is_constructible_v<Status, int>);
static_assert(std::is_convertible_v<dos_error::Code, Status>);

// Each errno a host call may fail with, and the DOS code it stands for; the
// errno stays with the code.
TEST(Status, AHostFailureKeepsItsErrnoBehindTheDosCode) {
  struct Case {
    int err;
    int code;
  };
  const Case cases[] = {
      {ENOENT, dos_error::kFileNotFound},       {ENOTDIR, dos_error::kPathNotFound},
      {ENAMETOOLONG, dos_error::kPathNotFound}, {ELOOP, dos_error::kPathNotFound},
      {EMFILE, dos_error::kTooManyOpenFiles},   {ENFILE, dos_error::kTooManyOpenFiles},
      {EACCES, dos_error::kAccessDenied},       {EPERM, dos_error::kAccessDenied},
      {ENOTEMPTY, dos_error::kAccessDenied},    {EEXIST, dos_error::kAccessDenied},
      {EBUSY, dos_error::kAccessDenied},        {EISDIR, dos_error::kAccessDenied},
      {ETXTBSY, dos_error::kAccessDenied},      {EBADF, dos_error::kAccessDenied},
      {ENOMEM, dos_error::kNotEnoughMemory},    {EROFS, dos_error::kWriteProtected},
      {EIO, dos_error::kDeviceError},           {ENOSPC, dos_error::kDeviceError},
  };
  for (const Case& c : cases) {
    const Status s = Status::FromErrno(c.err);
    EXPECT_EQ(s.code(), c.code) << "errno " << c.err;
    EXPECT_EQ(s.hostErrno(), c.err);
    EXPECT_FALSE(s.ok());
  }
}

// A DOS rule's refusal carries no errno; statuses compare by their code.
TEST(Status, ARuleRefusesWithItsBareCode) {
  const Status rule = dos_error::kAccessDenied;
  EXPECT_EQ(rule.hostErrno(), 0);
  EXPECT_TRUE(rule == Status::FromErrno(EACCES).code());
  EXPECT_TRUE(Status().ok());
  EXPECT_TRUE(Status(dos_error::kOk, ENOSPC).ok());
}

}  // namespace
}  // namespace nv
