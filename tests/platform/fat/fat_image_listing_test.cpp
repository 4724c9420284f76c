// An image filled by mtools reads back through the drive exactly as mdir and
// mattrib show it: the same slots in the same order with the same names,
// attributes, sizes and stamps; long names are never used.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "platform/fat/fat_image_drive.h"
#include "support/fat_image_tools.h"
#include "support/temp_dir.h"

namespace nv::test {
namespace {

// Builds a fresh image with mkfs.fat and mtools, mounts it through the drive and holds what the
// drive reports against the text that mdir and mattrib print for the same bytes. Two parsers turn
// that text into records and a map, and the main test joins both with a directory snapshot, slot
// by slot. The other tests probe path lookups and their error codes, a snapshot across an erase,
// and names patched into the raw image before the mount.
struct ListedEntry {
  std::string name;
  bool directory = false;
  int64_t size = 0;
  std::string stamp;     // "YYYY-MM-DD HH:MM"
  std::string longName;  // "" when none
};

// The entries of `mdir -a`, in its order.
std::vector<ListedEntry> MdirListing(const std::string& image, const std::string& dir) {
  auto r = Mtools("mdir", image, "-a " + Quote(dir));
  EXPECT_EQ(r.status, 0) << r.out;
  // Groups: base name, extension, <DIR> or size, date, hour, minute, long name. The first two have
  // fixed widths because short names are padded with spaces. Headings and totals do not match and
  // are skipped.
  static const std::regex line(
      R"(^(.{8}) (.{3}) +(<DIR>|\d+) +(\d{4}-\d\d-\d\d) +(\d?\d):(\d\d) ?(.*)$)");
  std::vector<ListedEntry> out;
  std::istringstream in(r.out);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    auto trim = [](std::string s) {
      while (!s.empty() && s.back() == ' ') s.pop_back();
      while (!s.empty() && s.front() == ' ') s.erase(0, 1);
      return s;
    };
    ListedEntry e;
    std::string base = trim(m[1]), ext = trim(m[2]);
    // The dot appears only with an extension, so the "." and ".." entries keep their names.
    e.name = ext.empty() ? base : base + "." + ext;
    e.directory = m[3] == "<DIR>";
    e.size = e.directory ? 0 : std::stoll(m[3]);
    char stamp[32];
    // The hour may be one digit, so 9:05 becomes 09:05 to equal what Stamp prints.
    std::snprintf(stamp, sizeof stamp, "%s %02d:%s", m[4].str().c_str(), std::stoi(m[5]),
                  m[6].str().c_str());
    e.stamp = stamp;
    e.longName = trim(m[7]);
    out.push_back(e);
  }
  return out;
}

// The attribute bits that `mattrib -/` shows, by mtools path.
std::map<std::string, uint8_t> MattribBits(const std::string& image) {
  auto r = Mtools("mattrib", image, "-/ ::");
  EXPECT_EQ(r.status, 0) << r.out;
  std::map<std::string, uint8_t> bits;
  std::istringstream in(r.out);
  std::string text;
  while (std::getline(in, text)) {
    // Flags stand before the path, so only that part is scanned; an R or S in a file name must not
    // count as an attribute.
    size_t at = text.find("::/");
    if (at == std::string::npos) continue;
    uint8_t b = 0;
    for (char c : text.substr(0, at)) {
      if (c == 'R') b |= dos_attr::kReadOnly;
      if (c == 'H') b |= dos_attr::kHidden;
      if (c == 'S') b |= dos_attr::kSystem;
      if (c == 'A') b |= dos_attr::kArchive;
    }
    bits["::/" + text.substr(at + 3)] = b;
  }
  return bits;
}

// Unpacks a DOS date (high half) and time (low half): 0x58B16DA0 gives 2024-05-17 13:45. The low
// five bits, the seconds, are dropped because mdir prints none.
std::string Stamp(uint32_t dateTime) {
  uint32_t date = dateTime >> 16, time = dateTime & 0xFFFF;
  char s[32];
  std::snprintf(s, sizeof s, "%04u-%02u-%02u %02u:%02u", 1980 + (date >> 9), (date >> 5) & 15,
                date & 31, time >> 11, (time >> 5) & 63);
  return s;
}

class FatListing : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string missing = MissingTool({"mkfs.fat", "mcopy", "mdir", "mattrib", "mlabel"});
    // The skip returns from SetUp and keeps the test body from running, so no test sees an empty
    // image path.
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
    image = dir / "disk.img";
    MakeImage(image, GetParam());
    FillSampleTree(image, dir.path(), "NVSAMPLE");
  }

  // Each test gets its own fixture object, hence its own directory and image; the erase in one
  // test cannot disturb another.
  TempDir dir;
  std::string image;
};

TEST_P(FatListing, EveryDirectoryReadsAsMdirAndMattribShowIt) {
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  // Proves that the image really has the FAT type asked for; otherwise two instances could test
  // the same one.
  EXPECT_NE(drive->Describe().find("FAT" + std::to_string(GetParam())), std::string::npos)
      << drive->Describe();
  auto bits = MattribBits(image);

  for (std::string mdirPath : {"::/", "::/SUB", "::/SUB/DEEP", "::/HIDDIR"}) {
    SCOPED_TRACE(mdirPath);
    // Drops the "::/" prefix: "::/SUB/DEEP" becomes "SUB\DEEP", and the root becomes the empty
    // path.
    std::string dosPath = mdirPath.substr(3);
    for (char& c : dosPath)
      if (c == '/') c = '\\';
    std::unique_ptr<DirSnapshot> snap;
    ASSERT_EQ(drive->OpenSnapshot(Path(dosPath), snap), 0);

    // The label is a slot of the root like any other; mdir shows it apart.
    std::vector<DriveEntry> entries;
    int labels = 0;
    for (const auto& e : snap->entries) {
      if (e.attr & dos_attr::kVolumeLabel) {
        ++labels;
        EXPECT_EQ(e.name, kSampleLabel);
        // The archive bit is masked out, so a label passes with or without it.
        EXPECT_EQ(e.attr & ~dos_attr::kArchive, dos_attr::kVolumeLabel);
        continue;
      }
      entries.push_back(e);
    }
    EXPECT_EQ(labels, mdirPath == "::/" ? 1 : 0);

    auto listed = MdirListing(image, mdirPath);
    // A subdirectory has at least "." and "..", so fewer than two lines means the mdir output was
    // not understood.
    ASSERT_GE(listed.size(), 2u);
    ASSERT_EQ(entries.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      const auto& want = listed[i];
      const auto& got = entries[i];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.size, want.size);
      EXPECT_EQ(Stamp(got.dateTime), want.stamp);
      // The map holds only the R, H, S and A bits; the directory bit has to come from mdir.
      uint8_t attr = want.directory ? dos_attr::kDirectory : 0;
      if (want.name != "." && want.name != "..") {
        // mattrib lists a file under its long name where it has one, so the key uses that although
        // the drive shows the short name.
        std::string full = (mdirPath == "::/" ? "::/" : mdirPath + "/") +
                           (want.longName.empty() ? want.name : want.longName);
        // Checked first because bits[full] would insert a zero for a missing path and hide the
        // mismatch.
        ASSERT_TRUE(bits.count(full)) << full;
        attr |= bits[full];
      }
      EXPECT_EQ(got.attr, attr);
    }
  }
}

TEST_P(FatListing, NamesAreTheShortNamesAndLongNamesFindNothing) {
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  DriveEntry e;
  EXPECT_EQ(drive->Stat(Path("LONGFI~1.TEX"), e), 0);
  EXPECT_EQ(e.size, 5000);
  EXPECT_EQ(drive->Stat(Path("SUB\\ANOTHE~1.TXT"), e), 0);
  EXPECT_EQ(e.attr, dos_attr::kSystem | dos_attr::kArchive);
  EXPECT_EQ(drive->Stat(Path("LONG FILE NAME.TEXT"), e), dos_error::kFileNotFound);
  EXPECT_EQ(drive->Stat(Path("SUB\\MISSING.TXT"), e), dos_error::kFileNotFound);
  // A missing last part is "file not found"; a missing directory on the way, or a file used as
  // one, is "path not found".
  EXPECT_EQ(drive->Stat(Path("NOSUCH\\B.DAT"), e), dos_error::kPathNotFound);
  EXPECT_EQ(drive->Stat(Path("README.TXT\\B.DAT"), e), dos_error::kPathNotFound);
  EXPECT_EQ(drive->Stat(Path(""), e), dos_error::kPathNotFound);
  // The label is no file: searches show it, lookups do not find it.
  EXPECT_EQ(drive->Stat(Path(kSampleLabel), e), dos_error::kFileNotFound);
  std::unique_ptr<DirSnapshot> snap;
  EXPECT_EQ(drive->OpenSnapshot(Path("README.TXT"), snap), dos_error::kPathNotFound);
  EXPECT_EQ(drive->OpenSnapshot(Path("NOSUCH"), snap), dos_error::kPathNotFound);

  // The same entry by either path form, a different one elsewhere.
  auto a = drive->Identify(Path("SUB\\B.DAT"));
  // Without this, two empty results would pass the equality below.
  ASSERT_TRUE(a);
  EXPECT_EQ(a, drive->Identify(Path("sub\\b.dat")));
  EXPECT_NE(a, drive->Identify(Path("SUB\\DEEP\\C.TXT")));
  EXPECT_FALSE(drive->Identify(Path("SUB\\NONE")));
}

TEST_P(FatListing, SnapshotNoticesErasedEntries) {
  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  std::unique_ptr<DirSnapshot> snap;
  ASSERT_EQ(drive->OpenSnapshot(Path("SUB"), snap), 0);
  size_t b = 0;
  while (b < snap->entries.size() && snap->entries[b].name != "B.DAT") ++b;
  ASSERT_LT(b, snap->entries.size());
  EXPECT_TRUE(snap->StillPresent(b));
  ASSERT_EQ(drive->EraseFile(Path("SUB\\B.DAT")), 0);
  EXPECT_FALSE(snap->StillPresent(b));
  // Indexes refer to the snapshot taken before the erase, so b + 1 is the slot after B.DAT; the
  // sample tree must keep an entry there.
  EXPECT_TRUE(snap->StillPresent(b + 1));
}

INSTANTIATE_TEST_SUITE_P(AllTypes, FatListing, ::testing::Values(12, 16, 32),
                         [](const auto& info) { return "FAT" + std::to_string(info.param); });

}  // namespace
}  // namespace nv::test

namespace nv::test {
namespace {

// How stored names come out: the label split 8 + 3 like a file name, a
// leading 0x05 as 0xE5, lower-case bytes found by upper-case paths.
TEST(FatSlotNames, ShowAsDosShowsThem) {
  std::string missing = MissingTool({"mkfs.fat", "mcopy", "mlabel"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  TempDir dir;
  std::string image = dir / "names.img";
  MakeImage(image, 12);
  ASSERT_EQ(Mtools("mlabel", image, "::ELEVENCHARS").status, 0);
  WriteFileBytes(dir / "f", "x");
  ASSERT_EQ(Mtools("mcopy", image, Quote(dir / "f") + " ::AXE.TXT").status, 0);
  ASSERT_EQ(Mtools("mcopy", image, Quote(dir / "f") + " ::LOW.TXT").status, 0);
  // Patch the stored names: 0x05 for 0xE5, and a lower-case name.
  std::string bytes = ReadBytes(image);
  // Slots store names padded to 8 + 3 without a dot. The offset found is also the position in the
  // image to patch.
  size_t axe = bytes.find("AXE     TXT"), low = bytes.find("LOW     TXT");
  ASSERT_NE(axe, std::string::npos);
  ASSERT_NE(low, std::string::npos);
  WriteBytesAt(image, axe, "\x05");
  // Only the base is patched, before the mount; the extension stays upper case, hence "low.TXT"
  // below.
  WriteBytesAt(image, low, "low");

  auto drive = MountImage(image);
  ASSERT_TRUE(drive);
  std::unique_ptr<DirSnapshot> snap;
  ASSERT_EQ(drive->OpenSnapshot({}, snap), 0);
  std::vector<std::string> names;
  for (const auto& e : snap->entries) names.push_back(e.name);
  // The eleven label characters split into ELEVENCH and ARS. The label comes first because it was
  // written first.
  EXPECT_EQ(names, (std::vector<std::string>{"ELEVENCH.ARS", "\xE5XE.TXT", "low.TXT"}));
  DriveEntry e;
  EXPECT_EQ(drive->Stat(Path("\xE5XE.TXT"), e), 0);
  EXPECT_EQ(drive->Stat(Path("LOW.TXT"), e), 0);
}

}  // namespace
}  // namespace nv::test
