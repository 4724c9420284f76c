// Where the volume lies and how its bookkeeping is kept: read-only image
// files, MBR disks, FAT32 with mirroring off and the FSInfo free count; who
// may hold the image at once.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fat/fat_image_drive.h"
#include "support/fat_image_tools.h"
#include "support/temp_dir.h"

namespace nv::test {
namespace {

// The bytes are widened through uint8_t first, since a plain char of 0x80 or more may be negative
// and would smear ones over the higher bytes. The caller must keep at + 3 inside the string.
uint32_t Le32At(const std::string& bytes, size_t at) {
  return uint32_t{uint8_t(bytes[at])} | uint32_t{uint8_t(bytes[at + 1])} << 8 |
         uint32_t{uint8_t(bytes[at + 2])} << 16 | uint32_t{uint8_t(bytes[at + 3])} << 24;
}
// The inverse of Le32At, lowest byte first: 2048 (0x800) becomes 00 08 00 00.
std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// Each test makes its own images through Sample, because the FAT type differs from test to test;
// SetUp only skips the test when a tool is absent.
class FatLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingTool({"mkfs.fat", "mcopy", "mattrib", "mlabel", "fsck.fat"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  }
  // The pattern "LAYOUT" must match the one given to SampleContent where a test compares a file's
  // bytes.
  std::string Sample(int fatType, const std::string& name = "disk.img") {
    std::string image = dir / name;
    MakeImage(image, fatType);
    FillSampleTree(image, dir.path(), "LAYOUT");
    return image;
  }
  TempDir dir;
};

TEST_F(FatLayout, ReadOnlyImageReadsButEveryWriteIsWriteProtected) {
  std::string image = Sample(12);
  ASSERT_EQ(chmod(image.c_str(), 0444), 0);
  std::string before = ReadBytes(image);
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  DriveEntry e;
  ASSERT_EQ(drive->Stat(Path("SUB\\B.DAT"), e), 0);
  EXPECT_EQ(e.size, 20000);
  std::unique_ptr<TextHandle> text;
  ASSERT_EQ(drive->OpenTextForReading(Path("SUB\\DEEP\\C.TXT"), text), 0);
  uint8_t buf[64];
  size_t got = 0;
  ASSERT_EQ(text->Read(buf, sizeof buf, got), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got),
            SampleContent(SampleFiles()[7], "LAYOUT"));

  EXPECT_EQ(drive->SetAttributes(Path("README.TXT"), 0), dos_error::kWriteProtected);
  EXPECT_EQ(drive->EraseFile(Path("EMPTY.TXT")), dos_error::kWriteProtected);
  // The directory's own state is reported ahead of the write protection, so this code differs from
  // its neighbours.
  EXPECT_EQ(drive->RemoveDirectory(Path("SUB\\DEEP")), dos_error::kAccessDenied);  // not empty
  EXPECT_EQ(drive->CreateText(Path("NEW.TXT"), text), dos_error::kWriteProtected);
  std::unique_ptr<BlockHandle> h;
  // Opening for writing succeeds even here; the refusal comes with Write and Truncate, while
  // CreateText above fails at once.
  ASSERT_EQ(drive->OpenBlock(Path("SUB\\B.DAT"), true, h), 0);
  uint8_t fill[16] = {};
  size_t written = 0;
  EXPECT_EQ(h->Write(fill, sizeof fill, written), dos_error::kWriteProtected);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(h->Truncate(), dos_error::kWriteProtected);
  EXPECT_EQ(h->Close(), 0);
  EXPECT_EQ(ReadBytes(image), before);
}

TEST_F(FatLayout, AWritableImageIsHeldByOneDriveAtATime) {
  std::string image = Sample(12);
  std::string error;
  auto first = OpenFatImageDrive(image, error);
  ASSERT_TRUE(first) << error;
  // A second mount, even in the same process, would keep its own FAT.
  EXPECT_EQ(OpenFatImageDrive(image, error), nullptr);
  EXPECT_EQ(error, image + ": the image is in use by another program (it holds a lock on it)");
  first.reset();
  // The drive returned here is a temporary that dies with the statement, so its lock is gone again
  // before the read-only part.
  EXPECT_TRUE(OpenFatImageDrive(image, error)) << "the lock outlived the drive: " << error;
  // Read-only, two may read at once.
  ASSERT_EQ(chmod(image.c_str(), 0444), 0);
  // Kept in a variable so that it is still open while the next line mounts the image again.
  auto reader = OpenFatImageDrive(image, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_TRUE(OpenFatImageDrive(image, error)) << error;
}

TEST_F(FatLayout, FirstFatPartitionOfAnMbrDiskIsTheDrive) {
  std::string fs = Sample(16, "part.img");
  std::string part = ReadBytes(fs);
  // One empty partition entry, then the FAT16 one at 1 MiB.
  std::string disk(1 << 20, '\0');
  // In an MBR entry the type is at byte 4, the first sector at 8 and the sector count at 12.
  // Sector 2048 * 512 bytes = 1 MiB, the length of `disk`, so the partition starts where `part` is
  // appended.
  std::string entry(16, '\0');
  entry[4] = 0x06;
  entry.replace(8, 4, Le32(2048));
  entry.replace(12, 4, Le32(static_cast<uint32_t>(part.size() / 512)));
  // The table starts at 446; the second entry goes to 462 and the first stays zero, so the mount
  // has to pass over an empty entry.
  disk.replace(446 + 16, 16, entry);
  disk[510] = 0x55;
  disk[511] = static_cast<char>(0xAA);
  std::string image = dir / "mbr.img";
  WriteFileBytes(image, disk + part);

  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  std::unique_ptr<DirSnapshot> snap;
  ASSERT_EQ(drive->OpenSnapshot(Path("SUB"), snap), 0);
  // Guards the indices below; "." and ".." take entries 0 and 1.
  ASSERT_GE(snap->entries.size(), 4u);
  EXPECT_EQ(snap->entries[2].name, "DEEP");
  EXPECT_EQ(snap->entries[3].name, "B.DAT");
  ASSERT_EQ(drive->EraseFile(Path("SUB\\B.DAT")), 0);
  ASSERT_EQ(drive->EraseFile(Path("LONGFI~1.TEX")), 0);

  // The @@1M suffix tells mtools at which offset the file system starts.
  auto listing = Mtools("mdir", image + "@@1M", "-a ::SUB");
  EXPECT_FALSE(Contains(listing.out, "B        DAT")) << listing.out;
  EXPECT_TRUE(Contains(listing.out, "DEEP")) << listing.out;
  // The MBR sector is untouched; the partition checks clean on its own.
  std::string after = ReadBytes(image);
  EXPECT_EQ(after.substr(0, 1 << 20), disk);
  WriteFileBytes(fs, after.substr(1 << 20));
  auto fsck = CheckImage(fs);
  EXPECT_EQ(fsck.status, 0) << fsck.out;
}

TEST_F(FatLayout, Fat32WithoutMirroringChangesOnlyTheActiveFat) {
  std::string image = Sample(32);
  std::string boot = ReadBytes(image).substr(0, 512);
  uint32_t reserved = uint8_t(boot[14]) | uint8_t(boot[15]) << 8;
  uint32_t fatBytes = Le32At(boot, 36) * 512;
  // The length is given because the literal holds a zero byte that would otherwise end the string.
  // This precedes the `before` copy, so the edit itself does not count as a change.
  WriteBytesAt(image, 40, std::string("\x81\x00", 2));  // FAT 1 active, no mirroring
  std::string before = ReadBytes(image);

  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  ASSERT_EQ(drive->EraseFile(Path("SUB\\B.DAT")), 0);
  // Read while the drive is still mounted: the erase must have reached the file by the time it
  // returns.
  std::string after = ReadBytes(image);
  size_t fat0 = reserved * 512, fat1 = fat0 + fatBytes;
  EXPECT_EQ(after.substr(fat0, fatBytes), before.substr(fat0, fatBytes));
  EXPECT_NE(after.substr(fat1, fatBytes), before.substr(fat1, fatBytes));
}

TEST_F(FatLayout, Fat32FreeCountFollowsOrBecomesUnknown) {
  struct Case {
    const char* what;
    uint32_t stored;  // 0: leave mkfs.fat's count
    bool unknownAfter;
  };
  // An unknown count must stay unknown: adding 40 to 0xFFFFFFFF would wrap to 39, which looks like
  // a real count.
  for (Case c : {Case{"right", 0, false}, Case{"unknown", 0xFFFFFFFF, true},
                 Case{"impossible", 0x7FFFFFF0, true}}) {
    SCOPED_TRACE(c.what);
    std::string image = Sample(32);
    // Byte 48 holds the low byte of the FSInfo sector's number, and the free count lies 488 bytes
    // into that sector. Sector 1 would put the count at 512 + 488 = 1000.
    size_t info = 512 * (uint8_t(ReadBytes(image)[48]));
    if (c.stored) WriteBytesAt(image, info + 488, Le32(c.stored));
    uint32_t before = Le32At(ReadBytes(image), info + 488);
    auto drive = MountImage(image);
    ASSERT_TRUE(drive);
    ASSERT_EQ(drive->EraseFile(Path("SUB\\B.DAT")), 0);  // 20000 bytes: 40 clusters
    uint32_t after = Le32At(ReadBytes(image), info + 488);
    if (c.unknownAfter) {
      EXPECT_EQ(after, 0xFFFFFFFFu);
    } else {
      // With clusters of 512 bytes, 39 hold 19968 bytes, so the last 32 of the 20000 need a
      // fortieth.
      EXPECT_EQ(after, before + 40);
      auto fsck = CheckImage(image);
      EXPECT_EQ(fsck.status, 0) << fsck.out;
    }
  }
}

}  // namespace
}  // namespace nv::test
