#include "platform/disk/disk_services.h"

#include <algorithm>

#include <cstdio>

#include "dos/dos_name.h"
#include "platform/disk/fd_text_handle.h"
#include "platform/disk/mask_selection.h"
#include "platform/process/escaped_text.h"
#include "platform/process/program_exit.h"

namespace nv {

// A search in progress: the entries to look at and the rule they must meet.
struct SearchState {
  std::unique_ptr<DirSnapshot> snapshot;
  // The drive and directory searched, for the places of the entries found.
  Drive* drive = nullptr;
  std::shared_ptr<const DosPath> directory;
  size_t next = 0;
  std::optional<MaskSelection> selection;  // none: every entry matches
  uint8_t mask = 0;
  bool directoriesInFull = false;
};

namespace {

constexpr uint8_t kExcludingBits =
    dos_attr::kHidden | dos_attr::kSystem | dos_attr::kVolumeLabel | dos_attr::kDirectory;

// An entry comes only if the mask holds each of its hidden, system,
// volume-label and directory bits; read-only and archive never exclude.
bool MaskLetsThrough(uint8_t mask, uint8_t attr) { return (attr & kExcludingBits & ~mask) == 0; }

constexpr size_t kTextChunk = 4096;

}  // namespace

std::string FailureMessage(int code, std::string_view operation, std::string_view name) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", code);
  std::string msg = "Runtime error ";
  msg += digits;
  msg += " at ";
  msg += operation;
  msg += '(';
  msg += name;
  msg += ").";
  return msg;
}

DiskServices::DiskServices(DriveTable& drives, StdOutput& out, std::function<void()> beforeSync)
    : resolver_(drives), out_(out), beforeSync_(std::move(beforeSync)) {}

void DiskServices::Fail(Status status, std::string_view operation, std::string_view name) {
  // An image that another program wrote fails as its medium (162), and
  // standard error says which image it is.
  const bool imageChanged = status == dos_error::kImageChanged;
  const int code = imageChanged ? int{dos_error::kDeviceError} : status.code();
  std::string message = FailureMessage(code, operation, name);
  // CR LF, like every line of a text file, on the screen and in a pipe alike.
  out_.BeginFailureLine();
  out_.Write(out_.LineText(message) + "\r\n");
  if (imageChanged) EndWithFailure(code, ImageChangedText(name));
  EndWithFailure(code, std::move(message), status.hostErrno(), HostPath(name));
}

std::string DiskServices::ImageChangedText(std::string_view name) {
  ParsedPath parsed;
  const Drive* drive = nullptr;
  if (ParseDosPath(name, DriveTable::kCurrentDrive, parsed) == 0)
    drive = resolver_.Drives().Get(parsed.drive);
  if (!drive) return "the image of a drive was changed by another program during the run";
  std::string text = "drive ";
  text += static_cast<char>('A' + parsed.drive);
  text += ": " + drive->ImagePath() + ": the image was changed by another program during the run";
  return text;
}

Status DiskServices::Resolve(std::string_view name, EntryAt& entry) {
  return resolver_.ResolveEntry(name, entry);
}

Status DiskServices::StatKept(const EntryAt& entry, DriveEntry& out) {
  const DosPath& path = *entry.path;
  EntryPlacePtr made;
  Status rc = entry.drive->Stat(path, out, entry.place, &made);
  if (rc == 0 && made && !path.empty()) {
    resolver_.KeepFound(*entry.drive, std::make_shared<const DosPath>(path.begin(), path.end() - 1),
                        path.back(), (out.attr & dos_attr::kDirectory) != 0, std::move(made));
  }
  return rc;
}

// ---- Searches ----

namespace {

void FillRecord(FindRecord& record, const DriveEntry& e) {
  record.attr = e.attr;
  record.dateTime = e.dateTime;
  record.size = e.size;
  record.name = e.name;
  record.mountPoint = e.mountPoint;
}

// A name a drive shows (a FAT image holds any bytes) that the path rules
// would read as something else: a "\" would lead into a directory, a "*" or
// "?" match other names, a control character or blank name nothing. The
// names a search hands out are typed back as paths, so such an entry is
// never handed out: it is refused, not reached through another name. The
// volume label is only counted, never typed back.
bool CanBeTypedBack(std::string_view name, uint8_t attr) {
  if ((attr & (dos_attr::kVolumeLabel | dos_attr::kDirectory)) == dos_attr::kVolumeLabel)
    return true;
  if (IsDotName(name)) return (attr & dos_attr::kDirectory) != 0;
  return IsValidDosName(name);
}

// The next entry of the search that meets its rule. What the drive found of
// an entry it reads again goes to `resolver`, for the calls that follow on it.
Status NextMatch(SearchState& s, FindRecord& record, PathResolver& resolver) {
  if (!s.snapshot) return dos_error::kNoMoreFiles;
  DirSnapshot& snap = *s.snapshot;
  while (s.next < snap.Count()) {
    size_t i = s.next++;
    uint8_t attr = snap.AttrAt(i);
    if (!MaskLetsThrough(s.mask, attr)) continue;
    if (!CanBeTypedBack(snap.NameAt(i), attr)) continue;
    if (s.selection && !s.selection->Selects(snap, i)) continue;
    if (s.directoriesInFull && (!(attr & dos_attr::kDirectory) || IsDotName(snap.NameAt(i)))) {
      FillRecord(record, DriveEntry{std::string(snap.NameAt(i)), attr, 0, 0});
      return dos_error::kOk;
    }
    DriveEntry e;
    EntryPlacePtr place;
    if (!snap.Fetch(i, e, place)) continue;
    // It may have changed its kind since the snapshot was taken.
    if (!MaskLetsThrough(s.mask, e.attr)) continue;
    if (place && s.drive && s.directory && !IsDotName(e.name)) {
      resolver.KeepFound(*s.drive, s.directory, e.name, (e.attr & dos_attr::kDirectory) != 0,
                         std::move(place));
    }
    FillRecord(record, e);
    return dos_error::kOk;
  }
  // Done: the directory is let go at once.
  s.snapshot.reset();
  s.next = 0;
  return dos_error::kNoMoreFiles;
}

// A pattern that cannot match anything: 2 in a directory that exists, 3
// when the directory itself is missing.
Status NothingThere(Drive& drive, const DosPath& directory) {
  if (directory.empty()) return dos_error::kFileNotFound;
  DriveEntry e;
  if (drive.Stat(directory, e) != 0 || !(e.attr & dos_attr::kDirectory)) {
    return dos_error::kPathNotFound;
  }
  return dos_error::kFileNotFound;
}

}  // namespace

Status DiskServices::SearchFirst(std::string_view pattern, uint8_t mask, FindRecord& record,
                                 bool directoriesInFull) {
  record = FindRecord{};
  EntryAt kept;
  if (resolver_.ResolveEntryKept(pattern, kept)) {
    return SearchOne(kept, mask, directoriesInFull, record);
  }
  ResolvedPath r;
  Status rc = resolver_.Resolve(pattern, r);
  if (rc != 0) return rc;

  auto state = std::make_shared<SearchState>();
  state->mask = mask;
  state->directoriesInFull = directoriesInFull;
  std::string last = r.last;
  if (IsDotName(last)) {
    // The root has neither.
    if (r.directory.empty()) return dos_error::kPathNotFound;
    state->selection.emplace(last);
  } else if (!HasWildcards(last)) {
    // One name: looked up directly, without reading the whole directory.
    last = WithoutTrailingDot(std::move(last));
    if (!IsValidDosName(last)) return NothingThere(*r.drive, r.directory);
    DosPath path = r.directory;
    path.push_back(std::move(last));
    resolver_.Keep(pattern, r, path);
    return SearchOne(EntryAt{r.drive, &path, resolver_.PlaceOf(r.drive, path).get()}, mask,
                     directoriesInFull, record);
  } else {
    if (!IsValidDosPattern(last)) return NothingThere(*r.drive, r.directory);
    state->selection.emplace(last);
  }
  resolver_.AgeFound();
  rc = r.drive->OpenSnapshot(r.directory, state->snapshot,
                             resolver_.PlaceOf(r.drive, r.directory).get());
  if (rc == dos_error::kFileNotFound) return dos_error::kPathNotFound;
  if (rc != 0) return rc;
  state->drive = r.drive;
  state->directory = std::make_shared<const DosPath>(std::move(r.directory));
  record.state = state;
  return NextMatch(*state, record, resolver_);
}

Status DiskServices::SearchOne(const EntryAt& one, uint8_t mask, bool directoriesInFull,
                               FindRecord& record) {
  DriveEntry entry;
  Status rc = StatKept(one, entry);
  if (rc == dos_error::kFileNotFound) return dos_error::kNoMoreFiles;
  if (rc != 0) return rc;
  if (!MaskLetsThrough(mask, entry.attr) || !CanBeTypedBack(entry.name, entry.attr)) {
    return dos_error::kNoMoreFiles;
  }
  if (directoriesInFull && !(entry.attr & dos_attr::kDirectory)) {
    entry = DriveEntry{std::move(entry.name), entry.attr, 0, 0};
  }
  // The one entry is all the search gives: nothing is left to continue.
  FillRecord(record, entry);
  return dos_error::kOk;
}

Status DiskServices::SearchNext(FindRecord& record) {
  if (!record.state) return dos_error::kNoMoreFiles;
  return NextMatch(*record.state, record, resolver_);
}

std::string DiskServices::FoundSourceName(const FindRecord& record) const {
  const SearchState* s = record.state.get();
  if (!s || !s->snapshot || s->next == 0 || s->next > s->snapshot->Count()) return {};
  return s->snapshot->SourceName(s->next - 1);
}

// ---- Attributes ----

uint8_t DiskServices::GetAttributes(std::string_view name) {
  EntryAt entry;
  if (Resolve(name, entry) != 0 || entry.path->empty()) return 0;
  DriveEntry e;
  if (StatKept(entry, e) != 0) return 0;
  return e.attr;
}

Status DiskServices::SetAttributes(std::string_view name, uint8_t attr) {
  EntryAt entry;
  Status rc = Resolve(name, entry);
  if (rc != 0) return rc;
  if (entry.path->empty()) return dos_error::kPathNotFound;
  rc = entry.drive->SetAttributes(*entry.path, attr, entry.place);
  // Nothing more is written to an image that another program changed.
  if (rc == dos_error::kImageChanged) Fail(rc, "SetAttributes", name);
  // What the kept lookups read of an entry this run changes is old now.
  if (rc == 0) resolver_.AgeFound();
  return rc;
}

// ---- Text files ----

void DiskServices::BindTextFile(TextFile& file, std::string_view name) {
  file.name = std::string(name);
  file.mode = TextFile::Mode::kClosed;
  file.handle.reset();
  file.readBuffer.clear();
  file.readPos = 0;
  file.readEnded = false;
  file.readLeft = -1;
  file.writeBuffer.clear();
}

void DiskServices::OpenTextForReading(TextFile& file) {
  const char* op = "OpenTextForReading";
  if (file.mode != TextFile::Mode::kClosed) CloseTextFile(file);
  std::unique_ptr<TextHandle> handle;
  int64_t readLeft = -1;
  if (file.name.empty()) {
    handle = std::make_unique<FdTextHandle>(0, false);
  } else {
    EntryAt entry;
    Status rc = Resolve(file.name, entry);
    if (rc == 0) rc = entry.drive->OpenTextForReading(*entry.path, handle, entry.place);
    DriveEntry e;
    if (rc == 0) rc = StatKept(entry, e);
    if (rc != 0) Fail(rc, op, file.name);
    readLeft = e.size;
  }
  file.handle = std::move(handle);
  file.mode = TextFile::Mode::kReading;
  file.readBuffer.clear();
  file.readPos = 0;
  file.readEnded = false;
  file.readLeft = readLeft;
}

void DiskServices::CreateTextForWriting(TextFile& file, const std::optional<EntryIdentity>& asked) {
  const char* op = "CreateTextForWriting";
  if (file.mode != TextFile::Mode::kClosed) CloseTextFile(file);
  std::unique_ptr<TextHandle> handle;
  std::optional<EntryIdentity> identity;
  if (!file.name.empty()) {
    EntryAt entry;
    Status rc = Resolve(file.name, entry);
    if (rc == 0 && entry.path->empty()) rc = dos_error::kAccessDenied;
    // An existing file is emptied: what a search saw of it no longer holds.
    if (rc == 0) {
      resolver_.ForgetFound(entry.drive, *entry.path);
      resolver_.AgeFound();
    }
    if (rc == 0) {
      rc = asked ? entry.drive->ReplaceAskedText(*entry.path, *asked, handle)
                 : entry.drive->CreateText(*entry.path, handle);
    }
    // Not the file asked about any more: nothing is written to anything.
    if (rc == dos_error::kEntryChanged) rc = dos_error::kAccessDenied;
    if (rc != 0) Fail(rc, op, file.name);
    identity = entry.drive->Identify(*entry.path);
  }
  file.identity = identity;
  file.handle = std::move(handle);
  file.mode = TextFile::Mode::kWriting;
  file.writeBuffer.clear();
}

// Makes at least one byte available unless the file has ended.
static void FillReadBuffer(DiskServices& disk, TextFile& file, const char* op) {
  if (file.readPos < file.readBuffer.size() || file.readEnded) return;
  uint8_t buf[kTextChunk];
  size_t want = sizeof buf;
  if (file.readLeft >= 0 && static_cast<uint64_t>(file.readLeft) < want)
    want = static_cast<size_t>(file.readLeft);
  size_t got = 0;
  if (want > 0) {
    Status rc = file.handle->Read(buf, want, got);
    if (rc != 0) disk.Fail(rc, op, file.name);
  }
  if (file.readLeft >= 0) file.readLeft -= static_cast<int64_t>(got);
  file.readBuffer.assign(reinterpret_cast<const char*>(buf), got);
  file.readPos = 0;
  if (got == 0) file.readEnded = true;
}

char DiskServices::ReadTextChar(TextFile& file) {
  const char* op = "ReadTextChar";
  if (!file.IsOpenForReading()) Fail(dos_error::kFileNotOpen, op, file.name);
  FillReadBuffer(*this, file, op);
  if (file.readPos >= file.readBuffer.size()) return 26;
  // A Ctrl-Z ends the text: reading it does not pass it, so nothing behind
  // it is ever read and the file stays at its end.
  if (file.readBuffer[file.readPos] == 26) return 26;
  return file.readBuffer[file.readPos++];
}

bool DiskServices::TextAtEnd(TextFile& file) {
  const char* op = "TextAtEnd";
  if (!file.IsOpenForReading()) Fail(dos_error::kFileNotOpen, op, file.name);
  FillReadBuffer(*this, file, op);
  if (file.readPos >= file.readBuffer.size()) return true;
  return file.readBuffer[file.readPos] == 26;
}

Status DiskServices::PushText(TextFile& file) {
  if (file.writeBuffer.empty()) return dos_error::kOk;
  size_t written = 0;
  if (file.handle) {
    Status rc = file.handle->Write(file.writeBuffer.data(), file.writeBuffer.size(), written);
    file.writeBuffer.erase(0, written);
    if (rc != 0) return rc;
    if (!file.writeBuffer.empty()) return Status(dos_error::kShortTextWrite, rc.hostErrno());
  } else {
    int refusal = 0;
    written = out_.WriteCounted(file.writeBuffer, refusal);
    file.writeBuffer.erase(0, written);
    if (!file.writeBuffer.empty()) return Status(dos_error::kShortTextWrite, refusal);
  }
  return dos_error::kOk;
}

void DiskServices::WriteTextLine(TextFile& file, std::string_view text) {
  const char* op = "WriteTextLine";
  if (!file.IsOpenForWriting()) Fail(dos_error::kFileNotOpen, op, file.name);
  // A line to a file or a pipe never holds a name's control bytes raw;
  // the CR LF is the line's own end.
  if (file.handle) {
    AppendTextForOutput(file.writeBuffer, text);
  } else {
    file.writeBuffer += out_.LineText(text);
  }
  file.writeBuffer += "\r\n";
  if (file.writeBuffer.size() >= kTextChunk) {
    if (Status rc = PushText(file); rc != 0) Fail(rc, op, file.name);
  }
}

void DiskServices::FlushTextFile(TextFile& file) {
  const char* op = "FlushTextFile";
  if (file.mode == TextFile::Mode::kClosed) Fail(dos_error::kFileNotOpen, op, file.name);
  if (!file.IsOpenForWriting()) return;
  if (Status rc = PushText(file); rc != 0) Fail(rc, op, file.name);
  if (file.handle) {
    Status rc = file.handle->Flush();
    if (rc != 0) Fail(rc, op, file.name);
  }
}

void DiskServices::CloseTextFile(TextFile& file) {
  const char* op = "CloseTextFile";
  if (file.mode == TextFile::Mode::kClosed) Fail(dos_error::kFileNotOpen, op, file.name);
  Status rc = file.IsOpenForWriting() ? PushText(file) : dos_error::kOk;
  // However the close ends, the file is not open afterwards.
  std::unique_ptr<TextHandle> handle = std::move(file.handle);
  file.mode = TextFile::Mode::kClosed;
  file.readBuffer.clear();
  file.readPos = 0;
  file.readEnded = false;
  file.readLeft = -1;
  file.writeBuffer.clear();
  file.identity.reset();
  if (handle) {
    Status closed = handle->Close();
    if (rc == 0) rc = closed;
  }
  if (rc != 0) Fail(rc, op, file.name);
}

// ---- Block files ----

bool DiskServices::OpenBlockFile(BlockFile& file, std::string_view name, OpenMode mode) {
  const char* op = "OpenBlockFile";
  file.name = std::string(name);
  file.handle.reset();
  EntryAt entry;
  Status rc = Resolve(name, entry);
  if (rc == 0) {
    rc =
        entry.drive->OpenBlock(*entry.path, mode == OpenMode::kReadWrite, file.handle, entry.place);
  }
  if (rc == dos_error::kEntryChanged) return false;
  if (rc != 0) Fail(rc, op, name);
  return true;
}

Status DiskServices::OpenBlockFileToLook(BlockFile& file, std::string_view name) {
  file.name = std::string(name);
  file.handle.reset();
  EntryAt entry;
  Status rc = Resolve(name, entry);
  if (rc == 0) rc = entry.drive->OpenBlock(*entry.path, false, file.handle, entry.place);
  if (rc != 0) file.handle.reset();
  return rc;
}

void DiskServices::SeekBlock(BlockFile& file, int64_t position) {
  const char* op = "SeekBlock";
  if (!file.handle) Fail(dos_error::kFileNotOpen, op, file.name);
  Status rc = file.handle->Seek(position);
  if (rc != 0) Fail(rc, op, file.name);
}

size_t DiskServices::WriteBlock(BlockFile& file, const uint8_t* data, size_t count) {
  const char* op = "WriteBlock";
  if (!file.handle) Fail(dos_error::kFileNotOpen, op, file.name);
  size_t written = 0;
  Status rc = file.handle->Write(data, count, written);
  if (rc != 0) Fail(rc, op, file.name);
  return written;
}

bool DiskServices::TruncateAtPosition(BlockFile& file) {
  const char* op = "TruncateAtPosition";
  if (!file.handle) Fail(dos_error::kFileNotOpen, op, file.name);
  if (beforeSync_) beforeSync_();
  Status rc = file.handle->Truncate();
  if (rc == dos_error::kEntryChanged) return false;
  if (rc != 0) Fail(rc, op, file.name);
  return true;
}

void DiskServices::CloseBlockFile(BlockFile& file) {
  const char* op = "CloseBlockFile";
  if (!file.handle) Fail(dos_error::kFileNotOpen, op, file.name);
  std::unique_ptr<BlockHandle> handle = std::move(file.handle);
  Status rc = handle->Close();
  if (rc != 0) Fail(rc, op, file.name);
}

bool DiskServices::HasOtherLinks(const BlockFile& file) const {
  return file.handle && file.handle->HasOtherLinks();
}

int64_t DiskServices::LinkCount(const BlockFile& file) const {
  return file.handle ? file.handle->LinkCount() : 1;
}

bool DiskServices::StillTheFileFound(const BlockFile& file) const {
  return file.handle && file.handle->StillTheFileFound();
}

bool DiskServices::StillReachedAs(const BlockFile& file, std::string_view name) {
  if (!file.handle) return false;
  const std::optional<EntryIdentity> own = file.handle->Identity();
  if (!own) return true;
  EntryAt entry;
  return Resolve(name, entry) == 0 &&
         entry.drive->IdentifyBeforeChange(*entry.path, entry.place) == own;
}

bool DiskServices::DataOutOfReach(const BlockFile& file) const {
  return file.handle && file.handle->DataOutOfReach();
}

ReachLimit DiskServices::DataReach(const BlockFile& file) const {
  return file.handle ? file.handle->DataReach() : ReachLimit::kInReach;
}

bool DiskServices::LayoutKept(BlockFile& file) { return !file.handle || file.handle->LayoutKept(); }

BlockHandle::DataRegion DiskServices::NextData(BlockFile& file, int64_t from) {
  if (!file.handle) return {from, BlockHandle::kNoMoreData};
  return file.handle->NextData(from);
}

std::optional<int64_t> DiskServices::CurrentLength(BlockFile& file) {
  if (!file.handle) return std::nullopt;
  return file.handle->CurrentLength();
}

void DiskServices::SyncBlock(BlockFile& file) {
  const char* op = "TruncateAtPosition";
  if (!file.handle) Fail(dos_error::kFileNotOpen, op, file.name);
  if (beforeSync_) beforeSync_();
  Status rc = file.handle->Sync();
  if (rc != 0) Fail(rc, op, file.name);
}

std::optional<int64_t> DiskServices::FillSlack(BlockFile& file, uint8_t fill) {
  const char* op = "WriteBlock";
  if (!file.handle) Fail(dos_error::kFileNotOpen, op, file.name);
  int64_t covered = -1;
  Status rc = file.handle->FillSlack(fill, covered);
  if (rc != 0) Fail(rc, op, file.name);
  if (covered < 0) return std::nullopt;
  return covered;
}

void DiskServices::WriteOutBlock(BlockFile& file) {
  const char* op = "TruncateAtPosition";
  if (!file.handle) Fail(dos_error::kFileNotOpen, op, file.name);
  if (beforeSync_) beforeSync_();
  BlockHandle& handle = *file.handle;
  Status rc = handle.Rule() == FlushRule::kJournalOrders ? handle.WriteOut() : handle.Sync();
  if (rc != 0) Fail(rc, op, file.name);
}

FlushRule DiskServices::RuleOf(const BlockFile& file) const {
  return file.handle ? file.handle->Rule() : FlushRule::kFlushEachFile;
}

void DiskServices::SyncMedia() {
  for (int letter = 0; letter < 26; ++letter) {
    Drive* drive = resolver_.Drives().Get(letter);
    if (!drive) continue;
    if (Status rc = drive->SyncMedium(); rc != 0)
      Fail(rc, "SyncMedium", std::string(1, static_cast<char>('A' + letter)) + ":");
  }
}

bool DiskServices::VerifyFill(BlockFile& file, int64_t length, uint8_t fill) {
  if (!file.handle) return false;
  bool same = false;
  return file.handle->VerifyFill(length, fill, same) == dos_error::kOk && same;
}

// ---- Erasing ----

bool DiskServices::ActOnEntry(
    const char* operation, std::string_view name,
    const std::function<Status(Drive&, const DosPath&, EntryPlace*)>& act) {
  EntryAt entry;
  Status rc = Resolve(name, entry);
  if (rc == 0) rc = act(*entry.drive, *entry.path, entry.place);
  if (rc == dos_error::kEntryChanged) return false;
  if (rc != 0) Fail(rc, operation, name);
  // The entry is gone: nothing found of it, or below it, holds any more,
  // and what was read of other entries (a link count) may be old.
  resolver_.ForgetFound(entry.drive, *entry.path);
  resolver_.AgeFound();
  return true;
}

bool DiskServices::EraseFile(std::string_view name, EraseName trace) {
  return ActOnEntry("EraseFile", name,
                    [trace](Drive& drive, const DosPath& path, EntryPlace* place) {
                      return drive.EraseFile(path, trace, place);
                    });
}

bool DiskServices::RemoveDirectory(std::string_view name, EraseName trace) {
  return ActOnEntry("RemoveDirectory", name,
                    [trace](Drive& drive, const DosPath& path, EntryPlace* place) {
                      return drive.RemoveDirectory(path, trace, place);
                    });
}

std::optional<EntryIdentity> DiskServices::Identify(std::string_view name) {
  EntryAt entry;
  if (Resolve(name, entry) != 0) return std::nullopt;
  return entry.drive->Identify(*entry.path, entry.place);
}

bool DiskServices::DirectoryLeft(std::string_view name) {
  EntryAt entry;
  return Resolve(name, entry) == 0 && entry.drive->DirectoryLeft(*entry.path, entry.place);
}

std::optional<EntryIdentity> DiskServices::IdentifyBeforeChange(std::string_view name) {
  EntryAt entry;
  if (Resolve(name, entry) != 0) return std::nullopt;
  return entry.drive->IdentifyBeforeChange(*entry.path, entry.place);
}

std::string DiskServices::NameOnMedium(std::string_view name) {
  EntryAt entry;
  if (Resolve(name, entry) != 0) return {};
  return entry.drive->NameOnMedium(*entry.path, entry.place);
}

std::string DiskServices::HostPath(std::string_view dosPath, std::string_view nameInside) {
  if (dosPath.empty()) return {};
  Drive* drive = nullptr;
  DosPath path;
  EntryAt entry;
  if (Resolve(dosPath, entry) == 0) {
    drive = entry.drive;
    path = *entry.path;
  } else {
    // A name that breaks a rule (a mask, a directory that is not there)
    // still has a drive and a directory: the message names what it can.
    ResolvedPath r;
    if (resolver_.Resolve(dosPath, r) == 0 && r.drive) {
      drive = r.drive;
      path = std::move(r.directory);
      if (!r.last.empty()) path.push_back(r.last);
    } else {
      ParsedPath parsed;
      if (ParseDosPath(dosPath, DriveTable::kCurrentDrive, parsed) != 0) return {};
      drive = resolver_.Drives().Get(parsed.drive);
      if (!drive) return {};
      path = std::move(parsed.directory);
      if (!parsed.last.empty()) path.push_back(std::move(parsed.last));
    }
  }
  const HostLocation where = drive->Locate(path);
  std::string out = NameForListing(where.root);
  if (out.empty() || out.back() != where.separator) out += where.separator;
  for (size_t i = 0; i < where.names.size(); ++i) {
    if (i > 0) out += where.separator;
    out += NameForListing(where.names[i]);
  }
  if (!nameInside.empty()) {
    if (out.back() != where.separator) out += where.separator;
    out += NameForListing(nameInside);
  }
  return out;
}

bool DiskServices::SameFile(std::string_view a, std::string_view b) {
  // `a` last: it is the entry the calls that follow are about.
  std::optional<EntryIdentity> ib = Identify(b);
  std::optional<EntryIdentity> ia = Identify(a);
  return ia && ia == ib;
}

}  // namespace nv
