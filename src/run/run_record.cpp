/*
 * Builds the run's record as a chain of JSON lines and passes them to the record file. WriteStart
 * has to come first: it stores the key the name digests need, writes the run object and arms the
 * closing line kept for a signal. Entry lines then go through AppendLine, which chains and writes
 * each one and renews that kept line. Counts and totals gathered on the way reach the file only
 * through EndLine. WriteEnd comes last and replaces the kept line with the real closing one.
 */
#include "run/run_record.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "platform/disk/dos_path.h"
#include "platform/disk/drive_table.h"
#include "platform/disk/flush_rule.h"
#include "platform/disk/medium_facts.h"
#include "platform/process/json_text.h"
#include "platform/process/program_exit.h"
#include "platform/process/sha256_digest.h"
#include "platform/terminal/fatal_signals.h"
#include "run/version.h"

namespace nv {

namespace {

// What the record format is, so a reader can tell later changes apart.
constexpr int kRecordFormat = 2;

constexpr const char* kOutOfReach =
    "A file-level overwrite reaches only the blocks that hold the file's data when it is "
    "overwritten. It does not reach copies in a file system's journal, snapshots, backups, "
    "blocks that a flash device or a disk controller has remapped or keeps in reserve, copies "
    "made earlier (temporary files, editors' saves, caches, other disks), nor a host file "
    "system's directory blocks that held the name.";

// A path that stat cannot read is described as a host directory, since `image` needs both a
// successful stat and a regular file.
std::string DriveObject(const RunRecord::DriveInfo& drive) {
  struct stat st {};
  const bool image = ::stat(drive.hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const MediumFacts facts = DescribeMedium(drive.hostPath);
  // A FAT image's files are each flushed through the image, whatever the
  // host file system would let a host file do.
  Durability durability = DurabilityOf(facts);
  // Only the rule and its reason change for an image: cacheFlushed stays as the medium's facts
  // gave it, and the medium's own reason is kept after the prefix.
  if (image) {
    durability.rule = FlushRule::kFlushEachFile;
    durability.reason = "a FAT image in a host file, on " + durability.reason;
  }
  const auto orNull = [](const std::string& s) {
    return s.empty() ? std::optional<std::string>() : std::optional<std::string>(s);
  };
  return JsonObject()
      .Text("letter", std::string(1, drive.letter))
      .Text("hostPath", drive.hostPath)
      .OptionalText("realPath", orNull(facts.realPath))
      .Text("kind", image ? "fat-image" : "host-directory")
      .OptionalText("fileSystem", orNull(facts.fileSystem))
      .OptionalText("statfsType", orNull(facts.statfsType))
      .OptionalText("device", orNull(facts.device))
      .OptionalText("deviceNumber", orNull(facts.deviceNumber))
      .OptionalText("mountPoint", orNull(facts.mountPoint))
      .OptionalBool("rotational", facts.rotational)
      .OptionalText("mountOptions", orNull(facts.mountOptions))
      .OptionalText("superOptions", orNull(facts.superOptions))
      .OptionalBool("discards", facts.discards)
      .OptionalText("kernel", orNull(facts.kernel))
      .Text("flushRule", FlushRuleName(durability.rule))
      .Text("flushRuleReason", durability.reason)
      .Bool("durableAgainstPowerLoss", durability.cacheFlushed)
      .Done();
}

// True when the system has swap space on: a tmpfs page may then have been
// written there, where no overwrite reaches.
bool SwapOn() {
  // The first line of /proc/swaps is a heading, so only a second line means that a swap area is
  // on. A file that cannot be opened fails the first getline and counts as no swap.
  std::ifstream swaps("/proc/swaps");
  std::string line;
  return std::getline(swaps, line) && std::getline(swaps, line) && !line.empty();
}

// What the key check digests: with the key, an auditor can tell that a key
// is the one the record was made with before checking names against it.
constexpr std::string_view kKeyCheckText = "norvakel record key";

// The path with its drive and from the root, as a relative one (on the
// current drive, from the root) means it; as it is when it cannot be parsed.
std::string FullDosPath(const std::string& path) {
  ParsedPath parsed;
  if (ParseDosPath(path, DriveTable::kCurrentDrive, parsed) != 0) return path;
  // Drives count from 0 for A, so drive 2 gives "C:".
  std::string full = std::string(1, static_cast<char>('A' + parsed.drive)) + ":";
  for (const std::string& part : parsed.directory) full += "\\" + part;
  // A path with no directory gets its backslash even when the last part is empty, so the root of
  // drive 2 becomes "C:\" and not "C:". With directory DIR and an empty last part the result is
  // "C:\DIR", without a trailing backslash.
  if (!parsed.last.empty() || parsed.directory.empty()) full += "\\" + parsed.last;
  return full;
}

// Zero means no host error and gives an empty text, which the callers turn into an absent value;
// strerror(0) would give a message instead.
std::string HostErrorText(int hostError) { return hostError ? std::strerror(hostError) : ""; }

}  // namespace

bool RunRecord::WriteStart(const Start& start, std::string& error) {
  std::string commandLine = "[";
  for (size_t i = 0; i < start.commandLine.size(); ++i) {
    if (i > 0) commandLine += ',';
    AppendJsonString(commandLine, start.commandLine[i], TextBytes::kHost);
  }
  commandLine += ']';
  std::string drives = "[";
  for (size_t i = 0; i < start.drives.size(); ++i) {
    if (i > 0) drives += ',';
    drives += DriveObject(start.drives[i]);
  }
  drives += ']';
  const std::string method = JsonObject()
                                 .Text("fill", "0xFE")
                                 .Number("passes", 1)
                                 .Bool("synced", true)
                                 .Bool("cutToZero", true)
                                 .Bool("holesWritten", false)
                                 .Bool("fatNameScrubbed", true)
                                 .Bool("verify", start.verify)
                                 .Done();
  // Both members are set before the object is built, because keyCheck and cleanedPaths below read
  // them.
  key_ = start.key;
  cleanedPaths_ = start.cleanedPaths;
  JsonObject run;
  run.Text("record", "run")
      .Number("format", kRecordFormat)
      .Text("program", "norvakel")
      .Text("version", NV_VERSION)
      .Text("started", UtcTimestampNow())
      .Raw("commandLine", commandLine)
      .Raw("drives", drives)
      .Raw("method", method)
      .Text("outOfReach", kOutOfReach)
      .Bool("swapOn", SwapOn())
      .Text("nameKey", start.keyFromFile ? "file" : "random")
      .Text("keyCheck", HmacSha256Hex(key_, kKeyCheckText))
      .Bool("cleanedPaths", cleanedPaths_);
  // This first line has no predecessor, so its previousSha256 has no value. On failure the method
  // returns before the signal line is armed.
  if (int rc = WriteChained(Chained(run)); rc != 0) {
    error = "--record: cannot write " + file_.path() + ": " + std::strerror(rc);
    return false;
  }
  // Host drives identify a file by its device and inode.
  struct stat st {};
  // When fstat fails, identity_ stays empty: FileIdentity then returns nothing, and the loop below
  // cannot set syncedWithDrives_.
  if (::fstat(file_.fd(), &st) == 0)
    identity_ =
        EntryIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), 0};
  flushLines_ = DurabilityOf(DescribeMedium(file_.path())).rule != FlushRule::kJournalOrders;
  // A host directory's drive syncs its whole file system: where the record
  // lies on one, that sync serves the record too.
  for (const DriveInfo& drive : start.drives) {
    // The S_ISDIR test leaves out drives that are image files, even when the image lies on the
    // record's own device.
    struct stat root {};
    if (identity_ && ::stat(drive.hostPath.c_str(), &root) == 0 && S_ISDIR(root.st_mode) &&
        static_cast<uint64_t>(root.st_dev) == identity_->container)
      syncedWithDrives_ = true;
  }
  // Arming waits until the run line is written, and the update right after it supplies a closing
  // line for a signal that comes before the first entry.
  RecordLineOnSignal::Arm(file_.fd());
  UpdateSignalEnd();
  return true;
}

void RunRecord::CheckWritten(int rc) {
  if (rc != 0) EndWithFailure(162, "cannot write the record " + file_.path(), rc);
}

void RunRecord::RecordAbout(const EntryRecord& entry, const char* action) {
  // A file about to be cleaned is named as its entry line will name it if
  // cleaned: without its path where cleaned paths are left out.
  const bool clean = std::strcmp(action, "clean") == 0;
  const auto path = clean && !cleanedPaths_
                        ? std::optional<std::string>()
                        : std::optional<std::string>(FullDosPath(entry.dosPath));
  // An entry without a source name gets no digest, since the HMAC of an empty text would look like
  // that of a real name.
  const auto digest = entry.sourceName.empty()
                          ? std::optional<std::string>()
                          : std::optional<std::string>(HmacSha256Hex(key_, entry.sourceName));
  JsonObject object;
  object.Text("record", "about")
      .OptionalText("path", path, TextBytes::kDos)
      .OptionalText("nameHmacSha256", digest)
      .Bool("directory", entry.isDirectory)
      .Text("action", action);
  AppendLine(object);
  // Where no flush is needed, write-out is started at once; otherwise it is left wholly to
  // AboutOnDevice.
  if (!flushLines_) file_.StartWriteOut();
}

// RecordAbout does not check that its line reached the device, so this call belongs between it and
// the change to the entry. A failure then ends the run while the entry is still unchanged.
void RunRecord::AboutOnDevice() { CheckWritten(file_.WriteOut(flushLines_)); }

void RunRecord::SyncMedium() {
  if (!syncedWithDrives_) CheckWritten(file_.SyncMedium());
}

void RunRecord::RecordEntry(const EntryRecord& entry) {
  // Outcomes are compared by text, not by pointer. The count goes up before AppendLine, so the
  // closing line renewed there already includes this entry.
  for (size_t i = 0; i < kOutcomes.size(); ++i)
    if (std::strcmp(kOutcomes[i], entry.outcome) == 0) ++counts_[i];
  const auto digest = entry.sourceName.empty()
                          ? std::optional<std::string>()
                          : std::optional<std::string>(HmacSha256Hex(key_, entry.sourceName));
  // Only a cleaned entry can lose its path. One announced for cleaning that ended with another
  // outcome is named here, even though its "about" line left the path out.
  const bool cleaned = std::strcmp(entry.outcome, EntryRecord::kCleaned) == 0;
  const auto path = cleaned && !cleanedPaths_
                        ? std::optional<std::string>()
                        : std::optional<std::string>(FullDosPath(entry.dosPath));
  const auto orNull = [](const std::string& s) {
    return s.empty() ? std::optional<std::string>() : std::optional<std::string>(s);
  };
  JsonObject object;
  object.Text("record", "entry")
      .OptionalText("path", path, TextBytes::kDos)
      .OptionalText("nameHmacSha256", digest)
      .Bool("directory", entry.isDirectory)
      .Number("size", entry.size)
      .Number("bytesWritten", entry.bytesWritten)
      .Number("holeBytes", entry.holeBytes)
      .OptionalNumber("slackBytes", entry.slackBytes)
      .OptionalBool("verified", entry.verified)
      .Text("outcome", entry.outcome)
      .OptionalText("reason", orNull(entry.reason), TextBytes::kDos)
      .OptionalNumber("code", entry.code ? std::optional<int64_t>(entry.code) : std::nullopt)
      .OptionalText("hostError", orNull(HostErrorText(entry.hostError)));
  AppendLine(object);
}

void RunRecord::AppendLine(JsonObject& object) {
  // Chained reads lastLine_, so the text must be complete before WriteChained moves that digest
  // on.
  const std::string line = Chained(object);
  int rc = 0;
  {
    // The line and the closing line kept for a signal agree: a signal that
    // ends the program waits until both are done.
    const SentSignalsHeld held;
    rc = WriteChained(line, false);
    UpdateSignalEnd();
  }
  // The result is checked only after the block, so a failure ends the run with signals no longer
  // held.
  CheckWritten(rc);
}

std::optional<EntryIdentity> RunRecord::FileIdentity() const { return identity_; }

void RunRecord::NoteTotalsShown(int64_t filesDeleted, int64_t bytesDeleted) {
  filesDeleted_ = filesDeleted;
  bytesDeleted_ = bytesDeleted;
  UpdateSignalEnd();
}

void RunRecord::NoteEnd(int64_t notCleaned, bool finalTotalsShown) {
  notCleaned_ = notCleaned;
  // Once set, this stays set: a later call with false cannot undo a normal end, while the count of
  // notes is simply replaced.
  finalTotalsShown_ = finalTotalsShown_ || finalTotalsShown;
  UpdateSignalEnd();
}

// Only builds the line and changes no state, so it can be called again after each update. The
// whole-record digest is read before this line is added and thus covers just the lines before it.
// A negative exit code, as the signal line passes, is left without a value.
std::string RunRecord::EndLine(const std::string& ended, int exitCode, const std::string& failure,
                               int hostError) const {
  JsonObject outcomes;
  for (size_t i = 0; i < kOutcomes.size(); ++i) outcomes.Number(kOutcomes[i], counts_[i]);
  const auto orNull = [](const std::string& s) {
    return s.empty() ? std::optional<std::string>() : std::optional<std::string>(s);
  };
  JsonObject end;
  end.Text("record", "end")
      .Text("ended", ended)
      .OptionalNumber("exitCode", exitCode >= 0 ? std::optional<int64_t>(exitCode) : std::nullopt)
      .Text("finished", UtcTimestampNow())
      .OptionalText("failure", orNull(failure), TextBytes::kDos)
      .OptionalText("hostError", orNull(HostErrorText(hostError)))
      .Raw("outcomes", outcomes.Done())
      .OptionalNumber("filesDeleted", filesDeleted_)
      .OptionalNumber("bytesDeleted", bytesDeleted_)
      .Number("notCleanedNotes", notCleaned_)
      .Text("recordSha256", whole_.Hex());
  return Chained(end);
}

// Adds the digest to the caller's object itself, so each object may be chained only once.
std::string RunRecord::Chained(JsonObject& object) const {
  return object.OptionalText("previousSha256", lastLine_).Done();
}

int RunRecord::WriteChained(const std::string& line, bool synced) {
  const int rc = synced ? file_.WriteLine(line) : file_.AppendLine(line);
  // The chain digest leaves out the line feed, while the whole-record digest takes it in. For a
  // line L, the next line carries the SHA-256 of L alone, but whole_ has taken in L and "\n".
  lastLine_ = Sha256Hex(line);
  whole_.Add(line);
  whole_.Add("\n");
  return rc;
}

void RunRecord::UpdateSignalEnd() {
  // The line is built ahead of time because a signal handler cannot safely allocate or format
  // text. After WriteEnd has begun, late notes must not set it again.
  if (!ended_) RecordLineOnSignal::Set(EndLine("signal", -1, "", 0));
}

int RunRecord::WriteEnd(const End& end) {
  // Both steps come before the write, so that a signal during it does not add a second closing
  // line.
  ended_ = true;
  RecordLineOnSignal::Disarm();
  std::string ended;
  // The order of the tests decides. A failure message wins even after the final totals, and shown
  // totals give "normal" whatever the exit code. Without either, code 0 is "stopped", 255 is
  // "hangup" or "break", and another code such as 1 is "usage".
  if (!end.failure.empty()) {
    ended = "failure";
  } else if (finalTotalsShown_) {
    ended = "normal";
  } else if (end.exitCode == 0) {
    ended = "stopped";
  } else if (end.exitCode == 255) {
    ended = end.hangup ? "hangup" : "break";
  } else {
    ended = "usage";
  }
  // Unlike entry lines, the closing line is written synced, by WriteChained's default. The error
  // goes back to the caller instead of through CheckWritten.
  return WriteChained(EndLine(ended, end.exitCode, end.failure, end.hostError));
}

}  // namespace nv
