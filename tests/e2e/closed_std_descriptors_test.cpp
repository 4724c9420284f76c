// The real binary started with standard descriptors closed, and FAT images
// mounted as drives: the images must not take the free numbers 0, 1 or 2
// and so receive what is written to standard output or error, or be read as
// key input.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/fat_image_tools.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

class ClosedStdDescriptors : public testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingTool({"mkfs.fat", "mcopy", "mdir"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  }

  // A floppy image holding A.TXT and B.TXT. Its label is YES, so the boot
  // sector holds a 'Y' before any 'N': read as key input, it answers yes.
  std::string MakeFloppy(const std::string& name) {
    std::string image = dir / name;
    auto r = RunCommand("mkfs.fat -C -n YES -i 12345678 " + Quote(image) + " 1440");
    if (r.status != 0) throw std::runtime_error("mkfs.fat failed: " + r.out);
    dir.WriteFile("a.txt", "some text\n");
    Mtools("mcopy", image, Quote(dir / "a.txt") + " ::A.TXT");
    Mtools("mcopy", image, Quote(dir / "a.txt") + " ::B.TXT");
    return image;
  }

  // Runs norvakel in a session of its own (no /dev/tty) with the shell
  // redirections `redirections`; its exit code.
  int Run(const std::string& args, const std::string& redirections) {
    return ProgramRun(dir.path()).NoScreenFile().Args(args).Streams(redirections).Run().exit;
  }

  TempDir dir;
};

TEST_F(ClosedStdDescriptors, LogToAClosedStandardOutputLeavesTheImageAlone) {
  const std::string image = MakeFloppy("c.img");
  const std::string before = ReadBytes(image);
  // -G alone logs to standard output; the file specification matches
  // nothing, so the run has no reason to write to the image.
  EXPECT_EQ(Run(ShellQuote("--drive=C:" + image) + " -G -C- 'C:\\NOSUCH.TXT'",
                "</dev/null >&- 2>/dev/null"),
            0);
  EXPECT_TRUE(ReadBytes(image) == before) << "the image was written to";
}

TEST_F(ClosedStdDescriptors, AClosedStandardInputAnswersNoQuestion) {
  const std::string image = MakeFloppy("c.img");
  const std::string before = ReadBytes(image);
  // The question has no key to read: it ends the run as Ctrl-Break does.
  EXPECT_EQ(Run(ShellQuote("--drive=C:" + image) + " " +
                    ShellQuote("--screen=" + (dir / "screen.txt")) + " 'C:\\*.TXT'",
                "<&- >/dev/null 2>&1"),
            255);
  EXPECT_NE(ReadBytes(dir / "screen.txt").find("Proceed [Y,N]? : ^C"), std::string::npos)
      << ReadBytes(dir / "screen.txt");
  auto listing = Mtools("mdir", image, "-b");
  EXPECT_NE(listing.out.find("A.TXT"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("B.TXT"), std::string::npos) << listing.out;
  EXPECT_TRUE(ReadBytes(image) == before) << "the image was written to";
}

TEST_F(ClosedStdDescriptors, AnErrorWithOutputAndErrorClosedLeavesBothImagesAlone) {
  // With 1 and 2 closed the two images would be opened as 1 and 2, and the
  // message about the drive that cannot be mounted would land in the second.
  const std::string a = MakeFloppy("a.img");
  const std::string c = MakeFloppy("c.img");
  const std::string before_a = ReadBytes(a);
  const std::string before_c = ReadBytes(c);
  EXPECT_EQ(Run(ShellQuote("--drive=A:" + a) + " " + ShellQuote("--drive=C:" + c) + " " +
                    ShellQuote("--drive=D:" + (dir / "no such directory")),
                "</dev/null >&- 2>&-"),
            2);
  EXPECT_TRUE(ReadBytes(a) == before_a) << "A: was written to";
  EXPECT_TRUE(ReadBytes(c) == before_c) << "C: was written to";
}

}  // namespace
}  // namespace nv::test
