#include "platform/terminal/screen_model.h"

#include <cstring>

#include "dos/cp437.h"

namespace nv {

namespace {

// Blanks `count` cells in the attribute, four cells to a store.
void FillBlank(Cell* cells, size_t count, uint8_t attr) {
  static_assert(sizeof(Cell) == 2);
  const Cell blank{' ', attr};
  uint16_t one;
  std::memcpy(&one, &blank, sizeof one);
  const uint64_t four = uint64_t{one} * 0x0001000100010001ULL;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) std::memcpy(static_cast<void*>(cells + i), &four, sizeof four);
  for (; i < count; ++i) cells[i] = blank;
}

}  // namespace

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
  FillBlank(cells_[row_ - 1].data() + (column_ - 1), static_cast<size_t>(kColumns - column_ + 1),
            attr_);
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

// The bytes that Put acts on rather than stores: 7, 8, 10 and 13.
constexpr bool IsControlByte(uint8_t b) {
  return b < 14 && ((1u << b) & ((1u << 7) | (1u << 8) | (1u << 10) | (1u << 13))) != 0;
}

// How many of the first `limit` bytes (at least 1, the first stored) come
// before a control byte. Eight bytes at a time are passed over while none
// of them is below 14, the only ones that can be control bytes.
size_t StoredRun(const uint8_t* p, size_t limit) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  size_t n = 1;
  while (limit - n >= 8) {
    uint64_t word;
    std::memcpy(&word, p + n, 8);
    // A high bit for each byte below 14 (and perhaps for bytes that follow
    // one): no bit, no byte below 14 among the eight.
    if (((word - kOnes * 14) & ~word & kHighBits) != 0) break;
    n += 8;
  }
  while (n < limit && !IsControlByte(p[n])) ++n;
  return n;
}

}  // namespace

void ScreenModel::PutText(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = p + text.size();
  // Kept in locals: a store of a byte may alias any member.
  const uint8_t attr = attr_;
  while (p != end) {
    if (IsControlByte(*p)) {
      Put(*p++);
      continue;
    }
    // The stored bytes up to the next control byte or the row's end.
    const auto room = static_cast<size_t>(kColumns - column_ + 1);
    const size_t left = static_cast<size_t>(end - p);
    const size_t limit = left < room ? left : room;
    const size_t n = StoredRun(p, limit);
    Cell* out = cells_[row_ - 1].data() + (column_ - 1);
    for (size_t k = 0; k < n; ++k) out[k] = Cell{p[k], attr};
    p += n;
    column_ += static_cast<int>(n);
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
