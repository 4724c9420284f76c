// Deleting, cleaning and cutting files on images of every FAT type, checked
// with the FAT tools: mattrib/mdir show exactly what is left, fsck.fat finds
// nothing to repair, and after cleaning neither the image bytes nor
// sleuthkit's recovery bring back any byte of a file.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "support/fat_image_tools.h"
#include "support/temp_dir.h"

namespace nv::test {
namespace {

constexpr const char* kPattern = "Q7ZK-UNIQUE-9XJW";

// Overwrites the file in place with 0xFE in blocks and cuts it to 0, as the
// eraser does when it cleans.
void Clean(Drive& drive, const DosPath& path, int64_t size) {
  std::unique_ptr<BlockHandle> h;
  ASSERT_EQ(drive.OpenBlock(path, true, h), 0);
  std::vector<uint8_t> block(16384, 0xFE);
  for (int64_t at = 0; at < size;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(size - at, 16384)), written = 0;
    ASSERT_EQ(h->Seek(at), 0);
    ASSERT_EQ(h->Write(block.data(), n, written), 0);
    ASSERT_EQ(written, n);
    at += static_cast<int64_t>(n);
  }
  ASSERT_EQ(h->Seek(0), 0);
  ASSERT_EQ(h->Truncate(), 0);
  ASSERT_EQ(h->Close(), 0);
}

// Deletes everything in `dir` and below, depth first, the way a recursive
// deletion of *.* does: files (read-only ones after clearing the bit), then
// the directories once empty. The label stays. `name` is what the erases
// leave of the names.
void DeleteTree(Drive& drive, const DosPath& dir, bool clean, EraseName name = EraseName::kKeep) {
  std::unique_ptr<DirSnapshot> snap;
  ASSERT_EQ(drive.OpenSnapshot(dir, snap), 0);
  for (const auto& e : snap->entries) {
    if (e.name == "." || e.name == ".." || (e.attr & dos_attr::kVolumeLabel)) continue;
    DosPath path = dir;
    path.push_back(e.name);
    SCOPED_TRACE(e.name);
    if (e.attr & dos_attr::kDirectory) {
      DeleteTree(drive, path, clean, name);
      ASSERT_EQ(drive.RemoveDirectory(path, name), 0);
      continue;
    }
    if (e.attr & dos_attr::kReadOnly) {
      ASSERT_EQ(drive.SetAttributes(path, e.attr & ~dos_attr::kReadOnly), 0);
    }
    if (clean) Clean(drive, path, e.size);
    ASSERT_EQ(drive.EraseFile(path, name), 0);
  }
}

class FatErase : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string missing = MissingTool({"mkfs.fat", "mcopy", "mattrib", "mlabel", "fsck.fat"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
    image = dir / "disk.img";
    MakeImage(image, GetParam());
    FillSampleTree(image, dir.path(), kPattern);
    ASSERT_EQ(CheckImage(image).status, 0);
  }

  void ExpectClean() {
    auto fsck = CheckImage(image);
    EXPECT_EQ(fsck.status, 0) << fsck.out;
  }

  TempDir dir;
  std::string image;
};

TEST_P(FatErase, DeletionLeavesExactlyTheRestAndNothingToRepair) {
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  DeleteTree(*drive, Path("SUB"), false);
  ASSERT_EQ(drive->RemoveDirectory(Path("SUB")), 0);
  ASSERT_EQ(drive->EraseFile(Path("HIDDEN.DAT")), 0);
  ASSERT_EQ(drive->EraseFile(Path("LONGFI~1.TEX")), 0);
  EXPECT_EQ(ImagePaths(image),
            (std::set<std::string>{"::/", "::/README.TXT", "::/IO.SYS", "::/EMPTY.TXT",
                                   "::/HIDDIR", "::/HIDDIR/X.TXT"}));
  ExpectClean();

  DeleteTree(*drive, {}, false);
  EXPECT_EQ(ImagePaths(image), std::set<std::string>{"::/"});
  auto mdir = Mtools("mdir", image, "-a ::");
  EXPECT_TRUE(Contains(mdir.out, std::string("is ") + kSampleLabel)) << mdir.out;
  EXPECT_TRUE(Contains(mdir.out, "No files")) << mdir.out;
  ExpectClean();
}

TEST_P(FatErase, CleaningLeavesNoByteOfAnyFile) {
  if (!HaveTool("fls") || !HaveTool("icat")) GTEST_SKIP() << "sleuthkit is not installed";
  // Without cleaning the data stays behind, so the checks below can fail.
  std::string plain = dir / "plain.img";
  MakeImage(plain, GetParam());
  FillSampleTree(plain, dir.path(), kPattern);
  {
    auto drive = MountImage(plain);
    ASSERT_TRUE(drive);
    DeleteTree(*drive, {}, false);
  }
  EXPECT_TRUE(Contains(ReadBytes(plain), kPattern));
  std::string recoveredPlain = RecoveredBytes(plain, SampleFiles().size());
  EXPECT_TRUE(Contains(recoveredPlain, kPattern));
  EXPECT_NE(FirstRecoveredPiece(recoveredPlain, kPattern), "");

  {
    auto drive = MountImage(image);
    ASSERT_TRUE(drive);
    DeleteTree(*drive, {}, true);
  }
  EXPECT_EQ(ImagePaths(image), std::set<std::string>{"::/"});
  EXPECT_FALSE(Contains(ReadBytes(image), kPattern));
  // Not even a piece of a file: any 16 bytes of its contents.
  EXPECT_EQ(FirstRecoveredPiece(RecoveredBytes(image, SampleFiles().size()), kPattern), "");
  ExpectClean();
}

// Erases after a clean leave the slots no part of the names, short or
// long, of files and directories alike; plain erases leave them, so the
// check can fail. The entries that stay list as before.
TEST_P(FatErase, ErasesThatWipeTheNameLeaveNoneOfIt) {
  if (!HaveTool("fls")) GTEST_SKIP() << "sleuthkit is not installed";
  std::string plain = dir / "plain.img";
  MakeImage(plain, GetParam());
  FillSampleTree(plain, dir.path(), kPattern);
  {
    auto drive = MountImage(plain);
    ASSERT_TRUE(drive);
    DeleteTree(*drive, {}, true);
  }
  EXPECT_NE(FirstNamePieceShown(DeletedListing(plain)), "");

  // SUB and all below it first, while the root's entries stay.
  auto rootListing = [&] { return Mtools("mdir", image, "-a ::").out; };
  std::string rootBefore = rootListing();
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  DeleteTree(*drive, Path("SUB"), true, EraseName::kWipe);
  ASSERT_EQ(drive->RemoveDirectory(Path("SUB"), EraseName::kWipe), 0);
  std::string rootAfter = rootListing();
  EXPECT_FALSE(Contains(rootAfter, "SUB ")) << rootAfter;
  // mdir's totals line changes with the free space; every other line stays.
  auto entryLines = [](const std::string& listing) {
    std::set<std::string> lines;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
      if (!Contains(line, "bytes free") && !Contains(line, "SUB ") && !Contains(line, " files "))
        lines.insert(line);
    return lines;
  };
  EXPECT_EQ(entryLines(rootAfter), entryLines(rootBefore));
  ExpectClean();

  DeleteTree(*drive, {}, true, EraseName::kWipe);
  drive.reset();
  EXPECT_EQ(ImagePaths(image), std::set<std::string>{"::/"});
  std::string listing = DeletedListing(image);
  EXPECT_EQ(FirstNamePieceShown(listing), "") << listing;
  EXPECT_EQ(FirstRecoveredPiece(ReadBytes(image), kPattern), "");
  ExpectClean();
}

TEST_P(FatErase, CutsKeepTheChainAndTheSlotInStep) {
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  std::unique_ptr<BlockHandle> h;
  // To 5000 bytes: the first 5000 stay as they were.
  ASSERT_EQ(drive->OpenBlock(Path("SUB\\B.DAT"), true, h), 0);
  ASSERT_EQ(h->Seek(5000), 0);
  ASSERT_EQ(h->Truncate(), 0);
  ASSERT_EQ(h->Close(), 0);
  std::string out = dir / "b.out";
  ASSERT_EQ(Mtools("mcopy", image, "::SUB/B.DAT " + Quote(out)).status, 0);
  EXPECT_EQ(ReadBytes(out), SampleContent(SampleFiles()[5], kPattern).substr(0, 5000));
  ExpectClean();

  // To 0: no cluster left, size 0.
  ASSERT_EQ(drive->OpenBlock(Path("SUB\\B.DAT"), true, h), 0);
  ASSERT_EQ(h->Seek(0), 0);
  ASSERT_EQ(h->Truncate(), 0);
  ASSERT_EQ(h->Close(), 0);
  DriveEntry e;
  ASSERT_EQ(drive->Stat(Path("SUB\\B.DAT"), e), 0);
  EXPECT_EQ(e.size, 0);
  ExpectClean();
  ASSERT_EQ(drive->EraseFile(Path("SUB\\B.DAT")), 0);
  ExpectClean();
}

TEST_P(FatErase, WritesStayInsideTheFile) {
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  std::unique_ptr<BlockHandle> h;
  ASSERT_EQ(drive->OpenBlock(Path("README.TXT"), false, h), 0);
  std::vector<uint8_t> bytes(600, 'w');
  size_t written = 1;
  EXPECT_EQ(h->Write(bytes.data(), 10, written), dos_error::kAccessDenied);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(h->Close(), 0);
  // Read-only files open for reading only.
  EXPECT_EQ(drive->OpenBlock(Path("README.TXT"), true, h), dos_error::kAccessDenied);

  // 3000 bytes: a write over the end comes up short, one past it writes nothing.
  ASSERT_EQ(drive->OpenBlock(Path("HIDDEN.DAT"), true, h), 0);
  ASSERT_EQ(h->Seek(2990), 0);
  ASSERT_EQ(h->Write(bytes.data(), 100, written), 0);
  EXPECT_EQ(written, 10u);
  ASSERT_EQ(h->Seek(3000), 0);
  ASSERT_EQ(h->Write(bytes.data(), 100, written), 0);
  EXPECT_EQ(written, 0u);
  // Across cluster ends.
  ASSERT_EQ(h->Seek(100), 0);
  ASSERT_EQ(h->Write(bytes.data(), 600, written), 0);
  EXPECT_EQ(written, 600u);
  // An open file is in use.
  EXPECT_EQ(drive->EraseFile(Path("HIDDEN.DAT")), dos_error::kAccessDenied);
  ASSERT_EQ(h->Close(), 0);

  std::string out = dir / "h.out";
  ASSERT_EQ(Mtools("mcopy", image, "::HIDDEN.DAT " + Quote(out)).status, 0);
  std::string want = SampleContent(SampleFiles()[1], kPattern);
  want.replace(100, 600, std::string(600, 'w'));
  want.replace(2990, 10, std::string(10, 'w'));
  EXPECT_EQ(ReadBytes(out), want);
  ExpectClean();
}

TEST_P(FatErase, RefusesWhatDosRefuses) {
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  std::string before = ReadBytes(image);
  EXPECT_EQ(drive->EraseFile(Path("README.TXT")), dos_error::kAccessDenied);  // read-only
  EXPECT_EQ(drive->EraseFile(Path("SUB")), dos_error::kAccessDenied);
  EXPECT_EQ(drive->EraseFile(Path("NONE.TXT")), dos_error::kFileNotFound);
  EXPECT_EQ(drive->EraseFile(Path("NONE\\A.TXT")), dos_error::kPathNotFound);
  EXPECT_EQ(drive->EraseFile(Path(kSampleLabel)), dos_error::kFileNotFound);
  EXPECT_EQ(drive->RemoveDirectory(Path("")), dos_error::kCurrentDirectory);
  EXPECT_EQ(drive->RemoveDirectory(Path("SUB")), dos_error::kAccessDenied);  // not empty
  EXPECT_EQ(drive->RemoveDirectory(Path("SUB\\B.DAT")), dos_error::kAccessDenied);
  EXPECT_EQ(drive->RemoveDirectory(Path("NONE")), dos_error::kPathNotFound);
  std::unique_ptr<BlockHandle> h;
  EXPECT_EQ(drive->OpenBlock(Path("SUB"), false, h), dos_error::kAccessDenied);
  EXPECT_EQ(ReadBytes(image), before);

  // Attributes: the slot's byte changes, the kind of entry does not.
  ASSERT_EQ(drive->SetAttributes(Path("SUB"), dos_attr::kHidden), 0);
  ASSERT_EQ(drive->SetAttributes(Path("EMPTY.TXT"), dos_attr::kDirectory | dos_attr::kSystem), 0);
  DriveEntry e;
  ASSERT_EQ(drive->Stat(Path("SUB"), e), 0);
  EXPECT_EQ(e.attr, dos_attr::kDirectory | dos_attr::kHidden);
  ASSERT_EQ(drive->Stat(Path("EMPTY.TXT"), e), 0);
  EXPECT_EQ(e.attr, dos_attr::kSystem);
  ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(AllTypes, FatErase, ::testing::Values(12, 16, 32),
                         [](const auto& info) { return "FAT" + std::to_string(info.param); });

}  // namespace
}  // namespace nv::test
