// Coverage-guided fuzzing of the FAT image drive. Each input becomes an
// image file, which is mounted and then worked on the way a run works on a
// drive: every directory walked depth-first, entries looked at, texts read,
// files cleaned, cut and erased, directories removed, a text created.
//
// How an input becomes an image: fuzz_image.h.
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

#include "dos/dos_name.h"
#include "fuzz_image.h"
#include "platform/fat/fat_image_drive.h"

namespace {

using nv::fuzz::Fail;

bool g_countsWrites = false;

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
    static_cast<void>(text->Close());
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
      static_cast<void>(drive.Stat(path, st));
      drive.Identify(path);
      if (e.attr & nv::dos_attr::kVolumeLabel) continue;
      if (nv::IsDotName(e.name)) continue;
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
  if (second) static_cast<void>(second->Close());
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
  nv::fuzz::InitImages("fat_image_fuzz");
  // The write check needs the kernel's count of write calls.
  const std::string probe = nv::fuzz::WorkDir() + "/probe";
  uint64_t before = WriteSyscalls();
  int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  uint8_t b = 0;
  if (fd >= 0 && pwrite(fd, &b, 1, 0) == 1) g_countsWrites = WriteSyscalls() > before;
  if (fd >= 0) close(fd);
  unlink(probe.c_str());
  if (!g_countsWrites) std::fprintf(stderr, "fat_image_fuzz: no write count, write check off\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!nv::fuzz::MakeImage(data, size)) return 0;
  std::string error;
  std::unique_ptr<nv::Drive> drive = nv::OpenFatImageDrive(nv::fuzz::ImagePath(), error);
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
  static_cast<void>(drive->Stat({"..", "X"}, st));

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
