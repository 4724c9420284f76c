// Whole runs of the real binary on FAT images mounted with --drive, without
// a terminal (keys from standard input, the final screen from --screen),
// checked with the FAT tools: mattrib/mdir show exactly what is left,
// fsck.fat finds nothing to repair, and after a clean neither the image
// bytes nor sleuthkit's recovery bring back any byte of a file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "support/fat_image_tools.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "support/headless_run.h"
#include "support/release_binary.h"

namespace nv::test {
namespace {

constexpr const char* kPattern = "E2E-7RQX-UNIQUE-PATTERN";

// A count as the program shows it: digits with commas between groups of 3.
std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return digits;
}

std::string Totals(const std::string& files, const std::string& bytes) {
  return "Norvakel finished                Files deleted " + files + "     bytes deleted " + bytes;
}

// Runs norvakel in a session of its own, so /dev/tty cannot be opened:
// A: is the image, C: an empty directory, keys come from `keys`.
RunResult RunOnImage(TempDir& dir, const std::string& image, const std::string& args,
                     const std::string& keys = "") {
  std::string hostC = dir / "c";
  RunCommand("mkdir -p " + Quote(hostC));
  return ProgramRun(dir.path()).Drive('A', image).Drive('C', hostC).Args(args).Keys(keys).Run();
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

  RunResult Run(const std::string& args, const std::string& keys = "") {
    return RunOnImage(dir, image, args, keys);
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
  EXPECT_TRUE(
      Contains(r.screen, "About to process 3 files occupying 10 bytes.  Proceed [Y,N]? : Y"))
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

// A file whose chain holds more than its size says: older bytes past its
// end, in the rest of its last cluster (a shorter file written over a
// longer one that was deleted) or in whole clusters of a chain longer than
// the size needs (a damaged slot). Cleaning overwrites them before the
// chain is freed; a plain delete leaves them, as it leaves the file's own.
TEST_P(FatImageRuns, CleaningCoversTheSlackToTheEndOfTheChain) {
  // Bytes per sector times sectors per cluster, from the boot sector.
  const std::string head = ReadBytesAt(image, 11, 3);
  const uint64_t clusterBytes =
      (uint64_t{static_cast<uint8_t>(head[0])} | uint64_t{static_cast<uint8_t>(head[1])} << 8) *
      static_cast<uint8_t>(head[2]);
  struct Case {
    const char* what;
    uint64_t clusters;  // the chain's length
    uint64_t size;      // what the slot says
  };
  const Case cases[] = {
      {"slack in the last cluster", 2, clusterBytes + 100},
      {"a chain longer than the size", 3, 500},
  };
  for (const Case& c : cases) {
    for (bool clean : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (clean ? ", -L+" : ", -L-"));
      MakeImage(image, GetParam());
      // The older bytes stand only past the size the slot will say.
      const std::string marker = std::string("SLACK-") + kPattern + "-";
      std::string contents(c.size, 'h');
      while (contents.size() < c.clusters * clusterBytes) contents += marker;
      contents.resize(c.clusters * clusterBytes);
      dir.WriteFile("slack.dat", contents);
      ASSERT_EQ(Mtools("mcopy", image, Quote(dir / "slack.dat") + " ::SLACK.DAT").status, 0);
      std::string bytes = ReadBytes(image);
      const size_t slot = bytes.find("SLACK   DAT");
      ASSERT_NE(slot, std::string::npos);
      for (int i = 0; i < 4; ++i)
        bytes[slot + 28 + i] = static_cast<char>((c.size >> (8 * i)) & 0xFF);
      WriteFileBytes(image, bytes);
      ASSERT_TRUE(Contains(bytes, marker));

      // The clean is read back, slack included.
      RunResult r =
          Run(std::string(clean ? "--verify -L+" : "-L-") + " -C- " + ShellQuote("A:\\SLACK.DAT"));
      ASSERT_EQ(r.exit, 0) << r.screen << r.out << r.err;
      EXPECT_TRUE(Contains(r.screen, Totals("1", Grouped(c.size)))) << r.screen;
      EXPECT_EQ(ImagePaths(image), std::set<std::string>{"::/"});
      EXPECT_EQ(Contains(ReadBytes(image), marker), !clean);
      EXPECT_FALSE(Contains(r.screen, "read back")) << r.screen;
      ExpectClean();
    }
  }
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
  std::string command =
      "setsid -w " + std::string(NV_BINARY) + " " + ShellQuote("--drive=A:" + image) + " " +
      ShellQuote("--drive=C:" + dir.path()) + " " + ShellQuote("-GA:\\RUN.LOG") + " " +
      ShellQuote("A:\\*.TMP") + " </dev/null >" + ShellQuote(dir / "out.txt") + " 2>&1";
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

// Hostile and damaged images, patched from a fresh floppy: where the
// bytes stand and how the FAT12 table reads.
class FatHostileImage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingTool({"mkfs.fat", "fsck.fat", "mcopy", "mmd", "mtype"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
    image = dir / "disk.img";
    MakeImage(image, 12);
  }
  void Copy(const std::string& to, const std::string& content) {
    WriteFileBytes(dir / "content", content);
    ASSERT_EQ(Mtools("mcopy", image, Quote(dir / "content") + " " + Quote(to)).status, 0);
  }
  std::string Type(const std::string& path) { return Mtools("mtype", image, Quote(path)).out; }
  static uint32_t Le16(const std::string& b, size_t at) {
    return uint8_t(b[at]) | uint32_t{uint8_t(b[at + 1])} << 8;
  }
  // The slot of the first entry whose 11 name bytes are `name11`.
  static size_t SlotOf(const std::string& b, const std::string& name11) {
    size_t at = b.find(name11);
    EXPECT_NE(at, std::string::npos) << name11;
    return at;
  }
  static uint64_t ClusterOffset(const std::string& b, uint32_t cluster) {
    uint64_t sector = Le16(b, 11), fat = Le16(b, 14) * sector;
    uint64_t root = fat + uint8_t(b[16]) * Le16(b, 22) * sector;
    return root + Le16(b, 17) * 32 + (cluster - 2) * sector * uint8_t(b[13]);
  }
  // Sets FAT12 entry `c` of both copies.
  static void SetFat(std::string& b, uint32_t c, uint32_t v) {
    uint64_t sector = Le16(b, 11);
    for (int copy = 0; copy < 2; ++copy) {
      size_t at = Le16(b, 14) * sector + copy * Le16(b, 22) * sector + c + c / 2;
      uint32_t pair = Le16(b, at);
      pair = (c & 1) ? (pair & 0x000F) | (v << 4) : (pair & 0xF000) | v;
      b[at] = char(pair & 0xFF);
      b[at + 1] = char(pair >> 8);
    }
  }
  TempDir dir;
  std::string image;
};

// A root entry whose short name holds a byte that a path reads otherwise:
// "AB\CD.TXT" would be typed back as CD.TXT in the directory AB. The search
// refuses such an entry, so the run neither reaches the real AB\CD.TXT nor
// touches the hostile entry, and goes on with the rest.
TEST_F(FatHostileImage, ANameThatCannotBeTypedBackReachesNoOtherFile) {
  ASSERT_EQ(Mtools("mmd", image, "::AB").status, 0);
  Copy("::AB/CD.TXT", "REAL-CD-OUTSIDE-THE-SELECTION");
  Copy("::GO.TXT", "SELECTED");
  const std::string hostile = "\\/:*? \x01";
  for (size_t i = 0; i < hostile.size(); ++i)
    Copy("::AB" + std::string(1, char('A' + i)) + "CD.TXT", "HOSTILE-" + std::to_string(i));
  std::string bytes = ReadBytes(image);
  for (size_t i = 0; i < hostile.size(); ++i)
    bytes[SlotOf(bytes, "AB" + std::string(1, char('A' + i)) + "CD   TXT") + 2] = hostile[i];
  WriteFileBytes(image, bytes);
  auto before = CheckImage(image);

  RunResult r = RunOnImage(dir, image, "-C- -L+ " + ShellQuote("A:\\*.TXT"));
  EXPECT_EQ(r.exit, 0) << r.screen << r.out << r.err;
  EXPECT_TRUE(Contains(r.screen, Totals("1", "8"))) << r.screen;
  EXPECT_EQ(Type("::AB/CD.TXT"), "REAL-CD-OUTSIDE-THE-SELECTION");
  std::string after = ReadBytes(image);
  for (size_t i = 0; i < hostile.size(); ++i) {
    SCOPED_TRACE(i);
    std::string name11 = "AB" + std::string(1, hostile[i]) + "CD   TXT";
    size_t slot = SlotOf(after, name11);
    ASSERT_NE(slot, std::string::npos);
    EXPECT_EQ(after.substr(slot, 32), bytes.substr(slot, 32));
    EXPECT_TRUE(Contains(after, "HOSTILE-" + std::to_string(i)));
  }
  EXPECT_FALSE(Contains(after, "SELECTED"));
  // fsck.fat finds the same bad names, nothing more (its last line counts
  // the files).
  auto withoutCount = [](std::string report) {
    return report.substr(0, report.rfind('\n', report.size() - 2));
  };
  EXPECT_EQ(withoutCount(CheckImage(image).out), withoutCount(before.out));
}

// D\BAD holds X.TXT, which starts at A.TXT's first cluster, and BAD's own
// chain is damaged. Its slots are still read for the check of what every
// entry holds, or the image counts as damaged for writes when they cannot
// be: cleaning A.TXT would overwrite and free what X.TXT names. 162, and
// the image stays as it was.
TEST_F(FatHostileImage, ACrossLinkBehindADamagedDirectoryStopsTheClean) {
  struct Case {
    const char* what;
    bool loop;  // BAD's chain leads back to itself; else its cluster shows free
  };
  for (Case c : {Case{"BAD's cluster shows free", false}, Case{"BAD's chain loops", true}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    Copy("::A.TXT", std::string(600, 'a'));
    ASSERT_EQ(Mtools("mmd", image, "::D ::D/BAD").status, 0);
    Copy("::D/BAD/X.TXT", "x");
    std::string bytes = ReadBytes(image);
    uint32_t a = Le16(bytes, SlotOf(bytes, "A       TXT") + 26);
    uint32_t d = Le16(bytes, SlotOf(bytes, "D          ") + 26);
    size_t badSlot = bytes.find("BAD        ", ClusterOffset(bytes, d));
    ASSERT_NE(badSlot, std::string::npos);
    uint32_t bad = Le16(bytes, badSlot + 26);
    size_t x = bytes.find("X       TXT", ClusterOffset(bytes, bad));
    ASSERT_NE(x, std::string::npos);
    bytes[x + 26] = char(a & 0xFF);
    bytes[x + 27] = char(a >> 8);
    SetFat(bytes, bad, c.loop ? bad : 0);
    WriteFileBytes(image, bytes);

    RunResult r = RunOnImage(dir, image, "-C- -L+ " + ShellQuote("A:\\A.TXT"));
    EXPECT_EQ(r.exit, 162) << r.screen << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Runtime error 162 at ")) << r.out;
    EXPECT_TRUE(ReadBytes(image) == bytes) << "the image was written";
  }
}

// The most clusters FAT32 allows (a sparse 137 GB image): the run cleans
// and erases a file under a 256 MiB address-space limit. AddressSanitizer
// reserves terabytes of address space at start, so a build with it runs
// the program of NV_RELEASE_BINARY (a Release build) or skips.
TEST(FatImageLimits, TheLargestFat32ImageIsCleanedUnderA256MiBAddressSpace) {
  std::string why;
  const std::string binary = BinaryForAddressLimit(why);
  if (binary.empty()) GTEST_SKIP() << why;
  std::string missing = MissingTool({"mkfs.fat", "prlimit"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
  TempDir dir;
  std::string image = dir / "huge.img";
  uint64_t at = MakeSparseFat32Image(image, 0x0FFFFFF5, std::string(512, 'h'));
  std::string command =
      "setsid -w prlimit --as=268435456 " + binary + " " + ShellQuote("--drive=A:" + image) + " " +
      ShellQuote("--drive=C:" + dir.path()) + " -C- -L+ " + ShellQuote("A:\\A.TXT") +
      " </dev/null >" + ShellQuote(dir / "out.txt") + " 2>&1";
  int status = std::system(command.c_str());
  std::string out = ReadBytes(dir / "out.txt");
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(ReadBytesAt(image, at, 512), std::string(512, '\xFE'));
}

}  // namespace
}  // namespace nv::test
