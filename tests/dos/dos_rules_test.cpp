#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "dos/ascii_case.h"
#include "dos/date_time.h"
#include "dos/dos_name.h"
#include "dos/name_chars.h"

namespace nv {
namespace {

TEST(NameChars, TheAsciiSetOfAnEightThreeName) {
  const std::string allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&'()-@^_{}~";
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool expected = ch != '\0' && allowed.find(ch) != std::string::npos;
    EXPECT_EQ(IsDosNameAscii(ch), expected) << "byte " << c;
  }
}

// Only the two entries of a directory for itself and its parent: a name of
// three dots, or one that starts with a dot, read from a hostile image, is
// neither and must not be skipped or walked as one.
TEST(DotNames, OnlyDotAndDotDot) {
  EXPECT_TRUE(IsDotName("."));
  EXPECT_TRUE(IsDotName(".."));
  for (const char* name : {"", "...", ".A", "..A", "A.", "A..", " .", ". "}) {
    EXPECT_FALSE(IsDotName(name)) << '"' << name << '"';
  }
}

TEST(AsciiCase, OnlyAToZChange) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const char expected = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : ch;
    EXPECT_EQ(UpperAscii(ch), expected) << "byte " << c;
  }
  EXPECT_EQ(UpperAsciiCopy("read~k4q.md\xe4"), "READ~K4Q.MD\xe4");
}

std::tm Local(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(DosDateTime, PacksAndHoldsTimesOutsideTheRangeAtItsEnds) {
  struct Case {
    std::tm local;
    uint32_t packed;
  };
  const Case cases[] = {
      // 2026-12-23 19:04:18: (46 << 9 | 12 << 5 | 23) << 16 | (19 << 11 | 4 << 5 | 9).
      {Local(2026, 12, 23, 19, 4, 18), 0x5D979889u},
      {Local(1980, 1, 1, 0, 0, 0), 0x00210000u},
      {Local(1979, 12, 31, 23, 59, 59), 0x00210000u},
      {Local(1900, 1, 1, 0, 0, 0), 0x00210000u},
      {Local(2107, 12, 31, 23, 59, 59), 0xFF9FBF7Du},
      {Local(2108, 1, 1, 0, 0, 0), 0xFF9FBF7Du},
      {Local(2300, 6, 15, 12, 0, 0), 0xFF9FBF7Du},
      // A leap second is held at :58, never the 30th two-second step.
      {Local(2016, 12, 31, 23, 59, 60), 0x499FBF7Du},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackDosDateTime(c.local), c.packed)
        << c.local.tm_year + 1900 << "-" << c.local.tm_mon + 1 << "-" << c.local.tm_mday << " "
        << c.local.tm_hour << ":" << c.local.tm_min << ":" << c.local.tm_sec;
  }
}

// The fields of a packed stamp, by the bit positions alone; the packed
// values are those of the table above.
TEST(DosDateTime, UnpacksTheFieldsItPacks) {
  const struct {
    uint32_t packed;
    DosDateTime fields;
  } cases[] = {
      {0x5D979889u, {2026, 12, 23, 19, 4, 18}},
      {0x00210000u, {1980, 1, 1, 0, 0, 0}},
      {0xFF9FBF7Du, {2107, 12, 31, 23, 59, 58}},
      // A damaged entry keeps its impossible fields: month 0, day 0, hour 31.
      {0x0000F800u, {1980, 0, 0, 31, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosDateTime::Unpack(c.packed), c.fields) << std::hex << c.packed;
    EXPECT_EQ(c.fields.Pack(), c.packed) << std::hex << c.packed;
  }
}

// The packer that takes each second apart once gives what a fresh packing
// gives, for a second met again, a new one, and one met before that.
TEST(DosDateTime, ThePackerGivesWhatPackingGives) {
  const std::time_t start = 1766516658;  // 2025-12-23, any second will do
  const std::time_t seconds[] = {start, start, start + 2, start, 0, start + 86400 * 400};
  DosStampPacker packer;
  for (std::time_t t : seconds) EXPECT_EQ(packer.Pack(t), PackDosDateTime(t)) << t;
}

}  // namespace
}  // namespace nv
