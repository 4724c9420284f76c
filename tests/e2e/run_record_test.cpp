// The run record (--record=FILE) of real runs: every line valid against the
// shipped JSON Schema, its totals those of the final screen, one entry for
// each entry the run took with what became of it, no name that cleaning
// scrubbed, each line synced before the next entry is touched, and a
// closing line however the run ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/sha256_digest.h"
#include "support/data_probe.h"
#include "support/fat_image_tools.h"
#include "support/headless_run.h"
#include "support/loop_mount.h"
#include "support/program_run.h"
#include "support/record_check.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The entry line of the record about `dosPath` (as JSON writes it); "" when
// none.
std::string EntryOf(const std::vector<std::string>& lines, const std::string& dosPath) {
  std::string json;
  for (char c : dosPath) json += c == '\\' ? std::string("\\\\") : std::string(1, c);
  for (const std::string& line : lines)
    if (line.starts_with("{\"record\":\"entry\",\"path\":\"" + json + "\"")) return line;
  return "";
}

bool Has(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

RunResult RunWithRecord(const TempDir& work, const std::string& options, const std::string& args,
                        const std::string& keys = "") {
  return ProgramRun(work.path())
      .Options(ShellQuote("--record=" + (work / "run.jsonl")) + " " + options)
      .Args(args)
      .Keys(keys)
      .Run();
}

// A host drive with an alias, a read-only file the user keeps, a file with a
// second name, and directories. The kept file leaves its directory not
// empty, so removing it fails and ends the run: the record says where, with
// the code and the host's reason.
TEST(RunRecord, EachEntryOfAHostRunWithItsOutcomeAndNoNameItScrubbed) {
  TempDir work, drive, outside;
  drive.WriteFile("W/Secret Merger Plan.txt", std::string(5000, 's'));
  drive.WriteFile("W/PLAIN.DAT", std::string(20000, 'p'));
  drive.WriteFile("W/RO.DAT", "ro");
  ASSERT_EQ(::chmod((drive / "W/RO.DAT").c_str(), 0444), 0);
  outside.WriteFile("OTHER", "shared");
  ASSERT_EQ(::link((outside / "OTHER").c_str(), (drive / "W/HARD.DAT").c_str()), 0);
  drive.WriteFile("W/SUB/INNER.DAT", std::string(kBeyondInline, 'i'));

  outside.WriteFile("key", "the auditor's key");
  RunResult r = RunWithRecord(work,
                              ShellQuote("--drive=C:" + drive.path()) + " " +
                                  ShellQuote("--record-key=" + (outside / "key")),
                              "-S+ -L+ -C- " + ShellQuote("C:\\W\\*.*"), "N");
  EXPECT_EQ(RecordProblems(work / "run.jsonl", work / "screen.txt"), "");
  const std::vector<std::string> lines = Lines(work / "run.jsonl");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(r.exit, 5);
  EXPECT_TRUE(Has(lines.back(), "\"ended\":\"failure\",\"exitCode\":5,")) << lines.back();
  EXPECT_TRUE(Has(lines.back(), "\"failure\":\"Runtime error 005 at RemoveDirectory(C:\\\\W).\""))
      << lines.back();

  const std::string all = ReadBytes(work / "run.jsonl");
  EXPECT_FALSE(Has(all, "Secret")) << "the record holds a host name";
  // With the key, an auditor checks a name, and the key itself.
  EXPECT_TRUE(Has(all, "\"nameHmacSha256\":\"" +
                           HmacSha256Hex("the auditor's key", "Secret Merger Plan.txt") + "\""));
  EXPECT_TRUE(Has(lines.front(), "\"nameKey\":\"file\",\"keyCheck\":\"" +
                                     HmacSha256Hex("the auditor's key", "norvakel record key") +
                                     "\""));

  struct Expect {
    const char* path;
    const char* outcome;
    const char* detail;
  };
  const std::string innerSize = "\"size\":" + std::to_string(kBeyondInline) + ",";
  for (const Expect& e :
       {Expect{"C:\\W\\PLAIN.DAT", "cleaned", "\"bytesWritten\":20000"},
        Expect{"C:\\W\\RO.DAT", "declined", "\"bytesWritten\":0"},
        Expect{"C:\\W\\HARD.DAT", "deleted", "other links"},
        Expect{"C:\\W\\SUB\\INNER.DAT", "cleaned", innerSize.c_str()},
        Expect{"C:\\W\\SUB", "removed", "\"directory\":true"},
        Expect{"C:\\W", "failed", "\"code\":5,\"hostError\":\"Directory not empty\""}}) {
    const std::string line = EntryOf(lines, e.path);
    EXPECT_TRUE(Has(line, std::string("\"outcome\":\"") + e.outcome + "\""))
        << e.path << ": " << line;
    EXPECT_TRUE(Has(line, e.detail)) << e.path << ": " << line;
  }
  EXPECT_TRUE(Has(lines.front(), "\"verify\":false"));
  EXPECT_TRUE(Has(lines.front(), "\"kind\":\"host-directory\""));
  EXPECT_EQ(outside.ReadFile("OTHER"), "shared");
}

// A FAT image: the long name that cleaning scrubs from the slots is in the
// record only as its digest; fake mode records what it would have done as
// fake, with nothing written.
TEST(RunRecord, AnImageRunKeepsOnlyTheDigestOfALongNameAndFakeModeWritesNothing) {
  if (!MissingTool({"mkfs.fat", "mcopy"}).empty()) GTEST_SKIP() << "dosfstools or mtools missing";
  for (const char* mode : {"-F+ -L+", "-L+"}) {
    SCOPED_TRACE(mode);
    TempDir work;
    const std::string image = work / "disk.img";
    MakeImage(image, 16);
    WriteFileBytes(work / "q", std::string(3000, 'q'));
    ASSERT_EQ(
        Mtools("mcopy", image, Quote(work / "q") + " " + Quote("::Quarterly Results.doc")).status,
        0);
    work.WriteFile("key", "k");
    RunResult r = RunWithRecord(work,
                                ShellQuote("--drive=A:" + image) + " --verify " +
                                    ShellQuote("--record-key=" + (work / "key")),
                                std::string(mode) + " -C- " + ShellQuote("A:\\*.DOC"));
    EXPECT_EQ(r.exit, 0) << r.screen << r.err;
    EXPECT_EQ(RecordProblems(work / "run.jsonl", work / "screen.txt"), "");
    const std::string all = ReadBytes(work / "run.jsonl");
    EXPECT_FALSE(Has(all, "Quarterly")) << "the record holds the long name";
    EXPECT_TRUE(Has(all, HmacSha256Hex("k", "Quarterly Results.doc")));
    EXPECT_TRUE(Has(all, "\"kind\":\"fat-image\""));
    const bool fake = std::string(mode).starts_with("-F+");
    EXPECT_TRUE(Has(
        all, fake ? "\"bytesWritten\":0,\"holeBytes\":0,\"slackBytes\":null,\"verified\":null,"
                    "\"outcome\":\"fake\""
                  // The rest of the file's second cluster of 2,048 bytes.
                  : "\"bytesWritten\":3000,\"holeBytes\":0,\"slackBytes\":1096,\"verified\":true,"
                    "\"outcome\":\"cleaned\""))
        << all;
  }
}

// Without a key file the digests are under a random key that the run
// forgets: the record alone tells no name, not even against a dictionary
// that holds it, and the same name gives another digest in the next run.
// --record-paths=uncleaned leaves out the DOS path of each cleaned entry.
TEST(RunRecord, WithoutItsKeyARecordTellsNoNameAndCanLeaveOutCleanedPaths) {
  std::vector<std::string> digests;
  for (const char* paths : {"", "--record-paths=uncleaned"}) {
    SCOPED_TRACE(paths);
    TempDir work, drive;
    drive.WriteFile("budget draft.txt", std::string(kBeyondInline, 'b'));
    drive.WriteFile("KEPT.DAT", "k");
    ASSERT_EQ(::chmod((drive / "KEPT.DAT").c_str(), 0444), 0);
    RunResult r = RunWithRecord(work, ShellQuote("--drive=C:" + drive.path()) + " " + paths,
                                "-L+ -C- " + ShellQuote("C:\\*.*"), "N");
    EXPECT_EQ(r.exit, 0) << r.screen << r.err;
    EXPECT_EQ(RecordProblems(work / "run.jsonl", work / "screen.txt"), "");
    // The run, the cleaned file's about line and its entry, the declined
    // file's entry (nothing was done to it), the end.
    const std::vector<std::string> lines = Lines(work / "run.jsonl");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(Has(lines.front(), "\"nameKey\":\"random\""));
    std::smatch digest;
    ASSERT_TRUE(
        std::regex_search(lines[2], digest, std::regex("\"nameHmacSha256\":\"([0-9a-f]{64})\"")))
        << lines[2];
    digests.push_back(digest[1]);
    for (const char* word : {"budget draft.txt", "BUDGET DRAFT.TXT", "budget", "draft"}) {
      EXPECT_NE(digest[1], Sha256Hex(word));
      EXPECT_NE(digest[1], HmacSha256Hex("", word));
    }
    const bool leftOut = *paths != '\0';
    // The about line of the file to be cleaned leaves its path out too, and
    // names it by the same digest.
    EXPECT_TRUE(Has(lines[1], "\"record\":\"about\"")) << lines[1];
    EXPECT_EQ(Has(lines[1], "\"path\":null,"), leftOut) << lines[1];
    EXPECT_TRUE(Has(lines[1], "\"nameHmacSha256\":\"" + digest[1].str() + "\"")) << lines[1];
    EXPECT_EQ(Has(lines[2], "\"path\":null,"), leftOut) << lines[2];
    EXPECT_TRUE(Has(lines[2], "\"outcome\":\"cleaned\"")) << lines[2];
    // An entry that was not cleaned keeps its path.
    EXPECT_TRUE(Has(lines[3], "\"path\":\"C:\\\\KEPT.DAT\"")) << lines[3];
    EXPECT_TRUE(
        Has(lines.front(), std::string("\"cleanedPaths\":") + (leftOut ? "false" : "true")));
  }
  EXPECT_NE(digests[0], digests[1]);
}

// The chain shows a record changed or cut off: a byte changed in one line
// breaks the digest the next line holds, and a record without its last
// line has no end object; standard error tells the digest of the whole
// file, so that a record rewritten whole shows against it.
TEST(RunRecord, EachLineHoldsTheDigestOfTheOneBeforeSoChangesShow) {
  TempDir work, drive;
  drive.WriteFile("A.TMP", "a");
  drive.WriteFile("B.TMP", "b");
  RunResult r = RunWithRecord(work, ShellQuote("--drive=C:" + drive.path()),
                              "-C- " + ShellQuote("C:\\*.TMP"));
  EXPECT_EQ(r.exit, 0) << r.screen << r.err;
  const std::string record = work / "run.jsonl";
  EXPECT_EQ(RecordProblems(record, work / "screen.txt"), "");
  const std::string bytes = ReadBytes(record);
  EXPECT_TRUE(Has(r.err, "norvakel: record " + record + ": SHA-256 " + Sha256Hex(bytes) + "\n"))
      << r.err;

  std::string changed = bytes;
  changed[changed.find("B.TMP")] = 'C';
  WriteFileBytes(work / "changed.jsonl", changed);
  // The first B.TMP is in B's about line (line 4): the chain runs through
  // the about lines too, so the entry line after it shows the change.
  EXPECT_TRUE(Has(RecordProblems(work / "changed.jsonl"), "line 5: previousSha256")) << changed;

  const std::string cut = bytes.substr(0, bytes.rfind('\n', bytes.size() - 2) + 1);
  WriteFileBytes(work / "cut.jsonl", cut);
  EXPECT_TRUE(Has(RecordProblems(work / "cut.jsonl"), "lines are not run, entries, end")) << cut;
}

// The record file is never written over and never followed through a link,
// and a record's key must be there: else the run does not start, and
// nothing on the drive is touched.
TEST(RunRecord, AnExistingRecordFileOrALinkIsRefusedBeforeAnythingIsTouched) {
  TempDir work, drive;
  drive.WriteFile("A.TMP", "a");
  work.WriteFile("OLD.JSONL", "earlier\n");
  ASSERT_EQ(::symlink((work / "ELSEWHERE").c_str(), (work / "LINK.JSONL").c_str()), 0);
  for (const char* name : {"OLD.JSONL", "LINK.JSONL"}) {
    SCOPED_TRACE(name);
    RunResult r = RunHeadless(
        work.path(), NV_BINARY,
        ShellQuote("--record=" + (work / name)) + " " + ShellQuote("--drive=C:" + drive.path()),
        "-C- " + ShellQuote("C:\\*.TMP"), "/dev/null");
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(Has(r.err, "--record")) << r.err;
    EXPECT_TRUE(drive.Exists("A.TMP"));
  }
  EXPECT_EQ(work.ReadFile("OLD.JSONL"), "earlier\n");
  EXPECT_FALSE(work.Exists("ELSEWHERE"));

  // A key that cannot be read (missing, or empty) refuses the run too, and
  // leaves no record file behind.
  work.WriteFile("EMPTY.KEY", "");
  for (const char* key : {"MISSING.KEY", "EMPTY.KEY"}) {
    SCOPED_TRACE(key);
    RunResult r = RunHeadless(work.path(), NV_BINARY,
                              ShellQuote("--record=" + (work / "NEW.JSONL")) + " " +
                                  ShellQuote("--record-key=" + (work / key)) + " " +
                                  ShellQuote("--drive=C:" + drive.path()),
                              "-C- " + ShellQuote("C:\\*.TMP"), "/dev/null");
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(Has(r.err, "--record-key: cannot read a key from")) << r.err;
    EXPECT_FALSE(work.Exists("NEW.JSONL"));
    EXPECT_TRUE(drive.Exists("A.TMP"));
  }
}

// A record written inside the drive that is being emptied is passed over,
// under whatever DOS name reaches it, and said so in the record itself.
TEST(RunRecord, TheRecordFileInsideTheDriveIsNeverDeleted) {
  TempDir work, drive;
  drive.WriteFile("A.TXT", std::string(kBeyondInline, 'a'));
  RunResult r = RunHeadless(work.path(), NV_BINARY,
                            ShellQuote("--record=" + (drive / "Run Record.jsonl")) + " " +
                                ShellQuote("--drive=C:" + drive.path()),
                            "-L+ -C- " + ShellQuote("C:\\*.*"), "/dev/null");
  EXPECT_EQ(r.exit, 0) << r.screen << r.err;
  EXPECT_FALSE(drive.Exists("A.TXT"));
  ASSERT_TRUE(drive.Exists("Run Record.jsonl"));
  EXPECT_EQ(RecordProblems(drive / "Run Record.jsonl", work / "screen.txt"), "");
  const std::string all = ReadBytes(drive / "Run Record.jsonl");
  EXPECT_TRUE(Has(all, "\"outcome\":\"skipped\",\"reason\":\"the run's own record file\"")) << all;
}

// The drive's medium as the host reports it: on a loop-mounted ext4, the
// file system, the loop device, its number and its rotational flag.
TEST(RunRecord, TheRunObjectNamesTheFileSystemAndDeviceOfEachDrive) {
  TempDir work;
  LoopMount disk(work, "mkfs.ext4 -q -F", 16);
  if (!disk.why().empty()) GTEST_SKIP() << disk.why();
  struct stat st {};
  ASSERT_EQ(::stat(disk.mountPoint().c_str(), &st), 0);
  const std::string number =
      std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::ifstream flag("/sys/dev/block/" + number + "/queue/rotational");
  int rotational = -1;
  flag >> rotational;
  std::ifstream discard("/sys/dev/block/" + number + "/queue/discard_max_bytes");
  long long discardBytes = -1;
  discard >> discardBytes;
  ASSERT_GE(discardBytes, 0) << "the loop device does not say whether it discards";
  ASSERT_EQ(RunCommand("mount -o remount,discard " + Quote(disk.mountPoint())).status, 0);
  struct utsname system {};
  ASSERT_EQ(::uname(&system), 0);
  RunResult r = RunWithRecord(work, ShellQuote("--drive=C:" + disk.mountPoint()), "-C- NONE.TMP");
  const std::string run = Lines(work / "run.jsonl").front();
  EXPECT_TRUE(Has(run, "\"fileSystem\":\"ext4\",\"statfsType\":\"0xef53\",\"device\":\"/dev/loop"))
      << run;
  EXPECT_TRUE(Has(run, "\"deviceNumber\":\"" + number + "\"")) << run;
  EXPECT_TRUE(Has(run, "\"mountPoint\":\"" + disk.mountPoint() + "\"")) << run;
  EXPECT_TRUE(Has(run, rotational == 1 ? "\"rotational\":true" : "\"rotational\":false")) << run;
  EXPECT_TRUE(std::regex_search(
      run, std::regex("\"mountOptions\":\"rw,[^\"]*\",\"superOptions\":\"[^\"]*\\bdiscard\\b")))
      << run;
  EXPECT_TRUE(Has(run, std::string("\"discards\":") + (discardBytes > 0 ? "true" : "false") +
                           ",\"kernel\":\"" + system.release + "\""))
      << run;
  // Its journal lies on the same device: the cuts are ordered behind the
  // written-out overwrites.
  EXPECT_TRUE(Has(run,
                  "\"flushRule\":\"journal-orders\",\"flushRuleReason\":\"ext4 with its "
                  "journal on the same device\",\"durableAgainstPowerLoss\":true"))
      << run;
  EXPECT_EQ(RecordProblems(work / "run.jsonl", work / "screen.txt"), "");
}

// An ext4 without a journal keeps no order between an overwrite and its
// cut: the drive object says each file is flushed on its own.
TEST(RunRecord, ADriveWithoutAJournalIsFlushedFileByFile) {
  TempDir work;
  LoopMount disk(work, "mkfs.ext4 -q -F -O ^has_journal", 16);
  if (!disk.why().empty()) GTEST_SKIP() << disk.why();
  RunResult r = RunWithRecord(work, ShellQuote("--drive=C:" + disk.mountPoint()), "-C- NONE.TMP");
  const std::string run = Lines(work / "run.jsonl").front();
  EXPECT_TRUE(Has(run,
                  "\"flushRule\":\"flush-each-file\",\"flushRuleReason\":\"ext4 without a "
                  "journal of its own\""))
      << run;
  EXPECT_EQ(RecordProblems(work / "run.jsonl", work / "screen.txt"), "");
}

// Each entry's "about" line is written out to the device before the entry
// is cut or deleted, its outcome after: under strace, every file's cut and
// delete follow a write-out of the record (fdatasync, or where the record's
// file system orders later changes behind written-out data, a waited-for
// sync_file_range), and the outcomes ride on the next write-out or sync.
TEST(RunRecord, EachEntrysLineReachesTheDeviceBeforeItsCutOrDelete) {
  if (!HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  TempDir work, drive;
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT"})
    drive.WriteFile(name, std::string(kBeyondInline, 'x'));
  drive.WriteFile("D.TXT", "plain");
  const std::string trace = work / "trace";
  const std::string record = work / "run.jsonl";
  CommandResult r = RunCommand(
      "ASAN_OPTIONS=detect_leaks=0 setsid strace -f -qq -o " + Quote(trace) +
      " -e trace=openat,openat2,unlinkat,fdatasync,sync_file_range,ftruncate " + Quote(NV_BINARY) +
      " " + Quote("--record=" + record) + " " + Quote("--drive=C:" + drive.path()) + " -C- -L+ " +
      Quote("C:\\*.DAT") + " -L- " + Quote("C:\\*.TXT") + " </dev/null");
  ASSERT_EQ(r.status, 0) << r.out;
  // The record's descriptor, from its open.
  std::string events, fd;
  for (const std::string& line : Lines(trace)) {
    if (fd.empty() && Has(line, "openat(") && Has(line, record + "\"")) {
      fd = line.substr(line.rfind("= ") + 2);
    } else if (!fd.empty() &&
               (Has(line, "fdatasync(" + fd + ")") ||
                (Has(line, "sync_file_range(" + fd + ",") && Has(line, "WAIT_AFTER")))) {
      events += "W";
    } else if (Has(line, "openat") && (Has(line, ".DAT\"") || Has(line, ".TXT\""))) {
      events += "O";
    } else if (Has(line, "ftruncate(")) {
      events += "T";
    } else if (Has(line, "unlinkat(") && (Has(line, ".DAT\"") || Has(line, ".TXT\""))) {
      events += "U";
    }
  }
  ASSERT_FALSE(fd.empty());
  // The run object's write-out; for each cleaned file its open, the
  // write-out of its line, its cut and its delete; for the plain delete the
  // write-out and the delete; last the closing line's flush.
  EXPECT_TRUE(std::regex_match(events, std::regex("W(O+WTU){3}O*WUW"))) << events;
  const std::vector<std::string> lines = Lines(record);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_TRUE(std::regex_search(
      lines[1],
      std::regex(R"(^\{"record":"about","path":"C:\\\\A\.DAT","nameHmacSha256":"[0-9a-f]{64}",)"
                 R"("directory":false,"action":"clean","previousSha256":"[0-9a-f]{64}"\}$)")))
      << lines[1];
  EXPECT_TRUE(Has(lines[2], "\"record\":\"entry\",\"path\":\"C:\\\\A.DAT\"")) << lines[2];
  EXPECT_TRUE(Has(lines[7], "\"action\":\"delete\"")) << lines[7];
  EXPECT_EQ(RecordProblems(record, ""), "");
}

// Killed by a signal while it waits at the question: the closing line says
// so, after the run object, and the record still validates.
TEST(RunRecord, ARunEndedByASignalStillGetsItsClosingLine) {
  TempDir work, drive;
  drive.WriteFile("A.TMP", "a");
  ASSERT_EQ(::mkfifo((work / "keys").c_str(), 0600), 0);
  const std::string record = work / "run.jsonl";
  pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    int keys = ::open((work / "keys").c_str(), O_RDWR);  // stays open: no end of input
    ::dup2(keys, 0);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const std::string recordOption = "--record=" + record,
                      driveOption = "--drive=C:" + drive.path();
    ::execl(NV_BINARY, NV_BINARY, recordOption.c_str(), driveOption.c_str(), "C:\\*.TMP",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Waits until the program reads its keys: it is at the question.
  bool waiting = false;
  for (int tries = 0; tries < 1000 && !waiting; ++tries) {
    std::ifstream syscall("/proc/" + std::to_string(child) + "/syscall");
    std::string number, first;
    syscall >> number >> first;
    waiting = (number == "0" && first == "0x0") || number == "7" || number == "271";
    if (!waiting) ::usleep(10000);
  }
  ASSERT_TRUE(waiting) << "the program never waited for a key";
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  const std::vector<std::string> lines = Lines(record);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(Has(lines.back(), "\"ended\":\"signal\",\"exitCode\":null")) << lines.back();
  EXPECT_EQ(RecordProblems(record), "");
  EXPECT_TRUE(drive.Exists("A.TMP"));
}

// Every field the schema allows is explained in the manual page, and so is
// every outcome of the schema's one list, in the list of outcomes.
TEST(RunRecord, TheManualPageDocumentsEveryFieldOfTheSchema) {
  const std::string source = NV_SOURCE_DIR;
  const std::string script =
      "import json, re, sys\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "page = open(sys.argv[2]).read()\n"
      "names = set()\n"
      "def walk(node):\n"
      "    if isinstance(node, dict):\n"
      "        names.update(node.get('properties', {}).keys())\n"
      "        for v in node.values(): walk(v)\n"
      "    elif isinstance(node, list):\n"
      "        for v in node: walk(v)\n"
      "walk(schema)\n"
      "missing = [n for n in sorted(names) if not re.search(r'^\\.B[RI]? .*\\b' + n + r'\\b', "
      "page, re.M)]\n"
      "listed = page.split('\\n.B outcome\\n', 1)[-1].split('\\n.RE\\n', 1)[0]\n"
      "missing += ['outcome ' + o for o in schema['definitions']['outcome']['enum']\n"
      "            if not re.search(r'^\\.B ' + o + '$', listed, re.M)]\n"
      "print(len(names), 'fields;', 'undocumented:', missing)\n"
      "sys.exit(1 if missing or len(names) < 30 else 0)\n";
  TempDir work;
  work.WriteFile("fields.py", script);
  CommandResult r = RunCommand("python3 " + Quote(work / "fields.py") + " " +
                               Quote(source + "/docs/record.schema.json") + " " +
                               Quote(source + "/docs/norvakel.1.in"));
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
}  // namespace nv::test
