/*
 * Looks at a host path with stat and hands it on by its kind, a directory or a regular file. A
 * refusal made here fills `error` and returns null before either opener is called.
 */
#include "platform/mount/open_drive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fat/fat_image_drive.h"
#include "platform/host/host_drive.h"

namespace nv {

std::unique_ptr<Drive> OpenDrive(const std::string& hostPath, std::string& error) {
  if (hostPath.empty()) {
    error = "empty drive path";
    return nullptr;
  }
  struct stat st {};
  // stat follows symbolic links, so a link is judged by its target.
  if (::stat(hostPath.c_str(), &st) != 0) {
    error = hostPath + (errno == ENOENT ? ": no such file or directory"
                                        : std::string(": ") + std::strerror(errno));
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    if (::access(hostPath.c_str(), R_OK | X_OK) != 0) {
      error = hostPath + ": directory cannot be read (" + std::strerror(errno) + ")";
      return nullptr;
    }
    return OpenHostDrive(hostPath, error);
  }
  if (S_ISREG(st.st_mode)) {
    // Only reading is asked for: an image without write permission still passes here.
    if (::access(hostPath.c_str(), R_OK) != 0) {
      error = hostPath + ": image file cannot be read (" + std::strerror(errno) + ")";
      return nullptr;
    }
    return OpenFatImageDrive(hostPath, error);
  }
  error = hostPath + ": neither a directory nor a regular file";
  return nullptr;
}

}  // namespace nv
