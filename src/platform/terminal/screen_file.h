#pragma once

#include "platform/terminal/screen_model.h"

namespace nv {

// Writes `screen` to the file at `path` as ScreenModel::Dump shows it (25
// lines, CP437 as UTF-8, trailing blanks removed, LF line ends), replacing
// what the file held. 0, or the errno of the step that failed. Takes no
// memory and never blocks (a FIFO without a reader, a device that is not
// ready: an error), so a signal handler may call it.
int WriteScreenFile(const char* path, const ScreenModel& screen);

}  // namespace nv
