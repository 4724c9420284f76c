// Reading an overwrite back on an image: the file's clusters are read from
// the image file and compared with the fill byte, cluster run by cluster
// run, also where the chain jumps over another file's clusters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fat_image_tools.h"
#include "support/temp_dir.h"

namespace nv::test {
namespace {

constexpr uint8_t kFill = 0xFE;

// Writes `bytes` over the file from offset 0 through the drive, and the
// fill over its slack, as a clean does.
void Overwrite(Drive& drive, const DosPath& path, const std::string& bytes) {
  std::unique_ptr<BlockHandle> h;
  ASSERT_EQ(drive.OpenBlock(path, true, h), 0);
  size_t written = 0;
  ASSERT_EQ(h->Seek(0), 0);
  ASSERT_EQ(h->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), written), 0);
  ASSERT_EQ(written, bytes.size());
  int64_t slack = 0;
  ASSERT_EQ(h->FillSlack(kFill, slack), 0);
  ASSERT_EQ(h->Close(), 0);
}

bool ReadsBackAsFill(Drive& drive, const DosPath& path, int64_t length) {
  std::unique_ptr<BlockHandle> h;
  EXPECT_EQ(drive.OpenBlock(path, true, h), 0);
  if (!h) return false;
  bool same = false;
  EXPECT_EQ(h->VerifyFill(length, kFill, same), 0);
  EXPECT_EQ(h->Close(), 0);
  return same;
}

class FatReadBack : public ::testing::TestWithParam<int> {};

// D.BIN takes the cluster that B.BIN freed between A.BIN and C.BIN, then
// clusters after C.BIN: a read that ran on over the jump would meet C.BIN's
// bytes.
TEST_P(FatReadBack, ReadsTheFilesOwnClustersAcrossAGapInItsChain) {
  std::string missing = MissingTool({"mkfs.fat", "mcopy", "mdel"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  TempDir dir;
  const std::string image = dir / "disk.img";
  MakeImage(image, GetParam());
  for (const char* name : {"A", "B", "C"}) {
    WriteFileBytes(dir / name, std::string(100, name[0]));
    ASSERT_EQ(Mtools("mcopy", image, Quote(dir / name) + " ::" + name + ".BIN").status, 0);
  }
  ASSERT_EQ(Mtools("mdel", image, "::B.BIN").status, 0);
  // On FAT32 the FSInfo sector's hint of the next free cluster would send
  // D.BIN past C.BIN; "unknown" makes the search start at the first cluster.
  if (GetParam() == 32) {
    const std::string boot = ReadBytesAt(image, 48, 2);
    const uint64_t fsInfo = static_cast<uint8_t>(boot[0]) | static_cast<uint8_t>(boot[1]) << 8;
    WriteBytesAt(image, fsInfo * 512 + 492, std::string(4, '\xFF'));
  }
  constexpr size_t kSize = 40000;
  std::string d;
  while (d.size() < kSize) d += "D-" + std::to_string(d.size()) + ";";
  d.resize(kSize);
  WriteFileBytes(dir / "D", d);
  ASSERT_EQ(Mtools("mcopy", image, Quote(dir / "D") + " ::D.BIN").status, 0);
  const std::string bytes = ReadBytes(image);
  const size_t first = bytes.find(d.substr(0, 8)), c = bytes.find(std::string(100, 'C'));
  const size_t last = bytes.find(d.substr(kSize - 16));
  ASSERT_TRUE(first < c && c < last) << "D.BIN is not split around C.BIN";

  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  Overwrite(*drive, Path("D.BIN"), std::string(kSize, static_cast<char>(kFill)));
  EXPECT_TRUE(ReadsBackAsFill(*drive, Path("D.BIN"), kSize));
  // The other files are left as they were: not fill.
  EXPECT_FALSE(ReadsBackAsFill(*drive, Path("C.BIN"), 100));

  std::string almost(kSize, static_cast<char>(kFill));
  almost[kSize - 1] = 'x';
  Overwrite(*drive, Path("D.BIN"), almost);
  EXPECT_FALSE(ReadsBackAsFill(*drive, Path("D.BIN"), kSize));
}

// The read-back of a whole file covers its slack, the rest of its last
// cluster: old bytes there do not read back as fill until they are filled.
TEST_P(FatReadBack, TheSlackOfTheLastClusterIsReadBackToo) {
  std::string missing = MissingTool({"mkfs.fat", "mcopy"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  TempDir dir;
  const std::string image = dir / "disk.img";
  MakeImage(image, GetParam());
  WriteFileBytes(dir / "S", std::string(100, 's'));
  ASSERT_EQ(Mtools("mcopy", image, Quote(dir / "S") + " ::S.BIN").status, 0);
  // Older bytes after the file's end, in its one cluster.
  std::string bytes = ReadBytes(image);
  const size_t at = bytes.find(std::string(100, 's'));
  ASSERT_NE(at, std::string::npos);
  WriteBytesAt(image, at + 100, std::string(300, 'o'));

  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  std::unique_ptr<BlockHandle> h;
  ASSERT_EQ(drive->OpenBlock(Path("S.BIN"), true, h), 0);
  const std::string fill(100, static_cast<char>(kFill));
  size_t written = 0;
  ASSERT_EQ(h->Seek(0), 0);
  ASSERT_EQ(h->Write(reinterpret_cast<const uint8_t*>(fill.data()), fill.size(), written), 0);
  bool same = true;
  EXPECT_EQ(h->VerifyFill(100, kFill, same), 0);
  EXPECT_FALSE(same) << "the slack's old bytes read back as fill";
  // The file's own bytes alone are fill.
  EXPECT_EQ(h->VerifyFill(99, kFill, same), 0);
  EXPECT_TRUE(same);
  int64_t slack = 0;
  ASSERT_EQ(h->FillSlack(kFill, slack), 0);
  EXPECT_GE(slack, 300);
  EXPECT_EQ(h->VerifyFill(100, kFill, same), 0);
  EXPECT_TRUE(same);
  EXPECT_EQ(h->Close(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryFatType, FatReadBack, ::testing::Values(12, 16, 32));

}  // namespace
}  // namespace nv::test
