// Raster operations: every named operation code against its truth table
// (pattern, source and destination bits), byte and bitmap wise, and the
// bitmap copies the metafile bitmaps are cut, mirrored and stretched with.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "kmBitmap.h"
#include "kmCanvas.h"
#include "kmRasterOp.h"

namespace km {
namespace {

struct NamedRop {
  const char* name;
  std::uint32_t code;
  // The operation as a formula over single bits.
  std::function<bool(bool p, bool s, bool d)> formula;
  bool usesSource, usesDestination;
};

const NamedRop kRops[] = {
    {"SRCCOPY", SRCCOPY, [](bool, bool s, bool) { return s; }, true, false},
    {"SRCPAINT", SRCPAINT, [](bool, bool s, bool d) { return s || d; }, true, true},
    {"SRCAND", SRCAND, [](bool, bool s, bool d) { return s && d; }, true, true},
    {"SRCINVERT", SRCINVERT, [](bool, bool s, bool d) { return s != d; }, true, true},
    {"SRCERASE", SRCERASE, [](bool, bool s, bool d) { return s && !d; }, true, true},
    {"NOTSRCCOPY", NOTSRCCOPY, [](bool, bool s, bool) { return !s; }, true, false},
    {"NOTSRCERASE", NOTSRCERASE, [](bool, bool s, bool d) { return !(s || d); }, true, true},
    {"MERGECOPY", MERGECOPY, [](bool p, bool s, bool) { return p && s; }, true, false},
    {"MERGEPAINT", MERGEPAINT, [](bool, bool s, bool d) { return !s || d; }, true, true},
    {"PATCOPY", PATCOPY, [](bool p, bool, bool) { return p; }, false, false},
    {"PATPAINT", PATPAINT, [](bool p, bool s, bool d) { return p || !s || d; }, true, true},
    {"PATINVERT", PATINVERT, [](bool p, bool, bool d) { return p != d; }, false, true},
    {"DSTINVERT", DSTINVERT, [](bool, bool, bool d) { return !d; }, false, true},
    {"BLACKNESS", BLACKNESS, [](bool, bool, bool) { return false; }, false, false},
    {"WHITENESS", WHITENESS, [](bool, bool, bool) { return true; }, false, false},
    // Codes without a name in the list, as real metafiles use them.
    {"DSPDxax", 0x00E20746, [](bool p, bool s, bool d) { return ((d != p) && s) != d; }, true, true},
    {"D (no-op)", 0x00AA0029, [](bool, bool, bool d) { return d; }, false, true},
};

TEST(RasterOps, EveryCodeMatchesItsTruthTable) {
  for (const NamedRop& rop : kRops) {
    for (int bits = 0; bits < 8; ++bits) {
      const bool p = bits & 4, s = bits & 2, d = bits & 1;
      const std::uint8_t want = rop.formula(p, s, d) ? 0xFF : 0x00;
      EXPECT_EQ(Rop3(rop.code, p ? 0xFF : 0, s ? 0xFF : 0, d ? 0xFF : 0), want)
          << rop.name << " P" << p << " S" << s << " D" << d;
    }
    EXPECT_EQ(RopUsesSource(rop.code), rop.usesSource) << rop.name;
    EXPECT_EQ(RopUsesDestination(rop.code), rop.usesDestination) << rop.name;
  }
}

TEST(RasterOps, BytesCombineBitByBit) {
  std::mt19937 random(7);
  for (const NamedRop& rop : kRops) {
    for (int n = 0; n < 50; ++n) {
      const auto p = static_cast<std::uint8_t>(random()), s = static_cast<std::uint8_t>(random()),
                 d = static_cast<std::uint8_t>(random());
      std::uint8_t want = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (rop.formula((p >> bit) & 1, (s >> bit) & 1, (d >> bit) & 1)) want |= static_cast<std::uint8_t>(1 << bit);
      ASSERT_EQ(Rop3(rop.code, p, s, d), want) << rop.name;
    }
  }
}

// The byte-mask form, on bytes and on whole colours, agrees with the truth
// table read bit by bit, for every one of the 256 operations (the low word of
// the code plays no part).
TEST(RasterOps, PreparedOperationsAgreeWithTheTruthTableForEveryCode) {
  std::mt19937 random(11);
  for (std::uint32_t code = 0; code < 256; ++code) {
    const std::uint32_t rop = code << 16 | (random() & 0xFFFF);
    const TRop3 op(rop);
    for (int n = 0; n < 200; ++n) {
      const auto p = static_cast<std::uint8_t>(random()), s = static_cast<std::uint8_t>(random()),
                 d = static_cast<std::uint8_t>(random());
      std::uint8_t want = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int index = ((p >> bit) & 1) << 2 | ((s >> bit) & 1) << 1 | ((d >> bit) & 1);
        if ((code >> index) & 1) want |= static_cast<std::uint8_t>(1 << bit);
      }
      ASSERT_EQ(op(p, s, d), want) << std::hex << rop << " " << int(p) << " " << int(s) << " " << int(d);
      ASSERT_EQ(Rop3(rop, p, s, d), want) << std::hex << rop;
    }
    // Whole colours: each channel as the truth table gives it, whatever the
    // fourth bytes hold, and a zero fourth byte in the result.
    for (int n = 0; n < 50; ++n) {
      const TColor p = random(), s = random(), d = random();
      TColor want = 0;
      for (int bit = 0; bit < 24; ++bit) {
        const int index = ((p >> bit) & 1) << 2 | ((s >> bit) & 1) << 1 | ((d >> bit) & 1);
        if ((code >> index) & 1) want |= 1u << bit;
      }
      ASSERT_EQ(op.Color(p, s, d), want) << std::hex << rop << " " << p << " " << s << " " << d;
      ASSERT_EQ(Rop3Color(rop, p, s, d), want) << std::hex << rop;
    }
  }
}

TEST(RasterOps, BitmapsCombinePixelByPixelOverTheirCommonPart) {
  // A 3 x 2 source onto a 2 x 3 destination: the 2 x 2 both cover change.
  TBitmap source(3, 2, TPixelFormat::pf24bit);
  const TColor colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(18, 52, 86), RGB(255, 255, 255), RGB(0, 0, 0)};
  for (int i = 0; i < 6; ++i) source.SetPixel(i % 3, i / 3, colours[i]);
  const TColor pattern = RGB(0x0F, 0xF0, 0x55);
  for (const NamedRop& rop : kRops) {
    for (TPixelFormat pf : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
      TBitmap dest(2, 3, pf);
      dest.Fill(RGB(0xAA, 0x33, 0xC3));
      ApplyRasterOp(dest, source, pattern, rop.code);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
          const TColor d = RGB(0xAA, 0x33, 0xC3);
          const TColor want = y < 2 ? Rop3Color(rop.code, pattern, source.GetPixel(x, y), d) : d;
          EXPECT_EQ(dest.GetPixel(x, y), want) << rop.name << " at " << x << "," << y;
        }
    }
  }
  TBitmap palette(2, 2, TPixelFormat::pf8bit);
  EXPECT_THROW(ApplyRasterOp(palette, source, pattern, SRCCOPY), EkmError);
}

TEST(BitmapCopies, CutMirrorAndStretchKeepFormatAndPalette) {
  TBitmap b(3, 2, TPixelFormat::pf4bit);
  b.SetPalette({clBlack, clRed, clLime, clBlue, clWhite});
  // Row 0: red lime blue; row 1: white black red.
  const TColor colours[] = {clRed, clLime, clBlue, clWhite, clBlack, clRed};
  for (int i = 0; i < 6; ++i) b.SetPixel(i % 3, i / 3, colours[i]);

  const TBitmap cut = b.Copy(TRect{1, 0, 5, 1});  // clipped to the bitmap
  ASSERT_EQ(cut.GetWidth(), 2);
  ASSERT_EQ(cut.GetHeight(), 1);
  EXPECT_EQ(cut.GetPixelFormat(), TPixelFormat::pf4bit);
  EXPECT_EQ(cut.GetPixel(0, 0), clLime);
  EXPECT_EQ(cut.GetPixel(1, 0), clBlue);
  EXPECT_TRUE(b.Copy(TRect{5, 5, 9, 9}).Empty());

  const TBitmap mirrored = b.Resampled(3, 2, true, true);
  EXPECT_EQ(mirrored.GetPixel(0, 0), clRed);    // was bottom-right
  EXPECT_EQ(mirrored.GetPixel(2, 1), clRed);    // was top-left
  EXPECT_EQ(mirrored.GetPixel(1, 0), clBlack);

  const TBitmap twice = b.Resampled(6, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(twice.GetPixel(x, y), b.GetPixel(x / 2, y / 2)) << x << "," << y;
  TBitmap wide(4, 1, TPixelFormat::pf24bit);
  for (int x = 0; x < 4; ++x) wide.SetPixel(x, 0, RGB(x * 60, 0, 0));
  const TBitmap half = wide.Resampled(2, 1);
  EXPECT_EQ(half.GetPixel(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(half.GetPixel(1, 0), RGB(120, 0, 0));
  EXPECT_TRUE(wide.Resampled(0, 3).Empty());
}

}  // namespace
}  // namespace km
