// Coverage-guided fuzzing of DOS path handling: the parser, the 8.3 rules
// and the way names found on a drive are typed back as paths.
//
// The first input byte picks the check:
//   0  the rest is a path text: ParseDosPath, SplitPath and the pattern
//      rules must agree with each other (see CheckPathText)
//   1  the rest is a list of host names separated by NUL bytes: each is
//      made as an empty file in a fresh directory mounted as drive C:, and
//      every name a search hands out must lead back to that same entry
//      when it is typed as a path, and to nothing else.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_name.h"
#include "platform/disk/disk_services.h"
#include "platform/disk/dos_path.h"
#include "platform/disk/drive_table.h"
#include "platform/host/host_drive.h"
#include "platform/process/std_output.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "dos_path_fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Swallows what a failure would print.
class NullOutput : public nv::StdOutput {
 public:
  void Write(std::string_view) override {}
};

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void CheckPathText(std::string_view text) {
  nv::ParsedPath parsed;
  const int rc = nv::ParseDosPath(text, nv::DriveTable::kCurrentDrive, parsed).code();
  if (rc == 0) {
    if (parsed.drive < 0 || parsed.drive > 25) Fail("drive out of range");
    size_t total = 0;
    for (const std::string& part : parsed.directory) {
      // A directory on the way is always one plain 8.3 name: never a
      // separator, a wildcard or a control byte inside it.
      if (!nv::IsValidDosName(part)) Fail("directory component is no 8.3 name: " + part);
      if (part != Upper(part)) Fail("directory component not upper case");
      total += part.size() + 1;
    }
    if (parsed.last.find('\\') != std::string::npos) Fail("last component holds a backslash");
    if (parsed.last != Upper(parsed.last)) Fail("last component not upper case");
    // Only a search pattern's last component, wildcards in it, may reach
    // past the longest path, and only from a directory that fits.
    const bool wild = parsed.last.find_first_of("*?") != std::string::npos;
    if (total + parsed.last.size() > nv::kMaxPathLength &&
        (!wild || total > nv::kMaxPathLength || parsed.last.size() > 12))
      Fail("path longer than it may be");
  } else if (rc != 3 && rc != 15) {
    Fail("unexpected code " + std::to_string(rc));
  }

  // Nothing is cut when a path is split.
  nv::SplitParts parts = nv::SplitPath(text);
  if (parts.directory + parts.name + parts.extension != text) Fail("SplitPath lost characters");

  // A valid name is a pattern that matches itself, and only names that lay
  // out the same way.
  if (nv::IsValidDosName(text)) {
    if (!nv::IsValidDosPattern(text)) Fail("valid name is no valid pattern");
    if (!nv::MatchDosPattern(text, text)) Fail("valid name does not match itself");
    nv::ParsedPath one;
    std::string rooted = "C:\\" + std::string(text);
    if (nv::ParseDosPath(rooted, nv::DriveTable::kCurrentDrive, one) != 0)
      Fail("valid name does not parse");
    if (!one.directory.empty() || one.last != Upper(text))
      Fail("valid name parses as another path");
  }
  if (nv::MatchDosPattern(text, "X") && !nv::IsValidDosPattern(text))
    Fail("invalid pattern matched");
}

std::string g_root;

void CheckHostNames(std::string_view bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(g_root, ec);
  if (::mkdir(g_root.c_str(), 0700) != 0) Fail("cannot make the fuzz directory");

  size_t made = 0;
  size_t start = 0;
  while (start <= bytes.size() && made < 64) {
    size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string name(bytes.substr(start, end - start));
    start = end + 1;
    if (name.empty() || nv::IsDotName(name) || name.size() > 255 ||
        name.find('/') != std::string::npos)
      continue;
    int fd = ::open((g_root + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      ++made;
    }
  }

  std::string error;
  auto drive = nv::OpenHostDrive(g_root, error);
  if (!drive) Fail("cannot mount: " + error);
  nv::DriveTable drives;
  drives.Mount(nv::DriveTable::kCurrentDrive, std::move(drive));
  NullOutput out;
  nv::DiskServices disk(drives, out);

  std::vector<std::string> found;
  nv::FindRecord rec;
  for (nv::Status rc = disk.SearchFirst("C:\\*.*", nv::dos_attr::kAll, rec); rc == 0;
       rc = disk.SearchNext(rec)) {
    found.push_back(rec.name);
  }
  std::set<std::string> distinct(found.begin(), found.end());
  if (distinct.size() != found.size()) Fail("two entries under one DOS name");
  if (found.size() > made) Fail("more entries than host names");

  for (const std::string& name : found) {
    // Typed back, a name finds exactly itself.
    nv::FindRecord again;
    if (disk.SearchFirst("C:\\" + name, nv::dos_attr::kAll, again) != 0)
      Fail("name does not type back: " + name);
    if (again.name != name) Fail("name types back as another entry: " + name);
    if (disk.SearchNext(again) == 0) Fail("name types back as more than one entry: " + name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = "/tmp/nv-dos-path-fuzz-" + std::to_string(::getpid());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (rest.size() > 4096) return 0;
  if (data[0] % 2 == 0) {
    CheckPathText(rest);
  } else {
    CheckHostNames(rest);
  }
  return 0;
}
