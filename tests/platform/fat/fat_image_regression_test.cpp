// Damaged images found by fuzzing the image drive, each rebuilt from a
// small mkfs.fat image and a patch: the operation that meets the damage is
// refused with a code, nothing crashes, and a refused operation leaves the
// image byte for byte as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/disk/disk_services.h"
#include "platform/disk/drive_table.h"
#include "platform/fat/fat_image_drive.h"
#include "support/fat_image_tools.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace nv::test {
namespace {

uint16_t Le16At(const std::string& b, size_t at) {
  return static_cast<uint16_t>(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
std::string Le16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }

// The layout of a small FAT12 image, read from its boot sector.
struct Fat12 {
  explicit Fat12(const std::string& bytes) {
    sector = Le16At(bytes, 11);
    fatOffset = size_t{Le16At(bytes, 14)} * sector;
    fatBytes = size_t{Le16At(bytes, 22)} * sector;
    fatCount = uint8_t(bytes[16]);
    rootOffset = fatOffset + fatCount * fatBytes;
    rootSlots = Le16At(bytes, 17);
    clusterBytes = sector * uint8_t(bytes[13]);
  }
  // The offset of the root slot holding the 11-byte name.
  size_t RootSlot(const std::string& bytes, const std::string& name11) const {
    for (size_t at = rootOffset; at < rootOffset + rootSlots * 32; at += 32)
      if (bytes.compare(at, 11, name11) == 0) return at;
    throw std::runtime_error("no slot " + name11);
  }
  uint32_t Get(const std::string& bytes, uint32_t c) const {
    uint16_t pair = Le16At(bytes, fatOffset + c + c / 2);
    return (c & 1) ? pair >> 4 : pair & 0x0FFF;
  }
  void Set(std::string& bytes, uint32_t c, uint32_t v) const {
    for (size_t k = 0; k < fatCount; ++k) {
      size_t at = fatOffset + k * fatBytes + c + c / 2;
      uint16_t pair = Le16At(bytes, at);
      pair = (c & 1) ? uint16_t((pair & 0x000F) | (v << 4)) : uint16_t((pair & 0xF000) | v);
      bytes.replace(at, 2, Le16(pair));
    }
  }
  size_t sector, fatOffset, fatBytes, fatCount, rootOffset, rootSlots, clusterBytes;
};

class FatRegression : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingTool({"mkfs.fat", "mcopy"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
    image = dir / "small.img";
    auto r =
        RunCommand("rm -f " + Quote(image) + " && mkfs.fat -C -i 1 -s 1 " + Quote(image) + " 64");
    ASSERT_EQ(r.status, 0) << r.out;
  }
  void Copy(const std::string& name, size_t size) {
    std::string host = dir / "content";
    WriteFileBytes(host, std::string(size, 'c'));
    auto r = Mtools("mcopy", image, Quote(host) + " ::" + name);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  TempDir dir;
  std::string image;
};

// A chain that runs into the middle of another file's chain: erasing,
// emptying or cleaning either file would free or overwrite clusters that
// the other still holds, so each is refused with 162 and nothing is
// written. Listing still works.
TEST_F(FatRegression, ChainsThatJoinAreNeitherFreedNorWritten) {
  Copy("LONG.DAT", 1500);
  Copy("SHORT.DAT", 100);
  std::string bytes = ReadBytes(image);
  Fat12 fat(bytes);
  ASSERT_EQ(fat.clusterBytes, 512u);
  size_t longSlot = fat.RootSlot(bytes, "LONG    DAT");
  size_t shortSlot = fat.RootSlot(bytes, "SHORT   DAT");
  uint32_t longFirst = Le16At(bytes, longSlot + 26);
  uint32_t second = fat.Get(bytes, longFirst);
  uint32_t shortFirst = Le16At(bytes, shortSlot + 26);
  ASSERT_LT(second, 0xFF8u);
  // SHORT.DAT's single cluster now leads into LONG.DAT's second one.
  fat.Set(bytes, shortFirst, second);
  WriteFileBytes(image, bytes);

  auto drive = MountImage(image);
  DriveEntry e;
  EXPECT_EQ(drive->Stat(Path("SHORT.DAT"), e), 0);
  for (const char* name : {"SHORT.DAT", "LONG.DAT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(drive->EraseFile(Path(name)), dos_error::kDeviceError);
    std::unique_ptr<BlockHandle> block;
    EXPECT_EQ(drive->OpenBlock(Path(name), true, block), dos_error::kDeviceError);
    std::unique_ptr<TextHandle> text;
    EXPECT_EQ(drive->CreateText(Path(name), text), dos_error::kDeviceError);
    EXPECT_EQ(drive->OpenTextForReading(Path(name), text), dos_error::kDeviceError);
  }
  EXPECT_EQ(ReadBytes(image), bytes);
}

// An entry that starts inside another file's chain, or at the same cluster
// as another entry: the FAT shows nothing wrong, yet erasing, emptying or
// cleaning either would free or overwrite what the other still names.
TEST_F(FatRegression, EntriesThatStartInAnotherChainAreNeitherFreedNorWritten) {
  for (bool atStart : {false, true}) {
    SCOPED_TRACE(atStart ? "same start" : "start inside the other chain");
    SetUp();
    Copy("LONG.DAT", 1500);
    Copy("SHORT.DAT", 100);
    std::string bytes = ReadBytes(image);
    Fat12 fat(bytes);
    uint32_t longFirst = Le16At(bytes, fat.RootSlot(bytes, "LONG    DAT") + 26);
    uint32_t into = atStart ? longFirst : fat.Get(bytes, longFirst);
    bytes.replace(fat.RootSlot(bytes, "SHORT   DAT") + 26, 2, Le16(into));
    WriteFileBytes(image, bytes);

    auto drive = MountImage(image);
    for (const char* name : {"SHORT.DAT", "LONG.DAT"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(drive->EraseFile(Path(name)), dos_error::kDeviceError);
      std::unique_ptr<BlockHandle> block;
      EXPECT_EQ(drive->OpenBlock(Path(name), true, block), dos_error::kDeviceError);
      std::unique_ptr<TextHandle> text;
      EXPECT_EQ(drive->CreateText(Path(name), text), dos_error::kDeviceError);
    }
    EXPECT_TRUE(ReadBytes(image) == bytes) << "the image was written";
  }
}

// "." and ".." name a directory that its own entry in the parent holds:
// removing it through them would free clusters that entry still points at.
TEST_F(FatRegression, DotEntriesAreNeverRemoved) {
  auto r = Mtools("mmd", image, "::EMPTY ::EMPTY/INNER");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string bytes = ReadBytes(image);
  auto drive = MountImage(image);
  for (const char* path : {"EMPTY\\INNER\\.", "EMPTY\\INNER\\..", "EMPTY\\."}) {
    SCOPED_TRACE(path);
    DriveEntry e;
    ASSERT_EQ(drive->Stat(Path(path), e), 0);
    EXPECT_EQ(drive->RemoveDirectory(Path(path)), dos_error::kAccessDenied);
    EXPECT_EQ(drive->EraseFile(Path(path)), dos_error::kAccessDenied);
  }
  EXPECT_EQ(ReadBytes(image), bytes);
  EXPECT_EQ(drive->RemoveDirectory(Path("EMPTY\\INNER")), 0);
  EXPECT_EQ(drive->RemoveDirectory(Path("EMPTY")), 0);
  EXPECT_EQ(CheckImage(image).status, 0) << CheckImage(image).out;
}

// A damaged entry whose chain meets a cluster that the FAT shows free still
// holds that cluster: a new text must take other clusters, or its bytes
// would overwrite what the damaged directory or file still holds. This
// holds whether or not the damaged entry was looked at before.
TEST_F(FatRegression, NewTextsTakeNoClusterThatADamagedChainHolds) {
  enum Kind { kDirectory, kFileTail, kUnseenFile };
  struct Case {
    const char* what;
    Kind kind;
  };
  for (Case c : {Case{"a directory whose only cluster is marked free", kDirectory},
                 Case{"a file whose last cluster is marked free", kFileTail},
                 Case{"a file never looked at that starts at a free cluster", kUnseenFile}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    uint32_t held;
    {
      if (c.kind == kDirectory) {
        ASSERT_EQ(Mtools("mmd", image, "::DAMAGED").status, 0);
        ASSERT_EQ(Mtools("mmd", image, "::DAMAGED/INNER").status, 0);
      } else {
        Copy("DAMAGED.DAT", c.kind == kFileTail ? 1500 : 100);
      }
      std::string bytes = ReadBytes(image);
      Fat12 fat(bytes);
      held = Le16At(bytes,
                    fat.RootSlot(bytes, c.kind == kDirectory ? "DAMAGED    " : "DAMAGED DAT") + 26);
      while (c.kind == kFileTail && fat.Get(bytes, held) < 0xFF8) held = fat.Get(bytes, held);
      // The held cluster is the first free one, where a new file would go.
      fat.Set(bytes, held, 0);
      WriteFileBytes(image, bytes);
    }
    std::string bytes = ReadBytes(image);
    Fat12 fat(bytes);
    size_t dataOffset = fat.rootOffset + fat.rootSlots * 32;
    std::string heldBytes = bytes.substr(dataOffset + (held - 2) * fat.clusterBytes, 512);

    auto drive = MountImage(image);
    if (c.kind == kDirectory) {
      std::unique_ptr<DirSnapshot> snap;
      EXPECT_EQ(drive->OpenSnapshot(Path("DAMAGED"), snap), dos_error::kDeviceError);
    } else if (c.kind == kFileTail) {
      std::unique_ptr<TextHandle> reader;
      EXPECT_EQ(drive->OpenTextForReading(Path("DAMAGED.DAT"), reader), dos_error::kDeviceError);
    }
    std::unique_ptr<TextHandle> text;
    ASSERT_EQ(drive->CreateText(Path("NEW.TXT"), text), 0);
    std::string line(3000, 'n');
    size_t written = 0;
    ASSERT_EQ(text->Write(line.data(), line.size(), written), 0);
    EXPECT_EQ(written, line.size());
    ASSERT_EQ(text->Close(), 0);
    drive.reset();
    bytes = ReadBytes(image);
    EXPECT_TRUE(bytes.substr(dataOffset + (held - 2) * fat.clusterBytes, 512) == heldBytes)
        << "the held cluster was overwritten";
    EXPECT_EQ(Fat12(bytes).Get(bytes, held), 0u);
  }
}

// A subdirectory whose "." or ".." slot shows free or as the end is damaged:
// a new entry there would take the place that belongs to them, or stand
// behind an end mark where no search finds it. 162, nothing written.
TEST_F(FatRegression, NoNewEntryInADirectoryWithoutItsDotSlots) {
  ASSERT_EQ(Mtools("mmd", image, "::SUB").status, 0);
  std::string fresh = ReadBytes(image);
  Fat12 fat(fresh);
  uint32_t first = Le16At(fresh, fat.RootSlot(fresh, "SUB        ") + 26);
  size_t sub = fat.rootOffset + fat.rootSlots * 32 + (first - 2) * fat.clusterBytes;
  for (size_t slot : {0, 1}) {
    for (char mark : {'\xE5', '\0'}) {
      SCOPED_TRACE(std::to_string(slot) + " " + std::to_string(int(uint8_t(mark))));
      std::string bytes = fresh;
      bytes[sub + 32 * slot] = mark;
      WriteFileBytes(image, bytes);
      auto drive = MountImage(image);
      std::unique_ptr<TextHandle> text;
      EXPECT_EQ(drive->CreateText(Path("SUB\\NEW.TXT"), text), dos_error::kDeviceError);
      EXPECT_EQ(ReadBytes(image), bytes);
    }
  }
  WriteFileBytes(image, fresh);
  auto drive = MountImage(image);
  std::unique_ptr<TextHandle> text;
  EXPECT_EQ(drive->CreateText(Path("SUB\\NEW.TXT"), text), 0);
}

// A full volume: a text write comes up short, and stays short without a
// new search; once a file is erased its clusters are taken again.
TEST_F(FatRegression, AFullVolumeTakesClustersAgainOnceOneIsFreed) {
  Copy("OLD.DAT", 2000);
  auto drive = MountImage(image);
  std::unique_ptr<TextHandle> text;
  ASSERT_EQ(drive->CreateText(Path("NEW.TXT"), text), 0);
  std::string block(4096, 'f');
  size_t written = block.size();
  size_t total = 0;
  while (written == block.size()) {
    ASSERT_EQ(text->Write(block.data(), block.size(), written), 0);
    total += written;
    ASSERT_LT(total, 1u << 20);
  }
  ASSERT_EQ(text->Write(block.data(), 1, written), 0);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(drive->EraseFile(Path("OLD.DAT")), 0);
  ASSERT_EQ(text->Write(block.data(), block.size(), written), 0);
  EXPECT_EQ(written, 4u * 512);
  ASSERT_EQ(text->Close(), 0);
  drive.reset();
  EXPECT_EQ(CheckImage(image).status, 0) << CheckImage(image).out;
}

// Read calls of this process so far (0 when the kernel does not count).
uint64_t ReadCalls() {
  int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = 0;
  const char* p = std::strstr(buf, "syscr:");
  return p ? std::strtoull(p + 6, nullptr, 10) : 0;
}

// A 1.44 MB image whose root holds 1024 entries.
void MakeWideRootImage(const std::string& image) {
  auto r = RunCommand("rm -f " + Quote(image) + " && mkfs.fat -C -i 1 -r 1024 " + Quote(image) +
                      " 1440");
  ASSERT_EQ(r.status, 0) << r.out;
}

// An image mounted as A: under the disk services, which keep what its
// searches found.
struct ImageServices {
  explicit ImageServices(const std::string& image) : disk(drives, output) {
    drives.Mount(0, MountImage(image));
  }
  DriveTable drives;
  CapturedOutput output;
  DiskServices disk;
};

// A walk looks each entry up several times after its search handed it out
// (its size, its attributes, its identity, the erase). Each lookup must go
// to the slot the search found, so the walk costs a few reads per entry,
// not a pass over the directory per lookup.
TEST_F(FatRegression, LookingEachEntryUpAgainCostsNoPassOverTheDirectory) {
  ASSERT_NO_FATAL_FAILURE(MakeWideRootImage(image));
  std::string bytes = ReadBytes(image);
  Fat12 fat(bytes);
  constexpr size_t kFiles = 1000;
  for (size_t i = 0; i < kFiles; ++i) {
    std::string slot(32, '\0');
    std::string name = "F" + std::to_string(10000 + i);
    slot.replace(0, 11, name + std::string(8 - name.size(), ' ') + "DAT");
    slot[11] = 0x20;
    bytes.replace(fat.rootOffset + 32 * i, 32, slot);
  }
  WriteFileBytes(image, bytes);
  ImageServices services(image);
  DiskServices& disk = services.disk;

  uint64_t before = ReadCalls();
  if (before == 0) GTEST_SKIP() << "the kernel counts no read calls";
  size_t erased = 0;
  FindRecord entry;
  for (Status rc = disk.SearchFirst("A:\\*.*", dos_attr::kAll, entry); rc == 0;
       rc = disk.SearchNext(entry)) {
    const std::string name = "A:\\" + entry.name;
    FindRecord one;
    ASSERT_EQ(disk.SearchFirst(name, dos_attr::kAll, one), 0) << name;
    ASSERT_EQ(disk.GetAttributes(name), dos_attr::kArchive) << name;
    ASSERT_TRUE(disk.Identify(name)) << name;
    ASSERT_EQ(disk.SetAttributes(name, dos_attr::kArchive), 0) << name;
    ASSERT_TRUE(disk.EraseFile(name)) << name;
    ++erased;
  }
  EXPECT_EQ(erased, kFiles);
  // Five lookups of 1000 entries; one pass over the root per lookup would
  // take about 5000 * 32 reads.
  EXPECT_LT(ReadCalls() - before, 10 * kFiles);
}

// A walk enters each directory that its search of the parent handed out,
// twice: the pass for the mask, which hands out the directory's own
// entries, then the pass for subdirectories. Each entry must go to the slot
// the search found, not search the parent from its start: in a root of 600
// directories that would take about 600 * 2 * 19 reads more.
TEST_F(FatRegression, EnteringEachDirectoryASearchFoundCostsNoPassOverItsParent) {
  ASSERT_NO_FATAL_FAILURE(MakeWideRootImage(image));
  constexpr size_t kDirs = 600;
  const std::string tree = dir / "tree";
  for (size_t i = 0; i < kDirs; ++i) {
    const std::string sub = tree + "/D" + std::to_string(1000 + i);
    std::filesystem::create_directories(sub);
    WriteFileBytes(sub + "/F.TXT", "f");
  }
  auto r = Mtools("mcopy", image, "-s " + Quote(tree) + "/* ::");
  ASSERT_EQ(r.status, 0) << r.out;
  ImageServices services(image);
  DiskServices& disk = services.disk;

  uint64_t before = ReadCalls();
  if (before == 0) GTEST_SKIP() << "the kernel counts no read calls";
  size_t entered = 0;
  FindRecord sub;
  for (Status rc = disk.SearchFirst("A:\\*.*", dos_attr::kAll, sub); rc == 0;
       rc = disk.SearchNext(sub)) {
    for (int pass = 0; pass < 2; ++pass) {
      FindRecord inside;
      size_t seen = 0;
      for (Status in = disk.SearchFirst("A:\\" + sub.name + "\\*.*", dos_attr::kAll, inside);
           in == 0; in = disk.SearchNext(inside)) {
        ++seen;
      }
      EXPECT_EQ(seen, 3u) << sub.name;  // ".", ".." and F.TXT
    }
    ++entered;
  }
  EXPECT_EQ(entered, kDirs);
  EXPECT_LT(ReadCalls() - before, 14 * kDirs);
}

}  // namespace
}  // namespace nv::test
