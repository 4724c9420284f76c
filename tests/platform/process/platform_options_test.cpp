#include "platform/process/platform_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nv {
namespace {

bool Parse(std::vector<std::string> args, PlatformOptions& out, std::string& error) {
  args.insert(args.begin(), "norvakel");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return ParsePlatformOptions(static_cast<int>(argv.size()), argv.data(), out, error);
}

TEST(PlatformOptions, LeadingDoubleDashTokensAreOptions) {
  PlatformOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--drive=d:/tmp/a", "--drive=C:img.bin", "--drive=D:/tmp/b", "--screen=out.txt",
                     "-s+", "--drive=E:/x", "*.TMP"},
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
  EXPECT_TRUE(o.tail.empty());
}

TEST(PlatformOptions, BadOptionsAreRefusedWithAReason) {
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--frobnicate"}, {"--drive=1:/tmp"}, {"--drive=C/tmp"}, {"--drive=C:"}, {"--drive="},
           {"--screen="}, {"--drive=CD:/tmp"}, {"--list="}, {"--list=C:\\", "*.*"},
           {"--list-tree="}, {"--list-tree=C:\\*.*", "-S+"}, {"--record-key="},
           {"--record-key=k"}, {"--record-paths=uncleaned"}, {"--record=r", "--record-paths=none"}}) {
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
