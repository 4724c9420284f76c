#pragma once

#include "platform/terminal/screen_model.h"

namespace nv::screen {

// Where each part of the program's screen stands on the 80x25 text screen.
// Columns and rows are 1-based, as the console addresses them.
//
//   row 1         banner; the fake-mode marker at its right end
//   rows 2-4      banner notices
//   rows 5-22     the message area, cycling (it starts below the banner)
//   row 23        left blank
//   row 24        the directory the walk is entering from
//   row 25        the status line
inline constexpr int kColumns = ScreenModel::kColumns;
inline constexpr int kBottomRow = ScreenModel::kRows;

// The fake-mode marker "FAKE MODE" (or blanks) in columns 70 to 78 of row 1.
inline constexpr int kFakeMarkerColumn = 70;
inline constexpr int kFakeMarkerRow = 1;

// The message area of a Run that has not started up; StartUp moves its top
// to the row below the banner.
inline constexpr int kFirstMessageRow = 3;
inline constexpr int kLastMessageRow = kBottomRow - 3;

// The walk's directory: at most this many characters, so the row never
// wraps into the status line.
inline constexpr int kWalkRow = kBottomRow - 1;
inline constexpr int kWalkRowWidth = kColumns - 1;

inline constexpr int kStatusRow = kBottomRow;
// The run's totals on the status line start in this column, after the
// state of the run ("Searching...", "Norvakel finished").
inline constexpr int kStatusTotalsColumn = 34;

// An entry's line in the message area: ">", the path in a field of 63
// characters, the size (or "<DIR>") in a field of 11. The progress of its
// clean ("  0%" to "100%") is written from the last column of the size
// field on.
inline constexpr int kEntryPathWidth = 63;
inline constexpr int kEntrySizeWidth = 11;
inline constexpr int kProgressColumn = 1 + kEntryPathWidth + kEntrySizeWidth;
static_assert(kProgressColumn == 75);
static_assert(kProgressColumn + 4 <= kColumns, "the progress fits on the row");

}  // namespace nv::screen
