// Another program writes a FAT image while the run waits at a question.
// The mtools take no lock on an image, so nothing keeps them out; the run
// must notice instead. Each case runs on FAT12, FAT16 and FAT32, with
// fsck.fat -n as the judge of the image it leaves.
//
// - The read-only question about A.TXT waits while mtools delete A.TXT and
//   rename B.TXT (unselected) to A.TXT; mren puts it into A's old slot.
//   After Y, the A.TXT that is there now is another file: it is left
//   whole, the run says it changed, and nothing is written.
// - The confirmation waits while mcopy adds a file, which changes the FAT
//   the run holds. After Y, the run ends before its first write, with the
//   image named on standard error and code 162.

#include <gtest/gtest.h>

#include <string>

#include "support/fat_image_tools.h"
#include "support/held_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

class FatAnotherWriter : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const std::string missing = MissingTool({"mkfs.fat", "fsck.fat", "mcopy", "mdel", "mren"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
    image = dir / "disk.img";
    MakeImage(image, GetParam());
    RunCommand("mkdir -p " + Quote(dir / "c"));
    // A spans several clusters, so its chain and B's share a FAT sector.
    Put("A.TXT", std::string(3000, 'a'));
    Put("B.TXT", std::string(2000, 'b'));
  }

  void Put(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir / "put", bytes);
    auto r = Mtools("mcopy", image, Quote(dir / "put") + " ::" + name);
    ASSERT_EQ(r.status, 0) << r.out;
  }

  std::string Drives() const {
    return ShellQuote("--drive=A:" + image) + " " + ShellQuote("--drive=C:" + dir / "c");
  }

  TempDir dir;
  TempDir held;
  std::string image;
};

TEST_P(FatAnotherWriter, AFileRenamedOntoTheAskedNameIsLeftWhole) {
  ASSERT_EQ(Mtools("mattrib", image, "+r ::A.TXT").status, 0);
  HeldRun run(held, Drives() + " -C- -L+ " + ShellQuote("A:\\A.TXT"));
  ASSERT_TRUE(run.WaitForQuestion()) << ReadBytes(held / "err.txt");
  ASSERT_EQ(Mtools("mdel", image, "::A.TXT").status, 0);
  auto r = Mtools("mren", image, "::B.TXT ::A.TXT");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string left = ReadBytes(image);

  run.Type("Y");
  HeldRun::Result end = run.Finish();
  EXPECT_EQ(end.exit, 6) << end.err;
  EXPECT_TRUE(Contains(end.screen, "File changed while it was cleaned.  Left as it is!"))
      << end.screen;
  EXPECT_FALSE(Contains(end.screen, "100%")) << end.screen;
  EXPECT_TRUE(Contains(end.err, "changed while it was cleaned, left as it is")) << end.err;
  EXPECT_TRUE(ReadBytes(image) == left) << "the run wrote to the image";
  EXPECT_TRUE(Mtools("mtype", image, "::A.TXT").out == std::string(2000, 'b'))
      << "B's data did not stay whole";
  auto fsck = CheckImage(image);
  EXPECT_EQ(fsck.status, 0) << fsck.out;
}

TEST_P(FatAnotherWriter, AnImageWrittenDuringTheConfirmationEndsTheRunUnwritten) {
  HeldRun run(held, Drives() + " " + ShellQuote("A:\\*.TXT"));
  ASSERT_TRUE(run.WaitForQuestion()) << ReadBytes(held / "err.txt");
  ASSERT_NO_FATAL_FAILURE(Put("C.DAT", std::string(5000, 'c')));
  const std::string left = ReadBytes(image);

  run.Type("Y");
  HeldRun::Result end = run.Finish();
  EXPECT_EQ(end.exit, 162) << end.err;
  EXPECT_EQ(end.err, "norvakel: drive A: " + image +
                         ": the image was changed by another program during the run\n");
  EXPECT_TRUE(Contains(end.out, "Runtime error 162 at EraseFile(A:\\A.TXT).")) << end.out;
  EXPECT_TRUE(ReadBytes(image) == left) << "the run wrote to the image";
  auto fsck = CheckImage(image);
  EXPECT_EQ(fsck.status, 0) << fsck.out;
  EXPECT_TRUE(Mtools("mtype", image, "::C.DAT").out == std::string(5000, 'c'))
      << "the file mcopy wrote did not stay whole";
}

INSTANTIATE_TEST_SUITE_P(Types, FatAnotherWriter, ::testing::Values(12, 16, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Fat" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace nv::test
