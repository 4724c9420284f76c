#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/dos_path.h"
#include "platform/disk/drive.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/path_resolver.h"
#include "platform/process/std_output.h"

namespace nv {

// The state of a directory search and the entry it found last.
struct SearchState;
struct FindRecord {
  std::shared_ptr<SearchState> state;
  uint8_t attr = 0;
  uint32_t dateTime = 0;
  int64_t size = 0;
  std::string name;
  bool mountPoint = false;  // the root of another mount: neither entered nor erased
};

// A text file: bound to a name, then open for reading or writing. The empty
// name stands for standard input or standard output.
struct TextFile {
  enum class Mode { kClosed, kReading, kWriting };
  std::string name;
  Mode mode = Mode::kClosed;
  std::unique_ptr<TextHandle> handle;  // null for standard input/output
  std::string readBuffer;              // bytes read ahead
  size_t readPos = 0;
  bool readEnded = false;
  // Bytes still to read of what the file held when it was opened; -1 for
  // standard input. What is written to the file meanwhile (it may be the
  // log) is not read, so reading always comes to an end.
  int64_t readLeft = -1;
  std::string writeBuffer;
  // The file a write opened, as its drive names it: another path that
  // reaches it, on any drive, is the same file.
  std::optional<EntryIdentity> identity;
  bool IsOpenForReading() const { return mode == Mode::kReading; }
  bool IsOpenForWriting() const { return mode == Mode::kWriting; }
};

// A file open for block writes.
struct BlockFile {
  std::string name;
  std::unique_ptr<BlockHandle> handle;
};

// The disk and process services with DOS semantics over the mounted drives.
// Operations listed as ending the program do so on failure: the message
// "Runtime error NNN at OPERATION(NAME)." goes to the standard output and the
// program ends with the code. Searches and attribute calls return codes.
class DiskServices {
 public:
  // `beforeSync` is called before data is synced to the medium, so that the
  // screen is up to date when a slow sync starts.
  DiskServices(DriveTable& drives, StdOutput& out, std::function<void()> beforeSync = {});

  // Searches; never end the program. 0 with the entry, 18 when none is left,
  // 2 or 3 for a bad name or path, 15 for a drive that is not mounted.
  // With `directoriesInFull` a search gives entries other than directories,
  // and "." and "..", with their name and attribute bits only (size and
  // date 0), without reading them again: for a walk that looks only for
  // directories to enter.
  Status SearchFirst(std::string_view pattern, uint8_t mask, FindRecord& record,
                     bool directoriesInFull = false);
  Status SearchNext(FindRecord& record);
  // The name on the medium of the entry a search found last (see
  // DirSnapshot::SourceName); empty when it has none or the search is over.
  std::string FoundSourceName(const FindRecord& record) const;

  // Attribute bits, 0 on failure; SetAttributes returns a code, but ends
  // the program on an image that another program changed (kImageChanged).
  uint8_t GetAttributes(std::string_view name);
  Status SetAttributes(std::string_view name, uint8_t attr);

  // Text files.
  void BindTextFile(TextFile& file, std::string_view name);
  void OpenTextForReading(TextFile& file);
  // With `asked`, the existing file that a question asked about is emptied
  // only while the name still leads to it and it has no other name; else
  // the program ends with a failure and nothing is written.
  void CreateTextForWriting(TextFile& file, const std::optional<EntryIdentity>& asked = {});
  // The next character; 26 at the end of the file or at a Ctrl-Z, which is
  // never read past.
  char ReadTextChar(TextFile& file);
  // True at the end of the file or in front of a 26 (Ctrl-Z).
  bool TextAtEnd(TextFile& file);
  // The text, a carriage return and a line feed, buffered.
  void WriteTextLine(TextFile& file, std::string_view text);
  void FlushTextFile(TextFile& file);
  void CloseTextFile(TextFile& file);

  // Block files.
  // The calls that return bool return false, having done nothing, when the
  // entry is no longer the one the search found (kEntryChanged): the caller
  // leaves it alone and goes on.
  enum class OpenMode { kReadOnly, kReadWrite };
  bool OpenBlockFile(BlockFile& file, std::string_view name, OpenMode mode = OpenMode::kReadWrite);
  // Opens the file for reading only, to look at it: a failure is returned,
  // not ended with.
  Status OpenBlockFileToLook(BlockFile& file, std::string_view name);
  void SeekBlock(BlockFile& file, int64_t position);
  // Bytes written; fewer than count on a full disk.
  size_t WriteBlock(BlockFile& file, const uint8_t* data, size_t count);
  bool TruncateAtPosition(BlockFile& file);
  void CloseBlockFile(BlockFile& file);
  bool HasOtherLinks(const BlockFile& file) const;
  // The names the open file has (see BlockHandle::LinkCount).
  int64_t LinkCount(const BlockFile& file) const;
  // False when the open file is not the one the search found, or has
  // gained a name since (see BlockHandle::StillTheFileFound).
  bool StillTheFileFound(const BlockFile& file) const;
  // True when `name` still leads to the open file (or the drive cannot
  // tell): a file that waited open may have been moved away meanwhile.
  bool StillReachedAs(const BlockFile& file, std::string_view name);
  // True when writing in place would not reach the file's data on the
  // medium (see BlockHandle::DataOutOfReach).
  bool DataOutOfReach(const BlockFile& file) const;
  // Why, as BlockHandle::DataReach says; kInReach for a file not open.
  ReachLimit DataReach(const BlockFile& file) const;
  // After the overwrite was synced: false when it did not stay where the
  // data lay (see BlockHandle::LayoutKept).
  bool LayoutKept(BlockFile& file);
  // The next region of data at or after `from` (see BlockHandle::NextData).
  BlockHandle::DataRegion NextData(BlockFile& file, int64_t from);
  // The open file's length now, when the drive can tell.
  std::optional<int64_t> CurrentLength(BlockFile& file);
  // The sync that TruncateAtPosition makes before its cut, made earlier, so
  // that what the file holds after it can be looked at before the cut. It
  // is part of the cut: a failure ends the program as TruncateAtPosition.
  void SyncBlock(BlockFile& file);
  // Overwrites what the file holds past its length with `fill` (see
  // BlockHandle::FillSlack) and returns the count of bytes written, nothing
  // where the drive has no such slack; a failure ends the program as a
  // block write.
  std::optional<int64_t> FillSlack(BlockFile& file, uint8_t fill);

  // The write-out a cut must wait for, by the file's rule (FlushRule): its
  // data sent to the device and waited for where the file system's journal
  // orders the cut behind it, else a whole SyncBlock. A failure ends the
  // program as SyncBlock.
  void WriteOutBlock(BlockFile& file);
  // The rule the open file's medium gets.
  FlushRule RuleOf(const BlockFile& file) const;
  // Brings what the run wrote on every mounted drive to its medium (see
  // Drive::SyncMedium). A failure ends the program, under the drive's
  // letter.
  void SyncMedia();
  // After SyncBlock: true when the file's data in [0, length) reads back
  // from the medium as `fill` (see BlockHandle::VerifyFill). A read that
  // fails counts as not reading back; it never ends the program, since the
  // cut and the delete the user asked for still follow.
  bool VerifyFill(BlockFile& file, int64_t length, uint8_t fill);

  // `trace` tells what the entry's slots keep of its name (EraseName).
  bool EraseFile(std::string_view name, EraseName trace = EraseName::kKeep);
  bool RemoveDirectory(std::string_view name, EraseName trace = EraseName::kKeep);

  // The name on the medium (host name, or long name on a FAT image) of the
  // entry a DOS path names; empty where there is none.
  std::string NameOnMedium(std::string_view name);
  // Writes text for people to the standard output as it is.
  void WriteStandardOutput(std::string_view text) { out_.Write(text); }

  // Where a DOS path (a file specification too) leads on the host, as text
  // for people: the host directory joined with the host names, or the image
  // file and the path by long names; names that lead nowhere stand as given.
  // Empty when the path names no mounted drive or cannot be read as a path.
  // With `nameInside`, the host path of the entry of that name on the
  // medium inside the directory `dosPath`: for an entry whose own DOS path
  // is too long to be read as a path.
  std::string HostPath(std::string_view dosPath, std::string_view nameInside = {});

  // True when both names reach the same existing file, whatever their form
  // and drive letter.
  bool SameFile(std::string_view a, std::string_view b);
  // The existing file or directory a name reaches, as its drive names it.
  std::optional<EntryIdentity> Identify(std::string_view name);
  // True when a change to the entry `name` was refused because its
  // directory is no longer reached from the drive's root (see Drive).
  bool DirectoryLeft(std::string_view name);
  // Identify, checked right before a change: nothing when the names from
  // the drive's root no longer lead to the entry (see Drive).
  std::optional<EntryIdentity> IdentifyBeforeChange(std::string_view name);

  // Ends the program: the failure message on the standard output, then the
  // code as exit code. The message and the host's errno behind the failure,
  // if any, go with the end to main(), which also writes them to standard
  // error.
  // A kImageChanged status ends it with code 162, and standard error says
  // "drive A: IMAGE: the image was changed by another program during the
  // run" instead of the message.
  [[noreturn]] void Fail(Status status, std::string_view operation, std::string_view name);

  // How many path texts the services have taken apart so far: a name used
  // again by the next call is not taken apart again.
  uint64_t PathsParsed() const { return resolver_.PathsParsed(); }

 private:
  // Resolves `name` and does `act` on its drive and path; a failure of
  // either ends the program as `operation`.
  // False, having done nothing, when the entry is no longer the one the
  // search found.
  bool ActOnEntry(const char* operation, std::string_view name,
                  const std::function<Status(Drive&, const DosPath&, EntryPlace*)>& act);
  // Resolves a name to its entry (PathResolver::ResolveEntry): its path
  // is used before the next name is resolved.
  Status Resolve(std::string_view name, EntryAt& entry);
  // Stat with the entry's kept place; a place the drive's lookup made, for
  // an entry none was kept for, is kept for the calls that follow on it.
  Status StatKept(const EntryAt& entry, DriveEntry& out);
  // The search for the one entry `one` names, as SearchFirst gives it.
  Status SearchOne(const EntryAt& one, uint8_t mask, bool directoriesInFull, FindRecord& record);
  // The line for standard error of a kImageChanged failure of `name`.
  std::string ImageChangedText(std::string_view name);
  // Writes the buffered lines out; 0, the write's code, or 101 when the
  // write came up short.
  Status PushText(TextFile& file);

  PathResolver resolver_;
  StdOutput& out_;
  const std::function<void()> beforeSync_;
};

// The failure message for a code and location, without the line end:
// "Runtime error 005 at RemoveDirectory(C:\DATA)."
std::string FailureMessage(int code, std::string_view operation, std::string_view name);

}  // namespace nv
