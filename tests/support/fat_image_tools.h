#pragma once

// Helpers for the FAT image tests: the real FAT tools of the host (mkfs.fat,
// mtools, fsck.fat, sleuthkit) run on temporary images, and a few ways of
// reading and patching image bytes.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/disk/drive.h"

namespace nv::test {

struct CommandResult {
  int status = -1;  // exit status, -1 when the command did not end normally
  std::string out;  // standard output and standard error
};

// Runs a shell command with /usr/sbin and /sbin on the PATH and mtools'
// geometry check off.
CommandResult RunCommand(const std::string& command);
bool HaveTool(const std::string& name);
// The first of the tools that is missing, or "".
std::string MissingTool(const std::vector<std::string>& names);
std::string Quote(const std::string& text);

// Makes a fresh image of the FAT type: a 1.44 MB floppy (12), 16 MB (16),
// 40 MB with 512-byte clusters (32).
void MakeImage(const std::string& path, int fatType);
// Makes a sparse FAT32 image of `clusters` clusters of 512 bytes (at most
// 268,435,445, the most FAT32 can have), from the reserved sectors of a
// small mkfs.fat image: an empty root and one file, A.TXT, holding
// `content` (at most 512 bytes) in cluster 3. The FATs alone take 8 bytes
// a cluster, in holes of the file. Returns where A.TXT's bytes stand.
uint64_t MakeSparseFat32Image(const std::string& path, uint32_t clusters,
                              const std::string& content);
// Runs an mtools command ("mcopy", ...) with "-i image" in front of args.
CommandResult Mtools(const std::string& tool, const std::string& image, const std::string& args);
// fsck.fat -n: status 0 and its report.
CommandResult CheckImage(const std::string& image);

std::string ReadBytes(const std::string& path);
// `count` bytes at `offset` (fewer at the end of the file).
std::string ReadBytesAt(const std::string& path, uint64_t offset, size_t count);
void WriteBytesAt(const std::string& path, uint64_t offset, const std::string& bytes);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool Contains(const std::string& haystack, const std::string& needle);

// A DOS path from "A\B\C" ("" is the root).
DosPath Path(const std::string& text);

// One file of the sample tree: its mtools path, size and attributes to set
// with mattrib (e.g. "+r +h").
struct SampleFile {
  std::string path;  // "::SUB/B.DAT"
  size_t size;
  std::string attributes;
};
const std::vector<SampleFile>& SampleFiles();
// The directories of the sample tree, parents first.
const std::vector<std::string>& SampleDirectories();
inline constexpr const char* kSampleLabel = "SAMPLE";
// The bytes of a sample file: `pattern`, then the path, repeated to size.
std::string SampleContent(const SampleFile& file, const std::string& pattern);
// Fills an image with the sample tree: the label, plain, hidden, system and
// read-only files, long names, nested and hidden directories. Every file
// but the empty one holds `pattern`.
void FillSampleTree(const std::string& image, const std::string& scratchDir,
                    const std::string& pattern);

// The paths that `mattrib -/ ::` shows, long names where there are some:
// "::/", "::/SUB", "::/SUB/B.DAT", ...
std::set<std::string> ImagePaths(const std::string& image);
// What sleuthkit (fls -d -r, then icat of each) brings back of the deleted
// files of the image; fails the test when fls fails or lists fewer than
// `atLeast` deleted files.
std::string RecoveredBytes(const std::string& image, size_t atLeast);

// The first sample file of which some 16-byte piece of its contents (made
// with `pattern`) stands in `recovered`, as "PATH at OFFSET"; empty when none.
std::string FirstRecoveredPiece(const std::string& recovered, const std::string& pattern);

// What `fls -r -d` (sleuthkit) lists of the deleted entries of the image.
std::string DeletedListing(const std::string& image);
// The first piece of a sample file's or directory's name that `listing`
// shows, "" when none: three characters in a row of a long name, of a short
// name past its first character (a listing shows the deletion mark in its
// place), or of the short alias of a long name.
std::string FirstNamePieceShown(const std::string& listing);

// Opens the image as a drive; fails the test when it cannot.
std::unique_ptr<Drive> MountImage(const std::string& image);

// The place that a search of the drive's root hands out with `name`; fails
// the test when the search does not hand it out.
EntryPlacePtr PlaceOf(Drive& drive, const std::string& name);

}  // namespace nv::test
