#include "platform/disk/medium_facts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <sys/vfs.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace nv {

namespace {

// mountinfo writes a blank, tab, line feed and backslash in a field as an
// octal escape (\040).
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// True when `path` is `mount` or lies below it.
bool Below(const std::string& path, const std::string& mount) {
  if (mount == "/") return true;
  return path == mount || (path.starts_with(mount) && path[mount.size()] == '/');
}

// Fills the file system type, source and mount point from the mountinfo line
// of the device that holds `path`: of several (bind mounts), the one whose
// mount point is the longest that holds the path.
void FromMountInfo(const std::string& path, const std::string& deviceNumber, MediumFacts& out) {
  std::ifstream in("/proc/self/mountinfo");
  size_t best = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, mount;
    if (!(fields >> id >> parent >> devno >> root >> mount) || devno != deviceNumber) continue;
    mount = Unescape(mount);
    if (!Below(path, mount) || mount.size() < best) continue;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::string mountOptions;
    fields >> mountOptions;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source, superOptions;
    tail >> type >> source >> superOptions;
    best = mount.size();
    out.mountPoint = mount;
    out.fileSystem = Unescape(type);
    out.device = Unescape(source);
    out.mountOptions = Unescape(mountOptions);
    out.superOptions = Unescape(superOptions);
  }
}

std::optional<bool> ReadRotational(const std::string& queueDir) {
  std::ifstream in(queueDir + "/rotational");
  int value = -1;
  if (!(in >> value) || (value != 0 && value != 1)) return std::nullopt;
  return value == 1;
}

// Whether the device takes discards: its largest discard is above 0.
std::optional<bool> ReadDiscards(const std::string& queueDir) {
  std::ifstream in(queueDir + "/discard_max_bytes");
  unsigned long long bytes = 0;
  if (!(in >> bytes)) return std::nullopt;
  return bytes > 0;
}

std::optional<bool> ReadWriteBack(const std::string& queueDir) {
  std::ifstream in(queueDir + "/write_cache");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  if (text == "write back") return true;
  if (text == "write through") return false;
  return std::nullopt;
}

// /sys/dev/block/MAJ:MIN is the device; a partition has no queue of its own
// and takes its disk's, one directory up.
std::string QueueDir(const std::string& deviceNumber) {
  const std::string dir = "/sys/dev/block/" + deviceNumber;
  struct stat st {};
  if (::stat((dir + "/partition").c_str(), &st) == 0) return dir + "/../queue";
  return dir + "/queue";
}

// The kernel's name of the block device, the last name of its /sys path.
std::string DeviceName(const std::string& deviceNumber) {
  char resolved[PATH_MAX];
  if (!::realpath(("/sys/dev/block/" + deviceNumber).c_str(), resolved)) return {};
  const std::string path = resolved;
  return path.substr(path.rfind('/') + 1);
}

// ext4 lists every option in force, defaults included, one a line.
std::string Ext4Options(const std::string& deviceName) {
  std::ifstream in("/proc/fs/ext4/" + deviceName + "/options");
  std::string all;
  for (std::string line; std::getline(in, line);) all += (all.empty() ? "" : ",") + line;
  return all;
}

bool HasListed(const std::string& list, const std::string& option) {
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    if (item == option) return true;
  }
  return false;
}

}  // namespace

MediumFacts DescribeMedium(const std::string& path) {
  MediumFacts out;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) out.realPath = resolved;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return out;
  out.deviceNumber = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) == 0) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(fs.f_type));
    out.statfsType = hex;
  }
  if (!out.realPath.empty()) FromMountInfo(out.realPath, out.deviceNumber, out);
  if (major(st.st_dev) != 0) {
    const std::string queue = QueueDir(out.deviceNumber);
    out.rotational = ReadRotational(queue);
    out.writeBackCache = ReadWriteBack(queue);
    out.discards = ReadDiscards(queue);
    out.deviceName = DeviceName(out.deviceNumber);
  }
  if (out.fileSystem == "ext4" && !out.deviceName.empty()) {
    if (std::string options = Ext4Options(out.deviceName); !options.empty())
      out.superOptions = options;
    struct stat journal {};
    out.ext4OwnJournal = ::stat(("/proc/fs/jbd2/" + out.deviceName + "-8").c_str(), &journal) == 0;
  }
  struct utsname system {};
  if (::uname(&system) == 0) out.kernel = system.release;
  return out;
}

bool MediumFacts::HasOption(const std::string& option) const {
  return HasListed(mountOptions, option) || HasListed(superOptions, option);
}

}  // namespace nv
