#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/break_watch.h"
#include "platform/terminal/display.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen_model.h"

namespace nv {

// The text console services: an 80x25 window with 1-based cursor addressing,
// output with wrap and scroll, key reads without echo, intensity, and the
// Ctrl-Break watch. Output goes into the screen model; a display, when there
// is one, shows the model. Ctrl-Break (or the end of the key input) is acted
// on at the next key read or screen write: waiting keys are discarded, "^C"
// and a line end are written, and the program ends with exit code 255.
// A Ctrl-C byte read as a key (from a pipe, where no signal is raised) is
// taken as Ctrl-Break too.
class TextConsole {
 public:
  TextConsole(ScreenModel& screen, Keyboard& keyboard, Display* display);

  void ConsoleClear();
  void ConsoleGoTo(int column, int row);
  void ConsoleClearToLineEnd();
  int ConsoleColumn() const { return screen_.Column(); }
  int ConsoleRow() const { return screen_.Row(); }
  void ConsoleWrite(std::string_view text);
  void ConsoleWriteChar(char c);
  // Fixed point with exactly `decimals` decimals (no point for 0), a half
  // going away from zero, right-aligned in `width`, whole when longer.
  void ConsoleWriteReal(double value, int width, int decimals);
  void ConsoleNewLine();
  // True while a key code waits; takes none away and never blocks.
  bool ConsoleKeyWaiting();
  // Sleeps until a key code waits, without taking it, so a caller that polls
  // for a key need not spin. A key that can never come (the key input has
  // ended) ends the program as Ctrl-Break does.
  void ConsoleAwaitKey();
  // Waits for a key; a key without a character code gives 0, then its scan
  // code at the next call.
  int ConsoleReadKey();
  // True once the key input has ended with no key left: a key asked for now
  // can never come.
  bool ConsoleInputEnded() const { return keyboard_.InputEnded(); }
  // Without a terminal the keys come from standard input and nobody sees
  // the screen: a pause that only lets the user read needs no key then.
  void SetHeadless(bool headless) { headless_ = headless; }
  bool ConsoleHeadless() const { return headless_; }
  void ConsoleHighIntensity() {
    Change([this] { screen_.SetAttribute(static_cast<uint8_t>(screen_.Attribute() | 0x08)); });
  }
  void ConsoleNormalIntensity() {
    Change([this] { screen_.SetAttribute(screen_.NormalAttribute()); });
  }
  // The bottom row (1-based, like every row here).
  int ConsoleBottomRow() const { return ScreenModel::kRows; }

  // Draws everything now and returns once it is shown.
  void Flush();
  ScreenModel& Screen() { return screen_; }

 private:
  void CheckBreak() {
    if (BreakWatch::Requested()) ActOnBreak();
  }
  [[noreturn]] void ActOnBreak();
  // Makes a change to the model under the display's lock, then tells the
  // display.
  template <typename F>
  void Change(F&& change) {
    if (!display_) {
      change();
      return;
    }
    display_->LockModel();
    change();
    display_->UnlockModel();
    display_->Refresh(screen_, false);
  }
  int WaitOnKeyboard(int (Keyboard::*wait)());

  ScreenModel& screen_;
  Keyboard& keyboard_;
  Display* display_;
  bool headless_ = false;
};

}  // namespace nv
