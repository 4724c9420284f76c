// The real binary and the signals a terminal or a shell sends it: Ctrl-Z
// and fg at a question, the terminal closed for real at a question, and a
// file-size limit met while cleaning.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run/version.h"
#include "support/fat_image_tools.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

const std::string kTitle = "Norvakel, version " NV_VERSION " - Delete with clean option";
const std::string kQuestion = "About to process 2 files occupying 6 bytes.  Proceed [Y,N]? : ";

class TerminalSignals : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    drive.WriteFile("A.TMP", "aaa");
    drive.WriteFile("B.TMP", "bbb");
  }

  std::string Norvakel(const std::string& args) const {
    return std::string(NV_BINARY) + " " + ShellQuote("--drive=C:" + drive.path()) + " " + args;
  }

  // The local modes stty reports, cleared from the pane after.
  static std::vector<std::string> SttyFlags(TmuxSession& tmux) {
    tmux.Run("clear; stty -a");
    EXPECT_EQ(tmux.WaitForExit(), 0);
    EXPECT_TRUE(tmux.WaitForPrompt());
    std::string all;
    for (const auto& row : tmux.Capture()) all += row + " ";
    std::istringstream words(all);
    std::vector<std::string> flags;
    for (std::string w; words >> w;) flags.push_back(w);
    tmux.Run("clear");
    tmux.WaitForExit();
    return flags;
  }

  TempDir drive;
};

bool Has(const std::vector<std::string>& flags, const std::string& flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Ctrl-Z at the question gives the shell a terminal in its line mode; fg
// redraws the whole screen, question too, and one key, unechoed and without
// Enter, answers it.
TEST_F(TerminalSignals, CtrlZThenFgAtAQuestionRedrawsItAndOneKeyAnswers) {
  TmuxSession tmux(80, 25);
  tmux.Run(Norvakel("'C:\\*.TMP'"));
  ASSERT_TRUE(tmux.WaitForText(kQuestion));
  tmux.SendKeys({"C-z"});
  ASSERT_TRUE(tmux.WaitForPrompt()) << "not stopped: " << tmux.Row(6) << " / " << tmux.Row(7);
  const std::vector<std::string> flags = SttyFlags(tmux);
  EXPECT_TRUE(Has(flags, "echo") && Has(flags, "icanon") && Has(flags, "icrnl"));
  EXPECT_TRUE(drive.Exists("A.TMP"));

  // The pane is clear: what shows now, the program drew again.
  tmux.Run("fg");
  ASSERT_TRUE(tmux.WaitForText(kQuestion));
  EXPECT_EQ(tmux.Row(1), kTitle);
  tmux.SendKeys({"y"});
  ASSERT_EQ(tmux.WaitForExit(), 0) << tmux.Row(6);
  EXPECT_FALSE(drive.Exists("A.TMP"));
  EXPECT_FALSE(drive.Exists("B.TMP"));
  ASSERT_TRUE(tmux.WaitForPrompt());
  const std::vector<std::string> after = SttyFlags(tmux);
  EXPECT_TRUE(Has(after, "echo") && Has(after, "icanon"));
}

// The terminal closed for real at a question, by closing the session or by
// ending tmux altogether, again and again, and once with SIGHUP ignored (as
// under nohup), where only the terminal's end of input tells: the record's
// closing says "hangup" each time, however the program learnt the terminal
// was gone, and nothing is deleted.
TEST_F(TerminalSignals, ClosingTheTerminalAtAQuestionIsRecordedAsAHangupEveryTime) {
  constexpr int kRounds = 6;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir out;
    const std::string record = out / "record.jsonl";
    auto tmux = std::make_unique<TmuxSession>(80, 25);
    const std::string run = Norvakel(ShellQuote("--record=" + record) + " 'C:\\*.TMP'");
    tmux->Run(round % 3 == 2 ? "sh -c 'trap \"\" HUP; \"$@\"' sh " + run : run);
    ASSERT_TRUE(tmux->WaitForText(kQuestion));
    if (round % 3 == 1) {
      tmux.reset();  // the server goes, and every pane with it
    } else {
      tmux->KillSession();
    }
    std::string last;
    for (int i = 0; i < 500 && last.find("\"ended\"") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::string text = out.ReadFile("record.jsonl");
      const size_t end = text.find_last_of('\n', text.size() >= 2 ? text.size() - 2 : 0);
      last = end == std::string::npos ? text : text.substr(end + 1);
    }
    EXPECT_NE(last.find("\"ended\":\"hangup\",\"exitCode\":255,"), std::string::npos) << last;
    EXPECT_TRUE(drive.Exists("A.TMP"));
  }
}

// A file-size limit (ulimit -f) met while a file is overwritten is a short
// write: the run ends with its disk-error message, its screen file and the
// lines on standard error; met by the log or the record, it is a failed
// write of that file, said as such. Never a kill by SIGXFSZ.
TEST(FileSizeLimit, AWriteBeyondTheLimitIsAFailedWriteWithItsMessage) {
  if (!HaveTool("prlimit")) GTEST_SKIP() << "prlimit is not installed (util-linux)";
  struct Case {
    const char* what;
    int limit;
    bool record;
    const char* args;
    int exit;
    const char* screen;  // on the final screen, if any
    const char* err;     // on standard error
  };
  const Case cases[] = {
      {"the overwrite", 65536, false, "-C- -L+ 'C:\\BIG.DAT'", 1, "Disk error",
       "Cleaning stopped after 65,536 of 200,000 bytes."},
      {"the log", 600, false, "-C- '-GC:\\RUN.LOG' 'C:\\*.TMP'", 162, nullptr,
       "Runtime error 162 at FlushTextFile(C:\\RUN.LOG)."},
      {"the record", 600, true, "-C- -L+ 'C:\\BIG.DAT'", 2, nullptr, "--record: cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir drive, work;
    drive.WriteFile("BIG.DAT", std::string(200'000, 'b'));
    for (int i = 0; i < 40; ++i) drive.WriteFile("F" + std::to_string(i) + ".TMP", "x");
    std::string options = ShellQuote("--drive=C:" + drive.path());
    if (c.record) options += " " + ShellQuote("--record=" + (work / "record.jsonl"));
    const std::string launcher = "prlimit --fsize=" + std::to_string(c.limit) + " " + NV_BINARY;
    RunResult r = RunHeadless(work.path(), launcher, options, c.args, "/dev/null");
    EXPECT_EQ(r.exit, c.exit) << r.err;
    if (c.screen) {
      EXPECT_NE(r.screen.find(c.screen), std::string::npos) << r.screen;
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(drive.Exists("BIG.DAT"));
  }
}

}  // namespace
}  // namespace nv::test
