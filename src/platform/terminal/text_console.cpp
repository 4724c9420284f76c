#include "platform/terminal/text_console.h"

#include "platform/terminal/format_real.h"
#include "platform/process/program_exit.h"

namespace nv {

TextConsole::TextConsole(ScreenModel& screen, Keyboard& keyboard, Display* display)
    : screen_(screen), keyboard_(keyboard), display_(display) {
  // A terminal cannot tell the attribute under the cursor: the model's
  // normal attribute is the start attribute.
  screen_.SetAttribute(screen_.NormalAttribute());
}

void TextConsole::ActOnBreak() {
  BreakWatch::Reset();
  keyboard_.DiscardKeys();
  Change([this] { screen_.PutText("^C\r\n"); });
  Flush();
  EndProgram(255);
}

void TextConsole::Flush() {
  if (display_) display_->Refresh(screen_, true);
}

void TextConsole::ConsoleClear() {
  CheckBreak();
  Change([this] { screen_.Clear(); });
}

void TextConsole::ConsoleGoTo(int column, int row) {
  CheckBreak();
  Change([&] { screen_.GoTo(column, row); });
}

void TextConsole::ConsoleClearToLineEnd() {
  CheckBreak();
  Change([this] { screen_.ClearToLineEnd(); });
}

void TextConsole::ConsoleWrite(std::string_view text) {
  CheckBreak();
  Change([&] { screen_.PutText(text); });
}

void TextConsole::ConsoleWriteChar(char c) {
  CheckBreak();
  Change([&] { screen_.Put(static_cast<uint8_t>(c)); });
}

void TextConsole::ConsoleWriteReal(double value, int width, int decimals) {
  ConsoleWrite(FormatReal(value, width, decimals));
}

void TextConsole::ConsoleNewLine() {
  CheckBreak();
  Change([this] {
    screen_.Put(13);
    screen_.Put(10);
  });
}

bool TextConsole::ConsoleKeyWaiting() {
  CheckBreak();
  // A caller that polls in a loop still sees its last writes drawn once the
  // display's frame interval has passed.
  if (display_) display_->Refresh(screen_, false);
  bool waiting = keyboard_.KeyWaiting();
  CheckBreak();
  return waiting;
}

void TextConsole::ConsoleAwaitKey() { WaitOnKeyboard(&Keyboard::WaitForKey); }

int TextConsole::ConsoleReadKey() {
  int key = WaitOnKeyboard(&Keyboard::ReadKey);
  if (key == 3) ActOnBreak();
  return key;
}

// Draws what is pending and waits on the keyboard. A signal (Ctrl-Break, a
// hang-up) makes it look for a break, draw and wait again; input that has
// ended acts as a break.
int TextConsole::WaitOnKeyboard(int (Keyboard::*wait)()) {
  CheckBreak();
  Flush();
  for (;;) {
    int got = (keyboard_.*wait)();
    if (got == Keyboard::kInterrupted) {
      CheckBreak();
      Flush();
      continue;
    }
    if (got == Keyboard::kEnded) ActOnBreak();
    CheckBreak();
    return got;
  }
}

}  // namespace nv
