// Damaged images: a bad boot sector or a short file is refused at mount; a
// damaged chain or directory is reported with 162 on the operation that
// meets it, and nothing is written on it. A small fuzzed corpus checks that
// no run crashes and that fsck.fat finds no more to repair afterwards.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "platform/fat/fat_image_drive.h"
#include "support/fat_image_tools.h"
#include "support/temp_dir.h"

namespace nv::test {
namespace {

uint16_t Le16At(const std::string& b, size_t at) {
  return static_cast<uint16_t>(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
std::string Le16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }

// The layout of the sample floppy, read from its boot sector.
struct Floppy {
  explicit Floppy(const std::string& bytes) {
    sector = Le16At(bytes, 11);
    fatOffset = size_t{Le16At(bytes, 14)} * sector;
    fatBytes = size_t{Le16At(bytes, 22)} * sector;
    rootOffset = fatOffset + bytes[16] * fatBytes;
    dataOffset = rootOffset + Le16At(bytes, 17) * 32;
    clusterBytes = sector * uint8_t(bytes[13]);
  }
  // The offset of the slot holding the 11-byte name in the slots at `dir`.
  size_t Slot(const std::string& bytes, size_t dir, const std::string& name11) const {
    for (size_t at = dir; at < dir + 16 * 32; at += 32)
      if (bytes.compare(at, 11, name11) == 0) return at;
    throw std::runtime_error("no slot " + name11);
  }
  size_t ClusterOffset(uint32_t c) const { return dataOffset + (c - 2) * clusterBytes; }
  // FAT12 entry c of every copy set to v.
  void SetFat(std::string& bytes, uint32_t c, uint32_t v, int copies = 2) const {
    for (int k = 0; k < copies; ++k) {
      size_t at = fatOffset + k * fatBytes + c + c / 2;
      uint16_t pair = Le16At(bytes, at);
      pair = (c & 1) ? uint16_t((pair & 0x000F) | (v << 4)) : uint16_t((pair & 0xF000) | v);
      bytes.replace(at, 2, Le16(pair));
    }
  }
  size_t sector, fatOffset, fatBytes, rootOffset, dataOffset, clusterBytes;
};

// Tries to delete everything, cleaning files first, taking whatever codes
// come; a directory that leads back into itself stops at a depth of 8.
void TryDeleteAll(Drive& drive, const DosPath& dir, int depth = 0) {
  std::unique_ptr<DirSnapshot> snap;
  if (depth > 8 || drive.OpenSnapshot(dir, snap) != 0) return;
  for (const auto& e : snap->entries) {
    if (e.name == "." || e.name == ".." || (e.attr & dos_attr::kVolumeLabel)) continue;
    DosPath path = dir;
    path.push_back(e.name);
    if (e.attr & dos_attr::kDirectory) {
      TryDeleteAll(drive, path, depth + 1);
      static_cast<void>(drive.RemoveDirectory(path));
      continue;
    }
    static_cast<void>(drive.SetAttributes(path, e.attr & ~dos_attr::kReadOnly));
    std::unique_ptr<BlockHandle> h;
    if (drive.OpenBlock(path, true, h) == 0) {
      std::vector<uint8_t> fill(4096, 0xFE);
      size_t written = 0;
      for (int64_t at = 0; at < e.size; at += 4096) {
        if (h->Seek(at) != 0 || h->Write(fill.data(), fill.size(), written) != 0) break;
      }
      static_cast<void>(h->Seek(0));
      static_cast<void>(h->Truncate());
      static_cast<void>(h->Close());
    }
    static_cast<void>(drive.EraseFile(path));
  }
}

int LineCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

class FatDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = MissingTool({"mkfs.fat", "mcopy", "mattrib", "mlabel", "fsck.fat"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
    image = dir / "floppy.img";
    MakeImage(image, 12);
    FillSampleTree(image, dir.path(), "DAMAGE");
    good = ReadBytes(image);
  }
  TempDir dir;
  std::string image;
  std::string good;
};

TEST_F(FatDamage, BadBootSectorsAndShortFilesAreRefused) {
  struct Case {
    const char* what;
    size_t offset;
    std::string bytes;
  };
  const Case cases[] = {
      {"no jump", 0, std::string(1, '\0')},
      {"0 bytes per sector", 11, Le16(0)},
      {"300 bytes per sector", 11, Le16(300)},
      {"8192 bytes per sector", 11, Le16(8192)},
      {"0 sectors per cluster", 13, std::string(1, '\0')},
      {"3 sectors per cluster", 13, std::string(1, '\3')},
      {"no reserved sectors", 14, Le16(0)},
      {"no FAT", 16, std::string(1, '\0')},
      {"no root slots", 17, Le16(0)},
      {"more sectors than the file", 19, Le16(5760)},
      {"FAT size 0", 22, Le16(0)},
      {"FAT too small", 22, Le16(1)},
      {"bad media byte", 21, std::string(1, '\x12')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    bytes.replace(c.offset, c.bytes.size(), c.bytes);
    WriteFileBytes(image, bytes);
    std::string error;
    EXPECT_EQ(OpenFatImageDrive(image, error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadBytes(image), bytes);
  }
  for (size_t size : {size_t{100}, size_t{512}, good.size() / 2, good.size() - 1}) {
    SCOPED_TRACE(size);
    WriteFileBytes(image, good.substr(0, size));
    std::string error;
    EXPECT_EQ(OpenFatImageDrive(image, error), nullptr);
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(FatDamage, DamagedChainsAndDirectoriesGive162AndStayAsTheyAre) {
  Floppy f(good);
  size_t sub = f.Slot(good, f.rootOffset, "SUB        ");
  uint32_t subCluster = Le16At(good, sub + 26);
  size_t big = f.Slot(good, f.ClusterOffset(subCluster), "B       DAT");

  struct Case {
    const char* what;
    void (*damage)(std::string&, const Floppy&, size_t sub, size_t big);
    const char* file;       // the file whose operations meet the damage
    const char* directory;  // the directory that meets it, or ""
  };
  const Case cases[] = {
      {"file chain loops",
       [](std::string& b, const Floppy& f, size_t, size_t big) {
         uint32_t c = Le16At(b, big + 26);
         f.SetFat(b, c + 3, c);
       },
       "SUB\\B.DAT", ""},
      {"file starts out of range",
       [](std::string& b, const Floppy&, size_t, size_t big) {
         b.replace(big + 26, 2, Le16(0xFF0));
       },
       "SUB\\B.DAT", ""},
      {"file chain runs into a free cluster",
       [](std::string& b, const Floppy& f, size_t, size_t big) {
         f.SetFat(b, Le16At(b, big + 26) + 1, 0);
       },
       "SUB\\B.DAT", ""},
      {"file size beyond its chain",
       [](std::string& b, const Floppy&, size_t, size_t big) {
         b.replace(big + 28, 4, std::string("\x40\x42\x0F\x00", 4));
       },
       "SUB\\B.DAT", ""},
      {"directory chain loops",
       [](std::string& b, const Floppy& f, size_t sub, size_t) {
         uint32_t c = Le16At(b, sub + 26);
         f.SetFat(b, c, c);
       },
       "SUB\\B.DAT", "SUB"},
      {"directory without a cluster",
       [](std::string& b, const Floppy&, size_t sub, size_t) { b.replace(sub + 26, 2, Le16(0)); },
       "SUB\\B.DAT", "SUB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.damage(bytes, f, sub, big);
    WriteFileBytes(image, bytes);
    auto drive = MountImage(image);
    ASSERT_TRUE(drive);
    DosPath file = Path(c.file);
    std::unique_ptr<BlockHandle> h;
    EXPECT_EQ(drive->OpenBlock(file, true, h), dos_error::kDeviceError);
    EXPECT_EQ(drive->EraseFile(file), dos_error::kDeviceError);
    if (*c.directory) {
      EXPECT_EQ(drive->RemoveDirectory(Path(c.directory)), dos_error::kDeviceError);
      std::unique_ptr<TextHandle> t;
      EXPECT_EQ(drive->CreateText(Path(std::string(c.directory) + "\\NEW.TXT"), t),
                dos_error::kDeviceError);
    }
    EXPECT_EQ(ReadBytes(image), bytes);
  }
}

TEST_F(FatDamage, ADirectoryReachedByASecondPathGives162AndIsNeverRemovedThere) {
  Floppy f(good);
  const size_t sub = f.Slot(good, f.rootOffset, "SUB        ");
  const uint32_t subCluster = Le16At(good, sub + 26);
  // A copy of SUB's slot under another name, in the first unused slot of
  // the given directory: a cross-link (in the root) or a loop (in SUB).
  auto linkTo = [&](std::string& b, size_t dirOffset, size_t slots, const std::string& name11) {
    for (size_t at = dirOffset; at < dirOffset + slots * 32; at += 32) {
      if (b[at] != 0) continue;
      b.replace(at, 32, b, sub, 32);
      b.replace(at, 11, name11);
      return;
    }
    FAIL() << "no unused slot";
  };
  struct Case {
    const char* what;
    size_t dirOffset, slots;
    DosPath second;  // the second path to SUB's cluster
  };
  const Case cases[] = {
      {"cross-linked in the root", f.rootOffset, 224, {"TWIN"}},
      {"looping into itself", f.ClusterOffset(subCluster), f.clusterBytes / 32, {"SUB", "LOOP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    linkTo(bytes, c.dirOffset, c.slots,
           c.second.back() + std::string(11 - c.second.back().size(), ' '));
    WriteFileBytes(image, bytes);
    auto drive = MountImage(image);
    ASSERT_TRUE(drive);
    std::unique_ptr<DirSnapshot> snap;
    EXPECT_EQ(drive->OpenSnapshot({"SUB"}, snap), dos_error::kOk);
    EXPECT_EQ(drive->OpenSnapshot(c.second, snap), dos_error::kDeviceError);
    EXPECT_EQ(drive->RemoveDirectory(c.second), dos_error::kDeviceError);
    EXPECT_EQ(ReadBytes(image), bytes);
  }
}

// Random bytes of the boot sector, the FATs, the root and the first data
// clusters changed, with a fixed seed. Every run must end without a crash,
// and fsck.fat must find no more than before.
TEST_F(FatDamage, FuzzedImagesNeverGetWorse) {
  Floppy f(good);
  std::mt19937 random(20240601);
  size_t span = f.dataOffset + 16 * f.clusterBytes;
  int mounted = 0, refused = 0;
  for (int round = 0; round < 120; ++round) {
    std::string bytes = good;
    int changes = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < changes; ++k) {
      size_t at = random() % span;
      // Mostly aim at the structures: boot sector, first FAT sector, slots.
      if (k == 0 && round % 3 == 0) at = random() % 64;
      if (k == 0 && round % 3 == 1) at = f.fatOffset + random() % 64;
      bytes[at] = static_cast<char>(random());
    }
    WriteFileBytes(image, bytes);
    auto before = CheckImage(image);
    std::string error;
    auto drive = OpenFatImageDrive(image, error);
    if (!drive) {
      ++refused;
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(ReadBytes(image), bytes);
      continue;
    }
    ++mounted;
    // As a run with a log does: the log is made first, written while the
    // files go, and closed at the end.
    std::unique_ptr<TextHandle> log;
    std::string line(100, 'L');
    size_t written = 0;
    if (drive->CreateText(Path("RUN.LOG"), log) == 0) {
      for (int i = 0; i < 30; ++i) static_cast<void>(log->Write(line.data(), line.size(), written));
      static_cast<void>(log->Flush());
    }
    TryDeleteAll(*drive, {});
    if (log) {
      for (int i = 0; i < 30; ++i) static_cast<void>(log->Write(line.data(), line.size(), written));
      static_cast<void>(log->Close());
    }
    log.reset();
    drive.reset();
    auto after = CheckImage(image);
    SCOPED_TRACE("round " + std::to_string(round) + "\nbefore:\n" + before.out + "\nafter:\n" +
                 after.out);
    if (before.status == 0) {
      EXPECT_EQ(after.status, 0);
    }
    EXPECT_LE(LineCount(after.out), LineCount(before.out));
  }
  // Both kinds occur, so both paths were taken.
  EXPECT_GT(mounted, 10);
  EXPECT_GT(refused, 5);
}

}  // namespace
}  // namespace nv::test
