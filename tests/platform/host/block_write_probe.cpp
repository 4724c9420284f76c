// Cleans one file of a host directory the way the eraser does: blocks of
// 0xFE over the whole file, then a cut at 0. Run under strace by the block
// write order test: argv[1] is the directory, argv[2] the DOS file name.

#include <cstdio>
#include <vector>

#include "platform/disk/disk_services.h"
#include "platform/host/host_drive.h"
#include "platform/process/program_exit.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string error;
  nv::DriveTable drives;
  auto drive = nv::OpenHostDrive(argv[1], error);
  if (!drive) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  drives.Mount(2, std::move(drive));
  nv::FdStdOutput out(1);
  nv::DiskServices disk(drives, out);
  try {
    nv::FindRecord entry;
    if (disk.SearchFirst(argv[2], nv::dos_attr::kAll, entry) != 0) return 3;
    nv::BlockFile file;
    disk.OpenBlockFile(file, argv[2]);
    std::vector<uint8_t> block(16384, 0xFE);
    for (int64_t offset = 0; offset < entry.size;) {
      disk.SeekBlock(file, offset);
      size_t want = static_cast<size_t>(std::min<int64_t>(entry.size - offset, 16384));
      offset += static_cast<int64_t>(disk.WriteBlock(file, block.data(), want));
    }
    disk.SeekBlock(file, 0);
    disk.TruncateAtPosition(file);
    disk.CloseBlockFile(file);
    disk.EraseFile(argv[2]);
  } catch (const nv::ProgramExit& e) {
    return e.code;
  }
  return 0;
}
