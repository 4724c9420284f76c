// A FUSE file system whose files never take a write: every write is
// acknowledged in full and thrown away, so reads from the file system keep
// returning the bytes the file held when it was mounted. It stands for a
// device or a layer below that accepts writes it does not store.
//
//   discarding_fs SOURCE_DIR MOUNTPOINT [FUSE OPTIONS]
//
// The regular files directly inside SOURCE_DIR are read into memory and
// shown in the root of MOUNTPOINT, with the ordinary answers a host drive
// expects of a file: a regular file with one link and a stable inode, its
// blocks covering its length (no holes to look for), and a file system
// that neither copies on write nor shares extents. Cutting a file to a
// length and unlinking it work as usual; only the data of writes is lost.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct File {
  std::string data;
  ino_t ino;
  mode_t mode;
};

std::map<std::string, File> files;  // by name, without the leading "/"

File* Find(const char* path) {
  if (path[0] != '/') return nullptr;
  auto it = files.find(path + 1);
  return it == files.end() ? nullptr : &it->second;
}

void FillStat(const File& f, struct stat* st) {
  st->st_mode = S_IFREG | f.mode;
  st->st_nlink = 1;
  st->st_ino = f.ino;
  st->st_size = static_cast<off_t>(f.data.size());
  st->st_blocks = static_cast<blkcnt_t>((f.data.size() + 511) / 512);
  st->st_blksize = 4096;
  st->st_uid = getuid();
  st->st_gid = getgid();
}

int GetAttr(const char* path, struct stat* st, struct fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    st->st_ino = 1;
    st->st_uid = getuid();
    st->st_gid = getgid();
    return 0;
  }
  const File* f = Find(path);
  if (!f) return -ENOENT;
  FillStat(*f, st);
  return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOTDIR;
  fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const auto& [name, f] : files) {
    struct stat st {};
    FillStat(f, &st);
    fill(buf, name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int Open(const char* path, struct fuse_file_info*) { return Find(path) ? 0 : -ENOENT; }

int Read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info*) {
  const File* f = Find(path);
  if (!f) return -ENOENT;
  if (offset < 0 || static_cast<size_t>(offset) >= f->data.size()) return 0;
  const size_t n = std::min(size, f->data.size() - static_cast<size_t>(offset));
  std::memcpy(buf, f->data.data() + offset, n);
  return static_cast<int>(n);
}

// The one lie: the write is reported done and its bytes go nowhere.
int Write(const char* path, const char*, size_t size, off_t, struct fuse_file_info*) {
  return Find(path) ? static_cast<int>(size) : -ENOENT;
}

int Truncate(const char* path, off_t size, struct fuse_file_info*) {
  File* f = Find(path);
  if (!f) return -ENOENT;
  if (size < 0) return -EINVAL;
  f->data.resize(static_cast<size_t>(size), '\0');
  return 0;
}

int Unlink(const char* path) {
  if (!Find(path)) return -ENOENT;
  files.erase(path + 1);
  return 0;
}

int Chmod(const char* path, mode_t mode, struct fuse_file_info*) {
  File* f = Find(path);
  if (!f) return -ENOENT;
  f->mode = mode & 07777;
  return 0;
}

int Utimens(const char* path, const struct timespec*, struct fuse_file_info*) {
  return Find(path) ? 0 : -ENOENT;
}

int Fsync(const char* path, int, struct fuse_file_info*) { return Find(path) ? 0 : -ENOENT; }

int StatFs(const char*, struct statvfs* st) {
  std::memset(st, 0, sizeof *st);
  st->f_bsize = 4096;
  st->f_frsize = 4096;
  st->f_blocks = 1 << 16;
  st->f_bfree = 1 << 15;
  st->f_bavail = 1 << 15;
  st->f_files = 1024;
  st->f_ffree = 512;
  st->f_namemax = 255;
  return 0;
}

// The inode numbers above are the ones the kernel shows.
void* Init(struct fuse_conn_info*, struct fuse_config* cfg) {
  cfg->use_ino = 1;
  return nullptr;
}

bool LoadSource(const char* dir) {
  DIR* d = opendir(dir);
  if (!d) return false;
  ino_t next = 2;
  while (struct dirent* de = readdir(d)) {
    const std::string path = std::string(dir) + "/" + de->d_name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files[de->d_name] = File{std::move(data), next++, st.st_mode & 07777};
  }
  closedir(d);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR MOUNTPOINT [FUSE OPTIONS]\n", argv[0]);
    return 2;
  }
  if (!LoadSource(argv[1])) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 2;
  }
  struct fuse_operations ops {};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.truncate = Truncate;
  ops.unlink = Unlink;
  ops.chmod = Chmod;
  ops.utimens = Utimens;
  ops.fsync = Fsync;
  ops.statfs = StatFs;
  ops.init = Init;
  // Single-threaded and in the foreground, so the test that starts it owns
  // it and the map needs no lock.
  std::vector<char*> args{argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s")};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
