// Times whole recursive deletions on real temporary trees of growing size,
// with and without cleaning, on an in-memory console. The time per entry and
// per cleaned byte should stay flat as the tree grows: a rise means some step
// costs more than linear.
//
//   norvakel_bench [files-per-step] [steps]

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process/clock.h"
#include "platform/process/command_tail.h"
#include "platform/disk/disk_services.h"
#include "platform/disk/drive_table.h"
#include "platform/host/host_drive.h"
#include "platform/console/keyboard.h"
#include "platform/process/program_exit.h"
#include "platform/console/screen_model.h"
#include "platform/process/std_output.h"
#include "platform/console/text_console.h"
#include "core/run_state.h"
#include "run/startup.h"

namespace fs = std::filesystem;

namespace {

class NullOutput : public nv::StdOutput {
 public:
  void Write(std::string_view) override {}
};

// Makes `files` files of `size` bytes, `perDir` to a directory, three
// levels deep.
void MakeTree(const fs::path& root, int files, size_t size, int perDir) {
  std::string data(size, 'x');
  for (int i = 0; i < files; ++i) {
    int d = i / perDir;
    char sub[32], name[32];
    std::snprintf(sub, sizeof sub, "D%d/E%d", d % 10, d / 10);
    std::snprintf(name, sizeof name, "F%d.DAT", i);
    fs::path dir = root / sub;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << data;
  }
}

// Runs the program's main sequence with the given arguments on `root` as C:.
double TimeRun(const fs::path& root, std::vector<std::string> args, int& exitCode) {
  nv::DriveTable drives;
  std::string error;
  drives.Mount(2, nv::OpenHostDrive(root.string(), error));
  nv::ScreenModel screen;
  nv::ScriptedBytes keys("");
  nv::Keyboard keyboard(keys);
  nv::TextConsole console(screen, keyboard, nullptr);
  NullOutput out;
  nv::DiskServices disk(drives, out);
  nv::CommandTail tail(args);
  nv::Clock clock;
  nv::Run run(console, disk, tail, clock);
  auto start = std::chrono::steady_clock::now();
  try {
    nv::RunProgram(run);
  } catch (const nv::ProgramExit& e) {
    exitCode = e.code;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int step = argc > 1 ? std::atoi(argv[1]) : 2000;
  int steps = argc > 2 ? std::atoi(argv[2]) : 3;
  char tmpl[] = "/tmp/nvbench.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  fs::path base(tmpl);
  std::printf("%-10s %-8s %-6s %10s %14s %14s\n", "files", "per-dir", "clean", "seconds",
              "us/file", "ns/byte");
  struct Shape {
    int perDir;
    bool clean;
  };
  for (int s = 1; s <= steps; ++s) {
    int files = step * s;
    // A tree of small directories, the same cleaned, and one flat directory
    // (where any per-file rescan of the directory would show at once).
    for (Shape shape : {Shape{50, false}, Shape{50, true}, Shape{files, false}}) {
      bool clean = shape.clean;
      size_t size = clean ? 16384 * 2 : 100;
      fs::path root = base / "tree";
      MakeTree(root, files, size, shape.perDir);
      int code = -1;
      std::vector<std::string> args = {"-S+", "-C-", clean ? "-L+" : "-L-", "C:\\*.*"};
      double secs = TimeRun(root, args, code);
      bool empty = fs::is_empty(root);
      std::printf("%-10d %-8d %-6s %10.3f %14.2f %14.3f%s\n", files, shape.perDir,
                  clean ? "yes" : "no", secs,
                  secs * 1e6 / files, clean ? secs * 1e9 / (double(files) * size) : 0.0,
                  code == 0 && empty ? "" : "  (run did not finish cleanly)");
      fs::remove_all(root);
    }
  }
  fs::remove_all(base);
  return 0;
}
