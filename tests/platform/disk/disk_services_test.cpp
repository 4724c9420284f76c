// The disk services over a host drive: attributes, masks, codes, failures,
// text files.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <map>

#include "support/host_drive_rig.h"

namespace nv::test {
namespace {

TEST(DiskServices, AttributesFollowTheHostEntry) {
  HostDriveRig rig;
  rig.dir.WriteFile("PLAIN.TXT", "12345");
  rig.dir.WriteFile("RO.TXT", "");
  rig.dir.WriteFile(".HIDE", "");
  rig.dir.MakeDir("DIR");
  rig.dir.MakeDir(".HDIR");
  ASSERT_EQ(chmod((rig.dir / "RO.TXT").c_str(), 0444), 0);

  // Hidden entries have aliases; their host name is no DOS name.
  FindRecord r;
  EXPECT_EQ(rig.disk.SearchFirst("C:\\.HIDE", dos_attr::kAll, r), dos_error::kFileNotFound);
  std::map<std::string, uint8_t> attrs;
  for (Status rc = rig.disk.SearchFirst("*.*", dos_attr::kAll, r); rc == 0;
       rc = rig.disk.SearchNext(r)) {
    attrs[r.name.substr(0, 5)] = r.attr;
    if (r.name == "PLAIN.TXT") {
      EXPECT_EQ(r.size, 5);
    }
  }
  const std::map<std::string, uint8_t> expected = {
      {"PLAIN", 0x20}, {"RO.TX", 0x21}, {"DIR", 0x10}, {"HIDE~", 0x22}, {"HDIR~", 0x12}};
  EXPECT_EQ(attrs, expected);
  EXPECT_EQ(rig.disk.GetAttributes("C:\\RO.TXT"), 0x21);
  EXPECT_EQ(rig.disk.GetAttributes("C:\\DIR"), 0x10);
  EXPECT_EQ(rig.disk.GetAttributes("C:\\NONE"), 0);
  EXPECT_EQ(rig.disk.GetAttributes("C:\\"), 0);

  // Only the owner write bit of a regular file changes.
  EXPECT_EQ(rig.disk.SetAttributes("C:\\RO.TXT", 0x20), 0);
  struct stat st {};
  ASSERT_EQ(stat((rig.dir / "RO.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(rig.disk.SetAttributes("C:\\PLAIN.TXT", 0x01 | 0x02 | 0x04), 0);
  ASSERT_EQ(stat((rig.dir / "PLAIN.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(rig.disk.GetAttributes("C:\\PLAIN.TXT"), 0x21);
  EXPECT_EQ(rig.disk.SetAttributes("C:\\DIR", 0x01), 0);
  EXPECT_EQ(rig.disk.GetAttributes("C:\\DIR"), 0x10);
  EXPECT_EQ(rig.disk.SetAttributes("C:\\NONE", 0x01), dos_error::kFileNotFound);
}

TEST(DiskServices, TheMaskLetsAnEntryThroughOnlyWithAllItsKindBits) {
  HostDriveRig rig;
  rig.dir.WriteFile("F.TXT", "");
  rig.dir.WriteFile("RO.TXT", "");
  ASSERT_EQ(chmod((rig.dir / "RO.TXT").c_str(), 0444), 0);
  rig.dir.WriteFile(".h", "");
  rig.dir.MakeDir("D");
  rig.dir.MakeDir(".hd");
  struct Case {
    uint8_t mask;
    size_t count;  // of F.TXT, RO.TXT, .h, D, .hd
  };
  const Case cases[] = {{0x00, 2}, {0x01, 2}, {0x20, 2}, {0x02, 3},
                        {0x10, 3}, {0x12, 5}, {0x3F, 5}, {0x30, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(rig.Names("*.*", c.mask).size(), c.count) << int(c.mask);
  }
  // The hidden directory needs both bits.
  for (uint8_t mask : {uint8_t{0x02}, uint8_t{0x10}}) {
    for (const std::string& n : rig.Names("*.*", mask)) EXPECT_FALSE(n.starts_with("HD~")) << n;
  }
}

TEST(DiskServices, SearchCodes) {
  HostDriveRig rig;
  rig.dir.WriteFile("DIR/FILE.TXT", "");
  rig.dir.WriteFile("DIR/LONGFILE.TXT", "");
  rig.dir.WriteFile("PLAIN", "");
  const std::string tooLong(256, 'A');
  struct Case {
    std::string pattern;
    int code;
  };
  const Case cases[] = {
      {"C:\\DIR\\FILE.TXT", 0},
      {"C:\\DIR\\file.txt", 0},
      {"C:\\DIR\\*.ZZZ", 18},
      {"C:\\DIR\\NONE.TXT", 18},
      {"C:\\NODIR\\*.*", 3},
      {"C:\\PLAIN\\*.*", 3},      // a file on the way
      {"C:\\NODIR\\..\\*.*", 3},  // never back out of what is not there
      {"C:\\PLAIN\\..\\DIR\\*.*", 3},
      {"C:\\DIR\\LONGFILENAME.TXT", 2},  // never reaches LONGFILE.TXT
      {"C:\\DIR\\LONGFILE.TEXT", 2},
      {"C:\\DIR\\*.????", 2},
      {"C:\\NODIR\\LONGFILENAME.TXT", 3},
      {"C:\\" + tooLong, 3},
      {"Q:\\*.*", 15},
      {"1:\\*.*", 15},
      {"C:\\DIR\\", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.SearchCode(c.pattern), c.code) << c.pattern;
  EXPECT_EQ(rig.Names("C:\\DIR\\FILE?.TXT"), std::vector<std::string>{"FILE.TXT"});
  EXPECT_EQ(rig.Names("C:\\DIR\\FILE."), std::vector<std::string>{});
  EXPECT_EQ(rig.Names("C:\\PLAIN."), std::vector<std::string>{"PLAIN"});
  FindRecord none;
  EXPECT_EQ(rig.disk.SearchNext(none), 18);
}

TEST(DiskServices, DatesAreLocalTimePacked) {
  HostDriveRig rig;
  rig.dir.WriteFile("F", "");
  struct tm tm {};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 31;
  // Minus one lets mktime work out whether daylight saving time applies, so the hour stays 13 in
  // any time zone the test runs in.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes((rig.dir / "F").c_str(), tv), 0);
  FindRecord r;
  ASSERT_EQ(rig.disk.SearchFirst("F", dos_attr::kAll, r), 0);
  // The high word is the date: years since 1980 (2024 gives 44) from bit 9, the month counted from
  // one (tm_mon 2 gives 3) from bit 5, and the day below that.
  EXPECT_EQ(r.dateTime >> 16, (44u << 9) | (3u << 5) | 7u);
  // The low word is the time, with seconds kept in steps of two: 31 becomes 15, so the odd second
  // is lost.
  EXPECT_EQ(r.dateTime & 0xFFFF, (13u << 11) | (45u << 5) | 15u);
}

TEST(DiskServices, FailedOperationsEndTheProgramWithTheirCode) {
  HostDriveRig rig;
  rig.dir.WriteFile("DATA/KEEP.TXT", "x");
  rig.dir.MakeDir("EMPTY");
  rig.dir.WriteFile("RO.TXT", "");
  ASSERT_EQ(chmod((rig.dir / "RO.TXT").c_str(), 0444), 0);
  const std::string tooLong = "C:\\" + std::string(300, 'A');
  struct Case {
    const char* what;
    std::function<void()> call;
    int code;
  };
  // The rows that fail to open share this file with the row that writes to it unopened. They must
  // leave it unopened, or that last row would not get 103.
  BlockFile b;
  // The same fault can have different codes: a missing last name is 2 for EraseFile but 3 for
  // RemoveDirectory. The root and the current directory are refused with 16, before it matters
  // whether they are empty.
  const Case cases[] = {
      {"erase missing", [&] { rig.disk.EraseFile("C:\\NONE.TXT"); }, 2},
      {"erase on missing dir", [&] { rig.disk.EraseFile("C:\\NODIR\\X"); }, 3},
      {"erase through a file", [&] { rig.disk.EraseFile("C:\\RO.TXT\\X"); }, 3},
      {"erase over-long", [&] { rig.disk.EraseFile(tooLong); }, 3},
      {"erase long name", [&] { rig.disk.EraseFile("C:\\DATA\\KEEPLONGNAME.TXT"); }, 3},
      {"erase a directory", [&] { rig.disk.EraseFile("C:\\EMPTY"); }, 5},
      {"erase read-only", [&] { rig.disk.EraseFile("C:\\RO.TXT"); }, 5},
      {"rmdir non-empty", [&] { rig.disk.RemoveDirectory("C:\\DATA"); }, 5},
      {"rmdir a file", [&] { rig.disk.RemoveDirectory("C:\\RO.TXT"); }, 5},
      {"rmdir missing", [&] { rig.disk.RemoveDirectory("C:\\NONE"); }, 3},
      {"rmdir root", [&] { rig.disk.RemoveDirectory("C:\\"); }, 16},
      {"rmdir current", [&] { rig.disk.RemoveDirectory("C:"); }, 16},
      // Neither names EMPTY: "..." is no name, and ".." cannot come back
      // out of a directory that does not exist.
      {"rmdir three dots", [&] { rig.disk.RemoveDirectory("C:\\EMPTY\\X\\..."); }, 3},
      {"rmdir through a missing dir", [&] { rig.disk.RemoveDirectory("C:\\EMPTY\\X\\.."); }, 3},
      {"erase through a file and back", [&] { rig.disk.EraseFile("C:\\RO.TXT\\..\\EMPTY"); }, 3},
      {"unmounted drive", [&] { rig.disk.EraseFile("Q:\\X"); }, 15},
      {"open missing", [&] { rig.disk.OpenBlockFile(b, "C:\\NONE"); }, 2},
      {"open read-only for writing", [&] { rig.disk.OpenBlockFile(b, "C:\\RO.TXT"); }, 5},
      {"open a directory", [&] { rig.disk.OpenBlockFile(b, "C:\\EMPTY"); }, 5},
      {"write unopened", [&] { rig.disk.WriteBlock(b, nullptr, 0); }, 103},
  };
  // The calls run here, in table order. They capture by reference, so the rig, the long name and
  // the block file must outlive this loop.
  for (const Case& c : cases) EXPECT_EQ(rig.ExitCode(c.call), c.code) << c.what;
  EXPECT_TRUE(rig.dir.Exists("DATA/KEEP.TXT"));
  EXPECT_TRUE(rig.dir.Exists("RO.TXT"));
  // This call is made directly, so it also shows that none of the rows above removed EMPTY: had
  // one done so, the call would end with code 3.
  rig.disk.RemoveDirectory("C:\\EMPTY");
  EXPECT_FALSE(rig.dir.Exists("EMPTY"));

  // Read-only open works on a read-only file, and writing through it does not.
  rig.disk.OpenBlockFile(b, "C:\\RO.TXT", DiskServices::OpenMode::kReadOnly);
  const uint8_t byte = 0xFE;
  // The refused write leaves the file open, so the close that follows is still valid.
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.WriteBlock(b, &byte, 1); }), 5);
  rig.disk.CloseBlockFile(b);
}

TEST(DiskServices, TheFailureMessageNamesTheOperationAndTheNameAsGiven) {
  HostDriveRig rig;
  rig.dir.WriteFile("DATA/KEEP.TXT", "x");
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.RemoveDirectory("C:\\DATA"); }), 5);
  // The code is padded to three digits and the name is repeated as typed, lower case included in
  // the second message. The line end belongs to the output, since FailureMessage itself returns
  // none.
  EXPECT_EQ(rig.output.text, "Runtime error 005 at RemoveDirectory(C:\\DATA).\r\n");
  rig.output.text.clear();
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.EraseFile("c:\\data\\none.txt"); }), 2);
  EXPECT_EQ(rig.output.text, "Runtime error 002 at EraseFile(c:\\data\\none.txt).\r\n");
  EXPECT_EQ(FailureMessage(162, "WriteBlock", "D:\\X"), "Runtime error 162 at WriteBlock(D:\\X).");
}

// A failure ends with the host's errno of its own call, never one left by an
// earlier call, and with the host path of the entry it names.
TEST(DiskServices, AFailureCarriesTheHostReasonOfItsOwnCall) {
  HostDriveRig rig;
  rig.dir.WriteFile("data/keep.txt", "x");
  auto endOf = [](auto&& operation) {
    try {
      operation();
    } catch (ProgramExit& end) {
      return end;
    }
    return ProgramExit(0);
  };
  ProgramExit end = endOf([&] { rig.disk.RemoveDirectory("C:\\DATA"); });
  EXPECT_EQ(end.code, dos_error::kAccessDenied);
  EXPECT_EQ(end.hostError, ENOTEMPTY);
  EXPECT_EQ(end.hostPath, rig.dir / "data");

  // Refused by a rule alone, after the host refusal above: no host reason.
  const struct {
    const char* what;
    std::function<void()> operation;
    int code;
  } kRuleFailures[] = {
      {"sync of a file not open",
       [&] {
         BlockFile none;
         rig.disk.SyncBlock(none);
       },
       103},
      {"write of a file not open",
       [&] {
         BlockFile none;
         rig.disk.WriteBlock(none, nullptr, 0);
       },
       103},
      {"erase of a bad name", [&] { rig.disk.EraseFile("C:\\DATA\\A?.TXT"); }, 3},
  };
  for (const auto& c : kRuleFailures) {
    end = endOf(c.operation);
    EXPECT_EQ(end.code, c.code) << c.what;
    EXPECT_EQ(end.hostError, 0) << c.what;
  }
}

// The host path of an entry, for the failure line and the end notes: each
// component by its host name as far as the names lead, the rest as typed.
TEST(DiskServices, TheHostPathOfAnEntryUsesItsHostNames) {
  HostDriveRig rig;
  rig.dir.WriteFile("my dir/Long Name.txt", "x");
  // Neither host name is a DOS name, so the test asks a search for the aliases instead of assuming
  // how they are numbered.
  const std::vector<std::string> top = rig.Names("C:\\*.*");
  ASSERT_EQ(top.size(), 1u);
  const std::string dir = "C:\\" + top[0];
  // Without the directory bit in the mask the "." and ".." entries of the subdirectory stay out,
  // which leaves the one file.
  const std::vector<std::string> inside = rig.Names(dir + "\\*.*", dos_attr::kArchive);
  ASSERT_EQ(inside.size(), 1u);
  const struct {
    std::string dos;
    std::string host;
  } kCases[] = {
      {dir + "\\" + inside[0], rig.dir / "my dir/Long Name.txt"},
      {dir + "\\NONE\\X.TXT", rig.dir / "my dir/NONE/X.TXT"},
      {"C:\\NODIR\\A?.TXT", rig.dir / "NODIR/A?.TXT"},
      {"C:\\", rig.dir.path() + "/"},
  };
  // In the second case the alias leads to "my dir", NONE leads nowhere, and from there on the
  // typed parts are joined with slashes. The third shows that even a wildcard is kept as typed.
  for (const auto& c : kCases) EXPECT_EQ(rig.disk.HostPath(c.dos), c.host) << c.dos;
  EXPECT_EQ(rig.disk.HostPath("Q:\\X.TXT"), "");
  EXPECT_EQ(rig.disk.HostPath(""), "");
}

TEST(DiskServices, TooManyOpenFilesIsFour) {
  HostDriveRig rig;
  rig.dir.WriteFile("SUB/A.TXT", "");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // One search first, so nothing the process sets up once needs a
    // descriptor later; then no descriptor is left above the ones open now,
    // and the search of a directory not held open yet needs one.
    FindRecord warm;
    static_cast<void>(rig.disk.SearchFirst("C:\\*.*", dos_attr::kAll, warm));
    warm = FindRecord{};
    int next = dup(0);
    close(next);
    struct rlimit lim = {static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
    setrlimit(RLIMIT_NOFILE, &lim);
    FindRecord r;
    _exit(rig.disk.SearchFirst("C:\\SUB\\*.*", dos_attr::kAll, r).code());
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), dos_error::kTooManyOpenFiles);
}

TEST(DiskServices, PermissionDeniedIsFive) {
  HostDriveRig rig;
  rig.dir.WriteFile("LOCKED/F.TXT", "");
  // The child may run as another user, who must be able to pass through the temporary directory to
  // reach LOCKED.
  ASSERT_EQ(chmod(rig.dir.path().c_str(), 0755), 0);
  // Deleting a file needs write permission on its directory, not on the file, so this is the bit
  // to take away.
  ASSERT_EQ(chmod((rig.dir / "LOCKED").c_str(), 0555), 0);
  // Permission bits do not stop root: as root the erase runs in a child
  // that has given up root.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // 100 is no code the erase is expected to give; it tells the parent that root could not be
    // given up, and the test is then skipped.
    if (geteuid() == 0 && setuid(65534) != 0) _exit(100);
    _exit(rig.ExitCode([&] { rig.disk.EraseFile("C:\\LOCKED\\F.TXT"); }));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(WEXITSTATUS(status), dos_error::kAccessDenied);
  EXPECT_TRUE(rig.dir.Exists("LOCKED/F.TXT"));
}

TEST(DiskServices, SameFileMeansTheSameEntryOnAnyDriveLetter) {
  HostDriveRig rig;
  rig.dir.WriteFile("DIR/LOG.TXT", "");
  rig.dir.WriteFile("OTHER.TXT", "");
  rig.Mount(3, rig.dir.path());
  // The second name has no drive and no leading backslash, so it is resolved from the current
  // directory, here the root of C:. Case and the "." step make no difference.
  EXPECT_TRUE(rig.disk.SameFile("C:\\DIR\\LOG.TXT", "dir\\.\\log.txt"));
  EXPECT_TRUE(rig.disk.SameFile("C:\\DIR\\LOG.TXT", "\\DIR\\..\\DIR\\LOG.TXT"));
  EXPECT_FALSE(rig.disk.SameFile("C:\\DIR\\LOG.TXT", "C:\\OTHER.TXT"));
  // D: is the same directory under another letter: the same file.
  EXPECT_TRUE(rig.disk.SameFile("C:\\DIR\\LOG.TXT", "D:\\DIR\\LOG.TXT"));
  EXPECT_FALSE(rig.disk.SameFile("C:\\DIR\\LOG.TXT", "D:\\OTHER.TXT"));
  // Entries are compared, not spellings: two identical names of something that does not exist are
  // not the same file.
  EXPECT_FALSE(rig.disk.SameFile("C:\\NONE", "C:\\NONE"));
}

// Reads a text file up to its end. The end must be tested before each read, because reading past
// it gives 26 again and again instead of failing.
std::string Slurp(HostDriveRig& rig, TextFile& f) {
  std::string text;
  while (!rig.disk.TextAtEnd(f)) text += rig.disk.ReadTextChar(f);
  return text;
}

TEST(DiskServices, TextFilesWriteCrLfLinesAndStopAtCtrlZ) {
  HostDriveRig rig;
  TextFile log;
  rig.disk.BindTextFile(log, "C:\\LOG.TXT");
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.WriteTextLine(log, "x"); }), 103);
  rig.disk.CreateTextForWriting(log);
  rig.disk.WriteTextLine(log, "first");
  EXPECT_EQ(rig.dir.ReadFile("LOG.TXT"), "");  // buffered
  rig.disk.FlushTextFile(log);
  EXPECT_EQ(rig.dir.ReadFile("LOG.TXT"), "first\r\n");
  rig.disk.WriteTextLine(log, "");
  rig.disk.CloseTextFile(log);
  EXPECT_EQ(rig.dir.ReadFile("LOG.TXT"), "first\r\n\r\n");
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.CloseTextFile(log); }), 103);
  // Creating again empties it.
  rig.disk.CreateTextForWriting(log);
  rig.disk.CloseTextFile(log);
  EXPECT_EQ(rig.dir.ReadFile("LOG.TXT"), "");

  struct Case {
    std::string bytes;
    std::string read;
  };
  const Case cases[] = {
      {"", ""},
      {"AB", "AB"},
      {"A\x1a"
       "B",
       "A"},
      {"\x1a", ""},
      {"A\r\nB\x1a\x1a", "A\r\nB"},
      {std::string(10000, 'x') + "\x1a", std::string(10000, 'x')},
  };
  for (const Case& c : cases) {
    rig.dir.WriteFile("P.TXT", c.bytes);
    TextFile p;
    rig.disk.BindTextFile(p, "C:\\P.TXT");
    rig.disk.OpenTextForReading(p);
    EXPECT_EQ(Slurp(rig, p), c.read);
    EXPECT_TRUE(rig.disk.TextAtEnd(p));
    // Past the end, or in front of the Ctrl-Z, a read gives 26.
    EXPECT_EQ(rig.disk.ReadTextChar(p), 26);
    rig.disk.CloseTextFile(p);
  }
  TextFile missing;
  rig.disk.BindTextFile(missing, "C:\\NONE.TXT");
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.OpenTextForReading(missing); }), 2);
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.TextAtEnd(missing); }), 103);
  TextFile onDir;
  rig.disk.BindTextFile(onDir, "C:\\NODIR\\LOG.TXT");
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.CreateTextForWriting(onDir); }), 3);
}

TEST(DiskServices, TheEmptyNameWritesToTheStandardOutput) {
  HostDriveRig rig;
  TextFile out;
  rig.disk.BindTextFile(out, "");
  rig.disk.CreateTextForWriting(out);
  rig.disk.WriteTextLine(out, "Logging started");
  rig.disk.FlushTextFile(out);
  EXPECT_EQ(rig.output.text, "Logging started\r\n");
}

TEST(DiskServices, AShortTextWriteIs101) {
  // The standard output on a device that is always full.
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  HostDriveRig rig;
  FdStdOutput fullOut(full);
  // A second set of services shares the rig's drives but writes its standard output to the full
  // device.
  DiskServices disk(rig.drives, fullOut);
  TextFile out;
  disk.BindTextFile(out, "");
  disk.CreateTextForWriting(out);
  disk.WriteTextLine(out, "line");
  // The failure comes out at the flush, not at WriteTextLine, because the line waits in a buffer
  // until then.
  EXPECT_EQ(rig.ExitCode([&] { disk.FlushTextFile(out); }), dos_error::kShortTextWrite);
  close(full);
}

// A block file that only notes which sync calls it gets, in one shared log.
class SyncNotingHandle : public BlockHandle {
 public:
  SyncNotingHandle(std::string name, FlushRule rule, std::vector<std::string>& log)
      : name_(std::move(name)), rule_(rule), log_(log) {}
  Status Seek(int64_t) override { return dos_error::kOk; }
  Status Write(const uint8_t*, size_t count, size_t& written) override {
    written = count;
    return dos_error::kOk;
  }
  Status Truncate() override { return dos_error::kOk; }
  Status Close() override { return dos_error::kOk; }
  bool HasOtherLinks() const override { return false; }
  FlushRule Rule() const override { return rule_; }
  Status Sync() override { return Note("sync"); }
  Status WriteOut() override { return Note("write out"); }

 private:
  dos_error::Code Note(const std::string& what) {
    log_.push_back(what + " " + name_);
    return dos_error::kOk;
  }
  std::string name_;
  FlushRule rule_;
  std::vector<std::string>& log_;
};

// A file's write-out before its cut follows its medium's rule: only
// written out and waited for where the journal orders the cut behind it,
// a whole sync where nothing does; the screen is brought up to date first.
TEST(DiskServices, WriteOutBlockFollowsTheFilesFlushRule) {
  HostDriveRig rig;
  std::vector<std::string> log;
  int flushedScreen = 0;
  DiskServices disk(rig.drives, rig.output, [&flushedScreen] { ++flushedScreen; });
  BlockFile ordered, each;
  ordered.name = "A";
  ordered.handle = std::make_unique<SyncNotingHandle>("A", FlushRule::kJournalOrders, log);
  each.name = "B";
  each.handle = std::make_unique<SyncNotingHandle>("B", FlushRule::kFlushEachFile, log);
  EXPECT_EQ(disk.RuleOf(ordered), FlushRule::kJournalOrders);
  EXPECT_EQ(disk.RuleOf(each), FlushRule::kFlushEachFile);
  disk.WriteOutBlock(ordered);
  disk.WriteOutBlock(each);
  EXPECT_EQ(log, (std::vector<std::string>{"write out A", "sync B"}));
  EXPECT_EQ(flushedScreen, 2);
}

TEST(DiskServices, BlockWritesOverwriteInPlaceAndCut) {
  HostDriveRig rig;
  rig.dir.WriteFile("F.BIN", "abcdefgh");
  ASSERT_EQ(link((rig.dir / "F.BIN").c_str(), (rig.dir / "TWIN.BIN").c_str()), 0);
  rig.dir.WriteFile("G.BIN", "x");
  int synced = 0;
  DiskServices disk(rig.drives, rig.output, [&synced] { ++synced; });
  BlockFile b;
  disk.OpenBlockFile(b, "C:\\F.BIN");
  EXPECT_TRUE(disk.HasOtherLinks(b));
  disk.SeekBlock(b, 2);
  const uint8_t fill[3] = {0xFE, 0xFE, 0xFE};
  EXPECT_EQ(disk.WriteBlock(b, fill, 3), 3u);
  EXPECT_EQ(rig.dir.ReadFile("F.BIN"),
            "ab\xfe\xfe\xfe"
            "fgh");
  disk.SeekBlock(b, 4);
  disk.TruncateAtPosition(b);
  EXPECT_EQ(synced, 1);
  disk.CloseBlockFile(b);
  EXPECT_EQ(rig.dir.ReadFile("F.BIN"), "ab\xfe\xfe");
  disk.OpenBlockFile(b, "C:\\G.BIN");
  EXPECT_FALSE(disk.HasOtherLinks(b));
  disk.CloseBlockFile(b);
  EXPECT_EQ(rig.ExitCode([&] { disk.CloseBlockFile(b); }), 103);
}

}  // namespace
}  // namespace nv::test
