/*
 * Turns fuzz inputs into disk image files for the FAT targets. InitImages has to run first: it
 * makes the work directory, has mkfs.fat build a FAT16 and a FAT32 volume, and keeps their
 * non-zero sectors and the ranges that input may overwrite in memory. MakeImage then rebuilds the
 * same image file from nothing for each input, so no change made by one run reaches the next. The
 * state is held in globals shared by both steps.
 */
#include "fuzz_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace nv::fuzz {

namespace {

struct Region {
  uint64_t offset;
  size_t length;
};

struct Template {
  uint64_t size = 0;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> sectors;  // the non-zero ones
  std::vector<Region> regions;                                     // where the input goes, in order
};

std::string g_name;
std::string g_dir;
std::string g_image;
Template g_fat16;
Template g_fat32;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

Template LoadTemplate(const std::string& mkfsArgs, const std::string& kib, int fatType) {
  std::string path = g_dir + "/template" + std::to_string(fatType);
  std::string cmd = "PATH=/usr/sbin:/sbin:$PATH mkfs.fat -C -i 12345678 " + mkfsArgs + " " + path +
                    " " + kib + " >/dev/null 2>&1";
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
  // The boot sector is not all zero, so it is the first sector kept.
  const uint8_t* boot = t.sectors.at(0).second.data();
  uint64_t bps = Le16(boot + 11);
  uint64_t reserved = Le16(boot + 14);
  uint64_t fats = boot[16];
  uint64_t rootEntries = Le16(boot + 17);
  // FAT16 gives the sectors per FAT in the 16-bit field; FAT32 leaves that zero and uses the
  // 32-bit one.
  uint64_t fatSectors = Le16(boot + 22) != 0 ? Le16(boot + 22) : Le32(boot + 36);
  uint64_t fat0 = reserved * bps;
  uint64_t root = fat0 + fats * fatSectors * bps;
  // The root is rounded up to whole sectors: 512 entries take 16384 bytes, or 32 sectors of 512.
  // FAT32 has no fixed root, so its count is 0 and data equals root.
  uint64_t data = root + (rootEntries * 32 + bps - 1) / bps * bps;
  t.regions.push_back({0, fatType == 32 ? 1024u : 512u});
  t.regions.push_back({fat0, 1024});
  t.regions.push_back({fat0 + fatSectors * bps, 1024});
  if (fatType != 32) t.regions.push_back({root, 2048});
  t.regions.push_back({data, 8192});
  return t;
}

// Loops because pwrite may write less than asked. With n at 0 it succeeds without writing.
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

}  // namespace

bool MakeImage(const uint8_t* data, size_t size) {
  int fd = open(g_image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create " + g_image);
  bool ok = true;
  // A first byte of 7 gives mode 1, the FAT16 template. An empty input gives mode 0 and an empty
  // image.
  uint8_t mode = size > 0 ? data[0] % 3 : 0;
  if (size > 0) {
    ++data;
    --size;
  }
  if (mode == 0) {
    ok = WriteAll(fd, data, size, 0);
  } else {
    const Template& t = mode == 1 ? g_fat16 : g_fat32;
    // The file was just emptied, so growing it reads as zeros and only the kept sectors need
    // writing.
    ok = ftruncate(fd, static_cast<off_t>(t.size)) == 0;
    for (const auto& [at, bytes] : t.sectors)
      ok = ok && WriteAll(fd, bytes.data(), bytes.size(), at);
    // Input fills the regions in order, over the template. On FAT16, 1600 bytes put 512 in the
    // boot sector, 1024 in the first FAT and 64 in the second; the rest keeps its template bytes.
    // Input beyond the last region is dropped.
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

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", g_name.c_str(), what.c_str());
  std::fflush(stderr);
  std::abort();
}

const std::string& ImagePath() { return g_image; }
const std::string& WorkDir() { return g_dir; }

void InitImages(const std::string& name) {
  g_name = name;
  std::string pattern = "/dev/shm/nv-" + name + "-XXXXXX";
  // mkdtemp writes the final name into its argument, so it needs a writable, zero-terminated copy.
  std::vector<char> dir(pattern.begin(), pattern.end());
  dir.push_back(0);
  if (mkdtemp(dir.data()) == nullptr) {
    pattern = "/tmp/nv-" + name + "-XXXXXX";
    dir.assign(pattern.begin(), pattern.end());
    dir.push_back(0);
    if (mkdtemp(dir.data()) == nullptr) Fail("no temporary directory");
  }
  g_dir = dir.data();
  g_image = g_dir + "/image";
  g_fat16 = LoadTemplate("-F 16 -S 512 -s 1 -n TEMPLATE", "2200", 16);
  g_fat32 = LoadTemplate("-F 32 -S 512 -s 1 -n TEMPLATE", "33792", 32);
  // rmdir removes only an empty directory, so the image has to go first.
  std::atexit([] {
    if (std::getenv("NV_FUZZ_IMAGE") == nullptr) unlink(g_image.c_str());
    rmdir(g_dir.c_str());
  });
  if (const char* keep = std::getenv("NV_FUZZ_IMAGE")) g_image = keep;
}

}  // namespace nv::fuzz
