// Text files written on images through the disk services, as a log is:
// created or emptied, grown cluster by cluster, flushed, closed. mtools read
// back the same bytes and fsck.fat finds nothing to repair after every flush.

#include <gtest/gtest.h>

#include <string>

#include "platform/disk/disk_services.h"
#include "platform/disk/drive_table.h"
#include "platform/fat/fat_image_drive.h"
#include "platform/fat/fat_volume.h"
#include "platform/process/program_exit.h"
#include "support/exit_code.h"
#include "support/fat_image_tools.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace nv::test {
namespace {

// An image mounted as A: under the disk services.
struct ImageRig {
  explicit ImageRig(const std::string& image) : disk(drives, output) {
    drives.Mount(0, MountImage(image));
  }

  // The exit code a call ends the program with; -1 when it returns.
  template <typename F>
  int ExitCode(F&& f) {
    return ExitCodeOf(std::forward<F>(f));
  }

  DriveTable drives;
  CapturedOutput output;
  DiskServices disk;
};

std::string Line(int i) { return "line " + std::to_string(i) + " of a text written on an image"; }

// The file's bytes as mtype shows them.
std::string Mtype(const std::string& image, const std::string& path) {
  auto r = Mtools("mtype", image, Quote(path));
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

void ExpectClean(const std::string& image) {
  auto fsck = CheckImage(image);
  EXPECT_EQ(fsck.status, 0) << fsck.out;
}

class FatText : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string missing = MissingTool({"mkfs.fat", "fsck.fat", "mcopy", "mtype", "mdir"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
    image = dir / "disk.img";
    MakeImage(image, GetParam());
    ASSERT_EQ(Mtools("mmd", image, "::SUB").status, 0);
  }

  TempDir dir;
  std::string image;
};

TEST_P(FatText, WrittenLinesReadBackAndEveryFlushLeavesTheImageWhole) {
  ImageRig rig(image);
  TextFile log;
  rig.disk.BindTextFile(log, "A:\\SUB\\NEW.LOG");
  rig.disk.CreateTextForWriting(log);
  std::string expected;
  // 16 KB: many clusters on every type; a flush every 100 lines.
  for (int i = 1; i <= 400; ++i) {
    rig.disk.WriteTextLine(log, Line(i));
    expected += Line(i) + "\r\n";
    if (i % 100 == 0) {
      rig.disk.FlushTextFile(log);
      SCOPED_TRACE("after line " + std::to_string(i));
      ExpectClean(image);
      EXPECT_EQ(Mtype(image, "::SUB/NEW.LOG"), expected);
    }
  }
  rig.disk.WriteTextLine(log, "last");
  expected += "last\r\n";
  rig.disk.CloseTextFile(log);
  EXPECT_EQ(Mtype(image, "::SUB/NEW.LOG"), expected);
  ExpectClean(image);
  auto attr = Mtools("mattrib", image, "::SUB/NEW.LOG");
  EXPECT_TRUE(Contains(attr.out, "  A          ::/SUB/NEW.LOG")) << attr.out;

  // A file in the root, too: the fixed root of FAT12/16 or the FAT32 chain.
  rig.disk.BindTextFile(log, "A:\\ROOT.TXT");
  rig.disk.CreateTextForWriting(log);
  rig.disk.WriteTextLine(log, "root");
  rig.disk.CloseTextFile(log);
  EXPECT_EQ(Mtype(image, "::ROOT.TXT"), "root\r\n");
  ExpectClean(image);
}

TEST_P(FatText, AnExistingFileIsEmptiedAndKeepsItsLongName) {
  std::string host = dir / "old.bin";
  WriteFileBytes(host, std::string(9000, 'o'));
  ASSERT_EQ(Mtools("mcopy", image, Quote(host) + " " + Quote("::Old Long Name.txt")).status, 0);
  {
    ImageRig rig(image);
    TextFile log;
    rig.disk.BindTextFile(log, "A:\\OLDLON~1.TXT");
    rig.disk.CreateTextForWriting(log);
    rig.disk.WriteTextLine(log, "short");
    rig.disk.CloseTextFile(log);
  }
  EXPECT_EQ(Mtype(image, "::Old Long Name.txt"), "short\r\n");
  // The freed clusters are free in every FAT copy and in the FAT32 count.
  ExpectClean(image);

  // What cannot be made a text: a read-only file, a directory, an open file,
  // a file in a directory that does not exist. (The image is mounted again
  // after mattrib: a run ends at an image that another program wrote.)
  ASSERT_EQ(Mtools("mattrib", image, "+r ::OLDLON~1.TXT").status, 0);
  ImageRig rig(image);
  TextFile log;
  TextFile other;
  rig.disk.BindTextFile(other, "A:\\OLDLON~1.TXT");
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.CreateTextForWriting(other); }), dos_error::kAccessDenied);
  rig.disk.BindTextFile(other, "A:\\SUB");
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.CreateTextForWriting(other); }), dos_error::kAccessDenied);
  rig.disk.BindTextFile(log, "A:\\OPEN.TXT");
  rig.disk.CreateTextForWriting(log);
  rig.disk.BindTextFile(other, "A:\\OPEN.TXT");
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.CreateTextForWriting(other); }), dos_error::kAccessDenied);
  // Nor may the open file be opened for block writes or erased.
  BlockFile block;
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.OpenBlockFile(block, "A:\\OPEN.TXT"); }),
            dos_error::kAccessDenied);
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.EraseFile("A:\\OPEN.TXT"); }), dos_error::kAccessDenied);
  rig.disk.BindTextFile(other, "A:\\NODIR\\X.TXT");
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.CreateTextForWriting(other); }), dos_error::kPathNotFound);
  rig.disk.CloseTextFile(log);
  ExpectClean(image);
}

TEST_P(FatText, AFullDirectoryGrowsAndDeletedSlotsAreTakenFirst) {
  uint32_t slotsPerCluster = 0;
  {
    std::string error;
    auto volume = FatVolume::Open(image, error);
    ASSERT_TRUE(volume) << error;
    slotsPerCluster = volume->Geometry().ClusterBytes() / 32;
  }
  // "." and ".." and files up to the last slot of SUB's only cluster.
  std::string sources;
  for (uint32_t i = 0; i + 2 < slotsPerCluster; ++i) {
    std::string host = dir / ("F" + std::to_string(i) + ".TXT");
    WriteFileBytes(host, "f");
    sources += Quote(host) + " ";
  }
  ASSERT_EQ(Mtools("mcopy", image, sources + "::SUB").status, 0);

  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  std::unique_ptr<TextHandle> text;
  size_t written = 0;
  ASSERT_EQ(drive->CreateText(Path("SUB\\GROWN.TXT"), text), 0);
  ASSERT_EQ(text->Write("grown", 5, written), 0);
  EXPECT_EQ(written, 5u);
  ASSERT_EQ(text->Close(), 0);
  ExpectClean(image);
  EXPECT_EQ(Mtype(image, "::SUB/GROWN.TXT"), "grown");

  // A deleted slot is taken before the end of the directory: the new file
  // stands where F1.TXT stood.
  ASSERT_EQ(drive->EraseFile(Path("SUB\\F1.TXT")), 0);
  ASSERT_EQ(drive->CreateText(Path("SUB\\AGAIN.TXT"), text), 0);
  ASSERT_EQ(text->Close(), 0);
  std::unique_ptr<DirSnapshot> snap;
  ASSERT_EQ(drive->OpenSnapshot(Path("SUB"), snap), 0);
  ASSERT_EQ(snap->entries.size(), slotsPerCluster + 1);
  EXPECT_EQ(snap->entries[3].name, "AGAIN.TXT");
  EXPECT_EQ(snap->entries.back().name, "GROWN.TXT");
  EXPECT_EQ(snap->entries[3].attr, dos_attr::kArchive);
  ExpectClean(image);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, FatText, ::testing::Values(12, 16, 32),
                         [](const auto& info) { return "FAT" + std::to_string(info.param); });

// A 64 KB FAT12 volume: 16 root slots, 31 clusters of 2 KB.
class FatTextTiny : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingTool({"mkfs.fat", "fsck.fat", "mcopy", "mtype"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
    image = dir / "tiny.img";
    auto r = RunCommand("mkfs.fat -C -F 12 -r 16 -i 12345678 " + Quote(image) + " 64");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string sources;
    for (int i = 0; i < 16; ++i) {
      std::string host = dir / ("R" + std::to_string(i) + ".TXT");
      WriteFileBytes(host, "r");
      sources += Quote(host) + " ";
    }
    ASSERT_EQ(Mtools("mcopy", image, sources + "::").status, 0);
  }

  TempDir dir;
  std::string image;
};

TEST_F(FatTextTiny, AFullRootIsFiveAndAFullVolumeIs101) {
  std::string before = ReadBytes(image);
  {
    ImageRig rig(image);
    TextFile log;
    rig.disk.BindTextFile(log, "A:\\NEW.LOG");
    EXPECT_EQ(rig.ExitCode([&] { rig.disk.CreateTextForWriting(log); }), dos_error::kAccessDenied);
  }
  EXPECT_EQ(ReadBytes(image), before);

  ASSERT_EQ(Mtools("mdel", image, "::R0.TXT").status, 0);
  std::string sent;
  {
    ImageRig rig(image);
    TextFile log;
    rig.disk.BindTextFile(log, "A:\\NEW.LOG");
    rig.disk.CreateTextForWriting(log);
    int code = rig.ExitCode([&] {
      for (int i = 1; i <= 5000; ++i) {
        rig.disk.WriteTextLine(log, Line(i));
        sent += Line(i) + "\r\n";
        rig.disk.FlushTextFile(log);
      }
    });
    EXPECT_EQ(code, dos_error::kShortTextWrite);
    // The program would end here; what went out is on the image, whole.
  }
  ExpectClean(image);
  // 16 clusters were free: the file holds exactly what fitted of the lines.
  std::string got = Mtype(image, "::NEW.LOG");
  EXPECT_EQ(got.size(), 16u * 2048);
  EXPECT_EQ(got, sent.substr(0, got.size()));
  auto mdir = Mtools("mdir", image, "::");
  EXPECT_TRUE(Contains(mdir.out, " 0 bytes free")) << mdir.out;
}

}  // namespace
}  // namespace nv::test
