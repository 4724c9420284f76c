// Coverage-guided fuzzing of the FAT image drive. Each input becomes an
// image file, which is mounted and then worked on the way a run works on a
// drive: every directory walked depth-first, entries looked at, texts read,
// files cleaned, cut and erased, directories removed, a text created.
//
// The first input byte picks how the rest becomes an image:
//   0  the bytes are the image (FAT12 floppies, MBR disks, anything)
//   1  the bytes are laid over a fixed FAT16 image: boot sector, the start
//      of both FATs, the start of the root and the first data clusters
//   2  the same over a fixed FAT32 image: boot and FSInfo sectors, the
//      start of both FATs and the first data clusters (the root among them)
// FAT16 and FAT32 need thousands of clusters, which a fuzz input cannot
// carry; the templates are sparse files, so only their metadata costs.
//
// Besides the sanitizers, the harness checks that an operation that gives
// an error code issued no write at all (the write count of the process is
// read from /proc/self/io around it), and that every cost stays bounded.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fat/fat_image_drive.h"

namespace {

struct Region {
  uint64_t offset;
  size_t length;
};

struct Template {
  uint64_t size = 0;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> sectors;  // the non-zero ones
  std::vector<Region> regions;  // where the input goes, in order
};

std::string g_dir;
std::string g_image;
Template g_fat16;
Template g_fat32;
bool g_countsWrites = false;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fat_image_fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

uint64_t WriteSyscalls() {
  int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = 0;
  const char* p = std::strstr(buf, "syscw:");
  return p ? std::strtoull(p + 6, nullptr, 10) : 0;
}

// Runs one drive operation; an error code must come without any write.
template <typename F>
int Checked(const char* what, F&& op) {
  uint64_t before = g_countsWrites ? WriteSyscalls() : 0;
  const int rc = nv::Status(op()).code();
  if (g_countsWrites && rc != 0 && WriteSyscalls() != before)
    Fail(std::string(what) + " gave " + std::to_string(rc) + " after writing to the image");
  if (rc < 0 || rc > 255) Fail(std::string(what) + " gave a code out of range");
  return rc;
}

Template LoadTemplate(const std::string& mkfsArgs, const std::string& kib, int fatType) {
  std::string path = g_dir + "/template" + std::to_string(fatType);
  std::string cmd = "PATH=/usr/sbin:/sbin:$PATH mkfs.fat -C -i 12345678 " + mkfsArgs + " " +
                    path + " " + kib + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) Fail("mkfs.fat failed: " + cmd);
  Template t;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot read " + path);
  t.size = static_cast<uint64_t>(lseek(fd, 0, SEEK_END));
  std::vector<uint8_t> sector(512);
  for (uint64_t at = 0; at < t.size; at += 512) {
    if (pread(fd, sector.data(), 512, static_cast<off_t>(at)) != 512) Fail("short template");
    for (uint8_t b : sector)
      if (b != 0) {
        t.sectors.emplace_back(at, sector);
        break;
      }
  }
  close(fd);
  unlink(path.c_str());
  const uint8_t* boot = t.sectors.at(0).second.data();
  uint64_t bps = Le16(boot + 11);
  uint64_t reserved = Le16(boot + 14);
  uint64_t fats = boot[16];
  uint64_t rootEntries = Le16(boot + 17);
  uint64_t fatSectors = Le16(boot + 22) != 0 ? Le16(boot + 22) : Le32(boot + 36);
  uint64_t fat0 = reserved * bps;
  uint64_t root = fat0 + fats * fatSectors * bps;
  uint64_t data = root + (rootEntries * 32 + bps - 1) / bps * bps;
  t.regions.push_back({0, fatType == 32 ? 1024u : 512u});
  t.regions.push_back({fat0, 1024});
  t.regions.push_back({fat0 + fatSectors * bps, 1024});
  if (fatType != 32) t.regions.push_back({root, 2048});
  t.regions.push_back({data, 8192});
  return t;
}

bool WriteAll(int fd, const uint8_t* p, size_t n, uint64_t at) {
  while (n > 0) {
    ssize_t w = pwrite(fd, p, n, static_cast<off_t>(at));
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
    at += static_cast<uint64_t>(w);
  }
  return true;
}

bool MakeImage(const uint8_t* data, size_t size) {
  int fd = open(g_image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create " + g_image);
  bool ok = true;
  uint8_t mode = size > 0 ? data[0] % 3 : 0;
  if (size > 0) {
    ++data;
    --size;
  }
  if (mode == 0) {
    ok = WriteAll(fd, data, size, 0);
  } else {
    const Template& t = mode == 1 ? g_fat16 : g_fat32;
    ok = ftruncate(fd, static_cast<off_t>(t.size)) == 0;
    for (const auto& [at, bytes] : t.sectors)
      ok = ok && WriteAll(fd, bytes.data(), bytes.size(), at);
    for (const Region& r : t.regions) {
      if (size == 0) break;
      size_t n = std::min(size, r.length);
      ok = ok && WriteAll(fd, data, n, r.offset);
      data += n;
      size -= n;
    }
  }
  close(fd);
  return ok;
}

constexpr int kMaxDepth = 6;
constexpr size_t kMaxEntries = 48;
constexpr size_t kMaxFiles = 24;
constexpr size_t kMaxDirs = 12;
constexpr size_t kReadLimit = 16384;

struct Found {
  nv::DosPath path;
  nv::DriveEntry entry;
  bool unique = true;  // no other entry of its directory shows the same name
};

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

struct Walk {
  nv::Drive& drive;
  std::vector<Found> files;
  std::vector<Found> dirs;  // parents before children
  size_t visited = 0;

  void Read(const nv::DosPath& path) {
    std::unique_ptr<nv::TextHandle> text;
    if (drive.OpenTextForReading(path, text) != 0) return;
    uint8_t buf[4096];
    size_t total = 0;
    for (;;) {
      size_t got = 0;
      if (text->Read(buf, sizeof buf, got) != 0 || got == 0) break;
      if (got > sizeof buf) Fail("a read came back longer than asked");
      total += got;
      if (total >= kReadLimit) break;
    }
    text->Close();
  }

  void Dir(const nv::DosPath& dir, int depth) {
    std::unique_ptr<nv::DirSnapshot> snap;
    if (drive.OpenSnapshot(dir, snap) != 0) return;
    size_t n = std::min(snap->entries.size(), kMaxEntries);
    std::map<std::string, int> shown;
    for (const nv::DriveEntry& e : snap->entries)
      if (!(e.attr & nv::dos_attr::kVolumeLabel)) ++shown[Upper(e.name)];
    for (size_t i = 0; i < n; ++i) {
      const nv::DriveEntry& e = snap->entries[i];
      if (++visited > 400) return;
      snap->StillPresent(i);
      nv::DosPath path = dir;
      path.push_back(e.name);
      nv::DriveEntry st;
      drive.Stat(path, st);
      drive.Identify(path);
      if (e.attr & nv::dos_attr::kVolumeLabel) continue;
      if (e.name == "." || e.name == "..") continue;
      if (e.attr & nv::dos_attr::kDirectory) {
        if (dirs.size() < kMaxDirs) dirs.push_back({path, e, shown[Upper(e.name)] == 1});
        if (depth < kMaxDepth) Dir(path, depth + 1);
      } else {
        Read(path);
        if (files.size() < kMaxFiles) files.push_back({path, e, shown[Upper(e.name)] == 1});
      }
    }
    snap->StillPresent(n);
  }
};

void Clean(nv::Drive& drive, const Found& f) {
  Checked("SetAttributes", [&] { return drive.SetAttributes(f.path, nv::dos_attr::kArchive); });
  std::unique_ptr<nv::BlockHandle> h;
  if (Checked("OpenBlock", [&] { return drive.OpenBlock(f.path, true, h); }) != 0) return;
  // The open file may be neither erased nor emptied by a second opener.
  // (A damaged directory may show two entries under one name; the name
  // then reaches either.)
  int erased = Checked("EraseFile", [&] { return drive.EraseFile(f.path); });
  if (erased == 0 && f.unique) Fail("erased a file that is open");
  std::unique_ptr<nv::TextHandle> second;
  int emptied = Checked("CreateText", [&] { return drive.CreateText(f.path, second); });
  if (emptied == 0 && f.unique) Fail("emptied a file that is open");
  if (second) second->Close();
  std::vector<uint8_t> fill(3000, 0xF6);
  size_t written = 0;
  int64_t size = f.entry.size;
  Checked("Write", [&] { return h->Write(fill.data(), 700, written); });
  if (written > 700) Fail("wrote more than asked");
  Checked("Seek", [&] { return h->Seek(size > 100 ? size - 100 : 0); });
  Checked("Write", [&] { return h->Write(fill.data(), fill.size(), written); });
  if (written > 100 && size > 100) Fail("wrote past the end of the file");
  Checked("Seek", [&] { return h->Seek(size / 2); });
  Checked("Truncate", [&] { return h->Truncate(); });
  Checked("Seek", [&] { return h->Seek(0); });
  Checked("Truncate", [&] { return h->Truncate(); });
  Checked("Close", [&] { return h->Close(); });
  Checked("Write", [&] { return h->Write(fill.data(), 1, written); });
}

void Create(nv::Drive& drive, nv::DosPath path) {
  std::unique_ptr<nv::TextHandle> text;
  if (Checked("CreateText", [&] { return drive.CreateText(path, text); }) != 0) return;
  std::string line(5000, 'x');
  size_t written = 0;
  Checked("TextWrite", [&] { return text->Write(line.data(), line.size(), written); });
  if (written > line.size()) Fail("a text write wrote more than asked");
  Checked("TextFlush", [&] { return text->Flush(); });
  Checked("TextWrite", [&] { return text->Write(line.data(), 100, written); });
  Checked("TextClose", [&] { return text->Close(); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/dev/shm/nv-fat-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::strcpy(dir, "/tmp/nv-fat-fuzz-XXXXXX");
    if (mkdtemp(dir) == nullptr) Fail("no temporary directory");
  }
  g_dir = dir;
  g_image = g_dir + "/image";
  // NV_FUZZ_IMAGE names the image file to use instead, which stays after
  // the run, so what the operations left can be checked with fsck.fat.
  const char* keep = std::getenv("NV_FUZZ_IMAGE");
  g_fat16 = LoadTemplate("-F 16 -S 512 -s 1 -n TEMPLATE", "2200", 16);
  g_fat32 = LoadTemplate("-F 32 -S 512 -s 1 -n TEMPLATE", "33792", 32);
  std::atexit([] {
    if (std::getenv("NV_FUZZ_IMAGE") == nullptr) unlink(g_image.c_str());
    rmdir(g_dir.c_str());
  });
  // The write check needs the kernel's count of write calls.
  uint64_t before = WriteSyscalls();
  int fd = open(g_image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  uint8_t b = 0;
  if (fd >= 0 && pwrite(fd, &b, 1, 0) == 1) g_countsWrites = WriteSyscalls() > before;
  if (fd >= 0) close(fd);
  if (!g_countsWrites) std::fprintf(stderr, "fat_image_fuzz: no write count, write check off\n");
  if (keep != nullptr) g_image = keep;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!MakeImage(data, size)) return 0;
  std::string error;
  std::unique_ptr<nv::Drive> drive = nv::OpenFatImageDrive(g_image, error);
  static const bool verbose = std::getenv("NV_FUZZ_VERBOSE") != nullptr;
  if (!drive) {
    if (error.empty()) Fail("refused without a reason");
    if (verbose) std::fprintf(stderr, "refused: %s\n", error.c_str());
    return 0;
  }
  drive->Describe();
  Walk walk{*drive, {}, {}};
  walk.Dir({}, 0);
  if (verbose)
    std::fprintf(stderr, "%s: %zu files, %zu directories\n", drive->Describe().c_str(),
                 walk.files.size(), walk.dirs.size());
  nv::DriveEntry st;
  drive->Stat({"..", "X"}, st);

  for (const Found& f : walk.files) Clean(*drive, f);
  // Half the files are emptied as texts, the rest erased; half the erases
  // leave no name, as after a clean.
  auto trace = [](size_t i) { return i % 4 < 2 ? nv::EraseName::kKeep : nv::EraseName::kClean; };
  for (size_t i = 0; i < walk.files.size(); ++i) {
    const Found& f = walk.files[i];
    if (i % 2 == 1) {
      Create(*drive, f.path);
    }
    Checked("EraseFile", [&] { return drive->EraseFile(f.path, trace(i)); });
  }
  for (size_t i = walk.dirs.size(); i-- > 0;) {
    for (const char* dot : {".", ".."}) {
      nv::DosPath path = walk.dirs[i].path;
      path.push_back(dot);
      if (Checked("RemoveDirectory", [&] { return drive->RemoveDirectory(path); }) == 0)
        Fail("removed a directory through its dot entry");
    }
    Checked("RemoveDirectory",
            [&] { return drive->RemoveDirectory(walk.dirs[i].path, trace(i + 1)); });
  }
  Create(*drive, {"NEW.TXT"});
  if (!walk.dirs.empty()) {
    nv::DosPath inDir = walk.dirs[0].path;
    inDir.push_back("NEW.TXT");
    Create(*drive, inDir);
  }
  // A second walk over what is left.
  Walk again{*drive, {}, {}};
  again.Dir({}, 0);
  return 0;
}
