#pragma once

#include <string>
#include <string_view>

#include "platform/process/std_output.h"
#include "platform/terminal/text_console.h"

namespace nv {

// Text for the standard output when it is the terminal that shows the
// screen: it goes into the screen model at the cursor, as console output
// would, so the screen stays whole.
class ScreenStdOutput : public StdOutput {
 public:
  explicit ScreenStdOutput(TextConsole& console) : console_(console) {}
  void Write(std::string_view bytes) override;
  // A failure met while the cursor stands in the status line (after
  // "Removing", say) is written on the row above it instead, so that the
  // status line still reads as it did.
  void BeginFailureLine() override;
  // The screen model shows names as the console does, byte for byte.
  std::string LineText(std::string_view text) const override { return std::string(text); }

 private:
  TextConsole& console_;
};

}  // namespace nv
