#pragma once

#include "platform/terminal/screen_model.h"

namespace nv {

// Shows the screen model somewhere (a terminal). The console calls Refresh
// after its writes; a display keeps to its frame rate but draws a change
// within one frame interval, whatever the program does next, and draws
// everything before Refresh returns when force is set: before a key wait
// and at exit.
class Display {
 public:
  virtual ~Display() = default;
  // The console changes the model only between these two: a display that
  // reads the model from a thread of its own reads it under the same lock.
  virtual void LockModel() {}
  virtual void UnlockModel() {}
  virtual void Refresh(const ScreenModel& screen, bool force) = 0;
  // Last frame, cursor parked below the screen, terminal modes restored.
  virtual void Finish(const ScreenModel& screen) = 0;
};

}  // namespace nv
