#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace nv {
namespace {

std::vector<int> Drain(KeyDecoder& d) {
  std::vector<int> keys;
  while (d.HasKey()) keys.push_back(d.PopKey());
  return keys;
}

std::vector<int> DecodeAll(const std::string& bytes) {
  KeyDecoder d;
  for (char c : bytes) d.Feed(static_cast<uint8_t>(c));
  d.Timeout();
  return Drain(d);
}

struct Case {
  const char* bytes;
  std::vector<int> keys;
};

const std::vector<Case> kCases = {
    // Characters.
    {"a", {'a'}},
    {"\x7f", {8}},
    {"\b", {8}},
    {"\r", {13}},
    {"\n", {13}},
    {"\r\n", {13}},
    {"\n\n", {13, 13}},
    {"\t", {9}},
    {"\x82", {0x82}},
    // CSI cursor keys, with and without modifiers.
    {"\x1b[A", {0, 72}},
    {"\x1b[B", {0, 80}},
    {"\x1b[C", {0, 77}},
    {"\x1b[D", {0, 75}},
    {"\x1b[H", {0, 71}},
    {"\x1b[F", {0, 79}},
    {"\x1b[1;5A", {0, 72}},
    {"\x1b[1;2D", {0, 75}},
    // SS3 forms.
    {"\x1bOA", {0, 72}},
    {"\x1bOH", {0, 71}},
    {"\x1bOF", {0, 79}},
    {"\x1bOP", {0, 59}},
    {"\x1bOQ", {0, 60}},
    {"\x1bOR", {0, 61}},
    {"\x1bOS", {0, 62}},
    {"\x1bOM", {13}},
    // xterm F1-F4 with modifiers.
    {"\x1b[1;2P", {0, 59}},
    {"\x1b[1;5S", {0, 62}},
    // ESC [ n ~ forms.
    {"\x1b[1~", {0, 71}},
    {"\x1b[2~", {0, 82}},
    {"\x1b[3~", {0, 83}},
    {"\x1b[4~", {0, 79}},
    {"\x1b[5~", {0, 73}},
    {"\x1b[6~", {0, 81}},
    {"\x1b[7~", {0, 71}},
    {"\x1b[8~", {0, 79}},
    {"\x1b[3;5~", {0, 83}},
    {"\x1b[15~", {0, 63}},
    {"\x1b[17~", {0, 64}},
    {"\x1b[18~", {0, 65}},
    {"\x1b[19~", {0, 66}},
    {"\x1b[20~", {0, 67}},
    {"\x1b[21~", {0, 68}},
    {"\x1b[23~", {0, 133}},
    {"\x1b[24~", {0, 134}},
    {"\x1b[24;2~", {0, 134}},
    // rxvt.
    {"\x1b[11~", {0, 59}},
    {"\x1b[12~", {0, 60}},
    {"\x1b[13~", {0, 61}},
    {"\x1b[14~", {0, 62}},
    {"\x1b[11^", {0, 59}},
    {"\x1b[2$", {0, 82}},
    // Linux console.
    {"\x1b[[A", {0, 59}},
    {"\x1b[[B", {0, 60}},
    {"\x1b[[C", {0, 61}},
    {"\x1b[[D", {0, 62}},
    {"\x1b[[E", {0, 63}},
    // Unknown sequences vanish whole, and what follows is still read.
    {"\x1b[99~x", {'x'}},
    {"\x1b[?1;2cx", {'x'}},
    {"\x1b[Ix", {'x'}},
    {"\x1bOzx", {'x'}},
    {"\x1b[[Zx", {'x'}},
    {"\x1b[200~y", {'y'}},
    // Esc then a character is Alt with that key: 0 and the PC scan code of
    // the Alt key, in either case; a key without an Alt code gives nothing.
    {"\x1bx", {0, 45}},
    {"\x1by", {0, 21}},
    {"\x1bY", {0, 21}},
    {"\x1bq", {0, 16}},
    {"\x1bm", {0, 50}},
    {"\x1b"
     "1",
     {0, 120}},
    {"\x1b"
     "0",
     {0, 129}},
    {"\x1b=", {0, 131}},
    {"\x1b!n", {'n'}},
    // Two sequences back to back.
    {"\x1b\x1b[A", {27, 0, 72}},
    {"\x1b[A\x1b[B", {0, 72, 0, 80}},
    {"\x1b[1\x1b[C", {0, 77}},  // a cut-off sequence is dropped
};

TEST(KeyDecoder, DecodesEachSequenceWholeAndByteByByte) {
  for (const Case& c : kCases) {
    EXPECT_EQ(DecodeAll(c.bytes), c.keys) << "whole: " << testing::PrintToString(c.bytes);
    // Fed one byte at a time, with a look after each byte, as split reads do.
    KeyDecoder d;
    std::vector<int> keys;
    for (char ch : std::string(c.bytes)) {
      d.Feed(static_cast<uint8_t>(ch));
      for (int k : Drain(d)) keys.push_back(k);
    }
    d.Timeout();
    for (int k : Drain(d)) keys.push_back(k);
    EXPECT_EQ(keys, c.keys) << "split: " << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoder, HoldsAnUnfinishedSequenceUntilItEndsOrTimesOut) {
  KeyDecoder d;
  d.Feed(0x1b);
  EXPECT_TRUE(d.Pending());
  EXPECT_FALSE(d.HasKey());
  d.Feed('[');
  d.Feed('1');
  d.Feed('5');
  EXPECT_FALSE(d.HasKey());
  d.Feed('~');
  EXPECT_FALSE(d.Pending());
  EXPECT_EQ(Drain(d), (std::vector<int>{0, 63}));
}

TEST(KeyDecoder, LoneEscAfterTimeoutAndAltWithIntroducerLetters) {
  KeyDecoder d;
  d.Feed(0x1b);
  EXPECT_FALSE(d.HasKey());
  d.Timeout();
  EXPECT_FALSE(d.Pending());
  EXPECT_EQ(Drain(d), std::vector<int>{27});
  // Esc then "[" or "O" and nothing more: Alt with that key.
  d.Feed(0x1b);
  d.Feed('[');
  d.Timeout();
  EXPECT_EQ(Drain(d), (std::vector<int>{0, 26}));
  d.Feed(0x1b);
  d.Feed('O');
  d.Timeout();
  EXPECT_EQ(Drain(d), (std::vector<int>{0, 24}));
}

// Random terminal bytes, heavy in escapes and digits: whatever arrives, the
// decoder holds back no more than one unfinished sequence, gives only key
// codes a PC keyboard can give, and keeps no key that was not typed.
TEST(KeyDecoder, RandomBytesGiveOnlyPcKeyCodes) {
  std::mt19937 rng(20261222);
  const std::string alphabet = "\x1b\x1b\x1b[[O0123456789;~^$@ABCDHFPQRSabcxyz\x7f\r\n\x01\x80\xff";
  for (int round = 0; round < 2000; ++round) {
    KeyDecoder d;
    size_t fed = 0, keys = 0;
    int len = static_cast<int>(rng() % 40);
    for (int i = 0; i < len; ++i) {
      d.Feed(static_cast<uint8_t>(alphabet[rng() % alphabet.size()]));
      ++fed;
      if (rng() % 8 == 0) d.Timeout();
      while (d.HasKey()) {
        int key = d.PopKey();
        ASSERT_GE(key, 0);
        ASSERT_LE(key, 255);
        ++keys;
      }
    }
    d.Timeout();
    EXPECT_FALSE(d.Pending());
    keys += Drain(d).size();
    // A key without a character code comes as two codes from one sequence
    // of at least two bytes, so there are never more codes than bytes.
    EXPECT_LE(keys, fed);
  }
}

}  // namespace
}  // namespace nv
