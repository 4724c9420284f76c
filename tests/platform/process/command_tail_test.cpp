#include "platform/process/command_tail.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

TEST(CommandTail, WordsAreRunsAboveTheBlank) {
  CommandTail tail({"-S+", "a b\tc", "", "  ", "\"quoted text\"", "x\x01y"});
  const char* expected[] = {"-S+", "a", "b", "c", "\"quoted", "text\"", "x", "y"};
  ASSERT_EQ(tail.ArgumentCount(), 8);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(tail.ArgumentText(i), expected[i - 1]) << i;
  EXPECT_EQ(tail.ArgumentText(0), "");
  EXPECT_EQ(tail.ArgumentText(9), "");
  EXPECT_EQ(CommandTail().ArgumentCount(), 0);
}

}  // namespace
}  // namespace nv
