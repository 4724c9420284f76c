/*
 * Maps the fixed-size screen model onto a terminal of another size, folding each model row over as
 * many terminal lines as its width needs. SetSize chooses the mode and puts the window back at the
 * top, so Follow must come after it to bring the cursor's row into view. Render then copies the
 * cells that Place can locate.
 */
#include "platform/console/terminal_layout.h"

#include <algorithm>

namespace nv {

TerminalGrid::TerminalGrid(int columns, int lines)
    : columns_(columns),
      lines_(lines),
      cells_(static_cast<size_t>(columns) * static_cast<size_t>(lines),
             Cell{' ', ScreenModel::kNormalAttr}) {}

void TerminalLayout::SetSize(int columns, int rows) {
  constexpr int kCols = ScreenModel::kColumns;
  constexpr int kRows = ScreenModel::kRows;
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  columns_ = std::min(columns, kCols);
  // Rounded up: 80 model columns on 50 terminal columns give (80 + 49) / 50 = 2 lines per row.
  fold_ = (kCols + columns_ - 1) / columns_;
  const int slots = rows / fold_;  // model rows that fit whole
  window_top_ = 1;
  if (slots >= kRows) {
    mode_ = Mode::kWhole;
    lines_ = kRows * fold_;
    scroll_top_ = 1;
    scroll_bottom_ = lines_;
  } else if (slots >= 2) {
    mode_ = Mode::kWindow;
    // One slot is kept for the model's last row, which LineOf puts below the window.
    window_rows_ = slots - 1;
    lines_ = slots * fold_;
    scroll_top_ = 1;
    scroll_bottom_ = window_rows_ * fold_;
  } else {
    mode_ = Mode::kCursorRow;
    // A fold taller than the terminal is cut here; Place refuses the cells beyond it.
    lines_ = std::min(fold_, rows);
    scroll_top_ = scroll_bottom_ = 0;
  }
}

void TerminalLayout::Follow(int cursor_row) {
  cursor_row_ = cursor_row;
  if (mode_ != Mode::kWindow || cursor_row == ScreenModel::kRows) return;
  if (cursor_row < window_top_) window_top_ = cursor_row;
  if (cursor_row > window_top_ + window_rows_ - 1) window_top_ = cursor_row - window_rows_ + 1;
  // The window stops at row kRows - 1, so the last row never shows twice.
  window_top_ = std::clamp(window_top_, 1, ScreenModel::kRows - window_rows_);
}

int TerminalLayout::LineOf(int row) const {
  switch (mode_) {
    case Mode::kWhole:
      return (row - 1) * fold_ + 1;
    case Mode::kWindow:
      if (row == ScreenModel::kRows) return window_rows_ * fold_ + 1;
      if (row < window_top_ || row >= window_top_ + window_rows_) return 0;
      return (row - window_top_) * fold_ + 1;
    case Mode::kCursorRow:
      return row == cursor_row_ ? 1 : 0;
  }
  return 0;
}

bool TerminalLayout::Place(int column, int row, int& term_column, int& term_line) const {
  const int first = LineOf(row);
  if (first == 0) return false;
  term_line = first + (column - 1) / columns_;
  // At 50 columns, model column 60 lands on the row's second line, column 10.
  term_column = (column - 1) % columns_ + 1;
  return term_line <= lines_;
}

TerminalGrid TerminalLayout::Render(const ScreenModel& screen) const {
  TerminalGrid grid(columns_, lines_);
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    if (LineOf(row) == 0) continue;
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      int c = 0, l = 0;
      if (Place(column, row, c, l)) grid.At(c, l) = screen.At(column, row);
    }
  }
  return grid;
}

}  // namespace nv
