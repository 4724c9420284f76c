/*
 * Hands standard output bytes to the text console unchanged, keeping no copy.
 */
#include "platform/terminal/screen_std_output.h"

namespace nv {

void ScreenStdOutput::Write(std::string_view bytes) { console_.ConsoleWrite(bytes); }

}  // namespace nv
