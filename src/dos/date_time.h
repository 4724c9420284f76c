#pragma once

#include <cstdint>
#include <ctime>

namespace nv {

// The earliest and the latest moment a packed DOS date and time can hold.
inline constexpr int kDosFirstYear = 1980;
inline constexpr int kDosLastYear = 2107;

// A local time packed the DOS way: the date in the high word (years since
// 1980 in bits 9-15, month 5-8, day 0-4), the time in the low word (hour
// 11-15, minute 5-10, seconds halved 0-4). A time before 1980 gives
// 1980-01-01 00:00:00, one after 2107 gives 2107-12-31 23:59:58, and a leap
// second is held at :58.
uint32_t PackDosDateTime(const std::tm& local);

// The same for a point in time, taken in local time; a time that cannot be
// taken apart gives 1980-01-01 00:00:00.
uint32_t PackDosDateTime(std::time_t t);

}  // namespace nv
