// Metafiles played into PDFs and rendered back with poppler: shapes land at
// the expected pixels, and a drawing recorded at the screen resolution and at
// four times that renders alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "../pdf/pdf_tools.h"
#include "MetafileTestKit.h"
#include "kmByteReader.h"
#include "kmEmfReader.h"
#include "kmEmfTypes.h"
#include "kmPDFEng.h"

namespace km::test {
namespace {

namespace fs = std::filesystem;
using km::testing::RunCommand;
using km::testing::ShellQuote;
using namespace km::emf;

struct Raster {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint32_t At(int x, int y) const {  // 0xRRGGBB
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
  }
};

// Reads a binary PPM (P6, maxval 255) as pdftoppm writes it.
Raster ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Raster r;
  in >> magic >> r.width >> r.height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || r.width <= 0 || r.height <= 0) return {};
  r.rgb.resize(static_cast<std::size_t>(r.width) * r.height * 3);
  in.read(reinterpret_cast<char*>(r.rgb.data()), static_cast<std::streamsize>(r.rgb.size()));
  return r;
}

// How a metafile is put on its page and rendered back.
struct PageOptions {
  int inputRes = 96;
  int pixelsPerNative = 1;   // image pixels per native unit (96 per inch)
  bool landscape = false;
  bool text = true;
  bool antialias = false;
  std::optional<TkmRect> into;  // played into this rectangle (in pixels) instead of at the origin
};

// Writes one page holding the metafile and renders it with poppler; every
// page passes the strict audit.
Raster RenderPage(const std::vector<std::uint8_t>& emf, const std::string& name, const PageOptions& o) {
  const std::string dir = km::testing::MakeScratchDir("metafile-render-" + name);
  {
    TkmPDFEngine e;
    e.GetPreferences().SetShowSetupDialog(false);
    e.GetPreferences().SetOpenAfterCreate(false);
    e.GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
    e.SetInputXRes(o.inputRes);
    e.SetInputYRes(o.inputRes);
    if (o.landscape) e.GetPage().SetOrientation(TPrinterOrientation::poLandscape);
    if (!o.text) {
      TkmItemsToRender items = e.GetItemsToRender();
      e.SetItemsToRender(items.Exclude(TkmItemsToRenderKind::irText));
    }
    e.SetFileName(dir + "/page.pdf");
    e.BeginDoc();
    TMetafile mf;
    mf.LoadFromBytes(emf);
    if (o.into) {
      e.SetMeasurementUnit(TkmUnitType::muPixels);
      e.PlayMetafile(*o.into, mf);
    }
    else e.PlayMetafile(mf);
    e.EndDoc();
  }
  const std::string pdf = dir + "/page.pdf";
  const auto audit = RunCommand(std::string(KM_TOOLS_DIR) + "/pdf-audit " + ShellQuote(pdf));
  EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
  const std::string aa = o.antialias ? "" : " -aa no -aaVector no";
  const auto render = RunCommand("pdftoppm -r " + std::to_string(96 * o.pixelsPerNative) + " -singlefile" + aa + " " +
                                 ShellQuote(pdf) + " " + ShellQuote(dir + "/page"));
  EXPECT_EQ(render.ExitCode, 0) << render.Output;
  return ReadPpm(dir + "/page.ppm");
}

// One page holding the metafile at the given input resolution, rendered with
// `pixelsPerNative` image pixels per native unit.
Raster PlayAndRender(const std::vector<std::uint8_t>& emf, int inputRes, const std::string& name,
                     int pixelsPerNative = 1, bool landscape = false, bool text = true) {
  PageOptions o;
  o.inputRes = inputRes;
  o.pixelsPerNative = pixelsPerNative;
  o.landscape = landscape;
  o.text = text;
  return RenderPage(emf, name, o);
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool Ink(std::uint32_t c) {
  const int r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
  return r + g + b < 3 * 235;  // anything clearly darker than paper
}

// The share of `a`'s inked pixels that have ink in `b` within `radius`
// pixels, with b's pixel (x - dx, y - dy) standing for a's pixel (x, y).
double InkCovered(const Raster& a, const Raster& b, int dx, int dy, int radius) {
  std::size_t inked = 0, covered = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (!Ink(a.At(x, y))) continue;
      ++inked;
      bool found = false;
      for (int v = -radius; v <= radius && !found; ++v)
        for (int u = -radius; u <= radius && !found; ++u) {
          const int bx = x - dx + u, by = y - dy + v;
          found = bx >= 0 && by >= 0 && bx < b.width && by < b.height && Ink(b.At(bx, by));
        }
      if (found) ++covered;
    }
  return inked ? static_cast<double>(covered) / inked : 0.0;
}

constexpr std::uint32_t kWhite = 0xFFFFFF, kRed = 0xC80000, kBlue = 0x0000DC;
constexpr std::int64_t kStockNullPen = 0x80000008;

// The libEMF fixture: a blue rectangle with a red outline 3 pixels wide at
// (10, 10)-(110, 60), a blue ellipse in (120, 10)-(180, 70), a red polyline
// and a red line from (0, 0) to (50, 50).
TEST(MetafilePdf, IndependentFixtureRendersItsShapes) {
  ASSERT_TRUE(km::testing::HaveProgram("pdftoppm"));
  const Raster r = PlayAndRender(ReadBytes(KM_LIBEMF_FIXTURE), 96, "libemf");
  ASSERT_GT(r.width, 200);
  EXPECT_EQ(r.At(60, 40), kBlue);    // inside the rectangle
  EXPECT_EQ(r.At(60, 10), kRed);     // its top edge
  EXPECT_EQ(r.At(150, 40), kBlue);   // the ellipse's centre
  EXPECT_EQ(r.At(115, 40), kWhite);  // between the two
  EXPECT_EQ(r.At(5, 5), kRed);       // on the line
  EXPECT_EQ(r.At(35, 120), kRed);    // on the polyline's first segment
  EXPECT_EQ(r.At(300, 300), kWhite);
}

// The same drawing at 96 and at 384 pixels per inch (the report flow):
// positions, rounded corners, region fills and region clips come out alike,
// and pens drawn four times as wide at 384 are as wide on the page.
TEST(MetafilePdf, DrawingAtScreenAndFourTimesResolutionRendersAlike) {
  auto drawing = [](int k) {
    EmfBuilder b(8);
    b.Rec(EMR_CREATEPEN, {1, 0, 3 * k, 0, 0x0000C8}).Rec(EMR_SELECTOBJECT, {1});
    b.Rec(EMR_CREATEBRUSHINDIRECT, {2, 0, 0xDC0000, 0}).Rec(EMR_SELECTOBJECT, {2});
    b.Rec(EMR_ROUNDRECT, {10 * k, 10 * k, 110 * k, 80 * k, 30 * k, 30 * k});
    std::vector<std::int64_t> fill = {130 * k, 10 * k, 200 * k, 80 * k, 48, 2};
    auto region = RegionWords({{130 * k, 10 * k, 200 * k, 80 * k}});
    fill.insert(fill.end(), region.begin(), region.end());
    b.Rec(EMR_FILLRGN, fill);
    b.Rec(EMR_SAVEDC, {});
    std::vector<std::int64_t> clip = {64, RGN_AND};
    auto clipRegion = RegionWords({{10 * k, 100 * k, 60 * k, 150 * k}, {90 * k, 100 * k, 140 * k, 150 * k}});
    clip.insert(clip.end(), clipRegion.begin(), clipRegion.end());
    b.Rec(EMR_EXTSELECTCLIPRGN, clip);
    b.Rec(EMR_RECTANGLE, {0, 90 * k, 200 * k, 160 * k});
    b.Rec(EMR_RESTOREDC, {-1});
    return b.Bytes();
  };
  const Raster screen = PlayAndRender(drawing(1), 96, "res96");
  const Raster report = PlayAndRender(drawing(4), 384, "res384");
  ASSERT_EQ(screen.width, report.width);
  ASSERT_EQ(screen.height, report.height);
  std::size_t differing = 0, inked = 0;
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x) {
      if (screen.At(x, y) != report.At(x, y)) ++differing;
      if (screen.At(x, y) != kWhite) ++inked;
    }
  EXPECT_GT(inked, 10000u);
  EXPECT_LT(differing, inked / 50) << differing << " of " << inked;
  // The region clip keeps the gap between its two rectangles empty.
  EXPECT_EQ(screen.At(75, 125), kWhite);
  EXPECT_EQ(screen.At(35, 125), kBlue);
  EXPECT_EQ(screen.At(115, 125), kBlue);
  EXPECT_EQ(screen.At(165, 45), kBlue);  // the region fill
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// Bitmaps drawn with raster operations over a shape: where a mask and its
// source (or a picture drawn with AND alone) keep the page, the shape under
// them shows; elsewhere their colours do. Read back by poppler.
TEST(MetafilePdf, MaskedBitmapsLetThePageShowThrough) {
  ASSERT_TRUE(km::testing::HaveProgram("pdftoppm"));
  constexpr TColor Wc = 0xFFFFFF, Kc = 0, Bc = 0xDC0000, Gc = 0x00C800;
  // Quadrants of 16 x 16 pixels, so that the JPEG colours of each stay
  // apart (chroma is shared by blocks of 2 x 2 pixels).
  auto quadrants = [](TColor a, TColor b, TColor c, TColor d) {
    ColorRows rows(32, std::vector<TColor>(32));
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) rows[y][x] = y < 16 ? (x < 16 ? a : b) : (x < 16 ? c : d);
    return Dib24(rows);
  };
  const Dib mask = quadrants(Wc, Kc, Kc, Wc);
  const Dib sprite = quadrants(Kc, Bc, Gc, Kc);
  const Dib andPicture = quadrants(Wc, Bc, Gc, Wc);
  EmfBuilder b(4);
  b.Rec(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000C8, 0}).Rec(EMR_SELECTOBJECT, {1});
  b.Rec(EMR_SELECTOBJECT, {kStockNullPen});
  b.Rec(EMR_RECTANGLE, {0, 0, 300, 100});
  // Mask (AND) then source (XOR) over (0, 0)-(100, 100).
  b.Rec(EMR_STRETCHBLT, Blt(0, 0, 100, 100, &mask, SRCAND, true, 32, 32));
  b.Rec(EMR_STRETCHBLT, Blt(0, 0, 100, 100, &sprite, SRCINVERT, true, 32, 32));
  // A picture drawn with AND alone over (150, 0)-(250, 100).
  b.Rec(EMR_STRETCHDIBITS, StretchDIBits(150, 0, 100, 100, andPicture, SRCAND));
  const Raster r = PlayAndRender(b.Bytes(), 96, "masked");
  ASSERT_GT(r.width, 260);
  struct Probe {
    int x, y;
    std::uint32_t rgb;
  };
  // JPEG colours: compared with a tolerance.
  const Probe probes[] = {{25, 25, kRed}, {75, 25, kBlue}, {25, 75, 0x00C800}, {75, 75, kRed},
                          {175, 25, kRed}, {225, 25, kBlue}, {175, 75, 0x00C800}, {225, 75, kRed},
                          {275, 50, kRed}, {50, 150, kWhite}};
  for (const Probe& p : probes)
    EXPECT_TRUE(Near(r.At(p.x, p.y), p.rgb, 40)) << p.x << "," << p.y << ": " << std::hex << r.At(p.x, p.y);
}

// ---- Faults real files showed, each on a small drawing of our own canvas ----

// A pixel at least half as dark as black.
bool Dark(std::uint32_t c) { return (c >> 16) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 128; }

// The share of the pixels of a row (or column) segment that have ink (or,
// with `dark`, a dark pixel) within one pixel across it.
double InkAlong(const Raster& r, bool horizontal, int at, int from, int to, bool dark = false) {
  int inked = 0;
  for (int k = from; k <= to; ++k) {
    bool found = false;
    for (int d = -1; d <= 1 && !found; ++d) {
      const int x = horizontal ? k : at + d, y = horizontal ? at + d : k;
      found = x >= 0 && y >= 0 && x < r.width && y < r.height && (dark ? Dark(r.At(x, y)) : Ink(r.At(x, y)));
    }
    if (found) ++inked;
  }
  return static_cast<double>(inked) / (to - from + 1);
}

// The bounding box of the ink inside a window of the raster (empty: left > right).
struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < left; }
};
InkBox InkIn(const Raster& r, int x0, int y0, int x1, int y1) {
  InkBox b;
  for (int y = std::max(0, y0); y < std::min(r.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(r.width, x1); ++x)
      if (Ink(r.At(x, y))) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// Pens of width 0 (chart grids, plot frames, point markers) are the thinnest
// line the device shows, drawn at full strength: a tiny positive width is
// left to each viewer, and poppler's smoothed rendering (what people see)
// shows it as a faint trace.
TEST(MetafilePdf, HairlinePensShowInEveryViewer) {
  ASSERT_TRUE(km::testing::HaveProgram("pdftoppm"));
  const auto emf = RecordOnCanvas([](TMetafileCanvas& c) {
    TPen pen;
    pen.SetWidth(0);
    pen.SetColor(clBlack);
    c.SetPen(pen);
    c.GetBrush().SetStyle(TBrushStyle::bsClear);
    for (int y = 50; y <= 250; y += 50) {
      c.MoveTo(20, y);
      c.LineTo(380, y);
    }
    for (int x = 50; x <= 350; x += 100) {
      c.MoveTo(x, 20);
      c.LineTo(x, 280);
    }
    c.Rectangle(300, 100, 310, 110);  // a point marker
  });
  for (bool antialias : {true, false}) {
    SCOPED_TRACE(antialias ? "smoothed" : "plain");
    PageOptions o;
    o.antialias = antialias;
    const Raster r = RenderPage(emf, antialias ? "hairline-aa" : "hairline", o);
    ASSERT_GT(r.width, 380);
    for (int y = 50; y <= 250; y += 50) EXPECT_GT(InkAlong(r, true, y, 25, 375, true), 0.95) << "grid row " << y;
    for (int x = 50; x <= 350; x += 100)
      EXPECT_GT(InkAlong(r, false, x, 25, 275, true), 0.95) << "grid column " << x;
    EXPECT_GT(InkAlong(r, false, 300, 101, 109, true), 0.95) << "marker";
    EXPECT_FALSE(Ink(r.At(75, 75)));
  }
}

// Text turned by its escapement under a mapping whose y axis points up (a
// negative window extent, as charts record their axis titles) turns the way
// the platform draws it: 2700 reads bottom to top, above its anchor; the
// same text under the plain mapping hangs below it.
TEST(MetafilePdf, RotatedTextFollowsTheMappingsYDirection) {
  ASSERT_TRUE(km::testing::HaveProgram("pdftoppm"));
  struct Case {
    const char* name;
    bool yUp;
    int escapement;
    bool above;  // the text lies above its anchor (reads bottom to top)
  };
  const Case cases[] = {{"y-up 2700", true, 2700, true},
                        {"y-up 900", true, 900, false},
                        {"plain 900", false, 900, true},
                        {"plain 2700", false, 2700, false}};
  // The anchor is at device (200, 150) in every case.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto emf = RecordOnCanvas([&](TMetafileCanvas& c) {
      if (k.yUp) {
        c.SetMapMode(MM_ANISOTROPIC);
        c.SetWindowOrgEx(0, 3000);
        c.SetWindowExtEx(4000, -3000);
        c.SetViewportExtEx(400, 300);
      }
      TFont f;
      f.SetName(u"Liberation Sans");
      f.SetHeight(k.yUp ? -200 : -20);
      f.SetOrientation(k.escapement);
      c.SetFont(f);
      c.SetBkMode(TRANSPARENT);
      c.SetTextAlign(TA_BASELINE | TA_LEFT);
      const int y = k.yUp ? 1500 : 150;
      c.TextOut(k.yUp ? 2000 : 200, y, u"AXIS TITLE");
    });
    const Raster r = RenderPage(emf, std::string("rotated-") + (k.yUp ? "up-" : "plain-") +
                                         std::to_string(k.escapement), PageOptions{});
    ASSERT_GT(r.width, 300);
    const InkBox above = InkIn(r, 170, 0, 230, 148), below = InkIn(r, 170, 152, 230, 300);
    const InkBox& text = k.above ? above : below;
    const InkBox& none = k.above ? below : above;
    ASSERT_FALSE(text.Empty());
    EXPECT_TRUE(none.Empty()) << none.left << "," << none.top << " " << none.right << "," << none.bottom;
    // Turned a quarter: a column of glyphs about 100 pixels long and at most
    // a line high, beside the anchor.
    EXPECT_GT(text.bottom - text.top, 80);
    EXPECT_LT(text.right - text.left, 25);
  }
}

// A drawing recorded for a reference device of a printer's resolution lands
// as large as the same drawing recorded for the screen, placed at its origin
// or stretched into a rectangle: its pixels are that device's, not the
// screen's.
TEST(MetafilePdf, ReferenceDevicesOfAnyResolutionKeepTheirSize) {
  ASSERT_TRUE(km::testing::HaveProgram("pdftoppm"));
  auto drawing = [](int ppi) {
    const double k = ppi / 96.0;
    auto s = [k](int v) { return static_cast<int>(std::lround(v * k)); };
    return RecordOnCanvas(
        [&](TMetafileCanvas& c) {
          TPen pen;
          pen.SetWidth(s(3));
          pen.SetColor(0x0000C8);
          c.SetPen(pen);
          c.GetBrush().SetColor(0xDC0000);
          c.Rectangle(s(20), s(20), s(200), s(120));
          c.GetBrush().SetColor(0x00A000);
          c.Ellipse(s(220), s(40), s(380), s(160));
          TFont f;
          f.SetName(u"Liberation Sans");
          f.SetHeight(-s(24));
          c.SetFont(f);
          c.SetBkMode(TRANSPARENT);
          c.TextOut(s(30), s(200), u"Reference");
          pen.SetWidth(0);
          pen.SetColor(clBlack);
          c.SetPen(pen);
          c.MoveTo(s(20), s(280));
          c.LineTo(s(380), s(280));
        },
        s(400), s(300), ppi);
  };
  const Raster screen = RenderPage(drawing(96), "resolution-96", PageOptions{});
  for (int ppi : {600, 1200}) {
    for (bool rect : {false, true}) {
      SCOPED_TRACE(std::to_string(ppi) + (rect ? " into a rectangle" : " at the origin"));
      PageOptions o;
      if (rect) o.into = kmRect(0, 0, 400, 300);
      const Raster r = RenderPage(drawing(ppi), "resolution-" + std::to_string(ppi) + (rect ? "-rect" : ""), o);
      ASSERT_EQ(r.width, screen.width);
      std::size_t inked = 0, differing = 0;
      for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
          if (Ink(screen.At(x, y))) ++inked;
          if (Ink(screen.At(x, y)) != Ink(r.At(x, y))) ++differing;
        }
      EXPECT_GT(inked, 20000u);
      EXPECT_LT(differing, inked / 25) << differing << " of " << inked;
      EXPECT_EQ(r.At(100, 70), 0x0000DCu);   // inside the rectangle
      EXPECT_EQ(r.At(300, 100), 0x00A000u);  // inside the ellipse
      EXPECT_GT(InkAlong(r, true, 280, 30, 370), 0.95);  // the hairline
      EXPECT_FALSE(Ink(r.At(300, 250)));
      EXPECT_FALSE(Ink(r.At(500, 400)));     // nothing beyond the picture
    }
  }
}

// An opaque text record without a string fills its rectangle in its own
// logical coordinates, inside the clip like any other drawing; the text of
// a clipped region is cut at the clip as well.
TEST(MetafilePdf, OpaqueTextRectanglesAndTextStayInsideTheClip) {
  ASSERT_TRUE(km::testing::HaveProgram("pdftoppm"));
  const auto emf = RecordOnCanvas([](TMetafileCanvas& c) {
    c.SetMapMode(MM_ANISOTROPIC);
    c.SetWindowExtEx(800, 600);
    c.SetViewportExtEx(400, 300);
    c.SaveDC();
    c.IntersectClipRect(TRect{100, 100, 500, 400});  // device (50, 50)-(250, 200)
    c.SetBkColor(0x0000DC);
    const TRect wide{0, 0, 800, 600};
    c.ExtTextOut(0, 0, ETO_OPAQUE, &wide, u"", {});
    TFont f;
    f.SetName(u"Liberation Sans");
    f.SetHeight(-40);
    c.SetFont(f);
    c.SetTextColor(clBlack);
    c.SetBkMode(TRANSPARENT);
    c.TextOut(300, 360, u"MMMMMMMMMMMMMMMMMMMM");
    c.RestoreDC(-1);
    c.SetBkColor(0x00A000);
    const TRect small{600, 440, 700, 540};  // device (300, 220)-(350, 270)
    c.ExtTextOut(0, 0, ETO_OPAQUE, &small, u"", {});
  });
  const Raster r = RenderPage(emf, "opaque", PageOptions{});
  ASSERT_GT(r.width, 400);
  EXPECT_TRUE(Near(r.At(100, 80), 0xDC0000, 8));   // inside the clip
  EXPECT_EQ(r.At(30, 30), kWhite);                 // outside it, above and left
  EXPECT_EQ(r.At(380, 120), kWhite);               // right of it
  EXPECT_TRUE(Near(r.At(325, 245), 0x00A000, 8));  // the second rectangle, after the clip ended
  EXPECT_EQ(r.At(360, 245), kWhite);
  // The text starts inside the clip and runs far past its right edge.
  EXPECT_FALSE(InkIn(r, 150, 180, 250, 200).Empty());
  EXPECT_TRUE(InkIn(r, 252, 170, 600, 210).Empty());
}

// A region clip that replaces the clip in force (as programs record their
// clips: a copy of a region) cuts shapes and text at its edge.
TEST(MetafilePdf, RegionClipsCutShapesAndText) {
  ASSERT_TRUE(km::testing::HaveProgram("pdftoppm"));
  EmfBuilder b(8);
  std::vector<std::int64_t> clip = {48, RGN_COPY};
  const auto region = RegionWords({{50, 50, 250, 200}});
  clip.insert(clip.end(), region.begin(), region.end());
  b.Rec(EMR_EXTSELECTCLIPRGN, clip);
  b.Rec(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000C8, 0}).Rec(EMR_SELECTOBJECT, {1});
  b.Rec(EMR_SELECTOBJECT, {kStockNullPen});
  b.Rec(EMR_RECTANGLE, {0, 0, 400, 100});
  b.Rec(EMR_EXTCREATEFONTINDIRECTW, FontWords(2, -40, u"Liberation Sans")).Rec(EMR_SELECTOBJECT, {2});
  b.Rec(EMR_SETBKMODE, {TRANSPARENT});
  b.Rec(EMR_EXTTEXTOUTW, TextWords(100, 150, u"MMMMMMMMMMMMMMMM"));
  b.Rec(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY});
  b.Rec(EMR_RECTANGLE, {300, 250, 350, 290});  // after the clip ends
  const Raster r = RenderPage(b.Bytes(), "region-clip", PageOptions{});
  ASSERT_GT(r.width, 400);
  EXPECT_EQ(r.At(100, 75), kRed);     // inside the region
  EXPECT_EQ(r.At(30, 75), kWhite);    // left of it
  EXPECT_EQ(r.At(300, 75), kWhite);   // right of it
  EXPECT_EQ(r.At(100, 25), kWhite);   // above it
  EXPECT_EQ(r.At(325, 270), kRed);    // drawn after the clip was reset
  EXPECT_FALSE(InkIn(r, 100, 150, 249, 200).Empty());
  EXPECT_TRUE(InkIn(r, 252, 140, 700, 210).Empty());
}

// The PDF RenderPage wrote for a name.
std::string PagePdf(const std::string& name) {
  return (fs::path(KM_BINARY_DIR) / "test-output" / ("metafile-render-" + name) / "page.pdf").string();
}

// Faces a metafile names that are not installed come out in their metric
// twins, embedded, with the twins' own widths; text placed with advances
// keeps its advances (the line's ink is as long as the advances say).
TEST(MetafilePdf, MissingFacesBecomeTheirMetricTwins) {
  ASSERT_TRUE(km::testing::HaveProgram("pdftoppm"));
  ASSERT_TRUE(km::testing::HaveProgram("fc-match"));
  const std::u16string faces[] = {u"Calibri", u"Cambria", u"Arial", u"Times New Roman", u"Courier New"};
  const auto emf = RecordOnCanvas([&](TMetafileCanvas& c) {
    c.SetBkMode(TRANSPARENT);
    int y = 10;
    for (const std::u16string& face : faces) {
      TFont f;
      f.SetName(face);
      f.SetHeight(-20);
      c.SetFont(f);
      c.TextOut(10, y, u"abcdefghijklmnopqrstuvwxyz AMW");
      y += 30;
    }
    // Advances of 20 pixels each: the line is as long as they say.
    TFont f;
    f.SetName(u"Calibri");
    f.SetHeight(-20);
    c.SetFont(f);
    const std::vector<std::int32_t> dx(10, 20);
    c.ExtTextOut(10, 170, 0, nullptr, u"iiiiiiiiii", dx);
  });
  const Raster r = RenderPage(emf, "twins", PageOptions{});
  const auto check = RunCommand("/usr/bin/python3 " + ShellQuote(std::string(KM_SOURCE_DIR) +
                                                                  "/tests/metafile/check_font_twins.py") +
                                " " + ShellQuote(PagePdf("twins")) +
                                " Calibri=Carlito Cambria=Caladea Arial='Liberation Sans'"
                                " 'Times New Roman=Liberation Serif' 'Courier New=Liberation Mono'");
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
  // The ten narrow letters spread over 10 advances of 20 pixels: from x 10 to about 195.
  const InkBox line = InkIn(r, 0, 168, 400, 195);
  ASSERT_FALSE(line.Empty());
  EXPECT_LT(line.left, 16);
  EXPECT_GT(line.right, 185);
}

// Text in the symbol fonts shows the characters those fonts draw: Greek
// letters and signs, check marks and bullets, in a face that has them.
TEST(MetafilePdf, SymbolFontTextShowsItsCharacters) {
  ASSERT_TRUE(km::testing::HaveProgram("pdftotext"));
  const auto emf = RecordOnCanvas([](TMetafileCanvas& c) {
    c.SetBkMode(TRANSPARENT);
    TFont f;
    f.SetName(u"Symbol");
    f.SetCharset(SYMBOL_CHARSET);
    f.SetHeight(-24);
    c.SetFont(f);
    c.TextOut(10, 10, u"\uF061\uF062\uF067 \uF0A5");
    f.SetName(u"Wingdings");
    c.SetFont(f);
    c.TextOut(10, 60, u"\uF0FC\uF06C\uF0E8");
  });
  const Raster r = RenderPage(emf, "symbols", PageOptions{});
  const auto text = RunCommand("pdftotext -enc UTF-8 " + ShellQuote(PagePdf("symbols")) + " -");
  EXPECT_NE(text.Output.find("\u03B1\u03B2\u03B3"), std::string::npos) << text.Output;  // αβγ
  EXPECT_NE(text.Output.find("\u221E"), std::string::npos) << text.Output;              // ∞
  EXPECT_NE(text.Output.find("\u2713\u25CF\u2794"), std::string::npos) << text.Output;  // ✓●➔
  const auto fonts = RunCommand("pdffonts " + ShellQuote(PagePdf("symbols")));
  EXPECT_NE(fonts.Output.find("DejaVu"), std::string::npos) << fonts.Output;
  EXPECT_FALSE(InkIn(r, 5, 5, 200, 45).Empty());
  EXPECT_FALSE(InkIn(r, 5, 55, 200, 95).Empty());
}

// Real metafiles against an independent reader: emf2svg-conv turns each into
// SVG (placed by the header's device bounds), mutool renders that, and the
// outlines and fills of our page must lie where the reference has ink.
struct ReferenceCase {
  const char* file;  // under the corpus's emf folder
  int inputRes;      // the reference device's resolution, so the drawing fits the page
  // The reference's ink must be ours as well: false where the file has text
  // (drawn by a later part of the interpreter) or where the reference is wrong.
  bool both;
  // Whether our page shows the file's text: off where the comparison is
  // about the pictures and the reference sets text otherwise.
  bool text = true;
};

class AgainstEmf2Svg : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(AgainstEmf2Svg, ShapesLandWhereTheReferenceDrawsThem) {
  ASSERT_TRUE(km::testing::HaveProgram("emf2svg-conv"));
  ASSERT_TRUE(km::testing::HaveProgram("mutool"));
  const ReferenceCase& c = GetParam();
  const fs::path file = fs::path(KM_CORPUS_DIR) / "emf" / c.file;
  const std::vector<std::uint8_t> bytes = ReadBytes(file);
  ASSERT_GT(bytes.size(), 88u) << file;
  const std::string name = fs::path(c.file).stem().string();
  constexpr int k = 4;  // image pixels per native unit
  const Raster ours = PlayAndRender(bytes, c.inputRes, name, k, true, c.text);
  const std::string dir = km::testing::MakeScratchDir("metafile-emf2svg-" + name);
  const auto svg = RunCommand("emf2svg-conv -i " + ShellQuote(file.string()) + " -o " + ShellQuote(dir + "/ref.svg"));
  ASSERT_EQ(svg.ExitCode, 0) << svg.Output;
  // mutool takes an SVG unit (a device pixel here) as a point.
  const double svgDpi = 72.0 * k * 96.0 / c.inputRes;
  const auto draw = RunCommand("mutool draw -q -A 0 -r " + std::to_string(svgDpi) + " -o " +
                               ShellQuote(dir + "/ref.ppm") + " " + ShellQuote(dir + "/ref.svg"));
  ASSERT_EQ(draw.ExitCode, 0) << draw.Output;
  const Raster ref = ReadPpm(dir + "/ref.ppm");
  ASSERT_GT(ref.width, 0);
  // emf2svg places the drawing by the header's device bounds, we by its
  // frame; the difference of their corners, in image pixels, is the shift.
  TEmfReader reader(bytes);
  TEmfRecord first;
  ASSERT_TRUE(reader.Next(first));
  const TEmfHeader h = ParseEmfHeader(first);
  const double pxPerMMX = h.Micrometers.cx > 0 ? h.Device.cx * 1000.0 / h.Micrometers.cx
                                               : static_cast<double>(h.Device.cx) / h.Millimeters.cx;
  const double pxPerMMY = h.Micrometers.cy > 0 ? h.Device.cy * 1000.0 / h.Micrometers.cy
                                               : static_cast<double>(h.Device.cy) / h.Millimeters.cy;
  const double toImage = k * 96.0 / c.inputRes;
  const int dx = static_cast<int>(std::lround((h.Bounds.Left - h.Frame.Left * pxPerMMX / 100.0) * toImage));
  const int dy = static_cast<int>(std::lround((h.Bounds.Top - h.Frame.Top * pxPerMMY / 100.0) * toImage));
  const int radius = k + 1;
  EXPECT_GT(InkCovered(ours, ref, dx, dy, radius), 0.95);
  if (c.both) {
    EXPECT_GT(InkCovered(ref, ours, -dx, -dy, radius), 0.9);
  }
}

INSTANTIATE_TEST_SUITE_P(Metafile, AgainstEmf2Svg,
                         ::testing::Values(ReferenceCase{"real/emf-test-008.emf", 96, true},
                                           ReferenceCase{"real/emf-test-026.emf", 96, true},
                                           ReferenceCase{"real/emf-test-132.emf", 96, true},
                                           // emf2svg fills the arrow's open stroke path as a solid shape
                                           ReferenceCase{"real/emf-test-186.emf", 96, false},
                                           ReferenceCase{"reference/test_mm_lometric_ref.emf", 1200, false},
                                           // Bitmaps: a 32-bit picture in a fixed mapping mode, masks and
                                           // sources drawn with OR then AND, mono glyphs drawn with DSPDxax,
                                           // blits without a bitmap; our text is left out where it differs.
                                           // (Pictures that the reference scales otherwise than their
                                           // records' bounds say are checked against those bounds in
                                           // test_corpus.cpp.)
                                           ReferenceCase{"real/emf-test-042.emf", 1200, false, false},
                                           ReferenceCase{"real/emf-test-000.emf", 96, false, false},
                                           ReferenceCase{"real/emf-test-142.emf", 96, false, false},
                                           ReferenceCase{"real/emf-test-150.emf", 96, true, false},
                                           ReferenceCase{"real/emf-test-068.emf", 600, false, false},
                                           ReferenceCase{"reference/test_mm_text_ref.emf", 1200, false},
                                           ReferenceCase{"reference/test_mm_isotropic_ref.emf", 1200, false}),
                         [](const auto& info) {
                           std::string name = fs::path(info.param.file).stem().string();
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace km::test
