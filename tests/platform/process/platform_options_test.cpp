/*
 * Checks how command-line tokens become PlatformOptions: leading "--" tokens are options, and the
 * first other token starts the tail, which is kept untouched. The tests go through the Parse
 * helper, which builds an argv the way a program receives one, and then look at the filled fields
 * or the error text. Refusals must come with a one-line reason. The last test feeds the help text
 * back into the parser, so the two cannot drift apart.
 */
#include "platform/process/platform_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace nv {
namespace {

bool Parse(std::vector<std::string> args, PlatformOptions& out, std::string& error) {
  // The program name goes in before any pointer is taken: inserting moves the strings, which would
  // leave earlier data() pointers dangling.
  args.insert(args.begin(), "norvakel");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return ParsePlatformOptions(static_cast<int>(argv.size()), argv.data(), out, error);
}

TEST(PlatformOptions, LeadingDoubleDashTokensAreOptions) {
  PlatformOptions o;
  std::string error;
  // Drive indexes count from A as 0, so C is 2 and D is 3, and the letter's case does not matter.
  // "-s+" ends the options, which is why the E: drive lands in the tail instead of a third entry.
  ASSERT_TRUE(Parse({"--drive=d:/tmp/a", "--drive=C:img.bin", "--drive=D:/tmp/b",
                     "--screen=out.txt", "-s+", "--drive=E:/x", "*.TMP"},
                    o, error));
  ASSERT_EQ(o.drives.size(), 2u);
  EXPECT_EQ(o.drives[0].index, 2);
  EXPECT_EQ(o.drives[0].path, "img.bin");
  EXPECT_EQ(o.drives[1].index, 3);  // the last D: holds
  EXPECT_EQ(o.drives[1].path, "/tmp/b");
  EXPECT_EQ(o.screenFile, "out.txt");
  EXPECT_FALSE(o.verify);
  EXPECT_EQ(o.tail, (std::vector<std::string>{"-s+", "--drive=E:/x", "*.TMP"}));

  ASSERT_TRUE(Parse({"--help", "--", "--version", "x"}, o, error));
  EXPECT_TRUE(o.help);
  EXPECT_FALSE(o.version);
  EXPECT_EQ(o.tail, (std::vector<std::string>{"--version", "x"}));
  // --verify is an option only among the leading ones.
  ASSERT_TRUE(Parse({"--verify", "-L+", "--verify"}, o, error));
  EXPECT_TRUE(o.verify);
  EXPECT_EQ(o.tail, (std::vector<std::string>{"-L+", "--verify"}));
  ASSERT_TRUE(Parse({"--version"}, o, error));
  EXPECT_TRUE(o.version);
  // The same object held two tail tokens after an earlier call, so an empty tail here also shows
  // that a parse does not add to old results.
  EXPECT_TRUE(o.tail.empty());
}

TEST(PlatformOptions, BadOptionsAreRefusedWithAReason) {
  for (std::vector<std::string> bad :
       std::vector<std::vector<std::string>>{{"--frobnicate"},
                                             {"--drive=1:/tmp"},
                                             {"--drive=C/tmp"},
                                             {"--drive=C:"},
                                             {"--drive="},
                                             {"--screen="},
                                             {"--drive=CD:/tmp"},
                                             {"--list="},
                                             {"--list=C:\\", "*.*"},
                                             {"--list-tree="},
                                             {"--list-tree=C:\\*.*", "-S+"},
                                             {"--record-key="},
                                             {"--record-key=k"},
                                             {"--record-paths=uncleaned"},
                                             {"--record=r", "--record-paths=none"}}) {
    // Fresh objects for each case: a reason left over from the previous refusal would otherwise
    // satisfy the check that error is not empty.
    PlatformOptions o;
    std::string error;
    EXPECT_FALSE(Parse(bad, o, error)) << bad[0];
    EXPECT_FALSE(error.empty()) << bad[0];
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(PlatformOptions, TheRecordsKeyAndPathsGoWithARecord) {
  PlatformOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--record=r.jsonl"}, o, error)) << error;
  EXPECT_EQ(o.recordKeyFile, "");
  EXPECT_TRUE(o.recordCleanedPaths);
  // The record comes last here, so whether the key and paths have their record can only be judged
  // after all options are read.
  ASSERT_TRUE(Parse({"--record-key=key", "--record-paths=uncleaned", "--record=r.jsonl"}, o, error))
      << error;
  EXPECT_EQ(o.recordKeyFile, "key");
  EXPECT_FALSE(o.recordCleanedPaths);
}

TEST(PlatformOptions, ListsAreKeptInOrderAndTakeNoArguments) {
  PlatformOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--list=C:\\DOCS\\*.DOC", "--drive=A:f.img", "--list=A:"}, o, error));
  EXPECT_EQ(o.lists, (std::vector<std::string>{"C:\\DOCS\\*.DOC", "A:"}));
  EXPECT_TRUE(o.tail.empty());
  // After "--" a token is an argument, and a listing takes none.
  EXPECT_FALSE(Parse({"--list=C:\\", "--", "--list=D:"}, o, error));
  EXPECT_NE(error.find("--list"), std::string::npos);

  ASSERT_TRUE(Parse({"--list-tree=C:\\TEMP\\*.*", "--list=C:", "--list-tree=*.BAK"}, o, error));
  EXPECT_EQ(o.listTrees, (std::vector<std::string>{"C:\\TEMP\\*.*", "*.BAK"}));
  EXPECT_EQ(o.lists, (std::vector<std::string>{"C:"}));
  EXPECT_FALSE(Parse({"--list-tree=C:\\*.*", "*.BAK"}, o, error));
  EXPECT_NE(error.find("--list-tree takes no arguments"), std::string::npos) << error;
}

}  // namespace
}  // namespace nv

namespace nv {
namespace {

// The help text comes from the parser's own table: every option it names
// is taken (with a value where it shows one), and each line fits the
// 80 columns of a terminal.
TEST(PlatformOptions, EveryOptionTheHelpNamesIsTakenAndEachLineFits) {
  std::istringstream help(PlatformOptionsHelp());
  int options = 0;
  for (std::string line; std::getline(help, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    if (line.rfind("  --", 0) != 0 || line == "  --" || line.rfind("  --  ", 0) == 0) continue;
    // Cuts the option out at the first space or quote: "  --list='X:\PATH'" gives "--list=", which
    // then becomes "--list=x". With neither present, the huge length is clamped to the line's end.
    std::string option = line.substr(2, line.find_first_of(" '", 2) - 2);
    if (option.ends_with('=')) option += "x";  // --list='X:\PATH', --list-tree='...'
    // A drive needs a letter, a colon and a path, so the filler "x" would be refused.
    if (option.starts_with("--drive=")) option = "--drive=C:/tmp";
    PlatformOptions o;
    std::string error;
    // The record's key and paths go with a record.
    if (option.starts_with("--record-")) {
      EXPECT_TRUE(Parse({"--record=r", option}, o, error)) << option << ": " << error;
    } else {
      EXPECT_TRUE(Parse({option}, o, error)) << option << ": " << error;
    }
    ++options;
  }
  // Keeps the loop from passing without matching a line; the number must change when the help
  // gains or loses an option.
  EXPECT_EQ(options, 10);
}

}  // namespace
}  // namespace nv
