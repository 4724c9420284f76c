// Whole runs of the real binary in a terminal: a shell in a tmux pane runs
// norvakel on a temporary drive, the test answers its questions with keys,
// and then looks at the final screen (the --screen file, which the terminal
// tests show to agree with the pane), the exit code, the log and the disk.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/program_exit.h"
#include "support/data_probe.h"
#include "support/program_run.h"
#include "support/record_check.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace fs = std::filesystem;

namespace nv::test {
namespace {

// The entry line of a finished entry: blank mark, path in 63 columns, the
// size field up to column 74, "100%" from column 75.
std::string DoneLine(const std::string& path, const std::string& size) {
  std::string line = " " + path;
  line.resize(64, ' ');
  line += size;
  line.resize(74, ' ');
  return line + "100%";
}
std::string DoneDir(const std::string& path) { return DoneLine(path, "<DIR>"); }

std::string Totals(const std::string& files, const std::string& bytes) {
  return "Norvakel finished                Files deleted " + files + "     bytes deleted " + bytes;
}

// Every file and directory below root with its contents and mode, to show a
// drive unchanged.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    std::string key = fs::relative(e.path(), root).string();
    std::string value = std::to_string(st.st_mode) + ":" + std::to_string(st.st_size) + ":" +
                        std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    if (e.is_regular_file() && !e.is_symlink()) {
      std::ifstream f(e.path(), std::ios::binary);
      std::ostringstream s;
      s << f.rdbuf();
      value += ":" + s.str();
    }
    out[key] = value;
  }
  return out;
}

// Bytes free on the file system that holds path.
int64_t FreeBytes(const std::string& path) {
  struct statvfs vfs {};
  if (statvfs(path.c_str(), &vfs) != 0) return 0;
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

// A file of `length` bytes whose first `data` bytes are written and the rest
// a hole. Cleaning writes the data only, so the data sets how long the
// overwrite lasts.
void WriteDataThenHole(const std::string& path, int64_t data, int64_t length) {
  {
    std::ofstream f(path, std::ios::binary);
    const std::string chunk(1 << 20, 'd');
    for (int64_t done = 0; done < data; done += static_cast<int64_t>(chunk.size())) f << chunk;
  }
  ASSERT_EQ(truncate(path.c_str(), length), 0);
}

class JourneyTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    tmux = std::make_unique<TmuxSession>(80, 25);
  }

  // Starts norvakel with C: on the drive directory; the screen file and the
  // run's record lie outside the drive. The record changes nothing on the
  // screen, so every journey checks its screens and its record at once.
  void Start(const std::string& args) {
    // A clear pane first, so nothing of an earlier run is taken for this one.
    if (runs_++ > 0) {
      tmux->Run("clear");
      ASSERT_EQ(tmux->WaitForExit(), 0);
    }
    record_ = work / ("record" + std::to_string(runs_) + ".jsonl");
    tmux->Run(ProgramRun(work.path())
                  .Drive('C', drive.path())
                  .Options(ShellQuote("--record=" + record_))
                  .Args(args)
                  .Streams("")
                  .Command());
  }
  // Waits for the run's end; its record must validate, agree with the final
  // screen and carry the exit code.
  int Exit() {
    std::optional<int> code = tmux->WaitForExit(std::chrono::seconds(60));
    EXPECT_TRUE(code.has_value()) << "norvakel did not end";
    EXPECT_TRUE(tmux->WaitForPrompt());
    EXPECT_EQ(RecordProblems(record_, work / "screen.txt"), "");
    if (code) {
      std::ifstream in(record_);
      std::string line, last;
      while (std::getline(in, line)) last = line;
      EXPECT_NE(last.find("\"exitCode\":" + std::to_string(*code) + ","), std::string::npos)
          << last;
    }
    return code.value_or(-1);
  }
  void Wait(const std::string& text) {
    ASSERT_TRUE(tmux->WaitForText(text)) << "never shown: " << text << "\n" << Pane();
  }
  std::string Pane() const {
    std::string s;
    for (const auto& r : tmux->Capture()) s += r + "\n";
    return s;
  }
  // The final screen, rows 1 to 25.
  std::vector<std::string> Screen() const {
    std::vector<std::string> rows;
    std::istringstream in(work.ReadFile("screen.txt"));
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    rows.resize(25);
    return rows;
  }
  // The message rows 6 and on, in the order shown (for runs of up to 17
  // messages, which do not cycle).
  std::vector<std::string> Messages() const {
    auto rows = Screen();
    std::vector<std::string> out;
    for (int r = 6; r <= 22 && !rows[r - 1].empty(); ++r) out.push_back(rows[r - 1]);
    return out;
  }
  static void ExpectSaneTerminal(TmuxSession& t) {
    t.Run("clear; stty -a");
    ASSERT_EQ(t.WaitForExit(), 0);
    std::string all;
    for (const auto& r : t.Capture()) all += r + " ";
    EXPECT_TRUE(std::regex_search(all, std::regex("[^-]echo "))) << all;
    EXPECT_TRUE(std::regex_search(all, std::regex("[^-]icanon"))) << all;
  }

  TempDir drive;
  TempDir work;
  std::unique_ptr<TmuxSession> tmux;
  int runs_ = 0;
  std::string record_;
};

TEST_F(JourneyTest, SingleDirectoryConfirmedWithYAndDeclinedWithN) {
  for (char answer : {'n', 'y'}) {
    drive.WriteFile("A.TMP", std::string(10, 'a'));
    drive.WriteFile("B.TMP", std::string(1990, 'b'));
    drive.WriteFile("KEEP.TXT", "k");
    Start("'*.TMP'");
    Wait("Proceed [Y,N]? :");
    tmux->SendKeys({std::string(1, answer)});
    ASSERT_EQ(Exit(), 0);
    auto m = Messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0], "Processing *.TMP    /Confirm mode");
    EXPECT_EQ(m[1],
              std::string("About to process 2 files occupying 2,000 bytes.  Proceed [Y,N]? : ") +
                  char(std::toupper(answer)));
    EXPECT_TRUE(drive.Exists("KEEP.TXT"));
    if (answer == 'n') {
      EXPECT_EQ(m.size(), 2u);
      EXPECT_TRUE(drive.Exists("A.TMP") && drive.Exists("B.TMP"));
      EXPECT_EQ(Screen()[24], Totals("0", "0"));
    } else {
      ASSERT_EQ(m.size(), 4u);
      EXPECT_EQ(m[2], DoneLine("A.TMP", "10"));
      EXPECT_EQ(m[3], DoneLine("B.TMP", "1,990"));
      EXPECT_FALSE(drive.Exists("A.TMP") || drive.Exists("B.TMP"));
      EXPECT_EQ(Screen()[24], Totals("2", "2,000"));
    }
  }
}

// C:\X holds F1.DAT, A (holding A1 with G.DAT) and B (holding H.DAT).
void MakeTreeX(const TempDir& d) {
  d.WriteFile("X/F1.DAT", "1");
  d.WriteFile("X/A/A1/G.DAT", "22");
  d.WriteFile("X/B/H.DAT", "333");
  d.WriteFile("OTHER.DAT", "stays");
}

TEST_F(JourneyTest, RecursiveDeletionRemovesDirectoriesDeepestFirstTopLast) {
  for (bool confirm : {true, false}) {
    MakeTreeX(drive);
    Start(std::string(confirm ? "" : "-C- ") + "-S+ 'C:\\X\\*.*'");
    if (confirm) {
      Wait("Proceed [Y,N]? :");
      tmux->SendKeys({"y"});
    }
    ASSERT_EQ(Exit(), 0);
    std::vector<std::string> expected = {confirm
                                             ? "Processing C:\\X\\*.*    /Search mode /Confirm mode"
                                             : "Processing C:\\X\\*.*    /Search mode"};
    if (confirm) {
      expected.push_back("You have selected to remove 4 directories!");
      expected.push_back("About to process 3 files occupying 6 bytes.  Proceed [Y,N]? : Y");
    }
    for (const std::string& line :
         {DoneLine("C:\\X\\F1.DAT", "1"), DoneLine("C:\\X\\A\\A1\\G.DAT", "2"),
          DoneLine("C:\\X\\B\\H.DAT", "3"), DoneDir("C:\\X\\B"), DoneDir("C:\\X\\A\\A1"),
          DoneDir("C:\\X\\A"), DoneDir("C:\\X")})
      expected.push_back(line);
    EXPECT_EQ(Messages(), expected);
    EXPECT_EQ(Screen()[24], Totals("7", "6"));
    EXPECT_FALSE(drive.Exists("X"));
    EXPECT_EQ(drive.ReadFile("OTHER.DAT"), "stays");
  }
}

TEST_F(JourneyTest, CleaningShowsProgressAndDeletesEveryFile) {
  // One large file makes the overwrite last long enough to watch it. (Its
  // size keeps the totals short enough not to reach column 80, where the
  // status line would scroll the screen.)
  drive.WriteFile("W/ONE.DAT", "1");
  drive.WriteFile("W/EMPTY.DAT", "");
  drive.WriteFile("W/ODD.DAT", std::string(16385, 'o'));
  drive.WriteFile("W/EIGHT.DAT", std::string(131072, 'e'));
  // Only its data is overwritten, so it holds enough to take many frames
  // even on a fast disk.
  const int64_t big = int64_t(768) << 20;
  const int64_t data = int64_t(512) << 20;
  if (FreeBytes(drive.path()) < 2 * data)
    GTEST_SKIP() << "not enough free disk space to clean a large file";
  WriteDataThenHole(drive / "W/BIG.DAT", data, big);
  // Where the temporary directory keeps a one-byte file's data inside its
  // metadata (btrfs), no clean reaches it: the run says so below its line,
  // deletes it all the same and ends with code 6.
  const bool oneInline = DataIsInline(drive / "W/ONE.DAT").value_or(false);
  Start("-SON -LON -C- 'C:\\W\\*.*'");
  std::set<std::string> seen;
  std::regex progress("BIG\\.DAT .*([ 0-9]{3})%");
  for (int i = 0; i < 3000; ++i) {
    std::smatch m;
    std::string pane = Pane();
    if (std::regex_search(pane, m, progress)) seen.insert(m[1]);
    if (seen.size() >= 2 || pane.find("Norvakel finished") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(Exit(), oneInline ? 6 : 0);
  // At least one figure between the first block and the done mark.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& s) {
    return s != "100";
  })) << testing::PrintToString(seen);
  auto m = Messages();
  if (oneInline) {
    const auto one = std::find(m.begin(), m.end(), DoneLine("C:\\W\\ONE.DAT", "1"));
    ASSERT_TRUE(one != m.end() && one + 1 != m.end()) << testing::PrintToString(m);
    EXPECT_EQ(one[1], "File data cannot be overwritten in place.  Not cleaned, only deleted!");
    m.erase(one + 1);
  }
  ASSERT_EQ(m.size(), 7u) << testing::PrintToString(m);
  EXPECT_EQ(m[0], "Processing C:\\W\\*.*    /Clean mode /Search mode");
  EXPECT_EQ(m[1], DoneLine("C:\\W\\BIG.DAT", "805,306,368"));
  EXPECT_EQ(m[6], DoneDir("C:\\W"));
  EXPECT_EQ(Screen()[24], Totals("6", "805,453,826"));
  EXPECT_FALSE(drive.Exists("W"));
}

TEST_F(JourneyTest, FakeModeShowsEverythingAndChangesNothing) {
  MakeTreeX(drive);
  drive.WriteFile("X/RO.DAT", "read only");
  chmod((drive / "X/RO.DAT").c_str(), 0444);
  // The screen shows the files' small sizes. Where the temporary directory
  // keeps such data inside its metadata (btrfs), the run rightly says below
  // each that no clean would reach it, and this screen is not the one shown.
  for (const char* file : {"X/F1.DAT", "X/A/A1/G.DAT", "X/B/H.DAT", "X/RO.DAT"}) {
    if (DataIsInline(drive / file).value_or(false)) GTEST_SKIP() << kSmallFilesInline;
  }
  auto before = Snapshot(drive.path());
  Start("-F+ -S+ -L+ 'C:\\X\\*.*'");
  Wait("Proceed [Y,N]? :");
  tmux->SendKeys({"y"});
  Wait("READ ONLY");
  tmux->SendKeys({"y"});
  ASSERT_EQ(Exit(), 0);
  auto s = Screen();
  EXPECT_EQ(s[0].substr(69), "FAKE MODE");
  auto m = Messages();
  // The read-only question stood on the row after its entry; the next
  // entry line took that row again.
  ASSERT_EQ(m.size(), 12u) << testing::PrintToString(m);
  EXPECT_EQ(m[0], "FAKE MODE activated.  Files WILL NOT be deleted!");
  EXPECT_EQ(m[1], "Processing C:\\X\\*.*    /Clean mode /Search mode /Confirm mode");
  EXPECT_EQ(m[3], "About to process 4 files occupying 15 bytes.  Proceed [Y,N]? : Y");
  EXPECT_EQ(m[4], DoneLine("C:\\X\\F1.DAT", "1"));
  EXPECT_EQ(m[5], DoneLine("C:\\X\\RO.DAT", "9"));
  EXPECT_EQ(m[6], DoneLine("C:\\X\\A\\A1\\G.DAT", "2"));
  EXPECT_EQ(m[11], DoneDir("C:\\X"));
  EXPECT_EQ(s[24], Totals("8", "15"));
  EXPECT_EQ(Snapshot(drive.path()), before);
}

TEST_F(JourneyTest, ReadOnlyFileAskedAboutOrOverridden) {
  struct Case {
    std::string switches;
    std::string key;  // answer to the read-only question; empty: no question
    int exitCode;
    bool fileLeft;
  };
  for (const Case& c :
       {Case{"", "n", 5, true}, Case{"", "y", 0, false}, Case{"-O+ ", "", 0, false}}) {
    SCOPED_TRACE(c.switches + c.key);
    drive.WriteFile("R/SUB/RO.TXT", "keep me");
    chmod((drive / "R/SUB/RO.TXT").c_str(), 0444);
    Start(c.switches + "-S+ -C- 'C:\\R\\*.*'");
    if (!c.key.empty()) {
      Wait("File is marked as READ ONLY.  DELETE anyway?  Proceed [Y,N]? :");
      tmux->SendKeys({c.key});
    }
    ASSERT_EQ(Exit(), c.exitCode);
    EXPECT_EQ(drive.Exists("R/SUB/RO.TXT"), c.fileLeft);
    auto s = Screen();
    if (c.fileLeft) {
      // The declined file keeps its mark, its directory cannot go, and the
      // run ends there: the directory above it stays too. The failure
      // message, written at the cursor on row 25, scrolled the screen, so
      // the rows are searched.
      EXPECT_EQ(drive.ReadFile("R/SUB/RO.TXT"), "keep me");
      EXPECT_TRUE(drive.Exists("R/SUB"));
      std::string all;
      for (const auto& r : s) all += r + "\n";
      EXPECT_TRUE(std::regex_search(all, std::regex(">C:\\\\R\\\\SUB\\\\RO\\.TXT +7 +  0%\n")))
          << all;
      EXPECT_NE(all.find("Runtime error 005 at RemoveDirectory(C:\\R\\SUB)."), std::string::npos)
          << all;
      chmod((drive / "R/SUB/RO.TXT").c_str(), 0644);
      fs::remove_all(drive / "R");
    } else {
      EXPECT_FALSE(drive.Exists("R"));
      EXPECT_EQ(s[24], Totals("3", "7"));
    }
  }
}

TEST_F(JourneyTest, LogRecordsEveryMessageAndIsNeverDeleted) {
  drive.WriteFile("A.TXT", "a");
  drive.WriteFile("B.TXT", "b");
  // The log is named relatively; the second file specification reaches it
  // through an absolute path.
  Start("-GRUN.LOG -C- '*.*' 'C:\\*.*'");
  ASSERT_EQ(Exit(), 0);
  ASSERT_TRUE(drive.Exists("RUN.LOG"));
  EXPECT_FALSE(drive.Exists("A.TXT") || drive.Exists("B.TXT"));
  std::string log = drive.ReadFile("RUN.LOG");
  std::vector<std::string> lines;
  size_t pos = 0;
  for (size_t end; (end = log.find("\r\n", pos)) != std::string::npos; pos = end + 2)
    lines.push_back(log.substr(pos, end - pos));
  EXPECT_EQ(pos, log.size()) << "every line ends with CR LF";
  ASSERT_EQ(lines.size(), 5u) << log;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("Logging started \\d\\d/\\d\\d/\\d{4} at "
                                                    "\\d\\d:\\d\\d [AP]M")))
      << lines[0];
  // Entry lines are logged as they were first shown, with the ">" mark and
  // the size field, without progress.
  auto entry = [](const std::string& path, const std::string& size) {
    std::string line = ">" + path;
    line.resize(64, ' ');
    line += size;
    line.resize(75, ' ');
    return line;
  };
  EXPECT_EQ(lines[1], "Processing *.*   ");
  EXPECT_EQ(lines[2], entry("A.TXT", "1"));
  EXPECT_EQ(lines[3], entry("B.TXT", "1"));
  EXPECT_EQ(lines[4], "Processing C:\\*.*   ");
  // The screen shows the same messages.
  auto m = Messages();
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0], lines[0]);
  EXPECT_EQ(m[2], DoneLine("A.TXT", "1"));
}

TEST_F(JourneyTest, ParameterFileThenTheCommandLineWithALog) {
  drive.WriteFile("ARGS.PAR", "-S+ -C-\r\nC:\\P\\*.*\r\n");
  drive.WriteFile("P/SUB/X.DAT", "x");
  drive.WriteFile("Q/A.TMP", "a");
  drive.WriteFile("Q/DEEP/B.TMP", "b");
  drive.WriteFile("Q/KEEP.TXT", "k");
  Start("-GRUN.LOG -PARGS.PAR 'C:\\Q\\*.TMP'");
  ASSERT_EQ(Exit(), 0);
  auto m = Messages();
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m[0].rfind("Logging started ", 0), 0u) << m[0];
  EXPECT_EQ(m[1], "Parameter file ARGS.PAR opened.");
  EXPECT_EQ(m[2], "Processing C:\\P\\*.*    /Search mode");
  // The log holds the same messages, one CR LF line each.
  std::string log = drive.ReadFile("RUN.LOG");
  EXPECT_NE(
      log.find("\r\nParameter file ARGS.PAR opened.\r\nProcessing C:\\P\\*.*    /Search mode\r\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("\r\nProcessing C:\\Q\\*.TMP    /Search mode\r\n"), std::string::npos) << log;
  EXPECT_FALSE(drive.Exists("P"));
  EXPECT_FALSE(drive.Exists("Q/A.TMP") || drive.Exists("Q/DEEP/B.TMP"));
  EXPECT_TRUE(drive.Exists("Q/KEEP.TXT"));
  EXPECT_TRUE(drive.Exists("ARGS.PAR"));
  EXPECT_NE(std::find(m.begin(), m.end(), "Processing C:\\Q\\*.TMP    /Search mode"), m.end());
}

TEST_F(JourneyTest, SwitchFormsTurnSearchOnAndOff) {
  // Each form followed by a file specification that matches nothing; the
  // "Processing" line shows whether subdirectory search is on.
  const std::vector<std::pair<std::string, bool>> forms = {
      {"-S", false},  {"-SOFF", false}, {"-S-", false}, {"-SX", false}, {"-S+", true},
      {"-SON", true}, {"-SONLY", true}, {"/S+", true},  {"-s+", true},  {"-X+", true}};
  std::string args = "-C- ";
  for (const auto& f : forms) args += ShellQuote(f.first) + " NONE.NOT ";
  Start(args);
  ASSERT_EQ(Exit(), 0);
  auto m = Messages();
  ASSERT_EQ(m.size(), forms.size());
  for (size_t i = 0; i < forms.size(); ++i) {
    EXPECT_EQ(m[i], forms[i].second ? "Processing NONE.NOT    /Search mode" : "Processing NONE.NOT")
        << forms[i].first;
  }
}

TEST_F(JourneyTest, KeyDuringRecursiveWalkAnsweredNThenY) {
  MakeTreeX(drive);
  Start("-S+ 'C:\\X\\*.*'");
  Wait("Proceed [Y,N]? :");
  // Y answers the question; x opens the stop question during the deleting
  // walk, which ignores q and goes on after N; z opens it again and y stops.
  tmux->SendKeys({"yxqNzy"}, true);
  ASSERT_EQ(Exit(), 0);
  auto s = Screen();
  std::string stop;
  for (const auto& r : s)
    if (r.find("Stop searching") != std::string::npos) stop = r;
  EXPECT_EQ(stop, "Stop searching [Y,N] : Y    Program has been interrupted by user!");
  // The top directory's own files went before the walk went below it.
  EXPECT_FALSE(drive.Exists("X/F1.DAT"));
  EXPECT_TRUE(drive.Exists("X/A/A1/G.DAT"));
  EXPECT_TRUE(drive.Exists("X/B/H.DAT"));
  EXPECT_EQ(s[24].find("Norvakel finished"), std::string::npos);
}

TEST_F(JourneyTest, CtrlCDuringAQuestionAndDuringALongClean) {
  drive.WriteFile("Q.TMP", "q");
  Start("'*.TMP'");
  Wait("Proceed [Y,N]? :");
  tmux->SendKeys({"C-c"});
  ASSERT_EQ(Exit(), 255);
  EXPECT_TRUE(drive.Exists("Q.TMP"));
  EXPECT_NE(Pane().find("^C"), std::string::npos);
  ExpectSaneTerminal(*tmux);

  const int64_t big = int64_t(4) << 30;
  const int64_t data = int64_t(1) << 30;
  // Cleaning is stopped long before the end, but leave room for a slow stop.
  if (FreeBytes(drive.path()) < 2 * data)
    GTEST_SKIP() << "not enough free disk space to clean a large file";
  WriteDataThenHole(drive / "BIG.DAT", data, big);
  tmux->Run("clear");
  ASSERT_EQ(tmux->WaitForExit(), 0);
  Start("-L+ -C- BIG.DAT");
  Wait("Wiping");
  tmux->SendKeys({"C-c"});
  ASSERT_EQ(Exit(), 255);
  // Stopped in the middle: the file is neither cut nor deleted.
  struct stat st {};
  ASSERT_EQ(stat((drive / "BIG.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, big);
  EXPECT_NE(Pane().find("^C"), std::string::npos);
  ExpectSaneTerminal(*tmux);
}

TEST_F(JourneyTest, CleaningNeverReachesALinkTargetOrAnotherName) {
  TempDir outside;
  outside.WriteFile("TARGET/SECRET.DAT", "outside the drive");
  outside.WriteFile("OTHER.DAT", "shared contents");
  drive.MakeDir("T");
  ASSERT_EQ(symlink((outside / "TARGET").c_str(), (drive / "T/LINK").c_str()), 0);
  ASSERT_EQ(link((outside / "OTHER.DAT").c_str(), (drive / "T/HARD.DAT").c_str()), 0);
  drive.WriteFile("T/PLAIN.DAT", "plain");
  Start("-S+ -C- -L+ 'C:\\T\\*.*'");
  // The hard-linked file was deleted by this name but not cleaned.
  ASSERT_EQ(Exit(), kExitNotCleaned);
  EXPECT_FALSE(drive.Exists("T"));
  EXPECT_EQ(outside.ReadFile("TARGET/SECRET.DAT"), "outside the drive");
  EXPECT_EQ(outside.ReadFile("OTHER.DAT"), "shared contents");
  auto m = Messages();
  EXPECT_NE(
      std::find(m.begin(), m.end(), "File has other links.  Not cleaned, only this name deleted!"),
      m.end())
      << testing::PrintToString(m);
}

}  // namespace
}  // namespace nv::test
