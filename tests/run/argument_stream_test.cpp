/*
 * Checks how the argument stream turns the command line and the parameter files it names into one
 * sequence of upper-cased tokens. A shared helper plays the argument loop: it takes tokens until
 * none are left and opens a file when a P switch comes by, so the next tokens come from that file
 * until it closes, then from the command line again. The tests compare the whole sequence,
 * including where a file was closed.
 */
#include "run/argument_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/param_file.h"
#include "support/test_run.h"

namespace nv {
namespace {

// Takes every token as the argument loop does, opening a parameter file for
// each P switch. Each token is recorded, followed by "|closed" when it was
// the last of a parameter file that the stream closed right after it.
std::vector<std::string> Tokens(test::TestRun& t) {
  std::vector<std::string> seen;
  // Stops after 999 tokens, so a file that kept reopening itself would fail the comparison instead
  // of hanging the test.
  int guard = 0;
  while (MoreArguments(t.run) && ++guard < 1000) {
    // Sampled before NextArgument, because that call closes the file as it hands out the last
    // token.
    bool wasReading = t.run.ParamFile.IsOpenForReading();
    std::string token = NextArgument(t.run);
    bool closed = wasReading && !t.run.ParamFile.IsOpenForReading();
    seen.push_back(closed ? token + "|closed" : token);
    // Testing for a capital P is enough, since tokens arrive upper-cased: "-pa.par" is seen as
    // "-PA.PAR" and names "A.PAR".
    if (token.size() >= 2 && (token[0] == '-' || token[0] == '/') && token[1] == 'P') {
      t.run.Settings.ParamFileName = token.substr(2);
      OpenParamFile(t.run, t.run.Settings.ParamFileName);
    }
  }
  return seen;
}

TEST(ArgumentStream, CommandLineTokensAreUpperCased) {
  test::TestRun t({"-s+", "*.tmp", "\xe4x"});
  // Byte E4 lies outside ASCII and is expected unchanged; only the x after it becomes X.
  EXPECT_EQ(Tokens(t), (std::vector<std::string>{"-S+", "*.TMP", "\xe4X"}));
  EXPECT_EQ(t.run.ArgIndex, 3);
}

TEST(ArgumentStream, ParameterFileByteForByte) {
  // A CR ends a token and swallows the next byte whatever it is, so "\r*.BAK" gives ".BAK". In
  // "A\n\rBC" the LF ends A, the CR ends an empty token and takes the B, leaving C. A blank before
  // CR LF therefore yields one more empty token, while a blank as the very last byte does not.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> tokens;  // of the file, the last marked closed
  } cases[] = {
      {"CR LF", "-LON *.bak\r\n", {"-LON", "*.BAK|closed"}},
      {"blank before CR LF", "-LON *.BAK \r\n", {"-LON", "*.BAK", "|closed"}},
      {"trailing empty line", "-LON *.BAK\r\n\r\n", {"-LON", "*.BAK", "|closed"}},
      {"no line end", "-LON *.BAK", {"-LON", "*.BAK|closed"}},
      {"blank at the end", "A ", {"A|closed"}},
      {"blank at the start", " A", {"", "A|closed"}},
      {"two blanks", "A  B", {"A", "", "B|closed"}},
      {"CR alone", "-LON\r*.BAK\rXY", {"-LON", ".BAK", "Y|closed"}},
      {"CR alone at the end", "A\r", {"A|closed"}},
      {"LF alone", "-LON\n*.BAK\n", {"-LON", "*.BAK|closed"}},
      {"LF alone, no line end at the end", "-LON\n*.BAK", {"-LON", "*.BAK|closed"}},
      {"LF alone, an empty line", "A\n\nB\n", {"A", "", "B|closed"}},
      {"LF alone after CR LF", "A\r\n\nB", {"A", "", "B|closed"}},
      {"LF before CR LF", "A\n\r\nB", {"A", "", "B|closed"}},
      {"LF CR", "A\n\rBC", {"A", "", "C|closed"}},
      {"tab", "-S+\t*.TMP\r\n", {"-S+\t*.TMP|closed"}},
      {"Ctrl-Z inside", "-S+ A\x1a B C", {"-S+", "A|closed"}},
      {"Ctrl-Z after a blank", "A \x1a", {"A|closed"}},
      {"Ctrl-Z at the end", "-S+ A\r\n\x1a", {"-S+", "A|closed"}},
      {"Ctrl-Z right after a CR",
       "A\r\x1a"
       "B",
       {"A|closed"}},
      {"empty file", "", {"|closed"}},
      {"only Ctrl-Z", "\x1a", {"|closed"}},
      // Kept whole: cut to 255 it could name another file.
      {"300 characters", std::string(300, 'x') + " NEXT", {std::string(300, 'X'), "NEXT|closed"}},
      {"5000 characters",
       std::string(5000, 'x') + " NEXT",
       {std::string(1020, 'X'), "NEXT|closed"}},
  };
  for (const auto& c : cases) {
    // An argument on each side of the switch shows that the command line resumes where it stopped
    // once the file is used up.
    test::TestRun t({"first", "-Ppar.txt", "last"});
    t.dir.WriteFile("PAR.TXT", c.bytes);
    std::vector<std::string> expected = {"FIRST", "-PPAR.TXT"};
    expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
    expected.push_back("LAST");
    EXPECT_EQ(Tokens(t), expected) << c.what;
    EXPECT_FALSE(t.run.ParamFile.IsOpenForReading()) << c.what;
  }
}

TEST(ArgumentStream, MissingParameterFileGoesOnWithTheCommandLine) {
  test::TestRun t({"-PNONE.PAR", "*.OLD"});
  EXPECT_EQ(Tokens(t), (std::vector<std::string>{"-PNONE.PAR", "*.OLD"}));
  // With the switch as the last argument, a failed open must leave no further token announced.
  test::TestRun last({"-PNONE.PAR"});
  EXPECT_EQ(Tokens(last), (std::vector<std::string>{"-PNONE.PAR"}));
  EXPECT_FALSE(MoreArguments(last.run));
}

TEST(ArgumentStream, APInsideAFileReplacesIt) {
  test::TestRun t({"-PA.PAR", "END"});
  // Files do not nest: opening B.PAR drops the rest of A.PAR, so LOST is not seen and END follows
  // Q.
  t.dir.WriteFile("A.PAR", "X -PB.PAR LOST\r\n");
  t.dir.WriteFile("B.PAR", "Q\r\n");
  EXPECT_EQ(Tokens(t), (std::vector<std::string>{"-PA.PAR", "X", "-PB.PAR", "Q|closed", "END"}));
  // A missing file named inside: the command line goes on.
  test::TestRun u({"-PA.PAR", "END"});
  u.dir.WriteFile("A.PAR", "X -PNONE.PAR LOST");
  EXPECT_EQ(Tokens(u), (std::vector<std::string>{"-PA.PAR", "X", "-PNONE.PAR", "END"}));
}

// In the third case A.PAR is already closed when B.PAR names it, so an open file alone cannot
// reveal the loop; "C:\A.PAR" must also match "A.PAR" although the text differs.
TEST(ArgumentStream, AParameterFileThatNamesItselfEndsWithAMessage) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> tokens;
    std::string message;
  } cases[] = {
      {"directly, at its end",
       {{"A.PAR", "X -PA.PAR"}},
       {"-PA.PAR", "X", "-PA.PAR|closed", "END"},
       "Parameter file A.PAR is already being read!"},
      {"directly, in its middle",
       {{"A.PAR", "X -PA.PAR Y"}},
       {"-PA.PAR", "X", "-PA.PAR", "END"},
       "Parameter file A.PAR is already being read!"},
      {"through another file, by another form of its path",
       {{"A.PAR", "-PSUB\\B.PAR"}, {"SUB/B.PAR", "Y -PC:\\A.PAR"}},
       {"-PA.PAR", "-PSUB\\B.PAR|closed", "Y", "-PC:\\A.PAR|closed", "END"},
       "Parameter file C:\\A.PAR is already being read!"},
  };
  for (const auto& c : cases) {
    test::TestRun t({"-PA.PAR", "END"});
    t.run.Messages = {5, 22, 5};
    for (const auto& [name, bytes] : c.files) t.dir.WriteFile(name, bytes);
    EXPECT_EQ(Tokens(t), c.tokens) << c.what;
    // The message is expected one row lower per file: row 7 with one, row 8 with two.
    EXPECT_EQ(t.Row(5 + static_cast<int>(c.files.size()) + 1), c.message) << c.what;
    EXPECT_EQ(t.run.Settings.ParamFileName, "") << c.what;
  }
}

// A file named again from the command line is no loop, as its earlier reading has ended.
TEST(ArgumentStream, TheSameFileTwiceOnTheCommandLineIsReadTwice) {
  test::TestRun t({"-PA.PAR", "-pa.par", "-PA.PAR"});
  t.dir.WriteFile("A.PAR", "T\r\n");
  EXPECT_EQ(Tokens(t), (std::vector<std::string>{"-PA.PAR", "T|closed", "-PA.PAR", "T|closed",
                                                 "-PA.PAR", "T|closed"}));
}

TEST(ArgumentStream, AChainThatDoesNotComeBackIsReadWhole) {
  // A names B, B names C: no file comes twice, so everything is read.
  test::TestRun t({"-PA.PAR", "-PA.PAR"});
  t.dir.WriteFile("A.PAR", "1 -PB.PAR");
  t.dir.WriteFile("B.PAR", "2 -PC.PAR");
  t.dir.WriteFile("C.PAR", "3");
  std::vector<std::string> once = {"-PA.PAR",        "1",       "-PB.PAR|closed", "2",
                                   "-PC.PAR|closed", "3|closed"};
  // The second pass must equal the first, so names met in one chain must not block the next.
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Tokens(t), twice);
}

}  // namespace
}  // namespace nv
