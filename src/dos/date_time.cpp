#include "dos/date_time.h"

#include <algorithm>

namespace nv {

namespace {

// No range is checked: a value too wide for its bits runs into the neighbouring field. 2024-03-15
// packs to 44 << 9 | 3 << 5 | 15 = 0x586F.
constexpr uint32_t Pack(int year, int month, int day, int hour, int minute, int second) {
  const auto date = static_cast<uint32_t>((year - kDosFirstYear) << 9 | month << 5 | day);
  const auto time = static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
  return date << 16 | time;
}

constexpr uint32_t kFirstMoment = Pack(kDosFirstYear, 1, 1, 0, 0, 0);
constexpr uint32_t kLastMoment = Pack(kDosLastYear, 12, 31, 23, 59, 58);

}  // namespace

uint32_t DosDateTime::Pack() const { return nv::Pack(year, month, day, hour, minute, second); }

DosDateTime DosDateTime::Unpack(uint32_t packed) {
  const uint32_t date = packed >> 16;
  const uint32_t time = packed & 0xFFFF;
  DosDateTime t;
  t.year = kDosFirstYear + static_cast<int>(date >> 9);
  t.month = static_cast<int>(date >> 5 & 0x0F);
  t.day = static_cast<int>(date & 0x1F);
  t.hour = static_cast<int>(time >> 11);
  t.minute = static_cast<int>(time >> 5 & 0x3F);
  t.second = static_cast<int>(time & 0x1F) * 2;
  return t;
}

uint32_t PackDosDateTime(const std::tm& local) {
  const int year = local.tm_year + 1900;
  if (year < kDosFirstYear) return kFirstMoment;
  if (year > kDosLastYear) return kLastMoment;
  return DosDateTime{year,          local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min,     std::min(local.tm_sec, 59)}
      .Pack();
}

uint32_t PackDosDateTime(std::time_t t) {
  std::tm local{};
  if (!localtime_r(&t, &local)) return kFirstMoment;
  return PackDosDateTime(local);
}

}  // namespace nv
