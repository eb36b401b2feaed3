// The bitmap canvas and metafile replay: shapes and their sampled pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kmBitmap.h"
#include "kmByteReader.h"
#include "kmEmfPlayer.h"
#include "kmJpegImage.h"
#include "kmLargeBlock.h"
#include "kmMetafileCanvas.h"

namespace km {
namespace {

struct Sample {
  int x, y;
  TColor color;
};

struct ShapeCase {
  const char* name;
  std::function<void(TCanvas&)> draw;
  std::vector<Sample> samples;
};

void Solid(TCanvas& c, TColor pen, TColor brush, int width = 1) {
  c.GetPen().SetColor(pen);
  c.GetPen().SetWidth(width);
  c.GetBrush().SetColor(brush);
  c.GetBrush().SetStyle(TBrushStyle::bsSolid);
}

// Every case draws on a white 40 x 30 canvas.
std::vector<ShapeCase> Shapes() {
  return {
      {"rectangle: 1-pixel outline on the first and last rows and columns, brush inside",
       [](TCanvas& c) { Solid(c, clRed, clBlue); c.Rectangle(5, 5, 15, 12); },
       {{5, 5, clRed}, {14, 5, clRed}, {5, 11, clRed}, {14, 11, clRed}, {10, 8, clBlue}, {15, 8, clWhite},
        {10, 12, clWhite}, {4, 8, clWhite}}},
      {"rectangle with a clear pen fills one pixel less right and bottom",
       [](TCanvas& c) { Solid(c, clRed, clBlue); c.GetPen().SetStyle(TPenStyle::psClear); c.Rectangle(5, 5, 15, 12); },
       {{5, 5, clBlue}, {13, 10, clBlue}, {14, 10, clWhite}, {13, 11, clWhite}}},
      {"FillRect covers x1..x2-1",
       [](TCanvas& c) { Solid(c, clRed, clGreen); c.FillRect(TRect{2, 3, 6, 7}); },
       {{2, 3, clGreen}, {5, 6, clGreen}, {6, 6, clWhite}, {5, 7, clWhite}, {1, 3, clWhite}}},
      {"horizontal line leaves out its last pixel",
       [](TCanvas& c) { Solid(c, clBlack, clWhite); c.MoveTo(3, 4); c.LineTo(10, 4); },
       {{3, 4, clBlack}, {9, 4, clBlack}, {10, 4, clWhite}, {6, 3, clWhite}, {6, 5, clWhite}}},
      {"vertical line", [](TCanvas& c) { Solid(c, clBlack, clWhite); c.MoveTo(7, 2); c.LineTo(7, 20); },
       {{7, 2, clBlack}, {7, 19, clBlack}, {7, 20, clWhite}, {8, 10, clWhite}}},
      {"ellipse: filled centre, white corners",
       [](TCanvas& c) { Solid(c, clBlack, clYellow); c.Ellipse(0, 0, 40, 30); },
       {{20, 15, clYellow}, {1, 1, clWhite}, {38, 28, clWhite}, {20, 0, clBlack}, {0, 15, clBlack}}},
      {"polygon triangle",
       [](TCanvas& c) {
         Solid(c, clBlue, clBlue);
         TPoint pts[3] = {{0, 0}, {30, 0}, {0, 20}};
         c.Polygon(pts);
       },
       {{5, 5, clBlue}, {25, 15, clWhite}, {1, 1, clBlue}}},
      {"pie quarter: the upper right quarter of the box",
       [](TCanvas& c) { Solid(c, clGreen, clGreen); c.Pie(0, 0, 30, 30, 30, 15, 15, 0); },
       {{20, 8, clGreen}, {8, 20, clWhite}, {8, 8, clWhite}, {20, 20, clWhite}}},
      {"hatched brush in transparent mode keeps the background",
       [](TCanvas& c) {
         Solid(c, clBlack, clRed);
         c.GetPen().SetStyle(TPenStyle::psClear);
         c.GetBrush().SetStyle(TBrushStyle::bsHorizontal);
         c.SetBkMode(TRANSPARENT);
         c.Rectangle(0, 0, 16, 16);
       },
       {{3, 7, clRed}, {3, 6, clWhite}, {3, 15, clWhite}}},
      {"clip rectangle limits drawing",
       [](TCanvas& c) { Solid(c, clRed, clRed); c.IntersectClipRect(TRect{0, 0, 10, 10}); c.FillRect(TRect{0, 0, 20, 20}); },
       {{9, 9, clRed}, {10, 9, clWhite}, {9, 10, clWhite}}},
      {"saved clip comes back with RestoreDC",
       [](TCanvas& c) {
         Solid(c, clRed, clRed);
         c.SaveDC();
         c.IntersectClipRect(TRect{0, 0, 5, 5});
         c.RestoreDC(-1);
         c.FillRect(TRect{0, 0, 20, 20});
       },
       {{15, 15, clRed}}},
      {"world transform translates",
       [](TCanvas& c) {
         Solid(c, clBlue, clBlue);
         c.SetWorldTransform(TXForm{1, 0, 0, 1, 10, 5});
         c.FillRect(TRect{0, 0, 4, 4});
       },
       {{10, 5, clBlue}, {13, 8, clBlue}, {9, 5, clWhite}, {14, 8, clWhite}}},
      {"anisotropic mapping scales by viewport / window",
       [](TCanvas& c) {
         Solid(c, clBlue, clBlue);
         c.SetMapMode(MM_ANISOTROPIC);
         c.SetWindowExtEx(100, 100);
         c.SetViewportExtEx(50, 50);
         c.FillRect(TRect{20, 20, 40, 40});
       },
       {{10, 10, clBlue}, {19, 19, clBlue}, {20, 20, clWhite}, {9, 9, clWhite}}},
      {"path fill",
       [](TCanvas& c) {
         Solid(c, clRed, clGreen);
         c.BeginPath();
         c.MoveTo(0, 0);
         c.LineTo(20, 0);
         c.LineTo(20, 20);
         c.LineTo(0, 20);
         c.CloseFigure();
         c.EndPath();
         c.FillPath();
       },
       {{10, 10, clGreen}, {25, 10, clWhite}}},
      {"SetPixel", [](TCanvas& c) { c.SetPixel(3, 4, clPurple); }, {{3, 4, clPurple}, {4, 4, clWhite}}},
  };
}

TBitmap White(int w, int h) {
  TBitmap b(w, h);
  b.Fill(clWhite);
  return b;
}

void ExpectSamples(const TBitmap& b, const ShapeCase& cs, const std::string& how) {
  for (const Sample& s : cs.samples)
    EXPECT_EQ(b.GetPixel(s.x, s.y), s.color) << how << ": " << cs.name << " at (" << s.x << ", " << s.y << ")";
}

TEST(RasterCanvas, ShapesGiveTheExpectedPixels) {
  for (const ShapeCase& cs : Shapes()) {
    TBitmap b = White(40, 30);
    cs.draw(b.Canvas());
    ExpectSamples(b, cs, "drawn");
  }
}

// A bitmap whose pixels and drawing surface are large blocks (huge pages)
// draws as a small one does, up to its far corner.
TEST(RasterCanvas, ALargeBitmapDrawsAsASmallOne) {
  const int w = 1300, h = 1000;  // a 24-bit bitmap and a 32-bit surface past kLargeBlockBytes
  ASSERT_GE(static_cast<std::size_t>(w) * h * 4, kLargeBlockBytes);
  for (const ShapeCase& cs : Shapes()) {
    TBitmap b = White(w, h);
    cs.draw(b.Canvas());
    ExpectSamples(b, cs, "large");
  }
  TBitmap b = White(w, h);
  TCanvas& c = b.Canvas();
  c.GetBrush().SetColor(clBlue);
  c.GetPen().SetColor(clRed);
  c.Rectangle(w - 20, h - 15, w - 5, h - 3);
  EXPECT_EQ(b.GetPixel(w - 20, h - 15), clRed);
  EXPECT_EQ(b.GetPixel(w - 12, h - 9), clBlue);
  EXPECT_EQ(b.GetPixel(w - 5, h - 9), clWhite);
  EXPECT_EQ(b.GetPixel(w - 1, h - 1), clWhite);
  EXPECT_EQ(b.GetPixel(0, 0), clWhite);
}

TEST(LargeBlocks, BlocksOnBothSidesOfTheThresholdKeepTheirBytes) {
  for (std::size_t size : {std::size_t{2}, kLargeBlockBytes - 1, kLargeBlockBytes, kLargeBlockBytes + 1,
                           std::size_t{67} << 20}) {
    SCOPED_TRACE(size);
    TLargeBlock block(size);
    ASSERT_NE(block.Data(), nullptr);
    EXPECT_EQ(block.Size(), size);
    if (size >= kLargeBlockBytes) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Data()) % (2u << 20), 0u);
    }
    block.Data()[0] = 0x5A;
    block.Data()[size - 1] = 0xA5;
    TLargeBlock moved(std::move(block));
    EXPECT_EQ(block.Data(), nullptr);
    EXPECT_EQ(block.Size(), 0u);
    EXPECT_EQ(moved.Data()[0], 0x5A);
    EXPECT_EQ(moved.Data()[size - 1], 0xA5);
    block = std::move(moved);  // the empty one takes it back, the other is freed empty
    EXPECT_EQ(block.Data()[size - 1], 0xA5);
  }
  // Pixels in a container grow across the threshold and shrink back, keeping their values.
  std::vector<std::uint8_t, TLargeBlockAllocator<std::uint8_t>> pixels(1000, 7);
  pixels.resize(kLargeBlockBytes + 10, 9);
  EXPECT_EQ(pixels[999], 7);
  EXPECT_EQ(pixels[kLargeBlockBytes + 9], 9);
  pixels.resize(10);
  pixels.shrink_to_fit();
  EXPECT_EQ(pixels[9], 7);
}

TEST(RasterCanvas, ReplayedMetafileGivesTheSamePixels) {
  for (const ShapeCase& cs : Shapes()) {
    TMetafile mf;
    mf.SetWidth(40);
    mf.SetHeight(30);
    {
      TMetafileCanvas rec(mf);
      cs.draw(rec);
    }
    TBitmap b = White(40, 30);
    b.Canvas().StretchDraw(TRect{0, 0, 40, 30}, mf);
    ExpectSamples(b, cs, "replayed");
  }
}

TEST(RasterCanvas, MetafileStretchedIntoADestinationRectangle) {
  TMetafile mf;
  mf.SetWidth(20);
  mf.SetHeight(10);
  {
    TMetafileCanvas rec(mf);
    rec.GetBrush().SetColor(clRed);
    rec.FillRect(TRect{0, 0, 10, 10});  // left half red
  }
  TBitmap b = White(60, 40);
  b.Canvas().StretchDraw(TRect{10, 10, 50, 30}, mf);  // twice the size, moved by (10, 10)
  EXPECT_EQ(b.GetPixel(10, 10), clRed);
  EXPECT_EQ(b.GetPixel(29, 29), clRed);
  EXPECT_EQ(b.GetPixel(30, 20), clWhite);
  EXPECT_EQ(b.GetPixel(9, 10), clWhite);
  EXPECT_EQ(b.GetPixel(15, 30), clWhite);
}

TEST(RasterCanvas, MetafileIntoMetafileKeepsTheDrawing) {
  TMetafile inner;
  inner.SetWidth(20);
  inner.SetHeight(20);
  {
    TMetafileCanvas rec(inner);
    rec.GetBrush().SetColor(clBlue);
    rec.FillRect(TRect{0, 0, 10, 20});
  }
  TMetafile outer;
  outer.SetWidth(40);
  outer.SetHeight(40);
  {
    TMetafileCanvas rec(outer);
    rec.StretchDraw(TRect{0, 0, 40, 40}, inner);
  }
  TBitmap b = White(40, 40);
  b.Canvas().Draw(0, 0, outer);
  EXPECT_EQ(b.GetPixel(0, 0), clBlue);
  EXPECT_EQ(b.GetPixel(19, 39), clBlue);
  EXPECT_EQ(b.GetPixel(20, 10), clWhite);
}

// Records the recording canvas never writes, played onto a bitmap: a
// horizontal gradient rectangle as strips from its left colour to its right
// one, short text and a region painted with the brush.
TEST(RasterCanvas, PlayedGradientsShortTextAndRegionPaints) {
  TBytes emf;
  ByteWriter w(emf);
  auto record = [&](std::uint32_t type, const std::vector<std::uint32_t>& words) {
    w.U32(type);
    w.U32(static_cast<std::uint32_t>(8 + 4 * words.size()));
    for (std::uint32_t v : words) w.U32(v);
  };
  // The header: bounds and a frame of 60 x 40 pixels at 96 dots per inch.
  record(1, {0, 0, 59, 39, 0, 0, 1588, 1058, 0x464D4520, 0x10000, 0, 0, 4, 0, 0, 0, 1920, 1080, 508, 286});
  // EMR_GRADIENTFILL: red at x 0 to blue at x 40, y 0 to 20.
  record(118, {0, 0, 39, 19, 2, 1, 0, 0, 0, 0xFF00, 0, 40, 20, 0, 0xFF00, 0, 1});
  // EMR_CREATEBRUSHINDIRECT green, selected; EMR_PAINTRGN of (45, 0)-(55, 10).
  record(39, {1, 0, 0x00FF00, 0});
  record(37, {1});
  record(74, {0, 0, 0, 0, 48, 32, 1, 1, 16, 45, 0, 55, 10, 45, 0, 55, 10});
  // EMR_SMALLTEXTOUT of "HH" in single bytes, without a rectangle, at (2, 22).
  record(108, {2, 22, 2, 0x300, 1, 0x3F800000, 0x3F800000, 0x4848});
  record(14, {0, 16, 20});
  ByteWriter(emf).PatchU32(48, static_cast<std::uint32_t>(emf.size()));
  TMetafile mf;
  mf.LoadFromBytes(emf);
  TBitmap b = White(60, 40);
  b.Canvas().StretchDraw(TRect{0, 0, 60, 40}, mf);
  const TColor left = b.GetPixel(1, 10), right = b.GetPixel(38, 10);
  EXPECT_GT(GetRValue(left), 200);
  EXPECT_LT(GetBValue(left), 60);
  EXPECT_GT(GetBValue(right), 200);
  EXPECT_LT(GetRValue(right), 60);
  EXPECT_EQ(b.GetPixel(50, 5), clLime);
  EXPECT_EQ(b.GetPixel(50, 15), clWhite);
  bool ink = false;
  for (int y = 22; y < 40; ++y)
    for (int x = 2; x < 30; ++x) ink = ink || b.GetPixel(x, y) != clWhite;
  EXPECT_TRUE(ink);
}

TEST(RasterCanvas, TextPaintsInTheTextColour) {
  TBitmap b = White(120, 40);
  TCanvas& c = b.Canvas();
  c.GetFont().SetName(u"DejaVu Sans");
  c.GetFont().SetHeight(-24);
  c.GetFont().SetColor(clRed);
  c.SetBkMode(TRANSPARENT);
  c.TextOut(2, 2, u"HHHH");
  int red = 0, other = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      TColor p = b.GetPixel(x, y);
      if (p == clRed) ++red;
      else if (p != clWhite) ++other;
    }
  EXPECT_GT(red, 100);
  EXPECT_EQ(other, 0) << "no anti-aliasing: only text colour and background";
  // Advances place the glyphs: the four H take about the sum of the advances.
  auto adv = c.TextAdvances(u"HHHH");
  int sum = 0;
  for (int a : adv) sum += a;
  int rightmost = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x)
      if (b.GetPixel(x, y) == clRed) rightmost = std::max(rightmost, x);
  EXPECT_NEAR(rightmost, 2 + sum, 4);
}

TEST(RasterCanvas, BitmapRasterOperations) {
  struct Case {
    std::uint32_t rop;
    TColor src, dst, expected;
  };
  for (Case cs : {Case{SRCCOPY, 0x123456, 0xFFFFFF, 0x123456}, Case{SRCAND, 0x00FF0F, 0x0F0FFF, 0x000F0F},
                  Case{SRCPAINT, 0x00FF00, 0x0000FF, 0x00FFFF}, Case{SRCINVERT, 0xFFFFFF, 0x0F0F0F, 0xF0F0F0},
                  Case{NOTSRCCOPY, 0x00FF00, 0x000000, 0xFF00FF}, Case{BLACKNESS, 0x123456, 0x654321, 0x000000},
                  Case{WHITENESS, 0x123456, 0x654321, 0xFFFFFF}, Case{DSTINVERT, 0x123456, 0x0000FF, 0xFFFF00}}) {
    TBitmap src(2, 2);
    src.Fill(cs.src);
    TBitmap dst(4, 4);
    dst.Fill(cs.dst);
    dst.Canvas().StretchBitmap(TRect{1, 1, 3, 3}, src, TRect{0, 0, 2, 2}, cs.rop);
    EXPECT_EQ(dst.GetPixel(1, 1), cs.expected) << std::hex << cs.rop;
    EXPECT_EQ(dst.GetPixel(0, 0), cs.dst) << std::hex << cs.rop;
  }
}

// A stretched bitmap takes, for every device pixel, the source pixel under
// the pixel's centre mapped back to logical units (nearest neighbour), and
// leaves the pixels outside the destination alone: checked pixel by pixel
// through DPtoLP under mappings without rotation (where columns and rows are
// worked out once), with rotation and shear, mirrored, and for sources far
// wider than the box and far narrower.
TEST(RasterCanvas, StretchedBitmapSamplesTheSourceUnderEveryPixelCentre) {
  struct Case {
    const char* name;
    TXForm xform;
    int sourceWidth, sourceHeight;
    TRect dest, src;
  };
  const std::vector<Case> cases = {
      {"plain", TXForm{}, 7, 5, TRect{3, 4, 40, 31}, TRect{0, 0, 7, 5}},
      {"scaled and moved", TXForm{1.75f, 0, 0, 0.6f, 5.5f, -3.25f}, 9, 6, TRect{2, 8, 30, 50}, TRect{1, 1, 8, 6}},
      {"mirrored", TXForm{-1.3f, 0, 0, -0.9f, 60, 44}, 5, 8, TRect{1, 1, 41, 41}, TRect{0, 0, 5, 8}},
      {"negative zero terms", TXForm{1.2f, -0.0f, -0.0f, 1.1f, 0, 0}, 6, 6, TRect{0, 0, 33, 29}, TRect{0, 0, 6, 6}},
      {"rotated", TXForm{0.8f, 0.6f, -0.6f, 0.8f, 30, 2}, 6, 4, TRect{0, 0, 30, 25}, TRect{0, 0, 6, 4}},
      {"sheared", TXForm{1, 0, 0.4f, 1, 0, 0}, 5, 5, TRect{0, 0, 30, 30}, TRect{0, 0, 5, 5}},
      {"source far wider", TXForm{}, 300, 200, TRect{4, 4, 44, 34}, TRect{10, 5, 290, 195}},
      {"source part outside", TXForm{}, 6, 6, TRect{0, 0, 40, 40}, TRect{-2, 3, 10, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap source(c.sourceWidth, c.sourceHeight, TPixelFormat::pf24bit);
    std::uint32_t v = 11;
    for (int y = 0; y < c.sourceHeight; ++y)
      for (int x = 0; x < c.sourceWidth; ++x) {
        v = v * 1103515245u + 12345u;
        source.SetPixel(x, y, (v >> 8) & 0xFFFFFF);
      }
    const TColor paper = 0x0F1E2D;
    TBitmap target(64, 64, TPixelFormat::pf24bit);
    target.Fill(paper);
    TCanvas& canvas = target.Canvas();
    canvas.SetWorldTransform(c.xform);
    canvas.StretchBitmap(c.dest, source, c.src, SRCCOPY);
    int drawn = 0, wrong = 0;
    std::string first;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const TPointD lp = canvas.DPtoLP(x + 0.5, y + 0.5);
        const double fx = (lp.X - c.dest.Left) / c.dest.Width(), fy = (lp.Y - c.dest.Top) / c.dest.Height();
        TColor expected = paper;
        if (fx >= 0 && fx < 1 && fy >= 0 && fy < 1) {
          const int sx = c.src.Left + static_cast<int>(std::floor(fx * c.src.Width()));
          const int sy = c.src.Top + static_cast<int>(std::floor(fy * c.src.Height()));
          if (sx >= 0 && sy >= 0 && sx < c.sourceWidth && sy < c.sourceHeight) {
            expected = source.GetPixel(sx, sy);
            ++drawn;
          }
        }
        if (target.GetPixel(x, y) != expected && wrong++ == 0) first = std::to_string(x) + "," + std::to_string(y);
      }
    EXPECT_EQ(wrong, 0) << "first wrong pixel at " << first;
    EXPECT_GT(drawn, 100);
  }
}

}  // namespace
}  // namespace km

namespace km {
namespace {

// Whole-row reads and whole-bitmap fills give what the pixel calls give, in
// every stored format, and stay in step with the bitmap's canvas both ways.
TEST(BitmapRows, RowReadsAndFillsAgreeWithThePixelCallsInEveryFormat) {
  const TPixelFormat formats[] = {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                  TPixelFormat::pf24bit, TPixelFormat::pf32bit};
  for (TPixelFormat pf : formats) {
    TBitmap b(13, 5, pf);
    std::uint32_t v = 7;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) {
        v = v * 1103515245u + 12345u;
        b.SetPixel(x, y, (v >> 8) & 0xFFFFFF);
      }
    std::vector<TColor> row(13, 0x123456);
    for (int y = -1; y <= 5; ++y) {
      b.GetRowPixels(y, row.data());
      for (int x = 0; x < 13; ++x) ASSERT_EQ(row[x], b.GetPixel(x, y)) << b.GetBitCount() << " " << x << "," << y;
    }

    // A fill covers every pixel with what SetPixel would store there.
    TBitmap one(1, 1, pf);
    one.SetPixel(0, 0, RGB(200, 30, 90));
    b.Canvas().SetBrush(TBrush());
    b.Canvas().GetBrush().SetColor(clBlue);
    b.Canvas().FillRect(TRect{0, 0, 13, 5});  // the canvas holds the pixels now
    b.Fill(RGB(200, 30, 90));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) ASSERT_EQ(b.GetPixel(x, y), one.GetPixel(0, 0)) << b.GetBitCount() << " " << x;
    // The canvas draws over the filled pixels, not over what it held before.
    b.Canvas().GetBrush().SetColor(clBlack);
    b.Canvas().FillRect(TRect{0, 0, 2, 2});
    EXPECT_EQ(b.GetPixel(1, 1), clBlack) << b.GetBitCount();
    EXPECT_EQ(b.GetPixel(5, 3), one.GetPixel(0, 0)) << b.GetBitCount();
    if (pf == TPixelFormat::pf32bit) {
      const TBitmap& read = b;
      EXPECT_EQ(read.ScanLine(4)[4 * 12 + 3], 255);
    }
  }
}

// Row reads of palette formats resolve every stored index, also indices past
// a short palette (black), at widths that end inside a byte.
TEST(BitmapRows, RowReadsResolveIndicesPastAShortPalette) {
  for (TPixelFormat pf : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit}) {
    for (int w : {1, 3, 9, 14}) {
      TBitmap b(w, 2, pf);
      b.SetPalette({RGB(1, 2, 3)});
      std::uint32_t v = 5;
      for (int y = 0; y < 2; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int i = 0; i < (w * b.GetBitCount() + 7) / 8; ++i) {
          v = v * 1103515245u + 12345u;
          row[i] = static_cast<std::uint8_t>(v >> 16);
        }
      }
      std::vector<TColor> row(static_cast<std::size_t>(w));
      for (int y = 0; y < 2; ++y) {
        b.GetRowPixels(y, row.data());
        for (int x = 0; x < w; ++x) {
          ASSERT_EQ(row[x], b.GetPixel(x, y)) << b.GetBitCount() << " " << x << "," << y;
          ASSERT_TRUE(row[x] == RGB(1, 2, 3) || row[x] == clBlack);
        }
      }
    }
  }
}

// Drawing on a bitmap loads its pixels into the canvas and stores them back:
// every pixel the drawing leaves alone comes back as it was, at every width
// (whole groups of four pixels and the rest) and where rows repeat the row
// above them.
TEST(BitmapRows, DrawingKeepsEveryPixelItDoesNotTouch) {
  for (TPixelFormat pf : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    for (int w = 1; w <= 11; ++w) {
      SCOPED_TRACE(std::to_string(BitsPerPixel(pf)) + " bits, width " + std::to_string(w));
      const int h = 9;
      TBitmap b(w, h, pf);
      std::uint32_t v = 99u + static_cast<std::uint32_t>(w);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          v = v * 1103515245u + 12345u;
          // Rows 3 and 4 repeat row 2, row 8 repeats row 7; row 6 repeats
          // row 5 but for its last pixel.
          const int from = y == 3 || y == 4 ? 2 : y == 8 ? 7 : y == 6 && x + 1 < w ? 5 : y;
          b.SetPixel(x, y, from == y ? (v >> 8) & 0xFFFFFF : b.GetPixel(x, from));
        }
      const TBitmap before = b;
      b.Canvas().SetBrush(TBrush());
      b.Canvas().GetBrush().SetColor(RGB(1, 2, 3));
      b.Canvas().FillRect(TRect{0, 1, 1, 2});  // one pixel: (0, 1)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const TColor expected = x == 0 && y == 1 ? RGB(1, 2, 3) : before.GetPixel(x, y);
          ASSERT_EQ(b.GetPixel(x, y), expected) << x << "," << y;
        }
      if (pf == TPixelFormat::pf32bit) {
        const TBitmap& read = b;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) ASSERT_EQ(read.ScanLine(y)[4 * x + 3], 255) << x << "," << y;
      }
    }
  }
}

// A new or filled 24- or 32-bit bitmap holds one colour without pixel memory,
// and one drawn on is read from its canvas; both read exactly as a bitmap
// whose pixels were stored one by one. Each case makes two bitmaps the same
// way; the second is then made to store its pixels (a writable scan line).
// Every read starts from two bitmaps just made, so that it meets the first in
// the state the making left it in.
TEST(BitmapRows, BitmapsOfOneColourOrOnTheCanvasReadAsStoredOnes) {
  const int w = 13, h = 5;
  struct MakeCase {
    const char* name;
    std::function<void(TBitmap&)> make;
    std::vector<Sample> samples;
  };
  constexpr TColor drawn = RGB(9, 80, 250);
  auto draw = [](TBitmap& b) {
    b.Canvas().SetBrush(TBrush());
    b.Canvas().GetBrush().SetColor(drawn);
    b.Canvas().FillRect(TRect{2, 1, 9, 4});
  };
  const std::vector<MakeCase> makes = {
      {"new (zeros)", [](TBitmap&) {}, {{12, 4, clBlack}}},
      {"filled", [](TBitmap& b) { b.Fill(RGB(10, 200, 30)); }, {{0, 0, RGB(10, 200, 30)}, {12, 4, RGB(10, 200, 30)}}},
      {"filled, then drawn on", [&](TBitmap& b) { b.Fill(clWhite); draw(b); }, {{3, 2, drawn}, {12, 4, clWhite}}},
      {"new, drawn on", [&](TBitmap& b) { draw(b); }, {{3, 2, drawn}, {0, 0, clBlack}}},
      {"drawn on, filled, drawn on again", [&](TBitmap& b) { draw(b); b.Fill(clYellow); draw(b); },
       {{3, 2, drawn}, {0, 0, clYellow}}},
      {"a copy of a drawn bitmap", [&](TBitmap& b) { TBitmap other(b); other.Fill(clAqua); draw(other); b = other; },
       {{3, 2, drawn}, {0, 0, clAqua}}},
      {"drawn on, then one pixel set", [&](TBitmap& b) { draw(b); b.SetPixel(12, 4, clRed); },
       {{3, 2, drawn}, {12, 4, clRed}, {11, 4, clBlack}}},
  };
  auto saved = [](const TBitmap& b) { return b.SaveToBytes(); };
  auto colours = [](const std::vector<TColor>& c) {
    TBytes out;
    for (TColor v : c)
      for (int s : {0, 8, 16, 24}) out.push_back(static_cast<std::uint8_t>(v >> s));
    return out;
  };
  struct ReadCase {
    const char* name;
    std::function<TBytes(TBitmap&)> read;
  };
  const std::vector<ReadCase> reads = {
      {"rows",
       [&](TBitmap& b) {
         std::vector<TColor> all, row(w);
         for (int y = 0; y < h; ++y) {
           std::as_const(b).GetRowPixels(y, row.data());
           all.insert(all.end(), row.begin(), row.end());
         }
         return colours(all);
       }},
      {"pixels",
       [&](TBitmap& b) {
         std::vector<TColor> all;
         for (int y = 0; y < h; ++y)
           for (int x = 0; x < w; ++x) all.push_back(std::as_const(b).GetPixel(x, y));
         return colours(all);
       }},
      {"JPEG", [](TBitmap& b) { return EncodeJPEG(b, 90); }},
      {"grey JPEG", [](TBitmap& b) { return EncodeJPEG(b, 90, true); }},
      {"copy", [&](TBitmap& b) { return saved(std::as_const(b).Copy(TRect{1, 1, 10, 4})); }},
      {"copy, then drawn on",
       [&](TBitmap& b) {
         TBitmap c = std::as_const(b).Copy(TRect{1, 0, 12, 5});
         draw(c);
         return saved(c);
       }},
      {"resampled", [&](TBitmap& b) { return saved(std::as_const(b).Resampled(26, 3, true)); }},
      {"grown", [&](TBitmap& b) { b.SetSize(w + 2, h + 1); return saved(b); }},
      {"as 24 bits", [&](TBitmap& b) { b.SetPixelFormat(TPixelFormat::pf24bit); return saved(b); }},
      {"saved", [&](TBitmap& b) { return saved(b); }},
      {"stored rows",
       [&](TBitmap& b) {
         TBytes out;
         for (int y = 0; y < h; ++y) {
           const std::uint8_t* row = std::as_const(b).ScanLine(y);
           out.insert(out.end(), row, row + b.GetStride());
         }
         return out;
       }},
  };
  for (TPixelFormat pf : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    for (const MakeCase& m : makes) {
      SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(BitsPerPixel(pf)) + " bits");
      for (const Sample& smp : m.samples) {
        TBitmap b(w, h, pf);
        m.make(b);
        std::vector<TColor> row(w);
        std::as_const(b).GetRowPixels(smp.y, row.data());
        EXPECT_EQ(row[static_cast<std::size_t>(smp.x)], smp.color) << smp.x << "," << smp.y;
      }
      for (const ReadCase& r : reads) {
        TBitmap b(w, h, pf), stored(w, h, pf);
        m.make(b);
        m.make(stored);
        stored.ScanLine(0);
        EXPECT_EQ(r.read(b), r.read(stored)) << r.name;
      }
    }
  }
}

// A bitmap drawn on and then given another bitmap's pixels shows those
// pixels, and its canvas draws over them.
TEST(BitmapRows, AssigningOverADrawnBitmapTakesTheOtherPixels) {
  for (TPixelFormat pf : {TPixelFormat::pf8bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    SCOPED_TRACE(BitsPerPixel(pf));
    TBitmap drawn(6, 4, pf);
    drawn.Canvas().SetBrush(TBrush());
    drawn.Canvas().GetBrush().SetColor(clRed);
    drawn.Canvas().FillRect(TRect{0, 0, 6, 4});
    TBitmap blue(6, 4, pf);
    blue.SetPixel(0, 0, clWhite);
    blue.Fill(clBlue);
    drawn = blue;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(drawn.GetPixel(x, y), clBlue) << x << "," << y;
    drawn.Canvas().GetBrush().SetColor(clLime);
    drawn.Canvas().FillRect(TRect{0, 0, 1, 1});
    EXPECT_EQ(drawn.GetPixel(0, 0), clLime);
    EXPECT_EQ(drawn.GetPixel(5, 3), clBlue);
  }
}

}  // namespace
}  // namespace km
