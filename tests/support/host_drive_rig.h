#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/disk/disk_services.h"
#include "platform/disk/drive_table.h"
#include "platform/host/host_drive.h"
#include "platform/process/program_exit.h"
#include "support/exit_code.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

namespace nv::test {

// A temporary host directory mounted as C: under the disk services, with
// the standard output captured.
struct HostDriveRig {
  HostDriveRig() : disk(drives, output) { Mount(2, dir.path()); }

  void Mount(int index, const std::string& hostDir) {
    std::string error;
    auto drive = OpenHostDrive(hostDir, error);
    EXPECT_TRUE(drive) << error;
    drives.Mount(index, std::move(drive));
  }

  // The names a search returns, in order.
  std::vector<std::string> Names(const std::string& pattern, uint8_t mask = dos_attr::kAll) {
    std::vector<std::string> names;
    FindRecord r;
    for (Status rc = disk.SearchFirst(pattern, mask, r); rc == 0; rc = disk.SearchNext(r)) {
      names.push_back(r.name);
    }
    return names;
  }

  // The search's first result code.
  int SearchCode(const std::string& pattern, uint8_t mask = dos_attr::kAll) {
    FindRecord r;
    return disk.SearchFirst(pattern, mask, r).code();
  }

  // The exit code a call ends the program with; -1 when it returns.
  template <typename F>
  int ExitCode(F&& f) {
    return ExitCodeOf(std::forward<F>(f));
  }

  TempDir dir;
  DriveTable drives;
  CapturedOutput output;
  DiskServices disk;
};

}  // namespace nv::test
