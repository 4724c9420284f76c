/*
 * Maps the 80x25 model onto a terminal of another size by folding each row over several lines and,
 * when too few fit, showing a part that follows the cursor. SetSize picks the mode, Follow then
 * moves the part in view, and Render and Place read that state through LineOf, so a frame calls
 * them in that order.
 */
#include "platform/terminal/terminal_placement.h"

#include <algorithm>

namespace nv {

TerminalGrid::TerminalGrid(int columns, int lines)
    : columns_(columns),
      lines_(lines),
      cells_(static_cast<size_t>(columns) * static_cast<size_t>(lines),
             Cell{' ', ScreenModel::kNormalAttr}) {}

void TerminalPlacement::SetSize(int columns, int rows) {
  constexpr int kCols = ScreenModel::kColumns;
  constexpr int kRows = ScreenModel::kRows;
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  columns_ = std::min(columns, kCols);
  // Rounded up: 40 columns give a fold of 2, so 24 terminal rows hold 12 model rows.
  fold_ = (kCols + columns_ - 1) / columns_;
  const int slots = rows / fold_;  // model rows that fit whole
  windowTop_ = 1;
  foldTop_ = 0;
  if (slots >= kRows) {
    mode_ = Mode::kWhole;
    lines_ = kRows * fold_;
    scrollTop_ = 1;
    scrollBottom_ = lines_;
  } else if (slots >= 2) {
    mode_ = Mode::kWindow;
    // One slot is kept for row 25, which stays below the window and outside the scroll region.
    windowRows_ = slots - 1;
    lines_ = slots * fold_;
    scrollTop_ = 1;
    scrollBottom_ = windowRows_ * fold_;
  } else {
    mode_ = Mode::kCursorRow;
    lines_ = std::min(fold_, rows);
    // A top of 0 makes AppendFrame skip its scroll search.
    scrollTop_ = scrollBottom_ = 0;
  }
}

void TerminalPlacement::Follow(int cursor_row, int cursor_column) {
  cursorRow_ = cursor_row;
  if (mode_ == Mode::kCursorRow) {
    // The lines of the folded row that fit move, as little as they can, to
    // hold the cursor's line.
    const int line = std::clamp((cursor_column - 1) / columns_, 0, fold_ - 1);
    if (line < foldTop_) foldTop_ = line;
    if (line > foldTop_ + lines_ - 1) foldTop_ = line - lines_ + 1;
    return;
  }
  // Row 25 is in view wherever the window stands, so a cursor there leaves it alone.
  if (mode_ != Mode::kWindow || cursor_row == ScreenModel::kRows) return;
  if (cursor_row < windowTop_) windowTop_ = cursor_row;
  if (cursor_row > windowTop_ + windowRows_ - 1) windowTop_ = cursor_row - windowRows_ + 1;
  windowTop_ = std::clamp(windowTop_, 1, ScreenModel::kRows - windowRows_);
}

int TerminalPlacement::LineOf(int row) const {
  switch (mode_) {
    case Mode::kWhole:
      return (row - 1) * fold_ + 1;
    case Mode::kWindow:
      // Tested before the window range, which never reaches row 25.
      if (row == ScreenModel::kRows) return windowRows_ * fold_ + 1;
      if (row < windowTop_ || row >= windowTop_ + windowRows_) return 0;
      return (row - windowTop_) * fold_ + 1;
    case Mode::kCursorRow:
      return row == cursorRow_ ? 1 : 0;
  }
  return 0;
}

bool TerminalPlacement::Place(int column, int row, int& term_column, int& term_line) const {
  const int first = LineOf(row);
  if (first == 0) return false;
  const int fold_line = (column - 1) / columns_ - (mode_ == Mode::kCursorRow ? foldTop_ : 0);
  if (fold_line < 0) return false;
  term_line = first + fold_line;
  term_column = (column - 1) % columns_ + 1;
  return term_line <= lines_;
}

TerminalGrid TerminalPlacement::Render(const ScreenModel& screen) const {
  TerminalGrid grid(columns_, lines_);
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    if (LineOf(row) == 0) continue;
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      int c = 0, l = 0;
      // Place refuses cells of a folded row that fall above or below the lines in view.
      if (Place(column, row, c, l)) grid.At(c, l) = screen.At(column, row);
    }
  }
  return grid;
}

}  // namespace nv
