#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/command_tail.h"
#include "platform/disk_services.h"
#include "platform/drive_table.h"
#include "platform/host_drive.h"
#include "platform/keyboard.h"
#include "platform/screen_model.h"
#include "platform/text_console.h"
#include "run/run_state.h"
#include "support/temp_dir.h"

namespace nv::test {

// Collects what the program writes to its standard output.
class CapturedOutput : public StdOutput {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// A whole run on an in-memory console with scripted keys and a temporary
// host directory mounted as C:. Keys given are bytes as a terminal sends
// them; after them the input has ended (which acts as Ctrl-Break).
class TestRun {
 public:
  explicit TestRun(std::vector<std::string> args = {}, std::string keys = "")
      : bytes(std::move(keys)),
        keyboard(bytes),
        console(screen, keyboard, nullptr),
        disk(drives, output),
        tail(args),
        clock(DosDate{2026, 3, 5}, DosTime{13, 7}),
        run(console, disk, tail, clock) {
    std::string error;
    drives.Mount(2, OpenHostDrive(dir.path(), error));
  }

  // Appends keys to the script.
  void Type(const std::string& more) { bytes.Append(more); }
  std::string Row(int row) const { return screen.RowText(row); }

  TempDir dir;
  ScreenModel screen;
  ScriptedBytes bytes;
  Keyboard keyboard;
  TextConsole console;
  DriveTable drives;
  CapturedOutput output;
  DiskServices disk;
  CommandTail tail;
  FixedClock clock;
  Run run;
};

}  // namespace nv::test
