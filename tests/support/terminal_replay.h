#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace nv::test {

// Plays back what a display sent to a terminal, for the few sequences the
// display uses (cursor position and forward, clear, attributes, scroll
// region, mode switches, bell), on a grid of the terminal's size with
// autowrap off. Lets a test compare what
// the terminal would show with the screen model.
class TerminalReplay {
 public:
  struct Cell {
    std::string ch = " ";  // one UTF-8 character
    uint8_t attr = 0x07;
  };

  TerminalReplay(int columns, int rows)
      : columns_(columns), rows_(rows), grid_(rows, std::vector<Cell>(columns)) {}

  void Play(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t j = i + 2;
        while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7e)) ++j;
        Csi(bytes.substr(i + 2, j - i - 2), j < bytes.size() ? bytes[j] : '\0');
        i = j + 1;
      } else if (b == '\a') {
        ++bells;
        ++i;
      } else if (b == '\r') {
        col_ = 1;
        ++i;
      } else if (b == '\n') {
        if (row_ == bottom_) {
          // At the bottom of the scroll region its lines move up one.
          grid_.erase(grid_.begin() + (top_ - 1));
          grid_.insert(grid_.begin() + (bottom_ - 1), std::vector<Cell>(columns_));
        } else if (row_ < rows_) {
          ++row_;
        }
        ++lines_fed;
        ++i;
      } else {
        size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (row_ >= 1 && row_ <= rows_ && col_ >= 1 && col_ <= columns_) {
          grid_[row_ - 1][col_ - 1] = Cell{bytes.substr(i, len), attr_};
        }
        if (col_ < columns_) ++col_;
        i += len;
      }
    }
  }

  // Row text, trailing blanks removed.
  std::string Row(int row) const {
    std::string out;
    size_t keep = 0;
    for (const Cell& c : grid_[row - 1]) {
      out += c.ch;
      if (c.ch != " ") keep = out.size();
    }
    return out.substr(0, keep);
  }
  const Cell& At(int column, int row) const { return grid_[row - 1][column - 1]; }
  int CursorColumn() const { return col_; }
  int CursorRow() const { return row_; }

  int bells = 0;
  int lines_fed = 0;  // line feeds received

 private:
  void Csi(const std::string& params, char final) {
    std::vector<int> n;
    if (!params.empty() && params[0] == '?') return;  // mode switches
    size_t p = 0;
    while (p <= params.size()) {
      size_t q = params.find(';', p);
      if (q == std::string::npos) q = params.size();
      n.push_back(q > p ? std::stoi(params.substr(p, q - p)) : 0);
      p = q + 1;
    }
    if (final == 'H') {
      row_ = n.size() > 0 && n[0] > 0 ? n[0] : 1;
      col_ = n.size() > 1 && n[1] > 0 ? n[1] : 1;
    } else if (final == 'C') {
      col_ = std::min(columns_, col_ + (n[0] > 0 ? n[0] : 1));
    } else if (final == 'r') {
      // A scroll region of lines top to bottom (none given: the whole
      // screen); the cursor goes home.
      top_ = n.size() > 0 && n[0] > 0 ? n[0] : 1;
      bottom_ = n.size() > 1 && n[1] > 0 ? std::min(n[1], rows_) : rows_;
      if (top_ >= bottom_) top_ = 1, bottom_ = rows_;
      row_ = col_ = 1;
    } else if (final == 'J' && n[0] == 2) {
      for (auto& r : grid_) r.assign(columns_, Cell{" ", 0x07});
    } else if (final == 'm') {
      for (int v : n) {
        if (v == 0)
          attr_ = 0x07;
        else if (v == 1)
          attr_ |= 0x08;
        else if (v >= 30 && v <= 37)
          attr_ = (attr_ & 0xF8) | kPcOfAnsi[v - 30];
        else if (v >= 90 && v <= 97)
          attr_ = (attr_ & 0xF0) | 0x08 | kPcOfAnsi[v - 90];
        else if (v >= 40 && v <= 47)
          attr_ = (attr_ & 0x0F) | (kPcOfAnsi[v - 40] << 4);
      }
    }
  }

  static constexpr uint8_t kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int columns_, rows_;
  std::vector<std::vector<Cell>> grid_;
  int col_ = 1, row_ = 1;
  int top_ = 1, bottom_ = rows_;
  uint8_t attr_ = 0x07;
};

}  // namespace nv::test
