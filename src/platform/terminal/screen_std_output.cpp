/*
 * Output goes through the console, whose writes check for a break first.
 */
#include "platform/terminal/screen_std_output.h"

namespace nv {

void ScreenStdOutput::Write(std::string_view bytes) { console_.ConsoleWrite(bytes); }

void ScreenStdOutput::BeginFailureLine() {
  const int bottom = console_.ConsoleBottomRow();
  if (console_.ConsoleRow() != bottom || console_.ConsoleColumn() == 1) return;
  console_.ConsoleGoTo(1, bottom - 1);
  // Without this, the row's old text would show after a shorter message.
  console_.ConsoleClearToLineEnd();
}

}  // namespace nv
