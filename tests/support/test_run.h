#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/process/clock.h"
#include "platform/process/command_tail.h"
#include "platform/disk/disk_services.h"
#include "platform/disk/drive_table.h"
#include "platform/host/host_drive.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen_model.h"
#include "platform/terminal/text_console.h"
#include "core/run_state.h"
#include "support/temp_dir.h"

namespace nv::test {

// Collects what the program writes to its standard output.
class CapturedOutput : public StdOutput {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// Hands the scripted keys out only to a read that waits for a key (a
// question); a poll (the walker's key test) sees none while keys are left,
// so a scripted answer is not taken for a key typed during a walk. Off
// unless switched on.
class KeysWhenAsked : public ByteSource {
 public:
  explicit KeysWhenAsked(ScriptedBytes& script) : script_(script) {}
  bool on = false;
  Status Read(uint8_t* buf, size_t capacity, size_t& got, int timeout_ms) override {
    got = 0;
    if (!on || timeout_ms < 0) return script_.Read(buf, capacity, got, timeout_ms);
    // Asking for nothing tells whether the script has ended.
    return script_.Read(buf, 0, got, timeout_ms) == Status::kEnd ? Status::kEnd : Status::kTimeout;
  }

 private:
  ScriptedBytes& script_;
};

// A whole run on an in-memory console with scripted keys and a temporary
// host directory mounted as C:. Keys given are bytes as a terminal sends
// them; after them the input has ended (which acts as Ctrl-Break).
class TestRun {
 public:
  explicit TestRun(std::vector<std::string> args = {}, std::string keys = "")
      : bytes(std::move(keys)),
        gate(bytes),
        keyboard(gate),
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
  // From now on keys reach only reads that wait for one (see KeysWhenAsked).
  void AnswerOnlyWhenAsked() { gate.on = true; }
  std::string Row(int row) const { return screen.RowText(row); }

  TempDir dir;
  ScreenModel screen;
  ScriptedBytes bytes;
  KeysWhenAsked gate;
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
