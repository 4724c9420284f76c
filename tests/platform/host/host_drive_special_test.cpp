// Links, FIFOs and the walls of a drive: nothing outside it is ever reached.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/host_drive_rig.h"

namespace nv::test {
namespace {

// One search's outcome. Find overwrites all three defaults on every call, also when the search
// fails, so attr and size mean something only once code is 0.
struct Found {
  int code = -1;
  uint8_t attr = 0;
  int64_t size = -1;
};

// Searches for one exact name with every attribute allowed, so that a wrongly reported directory
// or special entry would show up in attr instead of being filtered out.
Found Find(HostDriveRig& rig, const std::string& name) {
  FindRecord r;
  Found f;
  f.code = rig.disk.SearchFirst(name, dos_attr::kAll, r).code();
  f.attr = r.attr;
  f.size = r.size;
  return f;
}

TEST(HostDriveSpecial, ALinkToADirectoryOutsideIsNeverEntered) {
  HostDriveRig rig;
  TempDir outside;
  outside.WriteFile("SECRET.TXT", "keep");
  // The target lies in a second temporary directory, so anything that followed the link would show
  // as a change to SECRET.TXT.
  ASSERT_EQ(symlink(outside.path().c_str(), (rig.dir / "OUT").c_str()), 0);

  Found f = Find(rig, "C:\\OUT");
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.attr, dos_attr::kArchive);  // a file of size 0, not a directory
  EXPECT_EQ(f.size, 0);
  // Since OUT counts as a file, it cannot be a step in a path: the search fails on the path (code
  // 3), not on the missing file.
  EXPECT_EQ(rig.SearchCode("C:\\OUT\\*.*"), dos_error::kPathNotFound);
  EXPECT_EQ(rig.SearchCode("C:\\OUT\\SECRET.TXT"), dos_error::kPathNotFound);
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.EraseFile("C:\\OUT\\SECRET.TXT"); }), 3);
  // 5 is DOS's access denied: OUT exists but is no directory to remove.
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.RemoveDirectory("C:\\OUT"); }), 5);

  // The erase takes away the link itself, so OUT goes while the target directory keeps its file.
  rig.disk.EraseFile("C:\\OUT");
  EXPECT_FALSE(rig.dir.Exists("OUT"));
  EXPECT_EQ(outside.ReadFile("SECRET.TXT"), "keep");
}

TEST(HostDriveSpecial, ALinkToAFileIsASizeZeroFileThatIsNeverWritten) {
  HostDriveRig rig;
  TempDir outside;
  outside.WriteFile("DATA.BIN", "precious");
  ASSERT_EQ(symlink((outside / "DATA.BIN").c_str(), (rig.dir / "LINK.BIN").c_str()), 0);
  // One link has an 8-byte target and the other has none. Both must report size 0, which shows
  // that the size is not taken from the target.
  ASSERT_EQ(symlink("/nonexistent/target", (rig.dir / "DANGLE").c_str()), 0);

  for (const char* name : {"C:\\LINK.BIN", "C:\\DANGLE"}) {
    Found f = Find(rig, name);
    EXPECT_EQ(f.code, 0) << name;
    EXPECT_EQ(f.size, 0) << name;
    EXPECT_EQ(f.attr, dos_attr::kArchive) << name;
  }
  BlockFile b;
  rig.disk.OpenBlockFile(b, "C:\\LINK.BIN");
  const uint8_t fill[4] = {0xFE, 0xFE, 0xFE, 0xFE};
  // The write claims all 4 bytes, so the caller sees success, yet the check after the close finds
  // the target unchanged.
  EXPECT_EQ(rig.disk.WriteBlock(b, fill, 4), 4u);
  rig.disk.TruncateAtPosition(b);
  rig.disk.CloseBlockFile(b);
  EXPECT_EQ(outside.ReadFile("DATA.BIN"), "precious");
  // A text file is never created through a link either.
  TextFile t;
  rig.disk.BindTextFile(t, "C:\\LINK.BIN");
  // Unlike the block open above, creating a text file is refused outright, with access denied.
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.CreateTextForWriting(t); }), 5);
  EXPECT_EQ(outside.ReadFile("DATA.BIN"), "precious");

  rig.disk.EraseFile("C:\\LINK.BIN");
  rig.disk.EraseFile("C:\\DANGLE");
  EXPECT_FALSE(rig.dir.Exists("LINK.BIN"));
  EXPECT_FALSE(rig.dir.Exists("DANGLE"));
  EXPECT_EQ(outside.ReadFile("DATA.BIN"), "precious");
}

TEST(HostDriveSpecial, FifoAndSocketAreSizeZeroFilesAndNeverBlock) {
  HostDriveRig rig;
  ASSERT_EQ(mkfifo((rig.dir / "PIPE").c_str(), 0644), 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sockPath = rig.dir / "SOCK";
  // sun_path is a short fixed array. The strict comparison leaves room for the terminating zero
  // that strcpy adds, so a long temporary path fails here instead of overrunning it.
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sockPath.c_str());
  // Binding is what makes the SOCK entry appear in the drive's directory.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  for (const char* name : {"C:\\PIPE", "C:\\SOCK"}) {
    Found f = Find(rig, name);
    EXPECT_EQ(f.code, 0) << name;
    EXPECT_EQ(f.size, 0) << name;
    BlockFile b;
    rig.disk.OpenBlockFile(b, name);  // would block on a FIFO without a writer
    const uint8_t fill[2] = {0xFE, 0xFE};
    rig.disk.SeekBlock(b, 0);
    EXPECT_EQ(rig.disk.WriteBlock(b, fill, 2), 2u);
    rig.disk.TruncateAtPosition(b);
    rig.disk.CloseBlockFile(b);
    TextFile t;
    rig.disk.BindTextFile(t, name);
    rig.disk.OpenTextForReading(t);
    // The text is at its end at once; a real read of the FIFO could wait for a writer.
    EXPECT_TRUE(rig.disk.TextAtEnd(t));
    rig.disk.CloseTextFile(t);
    rig.disk.EraseFile(name);
  }
  // Closing a bound socket leaves its directory entry behind, so SOCK is gone below only because
  // EraseFile removed it.
  close(s);
  EXPECT_FALSE(rig.dir.Exists("PIPE"));
  EXPECT_FALSE(rig.dir.Exists("SOCK"));
}

TEST(HostDriveSpecial, ErasingOneNameOfAReadOnlyHardLinkedFileLeavesTheOtherNamesMode) {
  HostDriveRig rig;
  TempDir outside;
  outside.WriteFile("OTHER.DAT", "shared");
  ASSERT_EQ(chmod((outside / "OTHER.DAT").c_str(), 0444), 0);
  // Both names share one inode and therefore one mode, so a chmod made through HARD.DAT would also
  // change OTHER.DAT.
  ASSERT_EQ(link((outside / "OTHER.DAT").c_str(), (rig.dir / "HARD.DAT").c_str()), 0);

  // As the eraser does for a read-only file: clear the bit, then erase.
  ASSERT_EQ(rig.disk.GetAttributes("C:\\HARD.DAT") & dos_attr::kReadOnly, dos_attr::kReadOnly);
  // The call reports success, but the mode must still be 0444 at the end for the name outside the
  // drive.
  ASSERT_EQ(rig.disk.SetAttributes("C:\\HARD.DAT", dos_attr::kArchive), 0);
  rig.disk.EraseFile("C:\\HARD.DAT");

  EXPECT_FALSE(rig.dir.Exists("HARD.DAT"));
  struct stat st {};
  ASSERT_EQ(stat((outside / "OTHER.DAT").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(outside.ReadFile("OTHER.DAT"), "shared");
}

TEST(HostDriveSpecial, NoPathLeavesTheDrive) {
  TempDir parent;
  parent.WriteFile("OUTSIDE.TXT", "keep");
  parent.MakeDir("DRIVE/SUB");
  HostDriveRig rig;
  rig.Mount(3, parent / "DRIVE");
  for (const char* name :
       {"D:\\..\\OUTSIDE.TXT", "D:..\\OUTSIDE.TXT", "D:\\SUB\\..\\..\\OUTSIDE.TXT"}) {
    EXPECT_EQ(rig.SearchCode(name), dos_error::kPathNotFound) << name;
    EXPECT_EQ(rig.ExitCode([&] { rig.disk.EraseFile(name); }), 3) << name;
  }
  // Host path forms are plain (bad) DOS names.
  const std::string absolute = "D:" + parent.path() + "/OUTSIDE.TXT";
  EXPECT_EQ(rig.SearchCode(absolute), dos_error::kFileNotFound);
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.EraseFile(absolute); }), 3);
  EXPECT_EQ(rig.SearchCode("D:/"), dos_error::kFileNotFound);
  EXPECT_EQ(rig.ExitCode([&] { rig.disk.RemoveDirectory("D:\\SUB\\.."); }), 16);
  EXPECT_EQ(parent.ReadFile("OUTSIDE.TXT"), "keep");
  EXPECT_TRUE(parent.Exists("DRIVE/SUB"));
}

}  // namespace
}  // namespace nv::test
