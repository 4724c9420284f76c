#pragma once

#include <vector>

#include "platform/terminal/screen_model.h"

namespace nv {

// What a terminal shows: lines of cells, 1-based, as a display last drew
// them or means to draw them.
class TerminalGrid {
 public:
  TerminalGrid() = default;
  // Every cell blank in the normal attribute, as after a clear.
  TerminalGrid(int columns, int lines);
  int Columns() const { return columns_; }
  int Lines() const { return lines_; }
  Cell& At(int column, int line) { return cells_[Index(column, line)]; }
  const Cell& At(int column, int line) const { return cells_[Index(column, line)]; }
  // The cells of one line, Columns() of them.
  const Cell* Line(int line) const { return &cells_[Index(1, line)]; }
  Cell* Line(int line) { return &cells_[Index(1, line)]; }

 private:
  size_t Index(int column, int line) const {
    return static_cast<size_t>(line - 1) * static_cast<size_t>(columns_) +
           static_cast<size_t>(column - 1);
  }
  int columns_ = 0;
  int lines_ = 0;
  std::vector<Cell> cells_;
};

// Where the cells of the 80x25 model stand on a terminal of a given size.
//
// A terminal of 80x25 or more shows the model as it is, at its top left.
// A narrower one folds each model row over as many terminal lines as it
// takes to hold its 80 cells, so no row is cut short. When the rows that fit
// are fewer than 25, the bottom row of the model (the status line) stays on
// the terminal's last lines, and the lines above it show a window of the
// other rows that follows the cursor, so the row being written or asked on
// is always in view. A terminal too small even for that shows the cursor's
// row alone, and when even that row does not fit, the lines of it that do
// fit follow the cursor's column, so the cursor and the text just before it
// (a question's "[Y,N]") stay in view.
class TerminalPlacement {
 public:
  TerminalPlacement() { SetSize(ScreenModel::kColumns, ScreenModel::kRows); }

  // For a terminal of `columns` x `rows`; the window starts at the top.
  void SetSize(int columns, int rows);
  // Moves the window, as little as it can, so that the model cell
  // (`cursor_column`, `cursor_row`) is shown.
  void Follow(int cursor_row, int cursor_column = 1);

  // Terminal columns and lines in use.
  int Columns() const { return columns_; }
  int Lines() const { return lines_; }
  // Terminal lines per model row.
  int Fold() const { return fold_; }
  // First terminal line of model row `row`; 0 when the row is not shown.
  int LineOf(int row) const;
  // The terminal cell of model cell (column, row); false when not shown.
  bool Place(int column, int row, int& term_column, int& term_line) const;
  // The lines that hold the model rows above the status line and move
  // together when the model scrolls: first and last, or 0, 0 for none.
  int ScrollTop() const { return scrollTop_; }
  int ScrollBottom() const { return scrollBottom_; }

  // The grid the terminal must show for `screen`.
  TerminalGrid Render(const ScreenModel& screen) const;

 private:
  enum class Mode { kWhole, kWindow, kCursorRow };

  int columns_ = ScreenModel::kColumns;
  int lines_ = ScreenModel::kRows;
  int fold_ = 1;
  Mode mode_ = Mode::kWhole;
  int windowRows_ = 0;  // model rows in the window (kWindow)
  int windowTop_ = 1;   // first model row in the window
  int cursorRow_ = 1;   // the row kCursorRow shows
  int foldTop_ = 0;     // its first line in view (kCursorRow), from 0
  int scrollTop_ = 1;
  int scrollBottom_ = ScreenModel::kRows;
};

}  // namespace nv
