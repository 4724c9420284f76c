#pragma once

#include <cstdint>
#include <ctime>

namespace nv {

// The earliest and the latest moment a packed DOS date and time can hold.
inline constexpr int kDosFirstYear = 1980;
inline constexpr int kDosLastYear = 2107;

// A date and time in the fields a DOS directory entry holds: seconds in
// steps of two, years 1980 to 2107.
struct DosDateTime {
  int year = kDosFirstYear;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  // The packed form (see PackDosDateTime); an odd second is held as the
  // even one below it.
  uint32_t Pack() const;
  // The fields of a packed date and time, as they stand: a damaged entry
  // may hold a month 0 or 15, and it is shown so.
  static DosDateTime Unpack(uint32_t packed);
  bool operator==(const DosDateTime&) const = default;
};

// A local time packed the DOS way: the date in the high word (years since
// 1980 in bits 9-15, month 5-8, day 0-4), the time in the low word (hour
// 11-15, minute 5-10, seconds halved 0-4). A time before 1980 gives
// 1980-01-01 00:00:00, one after 2107 gives 2107-12-31 23:59:58, and a leap
// second is held at :58.
uint32_t PackDosDateTime(const std::tm& local);

// The same for a point in time, taken in local time; a time that cannot be
// taken apart gives 1980-01-01 00:00:00.
uint32_t PackDosDateTime(std::time_t t);

// Packs points in time as PackDosDateTime does, taking each second apart in
// local time once: the entries of a directory mostly share a few seconds,
// and a walk reads them one after the other.
class DosStampPacker {
 public:
  uint32_t Pack(std::time_t t) {
    if (!held_ || t != last_) {
      last_ = t;
      packed_ = PackDosDateTime(t);
      held_ = true;
    }
    return packed_;
  }

 private:
  bool held_ = false;
  std::time_t last_ = 0;
  uint32_t packed_ = 0;
};

}  // namespace nv
