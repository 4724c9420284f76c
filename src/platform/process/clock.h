#pragma once

namespace nv {

struct DosDate {
  int year, month, day;
};
struct DosTime {
  int hour, minute;
};

// The date and time of day, local time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DosDate CurrentDate() const;
  virtual DosTime CurrentTime() const;
};

// A clock that always shows the same moment, for tests.
class FixedClock : public Clock {
 public:
  FixedClock(DosDate d, DosTime t) : date_(d), time_(t) {}
  DosDate CurrentDate() const override { return date_; }
  DosTime CurrentTime() const override { return time_; }

 private:
  DosDate date_;
  DosTime time_;
};

}  // namespace nv
