// An image that another program writes while it is mounted (the mtools
// take no lock). The drive's writes stop at the first one after such a
// write, the run's own writes never count as another's, and a change
// through a search's place goes only to the entry that the place has seen.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/fat/fat_image_drive.h"
#include "support/fat_image_tools.h"
#include "support/temp_dir.h"

namespace nv::test {
namespace {

// The image's change time, as the drive compares it.
timespec ChangeTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_ctim;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class FatAnotherWriterOnDrive : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const std::string missing = MissingTool({"mkfs.fat", "fsck.fat", "mcopy", "mdel"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
    MakeImage(image, GetParam());
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"})
      Put(name, std::string(1500, name[0]));
  }

  void Put(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir / "put", bytes);
    auto r = Mtools("mcopy", image, "-o " + Quote(dir / "put") + " ::" + name);
    ASSERT_EQ(r.status, 0) << r.out;
  }

  TempDir dir;
  const std::string image = dir / "disk.img";
};

TEST_P(FatAnotherWriterOnDrive, AWriteByAnotherProgramStopsEveryWriteAfterIt) {
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  // The run's own writes, back to back: each moves the change time, and
  // none of them is taken for another program's.
  ASSERT_EQ(drive->EraseFile({"A.TXT"}), 0);
  ASSERT_EQ(drive->SetAttributes({"B.TXT"}, dos_attr::kReadOnly), 0);
  ASSERT_EQ(drive->SetAttributes({"B.TXT"}, dos_attr::kArchive), 0);
  ASSERT_EQ(drive->EraseFile({"B.TXT"}), 0);

  // Another program writes one byte as it stands: no content differs, the
  // change time does.
  const timespec before = ChangeTime(image);
  const std::string mark = ReadBytesAt(image, 0, 1);
  int fd = open(image.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, mark.data(), 1, 0), 1);
  close(fd);
  if (SameTime(ChangeTime(image), before))
    GTEST_SKIP() << "this file system kept the change time over a write";
  const std::string left = ReadBytes(image);

  EXPECT_EQ(drive->EraseFile({"C.TXT"}), dos_error::kImageChanged);
  EXPECT_EQ(drive->SetAttributes({"C.TXT"}, dos_attr::kHidden), dos_error::kImageChanged);
  std::unique_ptr<BlockHandle> block;
  ASSERT_EQ(drive->OpenBlock({"D.TXT"}, true, block), 0);
  size_t written = 0;
  const uint8_t fill[4] = {0xFE, 0xFE, 0xFE, 0xFE};
  EXPECT_EQ(block->Write(fill, sizeof fill, written), dos_error::kImageChanged);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(block->Close(), 0);
  std::unique_ptr<TextHandle> text;
  EXPECT_EQ(drive->CreateText({"NEW.TXT"}, text), dos_error::kImageChanged);
  // Reads still go on.
  DriveEntry e;
  EXPECT_EQ(drive->Stat({"C.TXT"}, e), 0);
  EXPECT_TRUE(ReadBytes(image) == left) << "the drive wrote after another program";
  auto fsck = CheckImage(image);
  EXPECT_EQ(fsck.status, 0) << fsck.out;
}

TEST_P(FatAnotherWriterOnDrive, AChangeThroughAPlaceGoesOnlyToTheEntryItHasSeen) {
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  // The run's own cut, through a handle opened with the place, is what
  // the place has seen of the slot afterwards: the erase goes on.
  EntryPlacePtr d = PlaceOf(*drive, "D.TXT");
  ASSERT_TRUE(d);
  std::unique_ptr<BlockHandle> block;
  ASSERT_EQ(drive->OpenBlock({"D.TXT"}, true, block, d.get()), 0);
  ASSERT_EQ(block->Seek(0), 0);
  ASSERT_EQ(block->Truncate(), 0);
  ASSERT_EQ(block->Close(), 0);
  EXPECT_EQ(drive->EraseFile({"D.TXT"}, EraseName::kKeep, d.get()), 0);

  // Another program deletes B.TXT and renames C.TXT to B.TXT, which mren
  // writes into B's old slot: the same slot, name and size, C's clusters.
  EntryPlacePtr b = PlaceOf(*drive, "B.TXT");
  EntryPlacePtr c = PlaceOf(*drive, "C.TXT");
  ASSERT_TRUE(b && c);
  ASSERT_EQ(Mtools("mdel", image, "::B.TXT").status, 0);
  auto r = Mtools("mren", image, "::C.TXT ::B.TXT");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string left = ReadBytes(image);

  const DosPath path{"B.TXT"};
  EXPECT_EQ(drive->SetAttributes(path, dos_attr::kArchive, b.get()), dos_error::kEntryChanged);
  EXPECT_EQ(drive->OpenBlock(path, true, block, b.get()), dos_error::kEntryChanged);
  EXPECT_EQ(drive->EraseFile(path, EraseName::kKeep, b.get()), dos_error::kEntryChanged);
  // A lookup reads what stands there now; C.TXT's name leads nowhere.
  DriveEntry e;
  EXPECT_EQ(drive->Stat(path, e, b.get(), nullptr), 0);
  EXPECT_EQ(drive->EraseFile({"C.TXT"}, EraseName::kKeep, c.get()), dos_error::kFileNotFound);
  EXPECT_TRUE(ReadBytes(image) == left) << "a change reached an entry the search never saw";
  EXPECT_EQ(Mtools("mtype", image, "::B.TXT").out, std::string(1500, 'C'));
}

INSTANTIATE_TEST_SUITE_P(Types, FatAnotherWriterOnDrive, ::testing::Values(12, 16, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Fat" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace nv::test
