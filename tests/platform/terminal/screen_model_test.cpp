#include "platform/terminal/screen_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dos/cp437.h"

namespace nv {
namespace {

void PutText(ScreenModel& s, const std::string& text) {
  for (char c : text) s.Put(static_cast<uint8_t>(c));
}

TEST(ScreenModel, WritingColumn80MovesToColumn1OfNextRow) {
  ScreenModel s;
  s.GoTo(79, 3);
  PutText(s, "ab");
  EXPECT_EQ(s.Column(), 1);
  EXPECT_EQ(s.Row(), 4);
  EXPECT_EQ(s.At(80, 3).ch, 'b');
  PutText(s, "c");
  EXPECT_EQ(s.RowText(4), "c");
}

TEST(ScreenModel, EightyCharactersOnRow25ScrollAndLeaveCursorAtColumn1) {
  ScreenModel s;
  PutText(s, "top");
  s.GoTo(1, 2);
  PutText(s, "second");
  s.GoTo(1, 25);
  PutText(s, std::string(80, 'x'));
  EXPECT_EQ(s.Column(), 1);
  EXPECT_EQ(s.Row(), 25);
  EXPECT_EQ(s.RowText(1), "second");
  EXPECT_EQ(s.RowText(24), std::string(80, 'x'));
  EXPECT_EQ(s.RowText(25), "");
}

TEST(ScreenModel, LineFeedOnRow25ScrollsAndKeepsColumn) {
  ScreenModel s;
  s.GoTo(1, 25);
  PutText(s, "last");
  s.Put(10);
  EXPECT_EQ(s.Row(), 25);
  EXPECT_EQ(s.Column(), 5);
  EXPECT_EQ(s.RowText(24), "last");
  PutText(s, "\rnew");
  EXPECT_EQ(s.RowText(25), "new");
}

TEST(ScreenModel, ControlCharacters) {
  ScreenModel s;
  s.GoTo(10, 5);
  PutText(s, "\a\a");
  EXPECT_EQ(s.Bells(), 2u);
  EXPECT_EQ(s.Column(), 10);
  EXPECT_EQ(s.RowText(5), "");  // a bell stores nothing

  PutText(s, "ab\bX");
  EXPECT_EQ(s.RowText(5), std::string(9, ' ') + "aX");

  s.GoTo(1, 6);
  PutText(s, "\b\bZ");  // never past column 1
  EXPECT_EQ(s.RowText(6), "Z");

  PutText(s, "12345\r9");
  EXPECT_EQ(s.RowText(6), "912345");
  EXPECT_EQ(s.Column(), 2);
  s.Put(10);
  EXPECT_EQ(s.Row(), 7);
  EXPECT_EQ(s.Column(), 2);
}

TEST(ScreenModel, ClearToLineEndBlanksFromCursorInCurrentAttribute) {
  ScreenModel s;
  s.GoTo(1, 2);
  PutText(s, std::string(79, 'q'));
  s.GoTo(5, 2);
  s.SetAttribute(0x1F);
  s.ClearToLineEnd();
  EXPECT_EQ(s.RowText(2), "qqqq");
  EXPECT_EQ(s.Column(), 5);
  EXPECT_EQ(s.At(4, 2).attr, 0x07);
  EXPECT_EQ(s.At(5, 2), (Cell{' ', 0x1F}));
  EXPECT_EQ(s.At(80, 2), (Cell{' ', 0x1F}));
}

// From every column near either end of the row: the cells before the
// cursor kept, every cell from it to column 80 blank in the current attribute.
TEST(ScreenModel, ClearToLineEndFromAnyColumn) {
  for (int column : {1, 2, 3, 4, 5, 76, 77, 78, 79, 80}) {
    SCOPED_TRACE(column);
    ScreenModel s;
    s.GoTo(1, 9);
    PutText(s, std::string(80, 'q'));
    s.GoTo(column, 9);
    s.SetAttribute(0x4E);
    s.ClearToLineEnd();
    for (int c = 1; c <= ScreenModel::kColumns; ++c) {
      ASSERT_EQ(s.At(c, 9), c < column ? (Cell{'q', 0x07}) : (Cell{' ', 0x4E})) << c;
    }
    EXPECT_EQ(s.RowText(8), "");
    EXPECT_EQ(s.RowText(10), "");
  }
}

TEST(ScreenModel, GoToOutsideTheScreenIsIgnored) {
  ScreenModel s;
  s.GoTo(7, 8);
  for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}}) {
    s.GoTo(c, r);
    EXPECT_EQ(s.Column(), 7) << c << "," << r;
    EXPECT_EQ(s.Row(), 8) << c << "," << r;
  }
  s.GoTo(80, 25);
  EXPECT_EQ(s.Column(), 80);
  EXPECT_EQ(s.Row(), 25);
}

TEST(ScreenModel, ClearUsesCurrentAttributeAndHomesCursor) {
  ScreenModel s;
  PutText(s, "text");
  s.SetAttribute(0x0F);
  s.Clear();
  EXPECT_EQ(s.Column(), 1);
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.At(40, 13), (Cell{' ', 0x0F}));
  EXPECT_EQ(s.Dump(), std::string(25, '\n'));
}

TEST(ScreenModel, DumpMapsCp437AndTrimsTrailingBlanks) {
  ScreenModel s;
  PutText(s, "A\xC9\xCD\xBB\x01 \xE1  ");
  s.GoTo(1, 25);
  PutText(s, "end");
  std::string expected = "A╔═╗☺ ß\n" + std::string(23, '\n') + "end\n";
  EXPECT_EQ(s.Dump(), expected);
}

// A text written in one call leaves the screen, the cursor and the bells as
// the same bytes written one at a time: runs that end at a control byte, at
// the row's end (wrapping, and scrolling at the bottom) and at the text's end.
TEST(ScreenModel, ATextInOneCallIsItsBytesOneByOne) {
  const struct {
    const char* what;
    int column, row;
    std::string text;
  } kCases[] = {
      {"plain", 1, 1, "Deleting"},
      {"controls between runs", 5, 3, "ab\rcd\n\bef\a\bg"},
      {"wrap at column 80", 75, 4, "0123456789ABCDEF"},
      {"exactly to column 80", 71, 4, "0123456789"},
      {"scroll at the bottom", 70, 25, std::string(100, 'x') + "\r\nlast"},
      // Long runs are passed over eight bytes at a time: a control byte at
      // every place of such a word, and low bytes that are stored, not acted on.
      {"controls inside long runs", 1, 6,
       "ABCDEFGHIJKLMNOP\aQRSTUVWXYZabcdefgh\bijklmnopq\r0123456789\n!"},
      {"low bytes stored", 3, 7,
       std::string("\x01\x02\x03\x04\x05\x06\x09\x0B\x0C\x0E\x0F", 11) + std::string(1, '\0') +
           "abcdefghijklmnop\x0D\x1F\x7F\x80\xFF tail"},
      {"empty", 9, 9, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScreenModel whole, bytes;
    for (ScreenModel* s : {&whole, &bytes}) {
      s->Put('-');  // a row of its own to scroll away
      s->GoTo(c.column, c.row);
      s->SetAttribute(0x1E);
    }
    const uint64_t before = whole.Generation();
    whole.PutText(c.text);
    for (char ch : c.text) bytes.Put(static_cast<uint8_t>(ch));
    EXPECT_EQ(whole.Dump(), bytes.Dump());
    EXPECT_EQ(whole.Column(), bytes.Column());
    EXPECT_EQ(whole.Row(), bytes.Row());
    EXPECT_EQ(whole.Bells(), bytes.Bells());
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      for (int column = 1; column <= ScreenModel::kColumns; ++column) {
        ASSERT_EQ(whole.At(column, row).attr, bytes.At(column, row).attr) << column << "," << row;
      }
    }
    if (!c.text.empty()) {
      EXPECT_GT(whole.Generation(), before);
    }
  }
}

TEST(ScreenModel, GenerationRisesWithEveryChange) {
  ScreenModel s;
  uint64_t g = s.Generation();
  s.Put('x');
  EXPECT_GT(s.Generation(), g);
  g = s.Generation();
  s.GoTo(3, 3);
  EXPECT_GT(s.Generation(), g);
}

TEST(Cp437, MapsEveryByteToADistinctCharacter) {
  // 0x00 and 0x20 both show as a blank; every other byte has its own glyph.
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) EXPECT_TRUE(seen.insert(Cp437ToUnicode(b)).second) << b;
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  std::string s;
  AppendCp437AsUtf8(s, 0x7F);
  AppendCp437AsUtf8(s, 0xFE);
  AppendCp437AsUtf8(s, 0x9C);
  EXPECT_EQ(s, "⌂■£");
}

}  // namespace
}  // namespace nv
