// A FAT image is the run's alone: while the program holds it (here caught
// at a question, headless, its standard input a pipe held open), another
// writer is refused, and one image under two drive letters is refused at
// start-up. A refusal is one line on standard error, exit code 2, and the
// image as it was.
//
// The mtools of the host take no lock on an image at all (strace shows
// neither flock nor fcntl in mcopy, with -i or with an "exclusive" drive),
// so nothing can stop them; the tests show instead that both kinds of lock
// are there for tools that do take one, and that a second run is refused.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "support/fat_image_tools.h"
#include "support/headless_run.h"
#include "support/held_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

class FatImageExclusive : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingTool({"mkfs.fat", "fsck.fat", "mcopy"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
    image = dir / "disk.img";
    MakeImage(image, 12);
    dir.WriteFile("a.txt", "some text\r\n");
    auto r = Mtools("mcopy", image, Quote(dir / "a.txt") + " ::A.TXT");
    ASSERT_EQ(r.status, 0) << r.out;
    RunCommand("mkdir -p " + Quote(dir / "c"));
    dir.WriteFile("none", "");
    before = ReadBytes(image);
  }

  // A run that would delete every file of A: were it let in.
  RunResult DeletingRun(const std::string& drives) {
    return ProgramRun(dir.path())
        .Options(drives)
        .Drive('C', dir / "c")
        .Args("-S+ -C- " + ShellQuote("A:\\*.*"))
        .Input(dir / "none")
        .Run();
  }

  TempDir dir;
  std::string image;
  std::string before;
};

TEST_F(FatImageExclusive, OneImageUnderTwoLettersIsRefusedAtStartUp) {
  ASSERT_EQ(link(image.c_str(), (dir / "hard.img").c_str()), 0);
  ASSERT_EQ(symlink(image.c_str(), (dir / "soft.img").c_str()), 0);
  const std::string a = ShellQuote("--drive=A:" + image);
  struct Case {
    const char* what;
    std::string other;
  };
  for (const Case& c :
       {Case{"the same path", image}, Case{"another path", dir / "c/../disk.img"},
        Case{"a hard link", dir / "hard.img"}, Case{"a symbolic link", dir / "soft.img"}}) {
    RunResult r = DeletingRun(a + " " + ShellQuote("--drive=B:" + c.other));
    EXPECT_EQ(r.exit, 2) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, "norvakel: drive B: " + c.other +
                         " is the image already mounted as drive A: (" + image +
                         "); an image can be mounted under one letter only\n")
        << c.what;
    EXPECT_EQ(ReadBytes(image), before) << c.what << ": the image changed";
  }
  // The last mount of a letter holds: an image that replaced another under
  // A: may be B: once A: has gone elsewhere.
  RunResult r = DeletingRun(a + " " + ShellQuote("--drive=A:" + dir / "c") + " " +
                            ShellQuote("--drive=B:" + image));
  EXPECT_EQ(r.exit, 0) << r.err;
}

TEST_F(FatImageExclusive, ASecondWriterIsRefusedWhileAQuestionWaits) {
  TempDir held;
  HeldRun first(held, ShellQuote("--drive=A:" + image) + " " +
                          ShellQuote("--drive=C:" + dir / "c") + " " + ShellQuote("A:\\*.*"));
  ASSERT_TRUE(first.WaitForQuestion()) << ReadBytes(held / "err.txt");

  // Both kinds of lock stand against another program: an open file
  // description lock (which POSIX record locks meet too) and a flock lock.
  int fd = open(image.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  EXPECT_EQ(fcntl(fd, F_OFD_GETLK, &probe), 0);
  EXPECT_EQ(probe.l_type, F_WRLCK) << "no exclusive lock on the image";
  EXPECT_EQ(flock(fd, LOCK_SH | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(fd);

  RunResult second = DeletingRun(ShellQuote("--drive=A:" + image));
  EXPECT_EQ(second.exit, 2) << second.err;
  EXPECT_EQ(second.err, "norvakel: drive A: " + image +
                            ": the image is in use by another program (it holds a lock on it)\n");
  EXPECT_EQ(ReadBytes(image), before) << "the second run changed the image";

  // The first run goes on as if nothing had happened: N keeps the file.
  first.Type("N");
  HeldRun::Result answered = first.Finish();
  EXPECT_EQ(answered.exit, 0) << answered.screen;
  EXPECT_EQ(ReadBytes(image), before);
  auto fsck = CheckImage(image);
  EXPECT_EQ(fsck.status, 0) << fsck.out;
  // Once it has ended, the image is free again.
  RunResult after = DeletingRun(ShellQuote("--drive=A:" + image));
  EXPECT_EQ(after.exit, 0) << after.err;
  EXPECT_EQ(Mtools("mdir", image, "-b ::").out, "");
}

TEST_F(FatImageExclusive, AReadOnlyImageSharesItsLockWithReaders) {
  // Another program reads the image and holds a shared lock of each kind.
  int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock shared {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &shared), 0);
  ASSERT_EQ(flock(fd, LOCK_SH | LOCK_NB), 0);

  // A writable image wants it alone: refused.
  RunResult writable = DeletingRun(ShellQuote("--drive=A:" + image));
  EXPECT_EQ(writable.exit, 2) << writable.err;
  EXPECT_TRUE(Contains(writable.err, "in use by another program")) << writable.err;
  EXPECT_EQ(ReadBytes(image), before);

  // A read-only one only reads: it shares, and the run says the image is
  // write-protected when it comes to a change.
  ASSERT_EQ(chmod(image.c_str(), 0444), 0);
  RunResult readOnly = DeletingRun(ShellQuote("--drive=A:" + image));
  EXPECT_NE(readOnly.exit, 2) << readOnly.err;
  EXPECT_TRUE(Contains(readOnly.err, "Runtime error 150")) << readOnly.err;
  EXPECT_EQ(ReadBytes(image), before);
  close(fd);
}

}  // namespace
}  // namespace nv::test
