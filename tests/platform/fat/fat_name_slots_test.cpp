// The slots of a long name go together with their short slot, also where
// they straddle two clusters of a directory that do not stand side by side
// on the image: every slot is marked, each at its own place, and nothing
// around them changes.

#include <gtest/gtest.h>

#include <string>

#include "support/fat_image_tools.h"
#include "support/temp_dir.h"

namespace nv::test {
namespace {

// "across" and "usters" fill the middle run of characters of the first
// two long-name slots, so each stands whole in the image as UTF-16.
constexpr const char* kLongName = "Name across two clusters.txt";

std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(FatNameSlots, ALongNameAcrossTwoClustersGoesWhole) {
  std::string missing = MissingTool({"mkfs.fat", "fsck.fat", "mcopy", "mmd", "mdir"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
  for (EraseName mode : {EraseName::kKeep, EraseName::kClean}) {
    TempDir dir;
    const std::string image = dir / "disk.img";
    // 512-byte clusters: 16 slots each. SUB takes a cluster, NEXT.DAT the
    // one after it, so SUB's second cluster lies further on.
    auto made = RunCommand("mkfs.fat -C -F 12 -s 1 " + Quote(image) + " 360");
    ASSERT_EQ(made.status, 0) << made.out;
    dir.WriteFile("next.dat", std::string(512, 'N'));
    dir.WriteFile("short", "x");
    ASSERT_EQ(Mtools("mmd", image, "::SUB").status, 0);
    ASSERT_EQ(Mtools("mcopy", image, Quote(dir / "next.dat") + " ::NEXT.DAT").status, 0);
    // ".", ".." and twelve short names fill slots 0 to 13; the long name
    // takes 14 to 16 and its short slot 17, across the cluster end at 16.
    for (int i = 0; i < 12; ++i)
      ASSERT_EQ(
          Mtools("mcopy", image, Quote(dir / "short") + " ::SUB/F" + std::to_string(i)).status, 0);
    ASSERT_EQ(Mtools("mcopy", image,
                     Quote(dir / "short") + " " + Quote(std::string("::SUB/") + kLongName))
                  .status,
              0);
    ASSERT_TRUE(Contains(ReadBytes(image), Utf16("across")));
    ASSERT_TRUE(Contains(ReadBytes(image), Utf16("usters")));
    std::string alias = Mtools("mdir", image, "-b ::SUB").out;
    ASSERT_TRUE(Contains(alias, kLongName)) << alias;

    {
      auto drive = MountImage(image);
      ASSERT_TRUE(drive);
      DriveEntry e;
      // The alias mtools gave: the short name of the 13th entry.
      std::unique_ptr<DirSnapshot> snap;
      ASSERT_EQ(drive->OpenSnapshot(Path("SUB"), snap), 0);
      ASSERT_EQ(snap->entries.size(), 15u);
      const std::string shortName = snap->entries.back().name;
      ASSERT_EQ(drive->Stat(Path("SUB\\" + shortName), e), 0);
      ASSERT_EQ(drive->EraseFile(Path("SUB\\" + shortName), mode), 0);
    }
    auto fsck = CheckImage(image);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
    EXPECT_FALSE(Contains(fsck.out, "Orphan")) << fsck.out;
    EXPECT_FALSE(Contains(fsck.out, "fragment")) << fsck.out;
    std::string left = Mtools("mdir", image, "-b ::SUB").out;
    EXPECT_FALSE(Contains(left, kLongName)) << left;
    for (int i = 0; i < 12; ++i)
      EXPECT_TRUE(Contains(left, "::/SUB/F" + std::to_string(i))) << left;
    std::string out = dir / "next.out";
    ASSERT_EQ(Mtools("mcopy", image, "::NEXT.DAT " + Quote(out)).status, 0);
    EXPECT_EQ(ReadBytes(out), std::string(512, 'N')) << "a write ran past the cluster's end";
    // A plain delete leaves the long name for undelete tools, a wipe no
    // character of it, on either side of the cluster end.
    const bool kept = mode == EraseName::kKeep;
    EXPECT_EQ(Contains(ReadBytes(image), Utf16("across")), kept);
    EXPECT_EQ(Contains(ReadBytes(image), Utf16("usters")), kept);
  }
}

}  // namespace
}  // namespace nv::test
