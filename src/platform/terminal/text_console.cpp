#include "platform/terminal/text_console.h"

#include <cmath>
#include <cstdio>

#include "platform/terminal/break_watch.h"
#include "platform/process/program_exit.h"

namespace nv {

TextConsole::TextConsole(ScreenModel& screen, Keyboard& keyboard, Display* display)
    : screen_(screen), keyboard_(keyboard), display_(display) {
  // A terminal cannot tell the attribute under the cursor: the model's
  // normal attribute is the start attribute.
  screen_.SetAttribute(screen_.NormalAttribute());
}

void TextConsole::CheckBreak() {
  if (BreakWatch::Requested()) ActOnBreak();
}

void TextConsole::ActOnBreak() {
  BreakWatch::Reset();
  keyboard_.DiscardKeys();
  for (char c : std::string_view("^C\r\n")) screen_.Put(static_cast<uint8_t>(c));
  Flush();
  EndProgram(255);
}

void TextConsole::Changed() {
  if (display_) display_->Refresh(screen_, false);
}

void TextConsole::Flush() {
  if (display_) display_->Refresh(screen_, true);
}

void TextConsole::ConsoleClear() {
  CheckBreak();
  screen_.Clear();
  Changed();
}

void TextConsole::ConsoleGoTo(int column, int row) {
  CheckBreak();
  screen_.GoTo(column, row);
  Changed();
}

void TextConsole::ConsoleClearToLineEnd() {
  CheckBreak();
  screen_.ClearToLineEnd();
  Changed();
}

int TextConsole::ConsoleColumn() const { return screen_.Column(); }
int TextConsole::ConsoleRow() const { return screen_.Row(); }

void TextConsole::ConsoleWrite(std::string_view text) {
  CheckBreak();
  for (char c : text) screen_.Put(static_cast<uint8_t>(c));
  Changed();
}

void TextConsole::ConsoleWriteChar(char c) {
  CheckBreak();
  screen_.Put(static_cast<uint8_t>(c));
  Changed();
}

void TextConsole::ConsoleWriteReal(double value, int width, int decimals) {
  ConsoleWrite(FormatReal(value, width, decimals));
}

void TextConsole::ConsoleNewLine() {
  CheckBreak();
  screen_.Put(13);
  screen_.Put(10);
  Changed();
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

void TextConsole::ConsoleAwaitKey() {
  CheckBreak();
  Flush();
  for (;;) {
    int st = keyboard_.WaitForKey();
    if (st == Keyboard::kInterrupted) {
      CheckBreak();
      Flush();
      continue;
    }
    if (st == Keyboard::kEnded) ActOnBreak();
    CheckBreak();
    return;
  }
}

int TextConsole::ConsoleReadKey() {
  CheckBreak();
  Flush();
  for (;;) {
    int key = keyboard_.ReadKey();
    if (key == Keyboard::kInterrupted) {
      // A signal: Ctrl-Break, or a resize the display redraws for.
      CheckBreak();
      Flush();
      continue;
    }
    if (key == Keyboard::kEnded) ActOnBreak();
    CheckBreak();
    if (key == 3) ActOnBreak();
    return key;
  }
}

void TextConsole::ConsoleHighIntensity() {
  screen_.SetAttribute(static_cast<uint8_t>(screen_.Attribute() | 0x08));
}

void TextConsole::ConsoleNormalIntensity() { screen_.SetAttribute(screen_.NormalAttribute()); }

std::string FormatReal(double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 64) decimals = 64;
  std::string body;
  if (std::isnan(value)) {
    body = "NAN";
  } else if (std::isinf(value)) {
    body = value < 0 ? "-INF" : "INF";
  } else {
    // The exact decimal expansion of the double (every double has one of at
    // most 1074 fraction digits), so the digit after the last kept one tells
    // alone whether the rest is at least a half.
    constexpr int kExact = 1100;
    // At most 309 integer digits, the point, the fraction and the NUL.
    char buf[309 + 1 + kExact + 8];
    int len = std::snprintf(buf, sizeof buf, "%.*f", kExact, std::fabs(value));
    std::string exact(buf, static_cast<size_t>(len));
    size_t point = exact.find('.');
    std::string digits = exact.substr(0, point) + exact.substr(point + 1, decimals);
    const char next = exact[point + 1 + decimals];
    if (next >= '5') {
      // Half away from zero: add one unit in the last kept place.
      size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits[0] = '1';  // every digit was a 9 and is now a 0
        digits.push_back('0');
      } else {
        ++digits[i - 1];
      }
    }
    const size_t int_len = digits.size() - static_cast<size_t>(decimals);
    body = digits.substr(0, int_len);
    if (decimals > 0) {
      body += '.';
      body.append(digits, int_len, std::string::npos);
    }
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !zero) body.insert(body.begin(), '-');
  }
  if (width > static_cast<int>(body.size())) {
    body = std::string(static_cast<size_t>(width) - body.size(), ' ') + body;
  }
  return body;
}

}  // namespace nv
