#include "platform/process/command_tail.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

// Each argument is one token as the shell passed it: blanks, tabs, quotes
// and control characters inside it are its own characters, and an empty
// argument is an empty token.
TEST(CommandTail, EachArgumentIsOneTokenAsItStands) {
  const std::vector<std::string> words = {"-S+", "Old Notes.BAK",   "a b\tc", "",
                                          "  ",  "\"quoted text\"", "x\x01y", "-F- -C- *.LOG"};
  CommandTail tail(words);
  ASSERT_EQ(tail.ArgumentCount(), static_cast<int>(words.size()));
  for (size_t i = 0; i < words.size(); ++i)
    EXPECT_EQ(tail.ArgumentText(static_cast<int>(i) + 1), words[i]) << i;
  EXPECT_EQ(tail.ArgumentText(0), "");
  EXPECT_EQ(tail.ArgumentText(static_cast<int>(words.size()) + 1), "");
  EXPECT_EQ(CommandTail().ArgumentCount(), 0);
}

}  // namespace
}  // namespace nv
