// Records that real files use beyond the common ones: short and poly text
// records, arcs that continue the current position, region paints and
// frames, clip exclusion and offset, gradients, transparent and parallelogram
// blits, user-styled pens and widened paths. Each becomes items, or a
// picture where items cannot say it.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <regex>

#include "MetafileTestKit.h"
#include "kmEmfTypes.h"

namespace km::test {
namespace {

using namespace km::emf;
using Lines = std::vector<std::string>;

constexpr TColor R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, W = 0xFFFFFF, K = 0x000000;
constexpr std::uint32_t ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200;

std::int64_t Pack16(int lo, int hi) {
  return static_cast<std::uint16_t>(lo) | (static_cast<std::int64_t>(static_cast<std::uint16_t>(hi)) << 16);
}

const TBitmap& Resource(ItemsFixture& fx, int index) {
  static const TBitmap none;
  const auto* b = dynamic_cast<const TBitmap*>(fx.Engine.GetGraphicResource(index));
  EXPECT_NE(b, nullptr) << "resource " << index;
  return b ? *b : none;
}

// The points of a shape item.
std::vector<TkmPoint> PointsOf(const TkmDocumentItem& item) {
  const auto* shape = dynamic_cast<const TkmShapeItem*>(&item);
  return shape ? shape->GetPoints() : std::vector<TkmPoint>{};
}

// ---- Text ------------------------------------------------------------------------

TEST(MetafileRecords, SmallAndPolyTextOutBecomeTextItems) {
  EmfBuilder b;
  b.Rec(EMR_EXTCREATEFONTINDIRECTW, FontWords(1, -16, u"Liberation Sans")).Rec(EMR_SELECTOBJECT, {1});
  b.Rec(EMR_SETBKMODE, {TRANSPARENT});
  // UTF-16 with its rectangle; single bytes without one.
  b.Rec(EMR_SMALLTEXTOUT, {10, 20, 2, 0, 1, F(1), F(1), 0, 0, 0, 0, Pack16('O', 'k')});
  b.Rec(EMR_SMALLTEXTOUT, {10, 50, 3, ETO_NO_RECT | ETO_SMALL_CHARS, 1, F(1), F(1), 0x00434241});
  // Two strings of one EMR_POLYTEXTOUTW, the second with its own advances.
  b.Rec(EMR_POLYTEXTOUTW, {0, 0, 0, 0, 1, F(1), F(1), 2,
                           /* first */ 10, 80, 2, 120, 0, 0, 0, 0, 0, 0,
                           /* second */ 10, 110, 2, 124, 0, 0, 0, 0, 0, 128,
                           Pack16('a', 'b'), Pack16('c', 'd'), 9, 11});
  ItemsFixture fx;
  const Lines items = fx.Run(b.Bytes());
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].rfind("Text 'Ok' at 10,20 font Liberation Sans", 0), 0u) << items[0];
  EXPECT_EQ(items[1].rfind("Text 'ABC' at 10,50", 0), 0u) << items[1];
  EXPECT_EQ(items[2].rfind("Text 'ab' at 10,80", 0), 0u) << items[2];
  EXPECT_EQ(items[3].rfind("Text 'cd' at 10,110", 0), 0u) << items[3];
  EXPECT_NE(items[3].find(" adv 9 11"), std::string::npos) << items[3];
  EXPECT_EQ(fx.LastResult.Skipped, 0u);
}

// ---- Arcs ------------------------------------------------------------------------

// A line from the current position to the arc's start and the arc, in one
// Bezier chain whose points lie on the circle; the arc's end is the new
// current position.
TEST(MetafileRecords, ArcToAndAngleArcContinueTheCurrentPosition) {
  struct Case {
    const char* name;
    std::function<void(EmfBuilder&)> arc;
    TkmPoint start, end, middle;  // arc start, arc end, a point halfway along the arc
  };
  const double h = 100 + 50 * std::cos(std::numbers::pi / 4), v = 100 - 50 * std::sin(std::numbers::pi / 4);
  const Case cases[] = {
      {"angle arc counter-clockwise", [](EmfBuilder& b) { b.Rec(EMR_ANGLEARC, {100, 100, 50, F(0), F(90)}); },
       {150, 100}, {100, 50}, {h, v}},
      {"angle arc clockwise", [](EmfBuilder& b) { b.Rec(EMR_ANGLEARC, {100, 100, 50, F(0), F(-90)}); },
       {150, 100}, {100, 150}, {h, 200 - v}},
      {"arc to counter-clockwise",
       [](EmfBuilder& b) { b.Rec(EMR_ARCTO, {50, 50, 150, 150, 200, 100, 100, 0}); }, {150, 100}, {100, 50}, {h, v}},
      {"arc to clockwise",
       [](EmfBuilder& b) {
         b.Rec(EMR_SETARCDIRECTION, {2});
         b.Rec(EMR_ARCTO, {50, 50, 150, 150, 200, 100, 100, 200});
       },
       {150, 100}, {100, 150}, {h, 200 - v}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfBuilder b;
    b.Rec(EMR_MOVETOEX, {0, 0});
    c.arc(b);
    b.Rec(EMR_LINETO, {0, 0});
    ItemsFixture fx;
    fx.Run(b.Bytes());
    ASSERT_EQ(fx.Items().size(), 3u);
    const std::vector<TkmPoint> chain = PointsOf(*fx.Items()[0]);
    ASSERT_EQ(chain.size(), 7u);  // the line and one quarter arc, three points each
    EXPECT_EQ(Describe(*fx.Items()[0]).rfind("PolyBezier 0,0 ", 0), 0u);
    EXPECT_NEAR(chain[3].X, c.start.X, 1e-6);
    EXPECT_NEAR(chain[3].Y, c.start.Y, 1e-6);
    EXPECT_NEAR(chain[6].X, c.end.X, 1e-6);
    EXPECT_NEAR(chain[6].Y, c.end.Y, 1e-6);
    // The cubic's midpoint lies on the circle, on the side the arc turns to.
    const TkmPoint& p0 = chain[3];
    const TkmPoint& p1 = chain[4];
    const TkmPoint& p2 = chain[5];
    const TkmPoint& p3 = chain[6];
    const double mx = (p0.X + 3 * p1.X + 3 * p2.X + p3.X) / 8, my = (p0.Y + 3 * p1.Y + 3 * p2.Y + p3.Y) / 8;
    EXPECT_NEAR(mx, c.middle.X, 0.05);
    EXPECT_NEAR(my, c.middle.Y, 0.05);
    // The next line starts where the arc ended.
    EXPECT_EQ(Describe(*fx.Items()[1]), "Line " + std::to_string(static_cast<int>(c.end.X)) + "," +
                                            std::to_string(static_cast<int>(c.end.Y)) + " 0,0 P000000/1");
  }
}

// ---- Regions and clips -----------------------------------------------------------

TEST(MetafileRecords, RegionPaintsClipExclusionAndOffset) {
  EmfBuilder b;
  b.Rec(EMR_CREATEBRUSHINDIRECT, {1, 0, G, 0}).Rec(EMR_SELECTOBJECT, {1});
  auto paint = [](std::uint32_t type, const std::vector<TRect>& rects) {
    auto words = RegionWords(rects);
    std::vector<std::int64_t> all = {0, 0, 0, 0, static_cast<std::int64_t>(words.size() * 4)};
    all.insert(all.end(), words.begin(), words.end());
    return std::make_pair(type, all);
  };
  for (const auto& [type, words] : {paint(EMR_PAINTRGN, {{0, 0, 10, 10}, {20, 0, 30, 10}}),
                                    paint(EMR_INVERTRGN, {{40, 0, 50, 10}})})
    b.Rec(type, words);
  b.Rec(EMR_EXCLUDECLIPRECT, {5, 6, 15, 16});
  b.Rec(EMR_INTERSECTCLIPRECT, {0, 0, 40, 20});
  b.Rec(EMR_OFFSETCLIPRGN, {10, 5});
  ItemsFixture fx;
  EXPECT_EQ(fx.Run(b.Bytes()),
            (Lines{"Rectangle 0,0 10,10 P000000/0/clear B00FF00", "Rectangle 20,0 30,10 P000000/0/clear B00FF00",
                   "Rectangle 40,0 50,10 P000000/0/clear B000000",
                   "Clip -1000000,-1000000,1000000,1000000 -1000000,-1000000,1000000,1000000 5,6,15,16 mode1",
                   "Clip 0,0,40,20 mode1 insert", "Clip 10,5,50,25 mode1 insert", "EOF"}));
}

// A region's frame is its border as wide as the stroke, in the brush's
// colour, wherever the region meets its outside: a picture whose see-through
// inside lets the page show.
TEST(MetafileRecords, FrameRegionDrawsTheBorderOfTheWholeRegion) {
  EmfBuilder b;
  b.Rec(EMR_CREATEBRUSHINDIRECT, {1, 0, R, 0});
  // An L of two rectangles that touch: no border where they meet.
  auto words = RegionWords({{0, 0, 20, 10}, {0, 10, 10, 20}});
  std::vector<std::int64_t> all = {0, 0, 20, 20, static_cast<std::int64_t>(words.size() * 4), 1, 2, 2};
  all.insert(all.end(), words.begin(), words.end());
  b.Rec(EMR_FRAMERGN, all);
  ItemsFixture fx;
  const Lines items = fx.Run(b.Bytes());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].rfind("Image 0,0 20x20", 0), 0u) << items[0];
  EXPECT_EQ(items[1].rfind("Image 0,0 20x20", 0), 0u) << items[1];  // its mask
  const TBitmap& colours = Resource(fx, 0);
  const TBitmap& mask = Resource(fx, 1);
  ASSERT_EQ(colours.GetWidth(), 20);
  auto covered = [&](int x, int y) { return (mask.GetPixel(x, y) & 0xFFFFFF) == 0; };
  EXPECT_TRUE(covered(0, 0));
  EXPECT_TRUE(covered(19, 5));
  EXPECT_TRUE(covered(5, 19));
  EXPECT_TRUE(covered(9, 11));    // beside the inner corner of the L
  EXPECT_TRUE(covered(11, 9));
  EXPECT_FALSE(covered(5, 5));    // inside
  EXPECT_FALSE(covered(15, 15));  // outside the region
  EXPECT_FALSE(covered(5, 10));   // where the two rectangles meet
  EXPECT_EQ(colours.GetPixel(0, 0) & 0xFFFFFF, R);
}

// ---- Gradients and blits ---------------------------------------------------------

TEST(MetafileRecords, GradientRectanglesAndTrianglesBecomePictures) {
  // One horizontal rectangle from red to blue: a ramp stretched over it.
  {
    EmfBuilder b;
    b.Rec(EMR_GRADIENTFILL, {0, 0, 99, 19, 2, 1, 0,
                             10, 20, Pack16(0xFF00, 0), Pack16(0, 0),
                             110, 40, Pack16(0, 0), Pack16(0xFF00, 0), 0, 1});
    ItemsFixture fx;
    const Lines items = fx.Run(b.Bytes());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].rfind("Image 10,20 100x20 #0", 0), 0u) << items[0];
    const TBitmap& ramp = Resource(fx, 0);
    ASSERT_EQ(ramp.GetHeight(), 1);
    ASSERT_GT(ramp.GetWidth(), 100);
    const TColor first = ramp.GetPixel(0, 0), last = ramp.GetPixel(ramp.GetWidth() - 1, 0);
    EXPECT_GT(GetRValue(first), 250);
    EXPECT_LT(GetBValue(first), 5);
    EXPECT_GT(GetBValue(last), 250);
    EXPECT_LT(GetRValue(last), 5);
    const TColor mid = ramp.GetPixel(ramp.GetWidth() / 2, 0);
    EXPECT_NEAR(GetRValue(mid), 128, 3);
    EXPECT_NEAR(GetBValue(mid), 128, 3);
  }
  // A vertical rectangle given bottom-right first runs from its own side.
  {
    EmfBuilder b;
    b.Rec(EMR_GRADIENTFILL, {0, 0, 9, 99, 2, 1, 1, 20, 100, Pack16(0, 0xFF00), Pack16(0, 0), 0, 0, Pack16(0, 0),
                             Pack16(0, 0), 0, 1});
    ItemsFixture fx;
    fx.Run(b.Bytes());
    const TBitmap& ramp = Resource(fx, 0);
    ASSERT_EQ(ramp.GetWidth(), 1);
    EXPECT_LT(GetGValue(ramp.GetPixel(0, 0)), 5);                      // the top: black
    EXPECT_GT(GetGValue(ramp.GetPixel(0, ramp.GetHeight() - 1)), 250);  // the bottom: green
  }
  // A triangle: a picture over its box, clear outside it, its corners' colours at its corners.
  {
    EmfBuilder b;
    b.Rec(EMR_GRADIENTFILL, {0, 0, 99, 99, 3, 1, 2,
                             0, 0, Pack16(0xFF00, 0), Pack16(0, 0),
                             100, 0, Pack16(0, 0xFF00), Pack16(0, 0),
                             0, 100, Pack16(0, 0), Pack16(0xFF00, 0), 0, 1, 2});
    ItemsFixture fx;
    const Lines items = fx.Run(b.Bytes());
    ASSERT_EQ(items.size(), 3u);  // colours and mask
    const TBitmap& colours = Resource(fx, 0);
    const TBitmap& mask = Resource(fx, 1);
    const int w = colours.GetWidth(), h = colours.GetHeight();
    auto covered = [&](double fx0, double fy0) {
      return (mask.GetPixel(static_cast<int>(fx0 * w), static_cast<int>(fy0 * h)) & 0xFFFFFF) == 0;
    };
    EXPECT_TRUE(covered(0.1, 0.1));
    EXPECT_FALSE(covered(0.9, 0.9));
    EXPECT_GT(GetRValue(colours.GetPixel(0, 0)), 240);
    EXPECT_GT(GetGValue(colours.GetPixel(w - 2, 0)), 230);
    EXPECT_GT(GetBValue(colours.GetPixel(0, h - 2)), 230);
  }
  // Vertex indexes past the vertices: the record lies and is skipped.
  {
    EmfBuilder b;
    b.Rec(EMR_GRADIENTFILL, {0, 0, 9, 9, 1, 1, 0, 0, 0, 0, 0, 0, 7});
    ItemsFixture fx;
    EXPECT_EQ(fx.Run(b.Bytes()), (Lines{"EOF"}));
    EXPECT_EQ(fx.LastResult.Skipped, 1u);
  }
}

TEST(MetafileRecords, TransparentAndParallelogramBlits) {
  const Dib picture = Dib24({{R, W, G}, {W, B, W}});
  // Pixels of the transparent colour let the page through.
  {
    EmfBuilder b;
    std::vector<std::int64_t> words = Blt(0, 0, 30, 20, &picture, W, true, 3, 2);
    b.Rec(EMR_TRANSPARENTBLT, words);
    ItemsFixture fx;
    const Lines items = fx.Run(b.Bytes());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], "Image 0,0 30x20 #0");
    EXPECT_EQ(items[1], "Image 0,0 30x20 #1");
    const TBitmap& colours = Resource(fx, 0);
    const TBitmap& mask = Resource(fx, 1);
    EXPECT_EQ(colours.GetPixel(0, 0) & 0xFFFFFF, R);
    EXPECT_EQ(mask.GetPixel(0, 0) & 0xFFFFFF, K);  // covered
    EXPECT_EQ(mask.GetPixel(1, 0) & 0xFFFFFF, W);  // see-through
    EXPECT_EQ(mask.GetPixel(1, 1) & 0xFFFFFF, K);
  }
  // A parallelogram turned a quarter: the picture covers its box, the
  // source's first row down its right side.
  {
    EmfBuilder b;
    b.Rec(EMR_PLGBLT, PlgBlt({TPoint{40, 0}, TPoint{40, 60}, TPoint{0, 0}}, picture));
    ItemsFixture fx;
    const Lines items = fx.Run(b.Bytes());
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0].rfind("Image 0,0 40x60", 0), 0u) << items[0];
    const TBitmap& colours = Resource(fx, 0);
    const int w = colours.GetWidth(), h = colours.GetHeight();
    EXPECT_EQ(colours.GetPixel(w - 1, 0) & 0xFFFFFF, R);      // source (0, 0)
    EXPECT_EQ(colours.GetPixel(w - 1, h - 1) & 0xFFFFFF, G);  // source (2, 0)
    EXPECT_EQ(colours.GetPixel(0, h / 2) & 0xFFFFFF, B);      // source (1, 1)
  }
}

// ---- Pens and paths --------------------------------------------------------------

TEST(MetafileRecords, UserStyledPensAndWidenedPaths) {
  EmfBuilder b;
  // A geometric pen of width 4 dashing 6 on, 2 off, under a mapping that
  // doubles logical units; a cosmetic one dashing by device pixels; one of
  // alternate pixels.
  b.Rec(EMR_SETMAPMODE, {MM_ANISOTROPIC}).Rec(EMR_SETWINDOWEXTEX, {1, 1}).Rec(EMR_SETVIEWPORTEXTEX, {2, 2});
  b.Rec(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, 0x10000 | 7, 4, 0, R, 0, 2, 6, 2}).Rec(EMR_SELECTOBJECT, {1});
  b.Rec(EMR_MOVETOEX, {0, 0}).Rec(EMR_LINETO, {10, 0});
  b.Rec(EMR_EXTCREATEPEN, {2, 0, 0, 0, 0, 7, 1, 0, G, 0, 2, 3, 1}).Rec(EMR_SELECTOBJECT, {2});
  b.Rec(EMR_LINETO, {20, 0});
  b.Rec(EMR_EXTCREATEPEN, {3, 0, 0, 0, 0, 8, 1, 0, B, 0, 0}).Rec(EMR_SELECTOBJECT, {3});
  b.Rec(EMR_LINETO, {30, 0});
  // A path widened by the geometric pen and filled with a blue brush: the
  // pen's stroke in blue.
  b.Rec(EMR_SELECTOBJECT, {1}).Rec(EMR_CREATEBRUSHINDIRECT, {4, 0, B, 0}).Rec(EMR_SELECTOBJECT, {4});
  b.Rec(EMR_BEGINPATH, {}).Rec(EMR_MOVETOEX, {0, 10}).Rec(EMR_LINETO, {10, 10}).Rec(EMR_ENDPATH, {});
  b.Rec(EMR_WIDENPATH, {}).Rec(EMR_FILLPATH, {0, 0, 0, 0});
  ItemsFixture fx;
  const Lines items = fx.Run(b.Bytes());
  EXPECT_EQ(items[0], "Line 0,0 20,0 P0000FF/8/user[12 4]");
  EXPECT_EQ(items[1], "Line 20,0 40,0 P00FF00/2/user[3 1]");
  EXPECT_EQ(items[2], "Line 40,0 60,0 PFF0000/2/user[1 1]");
  EXPECT_EQ(items[items.size() - 2], "Path Stroke");
  const auto* widened = dynamic_cast<const TkmPathItem*>(fx.Items()[fx.Items().size() - 2].get());
  ASSERT_NE(widened, nullptr);
  ASSERT_NE(widened->GetPen(), nullptr);
  EXPECT_EQ(DescribePen(*widened->GetPen()), "PFF0000/8/user[12 4]");
}

}  // namespace
}  // namespace km::test
