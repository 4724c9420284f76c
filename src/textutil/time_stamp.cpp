/*
 * Turns the clock's date and time into text: each number is right-aligned with blanks, and the
 * two-digit fields then have those blanks made zeros.
 */
#include "textutil/time_stamp.h"

#include "textutil/number_format.h"

namespace nv {

namespace {

// Right-aligned in `width` characters with leading blanks; a longer number
// stays whole.
std::string RightAligned(int value, int width) {
  std::string digits = LongToText(value);
  // The size test guards the unsigned subtraction, which would wrap for a longer number.
  if (digits.size() < static_cast<size_t>(width)) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

std::string TwoDigits(int value) { return SpacesToZeros(RightAligned(value, 2)); }

}  // namespace

std::string SpacesToZeros(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c == ' ') c = '0';
  }
  return result;
}

std::string DateStamp(const Clock& clock) {
  DosDate date = clock.CurrentDate();
  return TwoDigits(date.month) + "/" + TwoDigits(date.day) + "/" + RightAligned(date.year, 4);
}

std::string TimeStamp(const Clock& clock) {
  DosTime time = clock.CurrentTime();
  int hour = time.hour;
  // Taken before the hour is folded: 0 gives 12 AM, 12 stays 12 PM, 13 gives 01 PM.
  const char* marker = hour >= 12 ? " PM" : " AM";
  if (hour == 0)
    hour = 12;
  else if (hour > 12)
    hour -= 12;
  return TwoDigits(hour) + ":" + TwoDigits(time.minute) + marker;
}

}  // namespace nv
