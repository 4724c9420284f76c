// Deleting, cleaning and cutting files on images of every FAT type, by the
// program's own eraser and by the drive's calls, checked
// with the FAT tools: mattrib/mdir show exactly what is left, fsck.fat finds
// nothing to repair, and after cleaning neither the image bytes nor
// sleuthkit's recovery bring back any byte of a file.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "erase/entry_eraser.h"
#include "support/fat_image_tools.h"
#include "support/pass_through_drive.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace nv::test {
namespace {

constexpr const char* kPattern = "Q7ZK-UNIQUE-9XJW";

// The DOS text of `path` on drive A:.
std::string OnA(const DosPath& path) {
  std::string text = "A:";
  for (const std::string& part : path) text += "\\" + part;
  return text;
}

// An image drive whose erases leave of the names what the test says,
// whatever the eraser asks: so a clean by the program's own eraser can be
// checked with the names kept, where the recovery tools still find each
// file and can look for its bytes.
class NamesAsSaid : public PassThroughDrive {
 public:
  explicit NamesAsSaid(std::unique_ptr<Drive> inner) : PassThroughDrive(std::move(inner)) {}
  EraseName names = EraseName::kKeep;

  Status EraseFile(const DosPath& path, EraseName, EntryPlace* place) override {
    return Inner().EraseFile(path, names, place);
  }
  Status RemoveDirectory(const DosPath& path, EraseName, EntryPlace* place) override {
    return Inner().RemoveDirectory(path, names, place);
  }
};

// An image mounted as drive A: of a run of the program.
struct ImageRun {
  explicit ImageRun(const std::string& image) {
    rig.run.Settings.DeleteReadOnly = true;
    if (auto inner = MountImage(image)) {
      auto drive = std::make_unique<NamesAsSaid>(std::move(inner));
      names = drive.get();
      rig.drives.Mount(0, std::move(drive));
    }
  }
  Drive* Get() { return rig.drives.Get(0); }
  // Lets the image go, as the end of a run does.
  void Unmount() { rig.drives.Mount(0, nullptr); }
  TestRun rig;
  NamesAsSaid* names = nullptr;
};

// Deletes everything in `dir` and below, depth first, the way a recursive
// deletion of *.* does: files (read-only ones after clearing the bit), then
// the directories once empty. The label stays. The program's own eraser
// takes each entry (with cleaning on when `clean`), as a run does; the
// erases leave of the names what `name` says.
void DeleteTree(ImageRun& on, const DosPath& dir, bool clean, EraseName name = EraseName::kKeep) {
  Drive* drive = on.Get();
  ASSERT_TRUE(drive);
  on.rig.run.Settings.Clean = clean;
  on.names->names = name;
  std::function<void(const DosPath&)> deleteBelow = [&](const DosPath& at) {
    std::unique_ptr<DirSnapshot> snap;
    ASSERT_EQ(drive->OpenSnapshot(at, snap), 0);
    for (const auto& e : snap->entries) {
      if (e.name == "." || e.name == ".." || (e.attr & dos_attr::kVolumeLabel)) continue;
      DosPath path = at;
      path.push_back(e.name);
      SCOPED_TRACE(e.name);
      const bool isDirectory = (e.attr & dos_attr::kDirectory) != 0;
      if (isDirectory) deleteBelow(path);
      EraseEntry(on.rig.run, OnA(path), isDirectory);
      DriveEntry gone;
      ASSERT_EQ(drive->Stat(path, gone), dos_error::kFileNotFound);
    }
  };
  deleteBelow(dir);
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
  ImageRun on(image);
  Drive* drive = on.Get();
  ASSERT_TRUE(drive);
  DeleteTree(on, Path("SUB"), false);
  ASSERT_EQ(drive->RemoveDirectory(Path("SUB")), 0);
  ASSERT_EQ(drive->EraseFile(Path("HIDDEN.DAT")), 0);
  ASSERT_EQ(drive->EraseFile(Path("LONGFI~1.TEX")), 0);
  EXPECT_EQ(ImagePaths(image),
            (std::set<std::string>{"::/", "::/README.TXT", "::/IO.SYS", "::/EMPTY.TXT", "::/HIDDIR",
                                   "::/HIDDIR/X.TXT"}));
  ExpectClean();

  DeleteTree(on, {}, false);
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
    ImageRun on(plain);
    DeleteTree(on, {}, false);
  }
  EXPECT_TRUE(Contains(ReadBytes(plain), kPattern));
  std::string recoveredPlain = RecoveredBytes(plain, SampleFiles().size());
  EXPECT_TRUE(Contains(recoveredPlain, kPattern));
  EXPECT_NE(FirstRecoveredPiece(recoveredPlain, kPattern), "");

  {
    ImageRun on(image);
    DeleteTree(on, {}, true);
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
TEST_P(FatErase, ErasesThatCleanTheNameLeaveNoneOfIt) {
  if (!HaveTool("fls")) GTEST_SKIP() << "sleuthkit is not installed";
  std::string plain = dir / "plain.img";
  MakeImage(plain, GetParam());
  FillSampleTree(plain, dir.path(), kPattern);
  {
    ImageRun on(plain);
    DeleteTree(on, {}, true);
  }
  EXPECT_NE(FirstNamePieceShown(DeletedListing(plain)), "");

  // SUB and all below it first, while the root's entries stay.
  auto rootListing = [&] { return Mtools("mdir", image, "-a ::").out; };
  std::string rootBefore = rootListing();
  ImageRun on(image);
  Drive* drive = on.Get();
  ASSERT_TRUE(drive);
  DeleteTree(on, Path("SUB"), true, EraseName::kClean);
  ASSERT_EQ(drive->RemoveDirectory(Path("SUB"), EraseName::kClean), 0);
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

  DeleteTree(on, {}, true, EraseName::kClean);
  on.Unmount();
  EXPECT_EQ(ImagePaths(image), std::set<std::string>{"::/"});
  std::string listing = DeletedListing(image);
  EXPECT_EQ(FirstNamePieceShown(listing), "") << listing;
  EXPECT_EQ(FirstRecoveredPiece(ReadBytes(image), kPattern), "");
  ExpectClean();
}

// What the failure line names for an entry of an image: the image file and
// the path inside it, by the names the entries have there.
TEST_P(FatErase, TheHostPathOfAnEntryIsTheImageAndThePathInIt) {
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  const HostLocation entry = drive->Locate(Path("SUB\\B.DAT"));
  EXPECT_EQ(entry.root, image + ":");
  EXPECT_EQ(entry.separator, '\\');
  EXPECT_EQ(entry.names, (std::vector<std::string>{"SUB", "B.DAT"}));
  EXPECT_EQ(drive->Locate({}).root, image + ":");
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
