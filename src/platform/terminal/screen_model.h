#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nv {

// One character cell of the text screen: a CP437 character and its attribute.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// The 80x25 text screen as video memory: cells, cursor and attributes, with
// the output rules of the text console (wrap at column 80, scroll below row
// 25, bell, backspace, carriage return, line feed). Columns and rows are
// 1-based. Displays read it; nothing here knows about terminals.
class ScreenModel {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr uint8_t kNormalAttr = 0x07;

  ScreenModel();

  // Blanks every cell in the current attribute; cursor to column 1, row 1.
  void Clear();
  // Moves the cursor; a position outside the screen is ignored.
  void GoTo(int column, int row);
  // Blanks from the cursor cell to column 80 in the current attribute.
  void ClearToLineEnd();
  // Outputs one byte under the console rules: 7 bell, 8 back one column (not
  // past column 1), 13 to column 1, 10 one row down (scrolling at the bottom),
  // anything else stored at the cursor, which advances and wraps after 80.
  void Put(uint8_t byte);
  // Outputs every byte of `text` as Put does, the bytes stored side by side
  // on a row in one step.
  void PutText(std::string_view text);

  int Column() const { return column_; }
  int Row() const { return row_; }
  uint8_t Attribute() const { return attr_; }
  void SetAttribute(uint8_t attr) { attr_ = attr; }
  uint8_t NormalAttribute() const { return normalAttr_; }

  const Cell& At(int column, int row) const { return cells_[row - 1][column - 1]; }

  // Counts bells sounded; a display plays the ones it has not played yet.
  uint64_t Bells() const { return bells_; }
  // Rises with every change of a cell or of the cursor.
  uint64_t Generation() const { return generation_; }

  // Row text as UTF-8 (CP437 mapped), trailing blanks removed.
  std::string RowText(int row) const;
  // All 25 rows, each through RowText and ended with a line feed.
  std::string Dump() const;
  // The same into buf, which holds kDumpCapacity bytes; the length. Takes no
  // memory and no lock, so a signal handler may call it.
  static constexpr size_t kDumpCapacity = kRows * (kColumns * 3 + 1);
  size_t DumpTo(char* buf) const;

 private:
  void LineFeed();

  std::array<std::array<Cell, kColumns>, kRows> cells_;
  int column_ = 1;
  int row_ = 1;
  uint8_t attr_ = kNormalAttr;
  uint8_t normalAttr_ = kNormalAttr;
  uint64_t bells_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace nv
