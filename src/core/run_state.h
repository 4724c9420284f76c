#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/run_recorder.h"
#include "core/screen_geometry.h"
#include "core/flush_policy.h"
#include "platform/disk/fill_check.h"
#include "platform/terminal/text_console.h"
#include "platform/disk/disk_services.h"
#include "platform/process/clock.h"
#include "platform/process/command_tail.h"

namespace nv {

struct Run;

// The switches and the two file names of the run.
struct RunSettings {
  bool Clean = false;
  bool SearchSubdirs = false;
  bool Confirm = true;
  bool DeleteReadOnly = false;
  bool Fake = false;
  std::string LogFileName;    // empty: no log
  std::string ParamFileName;  // the parameter file last asked for
  // Set from the command line's --verify, for the whole run: each overwrite
  // is read back from the medium before the cut.
  bool Verify = false;
};

// Entries handled by the eraser and their bytes, over the whole run.
struct RunTotals {
  int64_t FilesDeleted = 0;
  int64_t BytesDeleted = 0;
};

// The cycling message area of the screen (1-based rows).
struct MessageArea {
  int FirstMessageRow = screen::kFirstMessageRow;
  int LastMessageRow = screen::kLastMessageRow;
  int CurrentMessageRow = screen::kFirstMessageRow;
};

// Directories noted for removal after a recursive deletion, in the order the
// walk met them; each path without its trailing backslash.
struct DirList {
  std::vector<std::string> Entries;
  // Beside each entry, the directory it named when it was noted: one that
  // another is found under its name at removal time is left alone.
  std::vector<std::optional<EntryIdentity>> Identities;
  size_t DirCount() const { return Entries.size(); }
};

// What the counting pass found.
struct PendingTotals {
  int64_t PendingFiles = 0;
  int64_t PendingBytes = 0;
};

// The parameter files read one after the other because each was named by a
// P switch inside the one before, from the last one named on the command line
// on. A P inside a parameter file that names a file of this chain again would
// read the same files over and over, so it is refused.
struct ParamFileChain {
  std::vector<std::string> Names;  // as the P switches gave them
  bool LastTokenFromFile = false;  // where the latest token came from
};

// The walker's per-entry routine: the entry found and the directory part of
// the scan that found it (empty, "X:", or a path ending with "\"). A
// routine of the program, or any callable with state of its own.
using EntryHandler = std::function<void(Run& run, const FindRecord& entry, const std::string& dir)>;

// The state of the walk in progress.
struct WalkerState {
  std::string WalkMask;
  uint8_t WalkAttr = 0;
  EntryHandler WalkHandler = nullptr;
  int WalkError = 0;
  std::string LastShownDir;
};

// One thing the run was asked for and did not do. Standard error gets one
// line for each when the run ends, however it ends, so nothing fails in
// silence.
struct EndNote {
  std::string dosPath;      // the DOS path or the argument it is about
  std::string text;         // what was not done, and why
  bool notCleaned = false;  // a selected file that was deleted or left, but not cleaned
  // Where the DOS path leads on the host, as text for people, looked up when
  // the note was added (a deleted entry can no longer be looked up); empty
  // when it leads nowhere, a drive that is not mounted say.
  std::string hostPath;
  // A hard-linked file left uncleaned by one name: the file, so that the
  // note goes when another of its names is cleaned later in the run.
  std::optional<EntryIdentity> linkedFile{};
  bool notSearched = false;  // a directory the walk did not search, or a file it passed over
};

// The notes of the whole run, in the order they arose.
struct EndNotes {
  std::vector<EndNote> Notes;
  // Gives the host path of a DOS path (DiskServices::HostPath); set by Run.
  std::function<std::string(const std::string&)> HostPathOf;
  void Add(std::string dosPath, std::string text, bool notCleaned = false) {
    std::string hostPath = HostPathOf ? HostPathOf(dosPath) : std::string();
    Notes.push_back({std::move(dosPath), std::move(text), notCleaned, std::move(hostPath)});
  }
  bool AnyNotCleaned() const {
    for (const EndNote& note : Notes)
      if (note.notCleaned) return true;
    return false;
  }
  // A directory the walk did not search (too deep, a mount point, not
  // readable), or a selected file whose path is too long to take; the host
  // path, when given, stands for one the DOS path cannot be looked up by.
  void AddNotSearched(std::string dosPath, std::string text, std::string hostPath = {}) {
    Add(std::move(dosPath), std::move(text));
    Notes.back().notSearched = true;
    if (!hostPath.empty()) Notes.back().hostPath = std::move(hostPath);
  }
  bool AnyNotSearched() const {
    for (const EndNote& note : Notes)
      if (note.notSearched) return true;
    return false;
  }
  // The last note is about one name of a hard-linked file, `file`.
  void LinkLastTo(const EntryIdentity& file) {
    Notes.back().linkedFile = file;
    ++linkedNotes_;
  }
  // Counted, so that a run with many notes does not look through them all
  // for each file it cleans.
  bool AnyLinkedFile() const { return linkedNotes_ > 0; }
  // The file was cleaned through another of its names after all: the notes
  // that said it was not go.
  void Cleaned(const EntryIdentity& file) {
    linkedNotes_ -=
        std::erase_if(Notes, [&file](const EndNote& note) { return note.linkedFile == file; });
  }

 private:
  size_t linkedNotes_ = 0;
};

// One entry that a preview of a recursive run found the deleting pass would
// take: its DOS path and what the search showed of it.
struct PreviewEntry {
  std::string Path;
  uint8_t Attr = 0;
  uint32_t DateTime = 0;
  int64_t Size = 0;
};

// What a preview walk found: the files in the order the deleting pass would
// erase them, and the directories in the order the walk noted them (they
// are removed last, the last noted first).
struct PreviewList {
  std::vector<PreviewEntry> Files;
  std::vector<PreviewEntry> Dirs;
};

// The names of hard-linked files that a fake run has taken as deleted, by
// file: a later name of the same file then sees the link count the real
// run would see there, with the names before it gone.
struct FakeErasures {
  std::map<EntryIdentity, int64_t> NamesGone;
  void Add(const EntryIdentity& file) { NamesGone[file] += 1; }
  int64_t Gone(const EntryIdentity& file) const {
    auto it = NamesGone.find(file);
    return it == NamesGone.end() ? 0 : it->second;
  }
};

// Everything one run of the program owns, passed to every routine. A test
// builds a fresh Run on an in-memory console and a temporary drive.
struct Run {
  Run(TextConsole& console, DiskServices& disk, const CommandTail& args, const Clock& clock,
      FlushPolicy flush = FlushPolicy())
      : console(console), disk(disk), args(args), clock(clock), Flush(std::move(flush)) {
    // A token that starts with "-" or "/" is a switch, never a path.
    Ended.HostPathOf = [&services = disk](const std::string& dosPath) {
      if (dosPath.empty() || dosPath[0] == '-' || dosPath[0] == '/') return std::string();
      return services.HostPath(dosPath);
    };
  }

  TextConsole& console;
  DiskServices& disk;
  const CommandTail& args;
  const Clock& clock;

  RunSettings Settings;
  RunTotals Totals;
  int ArgIndex = 0;
  TextFile LogFile;
  TextFile ParamFile;
  ParamFileChain ParamChain;
  MessageArea Messages;
  DirList Dirs;
  PendingTotals Pending;
  WalkerState Walker;
  EndNotes Ended;
  FakeErasures FakeErased;
  PreviewList Preview;
  // When cleaned files reach the medium; fixed when the run is made.
  FlushPolicy Flush;
  // The eraser's fill bytes, aligned for direct I/O, made at the run's
  // first overwrite.
  std::optional<AlignedBuffer> FillBytes;
  // The run's record (--record), or none.
  RunRecorder* recorder = nullptr;
};

}  // namespace nv
