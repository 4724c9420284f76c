/*
 * Asks the system for the time anew on each call and splits it into local fields.
 */
#include "platform/process/clock.h"

#include <ctime>

namespace nv {

namespace {

struct tm LocalNow() {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  return tm;
}

}  // namespace

DosDate Clock::CurrentDate() const {
  struct tm tm = LocalNow();
  // tm_year counts from 1900, tm_mon from 0.
  return DosDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

DosTime Clock::CurrentTime() const {
  struct tm tm = LocalNow();
  return DosTime{tm.tm_hour, tm.tm_min};
}

}  // namespace nv
