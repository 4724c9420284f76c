#pragma once

#include <cstdint>

#include "platform/terminal/text_console.h"

namespace nv {

// The progress field of an entry's line: columns 75 to the end of its row,
// where a percentage right-aligned in 3 characters and "%" stands.
class ProgressField {
 public:
  ProgressField(TextConsole& console, int row) : console_(console), row_(row) {}

  // Clears the field and leaves the cursor there.
  void Clear();
  // The percentage of `end` that `position` is, written only when its text
  // changes. `grown`: the file grew during its overwrite, and shows at most
  // 99 until it is found to hold still.
  void Show(int64_t position, int64_t end, bool grown);
  // Writes `text` (4 characters: "100%", "  0%") over a cleared field.
  void Write(const char* text);
  // The next Show writes its percentage whatever the field held.
  void Forget() { shown_ = kNothingShown; }
  int Row() const { return row_; }

 private:
  static constexpr int64_t kNothingShown = -1;
  TextConsole& console_;
  int row_;
  int64_t shown_ = kNothingShown;  // the rounded percentage in the field
};

}  // namespace nv
