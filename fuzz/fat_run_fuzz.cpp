// Coverage-guided fuzzing of whole runs on a FAT image. Each input becomes
// an image file (fuzz_image.h), mounted as drive C:, and the program runs
// on it as "-S+ -L+ -C- *.*" does from a command line: every file of the
// tree cleaned and deleted, every directory removed, on an in-memory
// console whose questions (a read-only file) are answered Y.
//
// Besides the sanitizers, the harness checks that a run ends the way the
// program can end (normally or with a failure code, never another
// exception), and that an image which mounted before the run still mounts
// after it: a run may stop on damage, but never makes it worse.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_state.h"
#include "fuzz_image.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen_model.h"
#include "platform/terminal/text_console.h"
#include "platform/disk/disk_services.h"
#include "platform/disk/drive_table.h"
#include "platform/fat/fat_image_drive.h"
#include "platform/process/clock.h"
#include "platform/process/command_tail.h"
#include "platform/process/program_exit.h"
#include "platform/process/std_output.h"
#include "run/startup.h"

namespace {

using nv::fuzz::Fail;

// Standard output that keeps nothing.
class NoOutput : public nv::StdOutput {
 public:
  void Write(std::string_view) override {}
};

// Keys for questions only: a wait for a key gets the next scripted one,
// while the walker's poll between entries sees none, so no scripted Y is
// taken for a key that stops the search.
class AnswersOnly : public nv::ByteSource {
 public:
  explicit AnswersOnly(std::string keys) : script_(std::move(keys)) {}
  Status Read(uint8_t* buf, size_t capacity, size_t& got, int timeout_ms) override {
    got = 0;
    // One key a wait, so none is left over for the poll.
    if (timeout_ms < 0) return script_.Read(buf, capacity > 0 ? 1 : 0, got, timeout_ms);
    return script_.Read(buf, 0, got, timeout_ms) == Status::kEnd ? Status::kEnd : Status::kTimeout;
  }

 private:
  nv::ScriptedBytes script_;
};

// Runs the program on the mounted drives; its exit code.
int RunWhole(nv::DriveTable& drives) {
  nv::ScreenModel screen;
  // More answers than the run can ask questions: the walk is bounded by
  // what a small image holds, and each question takes one key.
  AnswersOnly keys(std::string(4096, 'Y'));
  nv::Keyboard keyboard(keys);
  nv::TextConsole console(screen, keyboard, nullptr);
  NoOutput out;
  nv::DiskServices disk(drives, out);
  nv::CommandTail tail(std::vector<std::string>{"-S+", "-L+", "-C-", "*.*"});
  nv::FixedClock clock(nv::DosDate{2026, 3, 5}, nv::DosTime{13, 7});
  try {
    try {
      nv::Run run(console, disk, tail, clock);
      nv::RunProgram(run);
    } catch (const std::bad_alloc&) {
      disk.Fail(nv::dos_error::kNotEnoughMemory, "Allocate", "");
    }
  } catch (const nv::ProgramExit& end) {
    static const bool verbose = std::getenv("NV_FUZZ_VERBOSE") != nullptr;
    if (verbose)
      for (int row = 1; row <= 25; ++row) std::fprintf(stderr, "%s\n", screen.RowText(row).c_str());
    return end.code;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nv::fuzz::InitImages("fat_run_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!nv::fuzz::MakeImage(data, size)) return 0;
  static const bool verbose = std::getenv("NV_FUZZ_VERBOSE") != nullptr;
  std::string error;
  std::unique_ptr<nv::Drive> drive = nv::OpenFatImageDrive(nv::fuzz::ImagePath(), error);
  if (!drive) {
    if (error.empty()) Fail("refused without a reason");
    return 0;
  }
  int code = 0;
  {
    nv::DriveTable drives;
    drives.Mount(nv::DriveTable::kCurrentDrive, std::move(drive));
    code = RunWhole(drives);
  }
  if (code < 0 || code > 255) Fail("the run ended with code " + std::to_string(code));
  if (verbose) std::fprintf(stderr, "run ended with %d\n", code);
  // The drive is closed (and its image unlocked) before it mounts again.
  std::unique_ptr<nv::Drive> again = nv::OpenFatImageDrive(nv::fuzz::ImagePath(), error);
  if (!again) Fail("the run left an image that no longer mounts: " + error);
  return 0;
}
