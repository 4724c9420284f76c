// Whether an overwrite stayed where the data lay: the extent maps before
// and after it, compared over the ranges that were written.

#include "platform/posix/data_reach.h"

#include <linux/fiemap.h>

#include <gtest/gtest.h>

namespace nv {
namespace {

constexpr uint32_t kLast = FIEMAP_EXTENT_LAST;
constexpr uint64_t kAll = UINT64_MAX;

TEST(DataReach, AnOverwriteStaysInPlaceOnlyWhereEveryByteOfDataKeepsItsPlace) {
  struct Case {
    const char* what;
    ExtentMap before, after;
    std::vector<ByteRange> ranges;
    bool same;
  };
  const Case cases[] = {
      {"the same extents", {{0, 8192, 4096, kLast}}, {{0, 8192, 4096, kLast}}, {{0, kAll}}, true},
      {"two extents joined into one at the same place",
       {{0, 8192, 4096, 0}, {4096, 12288, 4096, kLast}},
       {{0, 8192, 8192, kLast}},
       {{0, kAll}},
       true},
      {"one extent split in two at the same place",
       {{0, 8192, 8192, kLast}},
       {{0, 8192, 4096, 0}, {4096, 12288, 4096, kLast}},
       {{0, kAll}},
       true},
      {"an extent moved", {{0, 8192, 4096, kLast}}, {{0, 40960, 4096, kLast}}, {{0, kAll}}, false},
      {"the second half of an extent moved",
       {{0, 8192, 8192, kLast}},
       {{0, 8192, 4096, 0}, {4096, 40960, 4096, kLast}},
       {{0, kAll}},
       false},
      {"data made inline",
       {{0, 8192, 4096, kLast}},
       {{0, 0, 1000, kLast | FIEMAP_EXTENT_DATA_INLINE | FIEMAP_EXTENT_NOT_ALIGNED}},
       {{0, kAll}},
       false},
      {"data gone from the map", {{0, 8192, 4096, kLast}}, {}, {{0, kAll}}, false},
      {"space kept without data may go anywhere",
       {{0, 8192, 4096, 0}, {4096, 12288, 4096, kLast | FIEMAP_EXTENT_UNWRITTEN}},
       {{0, 8192, 4096, kLast}},
       {{0, kAll}},
       true},
      {"a move outside the ranges written does not count",
       {{0, 8192, 4096, 0}, {4096, 12288, 4096, 0}, {8192, 16384, 4096, kLast}},
       {{0, 90000, 4096, 0}, {4096, 12288, 4096, 0}, {8192, 16384, 4096, kLast}},
       {{4096, 12288}},
       true},
      {"a move inside the second of two ranges",
       {{0, 8192, 12288, kLast}},
       {{0, 8192, 8192, 0}, {8192, 90000, 4096, kLast}},
       {{0, 4096}, {9000, 10000}},
       false},
      {"one extent over two ranges, kept",
       {{0, 8192, 12288, kLast}},
       {{0, 8192, 12288, kLast}},
       {{0, 4096}, {9000, 10000}},
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameLayout(c.before, c.after, c.ranges), c.same) << c.what;
  }
}

}  // namespace
}  // namespace nv
