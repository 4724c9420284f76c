#include "platform/terminal/terminal_frame.h"

#include <algorithm>
#include <cstring>

#include "dos/cp437.h"

namespace nv {

namespace {

const Cell kBlank{' ', ScreenModel::kNormalAttr};

// PC colour order (blue, green, cyan, red, ...) to ANSI order.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// The SGR sequence that selects attribute `attr`.
void AppendAttribute(std::string& out, uint8_t attr) {
  const bool bright = attr & 0x08;
  const int fg = attr & 0x07;
  const int bg = (attr >> 4) & 0x07;  // bit 7 is blink, not shown
  if (fg == 7 && bg == 0) {
    out += bright ? "\x1b[0;1m" : "\x1b[0m";
    return;
  }
  out += "\x1b[0;";
  AppendNumber(out, (bright ? 90 : 30) + kAnsiOfPc[fg]);
  out += ';';
  AppendNumber(out, 40 + kAnsiOfPc[bg]);
  out += 'm';
}

bool SameLine(const Cell* a, const Cell* b, int columns) { return std::equal(a, a + columns, b); }

// About how many bytes it takes to turn line `have` into `want`: a byte for
// every differing cell and a cursor move for each run of them.
int LineCost(const Cell* want, const Cell* have, int columns, int limit) {
  constexpr int kMove = 5;
  int cost = 0;
  int gap = kMove;  // equal cells since the last differing one
  for (int c = 0; c < columns && cost < limit; ++c) {
    if (want[c] == have[c]) {
      ++gap;
      continue;
    }
    cost += 1 + (gap >= 4 ? kMove : gap);
    gap = 0;
  }
  return cost;
}

// Writes the differing cells of one frame, keeping track of the terminal's
// cursor and attribute so that it sends as little as it can.
class FrameWriter {
 public:
  FrameWriter(std::string& out, int columns, bool ascii)
      : out_(out), columns_(columns), ascii_(ascii) {}

  void Cell(int column, int line, const nv::Cell& cell, const nv::Cell* row) {
    if (line != atLine_ || atCol_ < 0 || column < atCol_) {
      AppendCursorMove(out_, column, line);
    } else if (column > atCol_) {
      Skip(column, row);
    }
    if (cell.attr != attr_) {
      AppendAttribute(out_, cell.attr);
      attr_ = cell.attr;
    }
    AppendCellChar(out_, cell.ch, ascii_);
    atLine_ = line;
    // With autowrap off the cursor stays in the last column.
    atCol_ = column < columns_ ? column + 1 : -1;
  }

  // Sets the normal attribute, so blanks that a scroll brings in are plain.
  void Normal() {
    if (attr_ != ScreenModel::kNormalAttr) {
      out_ += "\x1b[0m";
      attr_ = ScreenModel::kNormalAttr;
    }
  }
  void CursorUnknown() { atCol_ = atLine_ = -1; }
  void End() {
    if (attr_ != ScreenModel::kNormalAttr && attr_ != -1) out_ += "\x1b[0m";
  }

 private:
  // Moves right over cells the terminal already shows: by writing them
  // again when that is shorter than a cursor move and they are in the
  // current attribute, else by moving.
  void Skip(int column, const nv::Cell* row) {
    const int gap = column - atCol_;
    std::string move = "\x1b[";
    if (gap > 1) AppendNumber(move, gap);
    move += 'C';
    std::string same;
    for (int c = atCol_; c < column; ++c) {
      // Never rewrite a cell in another attribute, nor more than the move.
      if (row[c - 1].attr != attr_ || same.size() > move.size()) {
        out_ += move;
        return;
      }
      AppendCellChar(same, row[c - 1].ch, ascii_);
    }
    out_ += same.size() <= move.size() ? same : move;
  }

  std::string& out_;
  int columns_;
  bool ascii_;
  int attr_ = -1;   // the terminal's attribute; -1 unknown
  int atCol_ = -1;  // where the terminal cursor stands; -1 unknown
  int atLine_ = -1;
};

// The shift (lines moved up) of the scroll region that makes `want` from
// `shown` at the least cost, 0 for none.
int BestShift(const TerminalGrid& shown, const TerminalGrid& want, int top, int bottom) {
  const int columns = want.Columns();
  int changed = 0;
  for (int l = top; l <= bottom; ++l) changed += !SameLine(want.Line(l), shown.Line(l), columns);
  // A line or two changed (a message, a status update): nothing moved.
  if (changed <= 2) return 0;
  std::vector<nv::Cell> blank(static_cast<size_t>(columns), kBlank);
  auto cost_of = [&](int shift, int limit) {
    int cost = shift == 0 ? 0 : 20 + shift;  // region, move, line feeds, reset
    for (int l = top; l <= bottom && cost < limit; ++l) {
      const nv::Cell* have = l + shift <= bottom ? shown.Line(l + shift) : blank.data();
      cost += LineCost(want.Line(l), have, columns, limit - cost);
    }
    return cost;
  };
  int best = 0;
  int best_cost = cost_of(0, 1 << 30);
  for (int shift = 1; shift <= bottom - top; ++shift) {
    int cost = cost_of(shift, best_cost);
    if (cost < best_cost) {
      best = shift;
      best_cost = cost;
    }
  }
  return best;
}

// Tells the terminal to move lines top..bottom up by `shift`, and does the
// same to `shown`.
void Scroll(TerminalGrid& shown, int top, int bottom, int shift, FrameWriter& writer,
            std::string& out) {
  writer.Normal();
  out += "\x1b[";
  AppendNumber(out, top);
  out += ';';
  AppendNumber(out, bottom);
  out += 'r';
  AppendCursorMove(out, 1, bottom);
  out.append(static_cast<size_t>(shift), '\n');
  out += "\x1b[r";  // the whole screen again; the cursor went home
  writer.CursorUnknown();
  const int columns = shown.Columns();
  for (int l = top; l <= bottom; ++l) {
    nv::Cell* line = shown.Line(l);
    if (l + shift <= bottom) {
      std::memcpy(line, shown.Line(l + shift), sizeof(nv::Cell) * static_cast<size_t>(columns));
    } else {
      std::fill(line, line + columns, kBlank);
    }
  }
}

}  // namespace

void AppendCellChar(std::string& out, uint8_t ch, bool ascii) {
  if (!ascii) {
    AppendCp437AsUtf8(out, ch);
    return;
  }
  const char32_t cp = Cp437ToUnicode(ch);
  out += cp >= 0x20 && cp < 0x7F ? static_cast<char>(cp) : '?';
}

void AppendCursorMove(std::string& out, int column, int line) {
  out += "\x1b[";
  AppendNumber(out, line);
  if (column != 1) {
    out += ';';
    AppendNumber(out, column);
  }
  out += 'H';
}

void AppendFrame(TerminalGrid& shown, const TerminalGrid& want, int scroll_top, int scroll_bottom,
                 std::string& out, bool ascii) {
  const int columns = want.Columns();
  FrameWriter writer(out, columns, ascii);
  if (scroll_top > 0 && scroll_bottom > scroll_top) {
    const int shift = BestShift(shown, want, scroll_top, scroll_bottom);
    if (shift > 0) Scroll(shown, scroll_top, scroll_bottom, shift, writer, out);
  }
  for (int l = 1; l <= want.Lines(); ++l) {
    const nv::Cell* row = want.Line(l);
    nv::Cell* have = shown.Line(l);
    for (int c = 1; c <= columns; ++c) {
      if (row[c - 1] == have[c - 1]) continue;
      writer.Cell(c, l, row[c - 1], row);
      have[c - 1] = row[c - 1];
    }
  }
  writer.End();
}

}  // namespace nv
