#include "support/fat_image_tools.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "platform/fat/fat_image_drive.h"

namespace nv::test {

// Reads the pipe to its end before pclose, so a command with much output cannot block on a full
// pipe. Appending by count keeps zero bytes, which icat's output may contain. When popen fails,
// the result keeps its defaults: status -1 and no output.
CommandResult RunCommand(const std::string& command) {
  std::string full = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 " + command + " 2>&1";
  CommandResult result;
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return result;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.out.append(buf, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool HaveTool(const std::string& name) {
  return RunCommand("command -v " + name + " >/dev/null").status == 0;
}

std::string MissingTool(const std::vector<std::string>& names) {
  for (const auto& n : names)
    if (!HaveTool(n)) return n;
  return "";
}

std::string Quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

void MakeImage(const std::string& path, int fatType) {
  std::string options;
  switch (fatType) {
    case 12:
      options = "-F 12 " + Quote(path) + " 1440";
      break;
    case 16:
      options = "-F 16 " + Quote(path) + " 16384";
      break;
    default:
      options = "-F 32 -S 512 -s 1 " + Quote(path) + " 40960";
      break;
  }
  auto r = RunCommand("rm -f " + Quote(path) + " && mkfs.fat -C -i 12345678 " + options);
  if (r.status != 0) throw std::runtime_error("mkfs.fat failed: " + r.out);
}

uint64_t MakeSparseFat32Image(const std::string& path, uint32_t clusters,
                              const std::string& content) {
  MakeImage(path, 32);
  std::string small = ReadBytes(path);
  auto put32 = [](std::string& b, size_t at, uint64_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const uint64_t reserved = uint8_t(small[14]) | uint8_t(small[15]) << 8;
  const uint64_t fatSectors = (uint64_t{clusters} + 2) * 4 / 512 + 1;
  const uint64_t dataSector = reserved + 2 * fatSectors;
  std::string head = small.substr(0, reserved * 512);
  put32(head, 32, dataSector + clusters);  // total sectors
  put32(head, 36, fatSectors);
  head[13] = 1;                                        // sectors per cluster
  std::string fat = small.substr(reserved * 512, 12);  // entries 0, 1 and the root's end
  fat += std::string("\xFF\xFF\xFF\x0F", 4);           // A.TXT: cluster 3 alone
  std::string slot = "A       TXT";
  slot += std::string(1, '\x20') + std::string(14, '\0');
  slot += std::string("\x03\x00", 2);
  std::string size(4, '\0');
  put32(size, 0, content.size());
  slot += size;
  WriteFileBytes(path, head);
  if (truncate(path.c_str(), static_cast<off_t>((dataSector + clusters) * 512)) != 0)
    throw std::runtime_error("cannot size " + path);
  for (int copy = 0; copy < 2; ++copy)
    WriteBytesAt(path, (reserved + copy * fatSectors) * 512, fat);
  WriteBytesAt(path, dataSector * 512, slot);
  WriteBytesAt(path, (dataSector + 1) * 512, content);
  return (dataSector + 1) * 512;
}

CommandResult Mtools(const std::string& tool, const std::string& image, const std::string& args) {
  return RunCommand(tool + " -i " + Quote(image) + " " + args);
}

CommandResult CheckImage(const std::string& image) {
  return RunCommand("fsck.fat -n " + Quote(image));
}

// The buffer is cut to the bytes really read, so a file that cannot be opened gives an empty
// string rather than zeros.
std::string ReadBytesAt(const std::string& path, uint64_t offset, size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytesAt(const std::string& path, uint64_t offset, const std::string& bytes) {
  // Opening for both reading and writing keeps the other bytes of the file; it also means a
  // missing file is not created but ends in the exception.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot patch " + path);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Empty parts are dropped, so leading, doubled and trailing backslashes make no difference:
// "\A\\B\" gives A and B.
DosPath Path(const std::string& text) {
  DosPath p;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, '\\'))
    if (!part.empty()) p.push_back(part);
  return p;
}

const std::vector<SampleFile>& SampleFiles() {
  static const std::vector<SampleFile> files = {
      {"::README.TXT", 100, "+r"},
      {"::HIDDEN.DAT", 3000, "+h"},
      {"::IO.SYS", 700, "+s +h +r"},
      {"::Long File Name.text", 5000, ""},
      {"::EMPTY.TXT", 0, ""},
      {"::SUB/B.DAT", 20000, ""},
      {"::SUB/another long name for a file.txt", 513, "+s"},
      {"::SUB/DEEP/C.TXT", 40, ""},
      {"::HIDDIR/X.TXT", 2049, "-a"},
  };
  return files;
}

const std::vector<std::string>& SampleDirectories() {
  static const std::vector<std::string> dirs = {"::SUB", "::SUB/DEEP", "::HIDDIR"};
  return dirs;
}

// The path in the repeated unit makes the contents differ from file to file. With the pattern
// "KEY", README.TXT has a unit of 16 characters; seven of them make 112, cut to 100.
std::string SampleContent(const SampleFile& file, const std::string& pattern) {
  std::string unit = pattern + file.path + "|";
  std::string out;
  while (out.size() < file.size) out += unit;
  out.resize(file.size);
  return out;
}

void FillSampleTree(const std::string& image, const std::string& scratchDir,
                    const std::string& pattern) {
  auto must = [](const CommandResult& r, const std::string& what) {
    if (r.status != 0) throw std::runtime_error(what + " failed: " + r.out);
  };
  must(Mtools("mlabel", image, std::string("::") + kSampleLabel), "mlabel");
  for (const auto& dir : SampleDirectories()) must(Mtools("mmd", image, Quote(dir)), "mmd");
  std::string host = scratchDir + "/sample.bin";
  for (const auto& f : SampleFiles()) {
    // One scratch file on the host is overwritten for each sample, so scratchDir must be writable
    // and must not hold a sample.bin worth keeping.
    WriteFileBytes(host, SampleContent(f, pattern));
    must(Mtools("mcopy", image, Quote(host) + " " + Quote(f.path)), "mcopy " + f.path);
    if (!f.attributes.empty())
      must(Mtools("mattrib", image, f.attributes + " " + Quote(f.path)), "mattrib " + f.path);
  }
  must(Mtools("mattrib", image, "+h ::HIDDIR"), "mattrib ::HIDDIR");
}

std::set<std::string> ImagePaths(const std::string& image) {
  // On an empty root mattrib lists "::/" alone and ends with status 1.
  auto r = Mtools("mattrib", image, "-/ ::");
  std::set<std::string> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find("::/");
    if (at != std::string::npos) out.insert(line.substr(at));
  }
  return out;
}

std::string RecoveredBytes(const std::string& image, size_t atLeast) {
  auto list = RunCommand("fls -d -r " + Quote(image));
  EXPECT_EQ(list.status, 0) << list.out;
  // Group 1 is the metadata address that icat needs; the optional "(realloc)" marks an entry whose
  // address has been taken again.
  static const std::regex entry(R"(\* (\d+)(\(realloc\))?:)");
  std::string all;
  size_t files = 0;
  for (std::sregex_iterator it(list.out.begin(), list.out.end(), entry), end; it != end; ++it) {
    all += RunCommand("icat " + Quote(image) + " " + (*it)[1].str()).out;
    ++files;
  }
  // Without this count, an image where nothing was listed would look like one where nothing could
  // be recovered.
  EXPECT_GE(files, atLeast) << list.out;
  return all;
}

std::string DeletedListing(const std::string& image) {
  auto list = RunCommand("fls -r -d " + Quote(image));
  EXPECT_EQ(list.status, 0) << list.out;
  return list.out;
}

std::string FirstNamePieceShown(const std::string& listing) {
  std::vector<std::string> names;
  auto add = [&names](const std::string& mtoolsPath) {
    std::string name = mtoolsPath.substr(mtoolsPath.find_last_of(":/") + 1);
    names.push_back(name);
    // The alias a long name gets: its first characters, upper-cased, blanks dropped.
    std::string alias;
    // "Long File Name.text" gives LONGFI.
    for (char c : name)
      if (c != ' ' && c != '.' && alias.size() < 6) alias += static_cast<char>(std::toupper(c));
    names.push_back(alias);
  };
  for (const auto& f : SampleFiles()) add(f.path);
  for (const auto& d : SampleDirectories()) add(d);
  for (const std::string& name : names) {
    std::string rest = name.substr(1);
    if (rest.empty()) continue;
    // The first character is already gone, so README.TXT is tried as EAD, ADM and so on. The test
    // for at == 0 lets a rest shorter than three through once: SUB is searched as UB.
    for (size_t at = 0; at + 3 <= rest.size() || at == 0; ++at) {
      std::string piece = rest.substr(at, 3);
      if (Contains(listing, piece)) return piece + " of " + name;
    }
  }
  return "";
}

// A failed open still returns null after the failure is recorded, so the caller must check before
// using the drive.
std::unique_ptr<Drive> MountImage(const std::string& image) {
  std::string error;
  auto drive = OpenFatImageDrive(image, error);
  EXPECT_NE(drive, nullptr) << error;
  return drive;
}

std::string FirstRecoveredPiece(const std::string& recovered, const std::string& pattern) {
  for (const auto& f : SampleFiles()) {
    std::string content = SampleContent(f, pattern);
    // Pieces start at multiples of 16 in the sample but may stand anywhere in the recovered bytes.
    // A tail under 16 bytes is not searched: of 100 bytes, the last 4.
    for (size_t at = 0; at + 16 <= content.size(); at += 16)
      if (Contains(recovered, content.substr(at, 16))) return f.path + " at " + std::to_string(at);
  }
  return "";
}

EntryPlacePtr PlaceOf(Drive& drive, const std::string& name) {
  std::unique_ptr<DirSnapshot> snap;
  EXPECT_EQ(drive.OpenSnapshot({}, snap), 0);
  for (size_t i = 0; snap && i < snap->Count(); ++i) {
    if (snap->NameAt(i) != name) continue;
    DriveEntry e;
    EntryPlacePtr place;
    EXPECT_TRUE(snap->Fetch(i, e, place));
    return place;
  }
  ADD_FAILURE() << "no " << name;
  return nullptr;
}

}  // namespace nv::test
