// Whole runs of the real binary on FAT images mounted with --drive, without
// a terminal (keys from standard input, the final screen from --screen),
// checked with the FAT tools: mattrib/mdir show exactly what is left,
// fsck.fat finds nothing to repair, and after a clean neither the image
// bytes nor sleuthkit's recovery bring back any byte of a file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <string>

#include "support/fat_image_tools.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

constexpr const char* kPattern = "E2E-7RQX-UNIQUE-PATTERN";

struct RunResult {
  int exit = -1;
  std::string screen;  // the final 80x25 screen
  std::string out;     // standard output
  std::string err;     // standard error
};

std::string Totals(const std::string& files, const std::string& bytes) {
  return "Norvakel finished                Files deleted " + files + "     bytes deleted " + bytes;
}

class FatImageRuns : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string missing =
        MissingTool({"mkfs.fat", "fsck.fat", "mcopy", "mmd", "mattrib", "mlabel", "mdir"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
    image = dir / "disk.img";
    MakeImage(image, GetParam());
  }

  void FillSample() { FillSampleTree(image, dir.path(), kPattern); }

  // Runs norvakel in a session of its own, so /dev/tty cannot be opened:
  // A: is the image, C: an empty directory, keys come from `keys`.
  RunResult Run(const std::string& args, const std::string& keys = "") {
    dir.WriteFile("keys", keys);
    std::string hostC = dir / "c";
    RunCommand("mkdir -p " + Quote(hostC));
    std::string command = "setsid -w " + std::string(NV_BINARY) + " " +
                          ShellQuote("--drive=A:" + image) + " " +
                          ShellQuote("--drive=C:" + hostC) + " " +
                          ShellQuote("--screen=" + (dir / "screen.txt")) + " " + args + " <" +
                          ShellQuote(dir / "keys") + " >" + ShellQuote(dir / "out.txt") + " 2>" +
                          ShellQuote(dir / "err.txt");
    RunCommand("rm -f " + Quote(dir / "screen.txt"));
    int status = std::system(command.c_str());
    RunResult r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.screen = ReadBytes(dir / "screen.txt");
    r.out = ReadBytes(dir / "out.txt");
    r.err = ReadBytes(dir / "err.txt");
    return r;
  }

  void ExpectClean() {
    auto fsck = CheckImage(image);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
  }

  TempDir dir;
  std::string image;
};

TEST_P(FatImageRuns, RecursiveDeletionLeavesExactlyTheRest) {
  FillSample();
  // SUB and everything below it: three files, then DEEP and SUB (removed
  // directories count in the totals, with no bytes).
  RunResult r = Run(ShellQuote("-S+") + " -C- " + ShellQuote("A:\\SUB\\*.*"));
  ASSERT_EQ(r.exit, 0) << r.screen << r.out << r.err;
  EXPECT_TRUE(Contains(r.screen, Totals("5", "20,553"))) << r.screen;
  EXPECT_EQ(ImagePaths(image),
            (std::set<std::string>{"::/", "::/README.TXT", "::/HIDDEN.DAT", "::/IO.SYS",
                                   "::/Long File Name.text", "::/EMPTY.TXT", "::/HIDDIR",
                                   "::/HIDDIR/X.TXT"}));
  ExpectClean();

  // The rest, read-only files without asking; the label and the root stay.
  r = Run("-S+ -C- -O+ " + ShellQuote("A:\\*.*"));
  ASSERT_EQ(r.exit, 0) << r.screen << r.out << r.err;
  EXPECT_TRUE(Contains(r.screen, Totals("7", "10,849"))) << r.screen;
  EXPECT_EQ(ImagePaths(image), std::set<std::string>{"::/"});
  auto mdir = Mtools("mdir", image, "-a ::");
  EXPECT_TRUE(Contains(mdir.out, std::string("is ") + kSampleLabel)) << mdir.out;
  EXPECT_TRUE(Contains(mdir.out, "No files")) << mdir.out;
  ExpectClean();
  // Deleting without cleaning leaves the data and the names in the image,
  // so the checks of the cleaning run below can fail.
  EXPECT_TRUE(Contains(ReadBytes(image), kPattern));
  if (HaveTool("fls")) {
    EXPECT_NE(FirstNamePieceShown(DeletedListing(image)), "");
  }
}

TEST_P(FatImageRuns, CleaningLeavesNoByteOfAnyFile) {
  if (!HaveTool("fls") || !HaveTool("icat")) GTEST_SKIP() << "sleuthkit is not installed";
  FillSample();
  RunResult r = Run("-S+ -C- -O+ -L+ " + ShellQuote("A:\\*.*"));
  ASSERT_EQ(r.exit, 0) << r.screen << r.out << r.err;
  EXPECT_TRUE(Contains(r.screen, Totals("12", "31,402"))) << r.screen;
  EXPECT_EQ(ImagePaths(image), std::set<std::string>{"::/"});
  EXPECT_FALSE(Contains(ReadBytes(image), kPattern));
  // The cleaned files leave no names, so sleuthkit lists nothing to bring
  // back; no 16-byte piece of a file stands anywhere in the image either.
  std::string listing = DeletedListing(image);
  EXPECT_EQ(FirstNamePieceShown(listing), "") << listing;
  EXPECT_EQ(FirstRecoveredPiece(ReadBytes(image) + RecoveredBytes(image, 0), kPattern), "");
  ExpectClean();
}

TEST_P(FatImageRuns, TheLabelIsCountedButNotDeleted) {
  ASSERT_EQ(Mtools("mlabel", image, "::KEEPME").status, 0);
  std::string host = dir / "f.bin";
  WriteFileBytes(host, "12345");
  ASSERT_EQ(Mtools("mcopy", image, Quote(host) + " ::ONE.TXT").status, 0);
  ASSERT_EQ(Mtools("mcopy", image, Quote(host) + " ::TWO.TXT").status, 0);
  // One directory, no walk: the Y typed ahead is the answer to the question.
  RunResult r = Run(ShellQuote("A:\\*.*"), "y");
  ASSERT_EQ(r.exit, 0) << r.screen << r.out << r.err;
  EXPECT_TRUE(Contains(r.screen, "About to process 3 files occupying 10 bytes.  Proceed [Y,N]? : Y"))
      << r.screen;
  EXPECT_TRUE(Contains(r.screen, Totals("2", "10"))) << r.screen;
  auto label = Mtools("mlabel", image, "-s ::");
  EXPECT_TRUE(Contains(label.out, "is KEEPME")) << label.out;
  EXPECT_EQ(ImagePaths(image), std::set<std::string>{"::/"});
  ExpectClean();
}

TEST_P(FatImageRuns, ALogAndAParameterFileOnTheImage) {
  std::string host = dir / "f.bin";
  WriteFileBytes(host, std::string(3000, 'x'));
  for (const char* name : {"::A.TMP", "::B.TMP", "::KEEP.DAT"})
    ASSERT_EQ(Mtools("mcopy", image, Quote(host) + " " + name).status, 0);
  WriteFileBytes(host, "-C-\r\nA:\\*.TMP\r\n");
  ASSERT_EQ(Mtools("mcopy", image, Quote(host) + " ::ARGS.TXT").status, 0);
  RunResult r = Run(ShellQuote("-GA:\\RUN.LOG") + " " + ShellQuote("-PA:\\ARGS.TXT") + " " +
                    ShellQuote("A:\\*.*"));
  ASSERT_EQ(r.exit, 0) << r.screen << r.out << r.err;
  // *.* deletes KEEP.DAT and the parameter file, read to its end, but not
  // the open log.
  EXPECT_EQ(ImagePaths(image), (std::set<std::string>{"::/", "::/RUN.LOG"}));
  auto log = Mtools("mtype", image, "::RUN.LOG");
  ASSERT_EQ(log.status, 0) << log.out;
  EXPECT_EQ(log.out.rfind("Logging started ", 0), 0u) << log.out;
  EXPECT_TRUE(Contains(log.out, "\r\nParameter file A:\\ARGS.TXT opened.\r\n")) << log.out;
  EXPECT_TRUE(Contains(log.out, "\r\nProcessing A:\\*.TMP")) << log.out;
  EXPECT_TRUE(Contains(log.out, "\r\n>A:\\B.TMP ")) << log.out;
  EXPECT_TRUE(Contains(log.out, "\r\nProcessing A:\\*.*")) << log.out;
  EXPECT_TRUE(Contains(log.out, "\r\n>A:\\KEEP.DAT ")) << log.out;
  EXPECT_TRUE(Contains(log.out, "\r\n>A:\\ARGS.TXT ")) << log.out;
  EXPECT_FALSE(Contains(log.out, "RUN.LOG ")) << log.out;
  // Every line ends in CR LF, the last one too.
  ASSERT_GE(log.out.size(), 2u);
  EXPECT_EQ(log.out.substr(log.out.size() - 2), "\r\n");
  for (size_t at = log.out.find('\n'); at != std::string::npos; at = log.out.find('\n', at + 1))
    EXPECT_EQ(log.out[at - 1], '\r') << "at " << at;
  ExpectClean();
}

TEST_P(FatImageRuns, AReadOnlyImageEndsTheRunWith150AndStaysAsItWas) {
  std::string host = dir / "f.bin";
  WriteFileBytes(host, "12345");
  ASSERT_EQ(Mtools("mcopy", image, Quote(host) + " ::ONE.TXT").status, 0);
  ASSERT_EQ(chmod(image.c_str(), 0444), 0);
  std::string before = ReadBytes(image);
  RunResult r = Run("-C- " + ShellQuote("A:\\*.*"));
  EXPECT_EQ(r.exit, 150) << r.screen << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Runtime error 150 at ")) << r.out;
  EXPECT_EQ(ReadBytes(image), before);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, FatImageRuns, ::testing::Values(12, 16, 32),
                         [](const auto& info) { return "FAT" + std::to_string(info.param); });

TEST(FatImageFull, ALogOnAFullImageEndsTheRunWith101AndLeavesItWhole) {
  std::string missing = MissingTool({"mkfs.fat", "fsck.fat", "mcopy", "mdir"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  TempDir dir;
  std::string image = dir / "full.img";
  // 64 KB: 31 clusters of 2 KB, all taken by one file.
  auto made = RunCommand("mkfs.fat -C -F 12 -r 16 -i 12345678 " + Quote(image) + " 64");
  ASSERT_EQ(made.status, 0) << made.out;
  WriteFileBytes(dir / "big.bin", std::string(31 * 2048, 'b'));
  ASSERT_EQ(Mtools("mcopy", image, Quote(dir / "big.bin") + " ::BIG.BIN").status, 0);
  std::string command = "setsid -w " + std::string(NV_BINARY) + " " +
                        ShellQuote("--drive=A:" + image) + " " +
                        ShellQuote("--drive=C:" + dir.path()) + " " +
                        ShellQuote("-GA:\\RUN.LOG") + " " + ShellQuote("A:\\*.TMP") +
                        " </dev/null >" + ShellQuote(dir / "out.txt") + " 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  std::string out = ReadBytes(dir / "out.txt");
  EXPECT_TRUE(Contains(out, "Runtime error 101 at ")) << out;
  EXPECT_TRUE(Contains(out, "(A:\\RUN.LOG).")) << out;
  // The log exists, empty, and the image needs no repair.
  auto mdir = Mtools("mdir", image, "-a ::");
  EXPECT_TRUE(Contains(mdir.out, "RUN      LOG         0")) << mdir.out;
  auto fsck = CheckImage(image);
  EXPECT_EQ(fsck.status, 0) << fsck.out;
}

TEST(FatImageMount, ADamagedImageIsRefusedWithExitCode2) {
  TempDir dir;
  std::string image = dir / "bad.img";
  std::string junk(64 * 1024, '\0');
  junk[0] = static_cast<char>(0xEB);  // a jump, then nothing believable
  WriteFileBytes(image, junk);
  std::string command = std::string(NV_BINARY) + " " + ShellQuote("--drive=A:" + image) + " " +
                        ShellQuote("--drive=C:" + dir.path()) + " " + ShellQuote("A:\\*.*") +
                        " </dev/null >" + ShellQuote(dir / "out.txt") + " 2>" +
                        ShellQuote(dir / "err.txt");
  int status = std::system(("setsid -w " + command).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::string err = ReadBytes(dir / "err.txt");
  EXPECT_EQ(err.rfind("norvakel: ", 0), 0u) << err;
  EXPECT_TRUE(Contains(err, image)) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
  EXPECT_EQ(ReadBytes(image), junk);
}

}  // namespace
}  // namespace nv::test
