// Disposes of one directory entry: shows it, counts it, asks before a
// read-only file, overwrites and cuts a file when cleaning, then deletes the
// file or removes the directory. In fake mode every visible step happens and
// the disk is left as it was.

#include "erase/entry_eraser.h"

#include <array>

#include "console/screen_layout.h"
#include "platform/process/program_exit.h"
#include "textutil/number_format.h"
#include "textutil/text_helpers.h"

namespace nv {

namespace {

constexpr int kPathWidth = 63;
constexpr int kSizeWidth = 11;

std::string EntryLine(const std::string& path, bool isDirectory, int64_t size) {
  std::string line = ">";
  line += PadText(path, kPathWidth, PadBlanksRight);
  line += isDirectory ? std::string("<DIR>      ") : PadText(CountText(size), kSizeWidth, PadBlanksRight);
  return line;
}

// Clears the progress field of the entry's row and leaves the cursor there.
void GoToProgress(TextConsole& con, int row) {
  con.ConsoleGoTo(ProgressColumn, row);
  con.ConsoleClearToLineEnd();
}

// The size that a directory search reports for the entry; 0 when it finds
// nothing.
int64_t EntrySize(DiskServices& disk, const std::string& path) {
  FindRecord record;
  if (disk.SearchFirst(path, dos_attr::kAll, record) != 0) return 0;
  return record.size;
}

[[noreturn]] void DiskError(TextConsole& con) {
  con.ConsoleNewLine();
  con.ConsoleWrite("Disk error");
  con.ConsoleNewLine();
  EndProgram(1);
}

}  // namespace

void EraseEntry(Run& run, const std::string& path, bool isDirectory) {
  TextConsole& con = run.console;
  DiskServices& disk = run.disk;
  const RunSettings& settings = run.Settings;
  const bool isFile = !isDirectory;

  int64_t size = EntrySize(disk, path);
  ShowMessage(run, EntryLine(path, isDirectory, size));
  const int row = run.Messages.CurrentMessageRow;

  if (settings.Clean && isFile) ShowStatus(run, "Wiping      ", false);

  run.Totals.FilesDeleted += 1;

  BlockFile file;
  bool wipe = settings.Clean && isFile;
  if (isFile) {
    disk.FileOpenMode = settings.Fake ? 0 : 2;
    uint8_t attributes = disk.GetAttributes(path);
    if (attributes & dos_attr::kReadOnly) {
      if (!settings.DeleteReadOnly) {
        // The question takes the next message row; the entry keeps its own.
        char answer = AskYesNo(run, "File is marked as READ ONLY.  DELETE anyway?");
        run.Messages.CurrentMessageRow = row;
        if (answer != 'Y') {
          GoToProgress(con, row);
          con.ConsoleWrite("  0%");
          return;
        }
      }
      attributes = static_cast<uint8_t>(attributes & ~dos_attr::kReadOnly);
      if (!settings.Fake) disk.SetAttributes(path, attributes);
    }
    disk.OpenBlockFile(file, path);
    if (wipe && disk.HasOtherLinks(file)) {
      // Overwriting would destroy the data under the file's other names,
      // which nobody selected; only this name goes.
      ShowMessage(run, "File has other links.  Not cleaned, only this name deleted!");
      wipe = false;
    }
  } else {
    size = 0;
  }

  run.Totals.BytesDeleted += size;

  if (wipe) {
    static_assert(WipeBlockSize <= 65535);
    std::array<uint8_t, WipeBlockSize> buffer;
    buffer.fill(WipeFillByte);
    int64_t remaining = size;
    int64_t offset = 0;
    int64_t overwritten = 0;
    size_t block = 0;
    do {
      disk.SeekBlock(file, offset);
      block = remaining < static_cast<int64_t>(WipeBlockSize) ? static_cast<size_t>(remaining)
                                                              : WipeBlockSize;
      size_t written = settings.Fake ? block : disk.WriteBlock(file, buffer.data(), block);
      remaining -= static_cast<int64_t>(written);
      offset += static_cast<int64_t>(written);
      if (written != block) DiskError(con);
      overwritten += static_cast<int64_t>(written);
      GoToProgress(con, row);
      if (written > 0) {
        double percentage = static_cast<double>(overwritten) / static_cast<double>(size) * 100.0;
        con.ConsoleWriteReal(percentage, 3, 0);
        con.ConsoleWrite("%");
      }
    } while (block != 0);
    disk.SeekBlock(file, 0);
    if (!settings.Fake) disk.TruncateAtPosition(file);
  }
  if (isFile) disk.CloseBlockFile(file);

  GoToProgress(con, row);
  con.ConsoleWrite("100%");

  if (isDirectory) {
    ShowStatus(run, "Removing    ", false);
    if (!settings.Fake)
      disk.RemoveDirectory(path, settings.Clean ? EraseName::kWipe : EraseName::kKeep);
  } else {
    ShowStatus(run, "Deleting    ", false);
    // A file that was overwritten and cut leaves no name either.
    if (!settings.Fake) disk.EraseFile(path, wipe ? EraseName::kWipe : EraseName::kKeep);
  }

  con.ConsoleGoTo(1, row);
  con.ConsoleWrite(" ");
}

}  // namespace nv
