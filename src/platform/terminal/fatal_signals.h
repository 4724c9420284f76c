#pragma once

#include <signal.h>
#include <termios.h>

#include <string>

#include "platform/terminal/screen_model.h"

namespace nv {

// What is done when a signal ends the program (SIGTERM, SIGHUP, SIGQUIT,
// std::terminate's abort, the faults of a crash): the terminal is put back
// in its modes and the final screen is written to the screen file, then the
// signal takes the course it had before. A handler can reach nothing but
// process-wide data, so, as with BreakWatch, this is the one piece of such
// state.
class FatalSignals {
 public:
  // Installs the handlers, once. A signal the program was started ignoring
  // (SIGHUP under nohup) stays ignored.
  static void Install();
  // From now on a hang-up (SIGHUP: the terminal was closed) does not end
  // the process at once: it asks for the run to end as Ctrl-Break does,
  // at the next key read or screen write, so that nothing more is deleted
  // unattended and the normal way out restores what it can and writes the
  // screen file.
  static void EndRunOnHangup();
  // True once a hang-up has asked the run to end.
  static bool HangupSeen();
  // The terminal has gone away without a SIGHUP having come yet (a read
  // found its end or EIO, a write EIO): recorded as a hang-up, and the run
  // asked to end as Ctrl-Break does.
  static void NoteHangup();

  // While armed, a fatal signal sets the terminal `fd` back to `modes` and
  // sends it `restore_bytes` (which must outlive the arming).
  static void ArmTerminal(int fd, const struct termios& modes, const char* restore_bytes);
  static void DisarmTerminal();
  // Around each write to the terminal from the display's thread: a fatal
  // signal waits (a little) for a write under way to end before it puts the
  // terminal back, so its bytes never land inside a frame. False once a
  // fatal signal has put the terminal back: nothing more may be sent.
  static bool BeginTerminalWrite();
  static void EndTerminalWrite();
};

// While armed, a fatal signal that ends the program writes the last line
// given to `fd` (and syncs it): the closing line of the run's record, so
// the record tells how the run ended however it ends, short of SIGKILL.
// Set replaces the line; it is called outside the handler, which only
// reads.
class RecordLineOnSignal {
 public:
  static constexpr size_t kMaxLine = 2048;
  static void Arm(int fd);
  // A longer line is not taken: the one before stays.
  static void Set(const std::string& line);
  static void Disarm();
};

// While it lives, the signals another process sends to end the program
// (SIGTERM, SIGHUP, SIGQUIT) wait: what is done meanwhile is never cut in
// two by their handler.
class SentSignalsHeld {
 public:
  SentSignalsHeld();
  ~SentSignalsHeld();
  SentSignalsHeld(const SentSignalsHeld&) = delete;
  SentSignalsHeld& operator=(const SentSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// While it lives, a fatal signal writes `screen` to the file at `path`
// (none when empty). Both must outlive it.
class ScreenFileOnSignal {
 public:
  ScreenFileOnSignal(const std::string& path, const ScreenModel& screen);
  ~ScreenFileOnSignal();
  ScreenFileOnSignal(const ScreenFileOnSignal&) = delete;
  ScreenFileOnSignal& operator=(const ScreenFileOnSignal&) = delete;
};

}  // namespace nv
