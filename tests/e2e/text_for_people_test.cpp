// What the program writes for people (standard output, standard error, the
// log, --list) is UTF-8 throughout: a DOS name's bytes as their CP437
// characters, as the screen shows them, and a long name's format
// characters escaped, so no name can turn a line around.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/fat_image_tools.h"
#include "support/headless_run.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace nv::test {
namespace {

// True when `text` is well-formed UTF-8.
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

const std::string kRightToLeft = "\xe2\x80\xae";  // U+202E in UTF-8

// A FAT image whose file has the short name bytes 90 E2 80 AE "NOTE.TXT"
// (an E with acute accent, then the UTF-8 of U+202E read as three CP437
// bytes), and whose directory's long name holds U+202E in UTF-16.
TEST(TextForPeople, NameBytesReachEveryOutputAsUtf8AndFormatCharactersEscaped) {
  std::string missing = MissingTool({"mkfs.fat", "mcopy", "mmd"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (dosfstools, mtools)";
  TempDir work, host;
  const std::string image = work / "disk.img";
  MakeImage(image, 12);
  work.WriteFile("content", "x");
  ASSERT_EQ(Mtools("mcopy", image, Quote(work / "content") + " ::WXYZNOTE.TXT").status, 0);
  ASSERT_EQ(Mtools("mmd", image, "'::Long dir x'").status, 0);
  std::string bytes = ReadBytes(image);
  size_t shortAt = bytes.find("WXYZNOTETXT");
  ASSERT_NE(shortAt, std::string::npos);
  WriteBytesAt(image, shortAt, "\x90" + kRightToLeft);
  size_t longAt = bytes.find(std::string("L\0o\0n\0g\0", 8));
  ASSERT_NE(longAt, std::string::npos);
  WriteBytesAt(image, longAt + 2, std::string("\x2e\x20", 2));  // "o" becomes U+202E
  const std::string drives =
      ShellQuote("--drive=A:" + image) + " " + ShellQuote("--drive=C:" + host.path());

  // A fake run that logs to a file and to standard output, and names a
  // directory below the long-named one that does not exist.
  RunResult r = RunHeadless(work.path(), NV_BINARY, drives,
                            "-C- -F+ '-GC:\\RUN.LOG' 'A:\\*.TXT' -G 'A:\\*.TXT' "
                            "'A:\\LONGDI~1\\NONE\\*.*'",
                            "/dev/null");
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::string log = ReadBytes(host / "RUN.LOG");
  const std::string shown = "\u00C9\u0393\u00C7\u00ABNOTE.TXT";  // as the screen shows it
  EXPECT_NE(log.find(">A:\\" + shown), std::string::npos) << log;
  EXPECT_NE(r.out.find(">A:\\" + shown), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("norvakel: A:\\LONGDI~1\\NONE\\*.* (" + image +
                       ":\\L\\u{202E}ng dir x\\NONE\\*.*): directory does not exist"),
            std::string::npos)
      << r.err;

  // The listing shows the short name as the screen does, the long name with
  // its override escaped.
  RunResult list = RunHeadless(work.path(), NV_BINARY, drives, "--list='A:\\'", "/dev/null");
  ASSERT_EQ(list.exit, 0) << list.err;
  EXPECT_NE(list.out.find("\n" + shown + "  "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("  L\\u{202E}ng dir x\n"), std::string::npos) << list.out;

  for (const std::string* text :
       {&log, &std::as_const(r.out), &std::as_const(r.err), &std::as_const(list.out)}) {
    EXPECT_TRUE(IsUtf8(*text)) << *text;
    EXPECT_EQ(text->find(kRightToLeft), std::string::npos) << *text;
  }
}

}  // namespace
}  // namespace nv::test
