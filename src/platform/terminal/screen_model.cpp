#include "platform/terminal/screen_model.h"

#include "dos/cp437.h"

namespace nv {

ScreenModel::ScreenModel() { Clear(); }

void ScreenModel::Clear() {
  for (auto& row : cells_) row.fill(Cell{' ', attr_});
  column_ = 1;
  row_ = 1;
  ++generation_;
}

void ScreenModel::GoTo(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  column_ = column;
  row_ = row;
  ++generation_;
}

void ScreenModel::ClearToLineEnd() {
  auto& line = cells_[row_ - 1];
  for (int c = column_; c <= kColumns; ++c) line[c - 1] = Cell{' ', attr_};
  ++generation_;
}

void ScreenModel::Put(uint8_t byte) {
  switch (byte) {
    case 7:
      ++bells_;
      break;
    case 8:
      if (column_ > 1) --column_;
      break;
    case 13:
      column_ = 1;
      break;
    case 10:
      LineFeed();
      break;
    default:
      cells_[row_ - 1][column_ - 1] = Cell{byte, attr_};
      if (column_ == kColumns) {
        column_ = 1;
        LineFeed();
      } else {
        ++column_;
      }
      break;
  }
  ++generation_;
}

namespace {

// The bytes that Put acts on rather than stores.
bool IsControlByte(uint8_t b) { return b == 7 || b == 8 || b == 10 || b == 13; }

}  // namespace

void ScreenModel::PutText(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (IsControlByte(static_cast<uint8_t>(text[i]))) {
      Put(static_cast<uint8_t>(text[i++]));
      continue;
    }
    // The stored bytes up to the next control byte or the row's end.
    auto& line = cells_[row_ - 1];
    while (i < text.size() && column_ <= kColumns) {
      const auto b = static_cast<uint8_t>(text[i]);
      if (IsControlByte(b)) break;
      line[column_ - 1] = Cell{b, attr_};
      ++column_;
      ++i;
    }
    if (column_ > kColumns) {
      column_ = 1;
      LineFeed();
    }
    ++generation_;
  }
}

void ScreenModel::LineFeed() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  for (int r = 0; r + 1 < kRows; ++r) cells_[r] = cells_[r + 1];
  cells_[kRows - 1].fill(Cell{' ', attr_});
}

namespace {

// The cells of a row up to its last one that is neither blank nor NUL.
int RowLength(const std::array<Cell, ScreenModel::kColumns>& line) {
  int end = ScreenModel::kColumns;
  while (end > 0 && (line[end - 1].ch == ' ' || line[end - 1].ch == 0)) --end;
  return end;
}

}  // namespace

std::string ScreenModel::RowText(int row) const {
  const auto& line = cells_[row - 1];
  const int end = RowLength(line);
  std::string out;
  out.reserve(end);
  for (int c = 0; c < end; ++c) AppendCp437AsUtf8(out, line[c].ch);
  return out;
}

std::string ScreenModel::Dump() const {
  std::string out(kDumpCapacity, '\0');
  out.resize(DumpTo(out.data()));
  return out;
}

size_t ScreenModel::DumpTo(char* buf) const {
  size_t n = 0;
  for (const auto& line : cells_) {
    const int end = RowLength(line);
    for (int c = 0; c < end; ++c) n += static_cast<size_t>(EncodeCp437AsUtf8(line[c].ch, buf + n));
    buf[n++] = '\n';
  }
  return n;
}

}  // namespace nv
