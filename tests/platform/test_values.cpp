/*
 * Checks the platform's value helpers: rounding and scaled division, the screen resolution and the
 * constants derived from it, colour resolution, text conversion between code pages, the defaults
 * of fonts, pens and brushes, and whole-file reading and writing. The tests share no data apart
 * from the screen values, which one test resets and then changes only inside a scope, so the
 * defaults hold again when it ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "kmCodePage.h"
#include "kmColors.h"
#include "kmException.h"
#include "kmFileBytes.h"
#include "kmGraphicsValues.h"
#include "kmMath.h"
#include "kmScreen.h"

namespace km {
namespace {

TEST(Rounding, HalvesGoToEven) {
  struct Case { double in; std::int64_t out; };
  for (auto c : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{-0.5, 0}, Case{-1.5, -2},
                 Case{-2.5, -2}, Case{2.4999, 2}, Case{2.5001, 3}, Case{-7.6, -8}}) {
    EXPECT_EQ(Round(c.in), c.out) << c.in;
  }
}

TEST(Rounding, MulDivRoundsHalfAwayFromZero) {
  // 8 * 96 = 768, and 768 / 72 = 10.67, which rounds to 11: the same step that turns 8 points into
  // pixels at 96 per inch.
  EXPECT_EQ(MulDiv(8, 96, 72), 11);    // 10.67
  EXPECT_EQ(MulDiv(-11, 72, 96), -8);  // -8.25
  EXPECT_EQ(MulDiv(3, 1, 2), 2);       // 1.5 -> 2
  EXPECT_EQ(MulDiv(-3, 1, 2), -2);
  // A zero divisor gives -1 rather than an exception.
  EXPECT_EQ(MulDiv(5, 5, 0), -1);
  EXPECT_EQ(MulDiv(2000000000, 3, 4), 1500000000);  // no 32-bit overflow
}

TEST(Screen, DefaultsTo96AndIsInjectable) {
  // Resets the shared screen values first, so the 96 defaults hold whatever an earlier test left
  // behind.
  RefreshScreenValues();
  EXPECT_EQ(Screen::PixelsPerInchY(), 96);
  EXPECT_DOUBLE_EQ(CPixelsPerInch, 96.0);
  EXPECT_DOUBLE_EQ(CPointsToPixels, 96.0 / 72.0);
  {
    // X and Y differ on purpose: CPixelsPerInch follows the vertical value, 144, so
    // CPointsToPixels is 144 / 72 = 2.
    ScopedScreenResolution hi(120, 144);
    EXPECT_EQ(Screen::PixelsPerInchX(), 120);
    EXPECT_DOUBLE_EQ(CPixelsPerInch, 144.0);
    EXPECT_DOUBLE_EQ(CPointsToPixels, 2.0);
  }
  EXPECT_DOUBLE_EQ(CPixelsPerInch, 96.0);
}

TEST(Colors, SystemColorsResolveThroughTheTable) {
  EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0u);
  EXPECT_EQ(ColorToRGB(clWindowText), 0u);
  EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFFu);
  EXPECT_EQ(ColorToRGB(clSystemColor | 200u), 0u);  // unknown index
  // RGB packs red into the low byte, so 1, 2, 3 reads back as 0x030201.
  EXPECT_EQ(ColorToRGB(RGB(1, 2, 3)), 0x030201u);
  EXPECT_EQ(ColorToRGB(clNone), clNone);
  EXPECT_EQ(GetRValue(RGB(10, 20, 30)), 10);
  EXPECT_EQ(GetGValue(RGB(10, 20, 30)), 20);
  EXPECT_EQ(GetBValue(RGB(10, 20, 30)), 30);
}

TEST(CodePage, Windows1252BothWays) {
  EXPECT_EQ(AnsiToWide("\x80\x9F\xE4\x41"), std::u16string(u"\u20AC\u0178\u00E4A"));
  EXPECT_EQ(WideToAnsi(u"\u20AC\u00E4\u00F6\u00FC\u00DF"), "\x80\xE4\xF6\xFC\xDF");
  // Outside the code page: a question mark, one per code unit.
  EXPECT_EQ(WideToAnsi(u"a\u4E2Db"), "a?b");
  // A character above the 16-bit range takes two UTF-16 code units, and so becomes two question
  // marks.
  EXPECT_EQ(WideToAnsi(u"\U0001F600"), "??");
  // Into a string that held more: it holds the conversion only.
  std::string kept = "an earlier, longer text";
  WideToAnsi(u"ab\u20AC", kept);
  EXPECT_EQ(kept, "ab\x80");
  WideToAnsi(u"", kept);
  EXPECT_EQ(kept, "");
  // Undefined bytes survive the round trip.
  for (unsigned b : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) {
    std::string s(1, static_cast<char>(b));
    EXPECT_EQ(WideToAnsi(AnsiToWide(s)), s);
  }
  // Every byte round-trips.
  std::string all;
  // All 256 byte values, including the undefined ones, must survive the trip through wide text.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
}

TEST(CodePage, Utf8BothWaysAndMalformedInput) {
  std::u16string text = u"Gr\u00FC\u00DFe \u20AC \U0001F600";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  EXPECT_EQ(WideToUtf8(u"\u00E4"), "\xC3\xA4");
  EXPECT_EQ(Utf8ToWide("a\xC3"), std::u16string(u"a\uFFFD"));           // truncated
  EXPECT_EQ(Utf8ToWide("\xC0\x80"), std::u16string(u"\uFFFD\uFFFD"));   // overlong
  EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), std::u16string(u"\uFFFD\uFFFD\uFFFD"));  // surrogate
  // A lone high surrogate cannot be encoded, so the replacement character is written in its place.
  EXPECT_EQ(WideToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(CodePage, Utf16BigEndianWithMark) {
  EXPECT_EQ(WideToUtf16BEWithMark(u""), "\xFE\xFF");
  // The length is passed explicitly because the expected bytes contain zeros: 2 for the mark, 2
  // each for the first two characters and 4 for the surrogate pair make 10.
  EXPECT_EQ(WideToUtf16BEWithMark(u"A\u20AC\U0001F600"), std::string("\xFE\xFF\x00" "A\x20\xAC\xD8\x3D\xDE\x00", 10));
}

TEST(GraphicsValues, FontSizeAndHeightFollowTheScreen) {
  TFont f;
  EXPECT_EQ(f.GetName(), u"Tahoma");
  // A negative height is the character height: 8 * 96 / 72 = 10.67 rounds to 11, size 12 gives 16,
  // and at 384 per inch size 10 gives 53.33, so 53.
  EXPECT_EQ(f.GetHeight(), -11);
  EXPECT_EQ(f.GetSize(), 8);
  f.SetSize(12);
  EXPECT_EQ(f.GetHeight(), -16);
  f.SetPixelsPerInch(384);
  f.SetSize(10);
  EXPECT_EQ(f.GetHeight(), -53);  // 53.33
  f.SetStyle({TFontStyle::fsBold, TFontStyle::fsUnderline});
  EXPECT_TRUE(f.IsBold());
  EXPECT_FALSE(f.IsItalic());
  TFont g;
  g.Assign(f);
  EXPECT_EQ(g, f);
}

TEST(GraphicsValues, PenAndBrushDefaults) {
  TPen p;
  EXPECT_EQ(p.GetColor(), clBlack);
  EXPECT_EQ(p.GetWidth(), 1);
  EXPECT_EQ(p.GetStyle(), TPenStyle::psSolid);
  EXPECT_EQ(p.GetMode(), TPenMode::pmCopy);
  TBrush b;
  EXPECT_EQ(b.GetColor(), clWhite);
  EXPECT_EQ(b.GetStyle(), TBrushStyle::bsSolid);
}

TEST(FileBytes, WholeFilesOfEverySizeReadBackExactly) {
  namespace fs = std::filesystem;
  // The process id in the name keeps concurrent runs from sharing a directory.
  const fs::path dir = fs::temp_directory_path() / ("km_file_bytes_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Around the read block of 64 KiB, with zero bytes and every byte value.
  for (std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 200001u}) {
    TBytes bytes(size);
    // The i / 256 term shifts each 256-byte block, so the content does not repeat with a period of
    // 256 bytes, and odd 131 covers every byte value.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 256) & 0xFF);
    const std::string path = (dir / ("f" + std::to_string(size))).string();
    WriteFileBytes(path, bytes);
    EXPECT_EQ(ReadFileBytes(path), bytes) << size;
  }
  fs::remove_all(dir);
  // A file whose size is not known beforehand still reads whole.
  const TBytes status = ReadFileBytes("/proc/self/status");
  EXPECT_NE(std::string(status.begin(), status.end()).find("VmPeak"), std::string::npos);
  // The directory was removed above, so this path cannot exist and the read must throw.
  EXPECT_THROW(ReadFileBytes((dir / "missing").string()), EkmError);
}

}  // namespace
}  // namespace km
