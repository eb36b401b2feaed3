#include <gtest/gtest.h>

#include <cstdio>
#include <numbers>
#include <string>

#include "kmCodePage.h"
#include "kmColors.h"
#include "kmScreen.h"
#include "kmUtils3.h"

namespace km {
namespace {

TEST(Hex, ByteStringsTwoDigitsPerByte) {
  EXPECT_EQ(GetHexOfStr(std::string("\x00\x7F\xFF", 3)), "007FFF");
  EXPECT_EQ(GetHexOfStr(""), "");
  EXPECT_EQ(GetHexOfStr("\x0a\xab"), "0AAB");
}

TEST(Hex, WideStringsFourDigitsPerCodeUnit) {
  EXPECT_EQ(GetHexOfStrw(u"A\u20AC"), "004120AC");
  EXPECT_EQ(GetHexOfStrw(u""), "");
  EXPECT_EQ(GetHexOfStrw(u"\U0001F600"), "D83DDE00");  // each code unit of a pair
  EXPECT_EQ(GetHexOfStrw(u"\uFEFF\u00ff"), "FEFF00FF");
}

TEST(Text, SameTextComparesEveryCodeUnit) {
  struct Case {
    std::u16string a, b;
    bool same;
  };
  const std::u16string line = u"A line of text that is long enough to be compared in pieces, 0123456789";
  const Case cases[] = {
      {u"", u"", true},
      {u"", u"a", false},
      {line, line, true},
      {line, line.substr(0, line.size() - 1), false},
      {line, line.substr(0, line.size() - 1) + u"8", false},  // only the last unit differs
      {u"x" + line, u"y" + line, false},                       // only the first
      {std::u16string{0xFFFF, 0xD800}, std::u16string{0xFFFF, 0xD800}, true},
      {u"\uFFFF", u"\uFFFE", false},
      {u"\u0100", u"\u0001", false},  // the same bytes in another order
      {std::u16string(u"a\0b", 3), std::u16string(u"a\0c", 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a.size() << " " << c.b.size();
    EXPECT_EQ(SameText(c.b, c.a), c.same);
  }
}

TEST(Colors, ColorToPDFColor) {
  struct Case {
    TColor color;
    const char* text;
  };
  for (auto c : {Case{RGB(255, 0, 0), "1.0000 0.0000 0.0000"}, Case{RGB(255, 0, 128), "1.0000 0.0000 0.5020"},
                 Case{RGB(0, 0, 0), "0.0000 0.0000 0.0000"}, Case{RGB(1, 2, 254), "0.0039 0.0078 0.9961"},
                 Case{clBtnFace, "0.9412 0.9412 0.9412"},  // a system colour resolves first
                 Case{clWindowText, "0.0000 0.0000 0.0000"}}) {
    EXPECT_EQ(ColorToPDFColor(c.color), c.text) << std::hex << c.color;
  }
  // Every component value, in each of the three places, with printf as the
  // oracle; appended after what the text already holds.
  for (int i = 0; i < 256; ++i) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "q %.4f %.4f %.4f", i / 255.0, (255 - i) / 255.0, ((i * 7) % 256) / 255.0);
    std::string text = "q ";
    AppendPDFColor(text, RGB(i, 255 - i, (i * 7) % 256));
    ASSERT_EQ(text, expected) << i;
  }
}

TEST(Colors, ColorBGRToRGBAndCheckSysColor) {
  EXPECT_EQ(ColorBGRToRGB(RGB(255, 0, 0)), "FF0000");
  EXPECT_EQ(ColorBGRToRGB(RGB(0x12, 0x34, 0x56)), "123456");
  EXPECT_EQ(ColorBGRToRGB(clBtnFace), "F0F0F0");
  EXPECT_EQ(ColorBGRToRGB(clHighlight), ColorBGRToRGB(GetSysColor(COLOR_HIGHLIGHT)));
  EXPECT_NE(GetSysColor(COLOR_HIGHLIGHT), 0u);

  TColor c = clBtnFace;
  CheckSysColor(c);
  EXPECT_EQ(c, 0xF0F0F0u);
  c = RGB(1, 2, 3);
  CheckSysColor(c);
  EXPECT_EQ(c, RGB(1, 2, 3));
  c = 0x7F000000u | RGB(1, 2, 3);  // only 0xFF marks a system colour
  CheckSysColor(c);
  EXPECT_EQ(c, 0x7F030201u);
}

TEST(Escape, PdfLiteralStrings) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"ab\tc", u"ab      c"},  // six spaces to column 8
      {u"\t", u"        "},
      {u"(x)", u"\\(x\\)"},
      {u"a\\b", u"a\\\\b"},
      {u"\bx\t", u"\\bx       "},   // a backspace does not move the column
      {u"\fx\t", u"\\fx       "},   // nor does a form feed
      {u"a\nb\tc", u"a\\nb     c"},  // a line break counts as a column
      {u"a\rb", u"a\\rb"},
      {u"((((((()\t", u"\\(\\(\\(\\(\\(\\(\\(\\)        "},  // eight escaped characters fill a tab stop
      {u"\u20AC\t", u"\u20AC       "},
      {u"12345678\t", u"12345678        "},
      {u"abcdefghij\tx", u"abcdefghij      x"},        // a long plain run, then a tab
      {u"abc(defghij\t", u"abc\\(defghij     "},     // an escape inside counts one column
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(StringToEscapeString(c.in), c.out);
  EXPECT_EQ(StringToEscapeString(std::string("a(\t\xE4)")), std::string("a\\(      \xE4\\)"));
  // Appended, the same bytes follow what the text already held, and the
  // tab stops are counted from the start of the escaped text; the byte form
  // of every case is its WideToAnsi.
  for (const auto& c : cases) {
    std::string out = "(abc";
    AppendEscapeString(out, WideToAnsi(c.in));
    EXPECT_EQ(out, "(abc" + WideToAnsi(c.out)) << WideToUtf8(c.in);
  }
}

TEST(Replace, IgnoresCaseAndKeepsTheRest) {
  struct Case {
    std::u16string s, old_pattern, new_pattern, out;
  };
  const Case cases[] = {
      {u"Page 1 of PAGE", u"page", u"x", u"x 1 of x"},
      {u"Page 1 of PAGE", u"", u"x", u"Page 1 of PAGE"},
      {u"", u"a", u"b", u""},
      {u"aaa", u"a", u"aa", u"aaaaaa"},  // inserted text is not searched again
      {u"abcABC", u"BC", u"", u"aA"},
      {u"<%PgCnt%> pages", u"<%pgcnt%>", u"12", u"12 pages"},
      {u"\u00E4rger \u00C4RGER", u"\u00C4rger", u"x", u"x x"},  // beyond ASCII
      {u"nothing here", u"xyz", u"q", u"nothing here"},
      {u"ab", u"abc", u"q", u"ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceString(c.s, c.old_pattern, c.new_pattern), c.out);
}

TEST(Search, PosEx) {
  struct Case {
    std::u16string sub, s;
    int offset, pos;
  };
  for (const auto& c : {Case{u"ab", u"abab", 2, 3}, Case{u"ab", u"abab", 4, 0}, Case{u"ab", u"abab", 1, 1},
                        Case{u"ab", u"abab", 3, 3}, Case{u"", u"abab", 1, 0}, Case{u"x", u"abab", 1, 0},
                        Case{u"b", u"abab", 5, 0}, Case{u"abab", u"ab", 1, 0},
                        Case{u"ab", u"abab", 0, 0}, Case{u"ab", u"abab", -3, 0}}) {
    EXPECT_EQ(PosEx(c.sub, c.s, c.offset), c.pos) << c.offset;
  }
}

TEST(Substrings, RightStrAndMidStr) {
  EXPECT_EQ(RightStr(u"abcdef", 2), u"ef");
  EXPECT_EQ(RightStr(u"abc", 10), u"abc");
  EXPECT_EQ(RightStr(u"abc", 0), u"");
  EXPECT_EQ(RightStr(u"abc", -1), u"");
  EXPECT_EQ(MidStr(u"abcdef", 2, 3), u"bcd");
  EXPECT_EQ(MidStr(u"abcdef", 5, 10), u"ef");
  EXPECT_EQ(MidStr(u"abcdef", 7, 1), u"");
  EXPECT_EQ(MidStr(u"abcdef", 0, 2), u"ab");
  EXPECT_EQ(MidStr(u"abcdef", 2, 0), u"");
  EXPECT_EQ(IfThen(true, 1, 2), 1);
  EXPECT_EQ(IfThen(false, 1, 2), 2);
}

TEST(Conversions, AnglesAndPoints) {
  EXPECT_DOUBLE_EQ(DegreesToRadians(180), std::numbers::pi);
  EXPECT_DOUBLE_EQ(DegreesToRadians(-90), -std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(RadiansToDegrees(std::numbers::pi / 4), 45);
  ScopedScreenResolution screen(96, 96);
  EXPECT_DOUBLE_EQ(PixelsToPoints(96), 72);
  EXPECT_DOUBLE_EQ(PointsToPixels(72), 96);
  ScopedScreenResolution hi(300, 120);  // the vertical resolution counts
  EXPECT_DOUBLE_EQ(PixelsToPoints(120), 72);
  EXPECT_DOUBLE_EQ(PointsToPixels(36), 60);
}

}  // namespace
}  // namespace km
