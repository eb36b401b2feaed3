// Image preparation: the MD5-shared resource list, image recording and its
// sizing rules, pass-through JPEG recording, masked bitmap pairs, the bitmap
// an output engine writes for an item (metafile pictures included), JPEG
// bytes and the engine's own PNG writer (checked with zlib and libpng).

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "RecordingEngine.h"
#include "kmBitmap.h"
#include "kmJpegImage.h"
#include "kmMetafile.h"
#include "kmMetafileCanvas.h"
#include "kmPngImage.h"
#include "kmScreen.h"

namespace km::test {
namespace {

// Resolves fixtures against the KM_SOURCE_DIR macro, so tests do not depend on the working
// directory.
std::string Fixture(const std::string& name) { return std::string(KM_SOURCE_DIR) + "/tests/data/pictures/" + name; }

TBitmap Solid(int w, int h, TColor c) {
  TBitmap b(w, h);
  b.Fill(c);
  return b;
}

// Four quadrants: red, green / blue, yellow.
TBitmap Quadrants(int w, int h) {
  // Splits at integer halves: for an 8 x 6 picture, x < 4 is the left column and y < 3 the top
  // row; with odd sizes the extra row or column goes to the bottom or right.
  TBitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, y < h / 2 ? (x < w / 2 ? clRed : clLime) : (x < w / 2 ? clBlue : clYellow));
  return b;
}

// A 30 x 20 frame in which only the rectangle from (5,5) to (25,15) is painted red; the canvas
// lives in its own scope and is gone before the metafile is returned.
std::unique_ptr<TMetafile> RedSquareMetafile() {
  auto mf = std::make_unique<TMetafile>();
  mf->SetWidth(30);
  mf->SetHeight(20);
  {
    TMetafileCanvas rec(*mf);
    TBrush b;
    b.SetColor(clRed);
    rec.SetBrush(b);
    rec.FillRect(TRect{5, 5, 25, 15});
  }
  return mf;
}

// A picture class that cannot copy itself.
class TUncopyable : public TGraphic {
 public:
  // Reports a 4 x 4, non-empty picture of a class the engine does not know; the tests expect
  // DrawImage to reject it as an unknown format.
  int GetWidth() const override { return 4; }
  int GetHeight() const override { return 4; }
  bool Empty() const override { return false; }
  void SaveToBytes(TBytes& out) const override { out = {1, 2, 3}; }
  void LoadFromBytes(std::span<const std::uint8_t>) override {}
  void DrawOn(TCanvas&, const TRect&) const override {}
};

class ImageTest : public ::testing::Test {
 protected:
  // The capability set includes ckImageReusable, which the sharing tests depend on; without it,
  // identical pictures get separate entries (see the check after SetCapabilities({ckImage})
  // below).
  ImageTest() {
    engine.SetFileName(dir.File("doc"));
    using C = TkmCapabilityKind;
    engine.SetCapabilities({C::ckText, C::ckImage, C::ckShape, C::ckImageReusable});
  }
  // Pixel input at the screen resolution, positions from the page corner.
  void Begin() {
    // Input is in pixels at the 96-dpi screen set by the fixture, placed from the page corner, so
    // coordinates pass through unchanged; with rpMargin the margins would be added.
    engine.SetMeasurementUnit(TkmUnitType::muPixels);
    engine.SetReferencePoint(TkmReferencePoint::rpPage);
    engine.BeginDoc();
  }
  std::vector<TkmImageItem*> Images() {
    std::vector<TkmImageItem*> out;
    // Keeps only image items from the current list; texts and other items are skipped.
    for (auto& item : *engine.GetCurrentDocumentItemList())
      if (auto* i = dynamic_cast<TkmImageItem*>(item.get())) out.push_back(i);
    return out;
  }
  TkmImageItem& Only() {
    auto images = Images();
    // EXPECT rather than ASSERT, so the test goes on; on an empty list at(0) throws
    // std::out_of_range instead of reading out of bounds.
    EXPECT_EQ(images.size(), 1u);
    return *images.at(0);
  }

  // Declared before the engine, so the screen resolution is in force while the engine is built and
  // outlives it.
  ScopedScreenResolution screen{96, 96};
  TempDir dir;
  TRecordingEngine engine;
};

// ---- The resource list ---------------------------------------------------------------

TEST_F(ImageTest, RepeatedPicturesShareOneResource) {
  Begin();
  // a and same hold equal pixels but are separate objects, so sharing depends on the pixel data,
  // not on identity.
  const TBitmap a = Solid(8, 4, clRed), same = Solid(8, 4, clRed), other = Solid(8, 4, clBlue);
  engine.DrawImage(TkmRect{0, 0, 8, 4}, a);
  engine.DrawImage(TkmRect{10, 0, 18, 4}, same);
  engine.DrawImage(TkmRect{20, 0, 28, 4}, other);
  const auto images = Images();
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0]->GetIndexNo(), 0);
  EXPECT_EQ(images[1]->GetIndexNo(), 0);
  EXPECT_EQ(images[2]->GetIndexNo(), 1);
  EXPECT_EQ(engine.GetImageResourceList().size(), 2u);
  // The entry that was reused has FEqual set; the entry used once does not.
  EXPECT_TRUE(engine.GetImageResourceHash(0)->FEqual);
  EXPECT_EQ(engine.GetImageResourceHash(0)->FObjectnumber, "00");
  EXPECT_FALSE(engine.GetImageResourceHash(1)->FEqual);
  // The list holds copies: the caller's picture may go.
  EXPECT_NE(engine.GetGraphicResource(0), &a);
  // Indices past the end of the list, and negative ones, give nullptr rather than throwing.
  EXPECT_EQ(engine.GetGraphicResource(2), nullptr);
  EXPECT_EQ(engine.GetGraphicResource(-1), nullptr);
}

TEST_F(ImageTest, PicturesAreNotSharedWithoutTheSwitchOrTheCapability) {
  Begin();
  const TBitmap a = Solid(8, 4, clRed);
  // With the sharing switch off, every call appends, even for the same picture.
  EXPECT_EQ(engine.AddImageAsResource(a, false), 0);
  EXPECT_EQ(engine.AddImageAsResource(a, false), 1);
  EXPECT_FALSE(engine.GetPreferences().GetUseImagesAsResources());
  // Entries added without a digest never match a later shared one.
  EXPECT_EQ(engine.AddImageAsResource(a, true), 2);
  // The default argument shares, so this call matches entry 2 instead of appending.
  EXPECT_EQ(engine.AddImageAsResource(a), 2);
  EXPECT_TRUE(engine.GetPreferences().GetUseImagesAsResources());

  engine.SetCapabilities({TkmCapabilityKind::ckImage});
  // Without ckImageReusable, sharing is off even with the default argument, so entry 3 is
  // appended.
  EXPECT_EQ(engine.AddImageAsResource(a), 3);
  EXPECT_EQ(engine.GetImageResourceList().size(), 4u);
}

TEST_F(ImageTest, ImageCallsNeedAStartedDocumentTheCapabilityAndTheItemKind) {
  const TBitmap a = Solid(8, 4, clRed);
  // Before BeginDoc, AddImageAsResource returns -1 and DrawImage adds no item.
  EXPECT_EQ(engine.AddImageAsResource(a), -1);
  engine.DrawImage(TkmRect{0, 0, 8, 4}, a);
  Begin();
  // With only irText to render, both DrawImage overloads are ignored.
  engine.SetItemsToRender({TkmItemsToRenderKind::irText});
  engine.DrawImage(TkmRect{0, 0, 8, 4}, a);
  engine.DrawImage(0, 0, a);
  EXPECT_TRUE(Images().empty());
  engine.SetItemsToRender({TkmItemsToRenderKind::irImage});
  // The item kind is allowed again, but the engine now lacks ckImage, so neither drawing nor
  // registering has any effect.
  engine.SetCapabilities({TkmCapabilityKind::ckText});
  engine.DrawImage(TkmRect{0, 0, 8, 4}, a);
  EXPECT_EQ(engine.AddImageAsResource(a), -1);
  EXPECT_TRUE(Images().empty());
  EXPECT_TRUE(engine.GetImageResourceList().empty());
}

TEST_F(ImageTest, AnUncopyablePictureIsAnUnknownFormat) {
  Begin();
  TUncopyable odd;
  // With no OnErrorMessage handler, the error is thrown to the caller.
  EXPECT_THROW(engine.DrawImage(TkmRect{0, 0, 4, 4}, odd), EUnsupportedGraphics);
  std::vector<std::string> messages;
  // Once a handler is installed, the same failure is reported through it with its message and not
  // thrown; the picture still adds no item or resource.
  engine.OnErrorMessage = [&](TkmCustomDocumentEngine&, const EkmError& e) { messages.push_back(e.what()); };
  engine.DrawImage(TkmRect{0, 0, 4, 4}, odd);
  EXPECT_EQ(messages, std::vector<std::string>{"Unknown Graphics format"});
  EXPECT_TRUE(Images().empty());
  EXPECT_TRUE(engine.GetImageResourceList().empty());
}

TEST_F(ImageTest, ResourcesAreReleasedWithTheDocument) {
  Begin();
  engine.DrawImage(TkmRect{0, 0, 8, 4}, Solid(8, 4, clRed));
  // EndDoc empties the resource list, so lookups by index return nullptr afterwards.
  engine.EndDoc();
  EXPECT_TRUE(engine.GetImageResourceList().empty());
  EXPECT_EQ(engine.GetImageResourceHash(0), nullptr);
}

// ---- Sizing ----------------------------------------------------------------------------

struct SizeCase {
  const char* name;
  int pw, ph;
  TkmRect box;
  // Applied to fresh default settings in each case, so flags from one case never leak into the
  // next.
  std::function<void(TkmImageSettings&)> set;
  TkmRect item;  // X, Y, X + Width, Y + Height
  // The box that is expected back; only auto size replaces it with the item's own rectangle.
  TkmRect display;
};

TEST_F(ImageTest, ItemsAreSizedByTheImageSettings) {
  const TkmRect box{10, 20, 110, 120};
  // The expected items follow from the 100 x 100 box at (10,20). A 200 x 100 picture with the
  // aspect ratio kept is scaled by 0.5 to 100 x 50, giving {10,20,110,70}. A 50 x 20 picture is
  // not enlarged unless stretch is on, which scales it by 100/50 = 2 to 100 x 40.
  const std::vector<SizeCase> cases = {
      {"smaller than the box", 40, 30, box, [](auto&) {}, {10, 20, 50, 50}, box},
      {"stretched", 40, 30, box, [](auto& s) { s.SetStretch(true); }, {10, 20, 110, 120}, box},
      {"aspect, wide", 200, 100, box, [](auto& s) { s.SetKeepAspectRatio(true); }, {10, 20, 110, 70}, box},
      {"aspect, wide, centred", 200, 100, box,
       [](auto& s) {
         // Centring moves the 100 x 50 result down by (100 - 50) / 2 = 25, so Y is 20 + 25 = 45.
         s.SetKeepAspectRatio(true);
         s.SetCenter(true);
       },
       {10, 45, 110, 95}, box},
      {"aspect, tall, centred", 100, 200, box,
       [](auto& s) {
         // A 100 x 200 picture becomes 50 x 100; centring moves it right by (100 - 50) / 2 = 25,
         // so X is 35.
         s.SetKeepAspectRatio(true);
         s.SetCenter(true);
       },
       {35, 20, 85, 120}, box},
      {"aspect, small picture stays", 50, 20, box, [](auto& s) { s.SetKeepAspectRatio(true); }, {10, 20, 60, 40}, box},
      {"aspect and stretch of a small picture", 50, 20, box,
       [](auto& s) {
         s.SetKeepAspectRatio(true);
         s.SetStretch(true);
       },
       {10, 20, 110, 60}, box},
      // Clipped, not stretched: at most the picture's own pixels in each direction.
      {"wider than the box", 200, 50, box, [](auto&) {}, {10, 20, 110, 70}, box},
      {"wider, centred", 200, 50, box, [](auto& s) { s.SetCenter(true); }, {10, 45, 110, 95}, box},
      {"smaller, centred", 40, 30, box, [](auto& s) { s.SetCenter(true); }, {40, 55, 80, 85}, box},
      {"auto size at 192 dpi", 200, 100, box,
       [](auto& s) {
         // At 192 dpi on the 96-dpi screen, 200 x 100 pixels become 100 x 50, and the display
         // rectangle follows the item instead of the box.
         s.SetAutoSize(true);
         s.SetSourceDPI(192);
       },
       {10, 20, 110, 70}, {10, 20, 110, 70}},
      {"auto size in pixels", 200, 100, box,
       [](auto& s) {
         // A resolution of -1 falls back to the screen's 96, so the picture keeps its 200 x 100
         // pixels and overflows the box.
         s.SetAutoSize(true);
         s.SetSourceDPI(-1);
       },
       {10, 20, 210, 120}, {10, 20, 210, 120}},
      // A resolution of 0 is the screen's: never a division by zero.
      {"auto size at 0 dpi", 200, 100, box,
       [](auto& s) {
         s.SetAutoSize(true);
         s.SetSourceDPI(0);
       },
       {10, 20, 210, 120}, {10, 20, 210, 120}},
      {"rectangle given backwards", 40, 30, {110, 120, 10, 20}, [](auto&) {}, {10, 20, 50, 50}, box},
  };
  Begin();
  for (const SizeCase& c : cases) {
    TkmImageSettings settings;
    c.set(settings);
    // SetImageSettings replaces the whole settings object, not only the flags the case sets.
    engine.SetImageSettings(settings);
    // Only the item list is cleared; the resource list keeps growing across cases, which Only does
    // not look at.
    engine.GetCurrentDocumentItemList()->clear();
    engine.DrawImage(c.box, Solid(c.pw, c.ph, clRed));
    const TkmImageItem& item = Only();
    EXPECT_DOUBLE_EQ(item.GetX(), c.item.Left) << c.name;
    EXPECT_DOUBLE_EQ(item.GetY(), c.item.Top) << c.name;
    EXPECT_DOUBLE_EQ(item.GetWidth(), c.item.Right - c.item.Left) << c.name;
    EXPECT_DOUBLE_EQ(item.GetHeight(), c.item.Bottom - c.item.Top) << c.name;
    EXPECT_EQ(item.GetDisplayRect(), c.display) << c.name;
  }
}

TEST_F(ImageTest, SourceResolutionFollowsTheScreen) {
  // Shadows the fixture's 96 dpi for this test. The engine e is created while 120 dpi is in force,
  // so dpi 0 and -5 fall back to 120 and the 240-pixel picture stays 240 wide, while 240 dpi
  // halves it to 120.
  ScopedScreenResolution hiDpi(120, 120);
  TRecordingEngine e;
  e.SetFileName(dir.File("dpi"));
  e.SetMeasurementUnit(TkmUnitType::muPixels);
  e.SetReferencePoint(TkmReferencePoint::rpPage);
  e.BeginDoc();
  e.GetImageSettings().SetAutoSize(true);
  for (int dpi : {0, -5, 240}) {
    e.GetImageSettings().SetSourceDPI(dpi);
    e.DrawImage(TkmRect{0, 0, 1, 1}, Solid(240, 120, clRed));
    auto* item = dynamic_cast<TkmImageItem*>(e.GetCurrentDocumentItemList()->back().get());
    const double expected = dpi == 240 ? 120 : 240;
    EXPECT_DOUBLE_EQ(item->GetWidth(), expected) << dpi;
    EXPECT_TRUE(std::isfinite(item->GetHeight())) << dpi;
  }
}

TEST_F(ImageTest, DrawAtAPointTakesThePicturePixelsAtTheInputResolution) {
  // Input at 384 x 192 dpi is converted to the 96-dpi screen: X is 400 * 96 / 384 = 100 and Y is
  // 400 * 96 / 192 = 200. The expected size, 50 x 25, is a quarter of the 200 x 100 picture in
  // each direction.
  engine.SetInputXRes(384);
  engine.SetInputYRes(192);
  Begin();
  engine.DrawImage(400, 400, Solid(200, 100, clRed));
  const TkmImageItem& item = Only();
  EXPECT_DOUBLE_EQ(item.GetX(), 100);
  EXPECT_DOUBLE_EQ(item.GetY(), 200);
  EXPECT_DOUBLE_EQ(item.GetWidth(), 50);
  EXPECT_DOUBLE_EQ(item.GetHeight(), 25);
}

TEST_F(ImageTest, ItemsCarryFrameBrushAndSettings) {
  Begin();
  // Pen, brush, frame and settings are taken from the engine when each item is drawn.
  engine.GetImageSettings().SetIsFrame(true);
  engine.GetImageSettings().SetOpacity(40);
  TPen pen;
  pen.SetColor(clBlue);
  pen.SetWidth(3);
  engine.SetPen(pen);
  TBrush brush;
  brush.SetColor(clYellow);
  engine.SetBrush(brush);
  TkmFrame frame;
  frame.SetIsTop(false);
  engine.SetFrame(frame);
  engine.DrawImage(TkmRect{0, 0, 8, 4}, Solid(8, 4, clRed));
  TJPEGImage jpeg;
  jpeg.LoadFromFile(Fixture("rgb.jpg"));
  engine.DrawImage(TkmRect{0, 0, 16, 8}, jpeg);
  const auto images = Images();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0]->GetPen().GetColor(), clBlue);
  EXPECT_FALSE(images[0]->GetFrame().GetIsTop());
  EXPECT_EQ(images[0]->GetSettings().GetOpacity(), 40);
  // A bitmap brings its own (default) brush, other pictures take the engine's.
  EXPECT_EQ(images[0]->GetBrush().GetColor(), clWhite);
  EXPECT_EQ(images[1]->GetBrush().GetColor(), clYellow);
  // Later changes of the engine do not reach the items.
  engine.GetImageSettings().SetOpacity(90);
  EXPECT_EQ(images[1]->GetSettings().GetOpacity(), 40);
}

TEST_F(ImageTest, RegisteredPicturesAreDrawnByIndex) {
  Begin();
  const int index = engine.AddImageAsResource(Solid(8, 4, clRed));
  engine.DrawImage(TkmRect{0, 0, 8, 4}, index);
  // An index past the list and -1 add nothing and raise nothing, so only the first call leaves an
  // item.
  engine.DrawImage(TkmRect{0, 0, 8, 4}, index + 1);
  engine.DrawImage(TkmRect{0, 0, 8, 4}, -1);
  EXPECT_EQ(Only().GetIndexNo(), index);
}

// Every drawing call places relative to the band: pass-through JPEG too.
TEST_F(ImageTest, ImagesFollowTheBandOrigin) {
  engine.SetMeasurementUnit(TkmUnitType::muPixels);
  // With rpMargin, positions are offset by the margins: 5 + 30 = 35 and 6 + 40 = 46, for DrawImage
  // and DrawJPEGDirect alike.
  engine.GetPage().SetLeftMargin(30);
  engine.GetPage().SetTopMargin(40);
  engine.SetReferencePoint(TkmReferencePoint::rpMargin);
  engine.BeginDoc();
  TJPEGImage jpeg;
  jpeg.LoadFromFile(Fixture("rgb.jpg"));
  engine.DrawImage(TkmRect{5, 6, 21, 14}, jpeg);
  engine.DrawJPEGDirect(TkmRect{5, 6, 21, 14}, jpeg);
  const auto images = Images();
  ASSERT_EQ(images.size(), 2u);
  for (const TkmImageItem* i : images) {
    EXPECT_DOUBLE_EQ(i->GetX(), 35);
    EXPECT_DOUBLE_EQ(i->GetY(), 46);
  }
}

// ---- Pass-through JPEG -----------------------------------------------------------------

TEST_F(ImageTest, PassThroughJPEGIsCopiedFromTheCaller) {
  Begin();
  TMemoryStream original;
  original.LoadFromFile(Fixture("grey.jpg"));
  {
    auto caller = std::make_unique<TMemoryStream>();
    caller->LoadFromStream(original);
    // Starts at the end of the stream; the test expects the engine to read the whole stream from
    // the start regardless.
    caller->SetPosition(caller->GetSize());  // read from the start whatever the position
    engine.DrawJPEGDirect(TkmRect{0, 0, 16, 8}, 17, 9, *caller);
    // Emptying and overwriting the caller's stream after the call must not reach the item, which
    // shows the engine keeps its own copy of the bytes.
    caller->Clear();
    caller->WriteString("gone");
  }
  auto* item = dynamic_cast<TkmImageStream*>(engine.GetCurrentDocumentItemList()->back().get());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetStream().ToString(), original.ToString());
  // The image size comes from the 17 and 9 passed in, not from the 16 x 8 box.
  EXPECT_EQ(item->GetImageWidth(), 17);
  EXPECT_EQ(item->GetImageHeight(), 9);
  EXPECT_TRUE(engine.GetIsImageStream());
  const auto* resource = dynamic_cast<const TJPEGImage*>(engine.GetGraphicResource(item->GetIndexNo()));
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(std::string(resource->Data().begin(), resource->Data().end()), original.ToString());
}

TEST_F(ImageTest, OnlyJPEGDataPassesThrough) {
  Begin();
  TMemoryStream bmp;
  const TBytes bytes = Solid(4, 4, clRed).SaveToBytes();
  bmp.WriteBuffer(bytes.data(), bytes.size());
  // Bitmap bytes in a stream, a bitmap object and an empty stream are all rejected, leaving no
  // item, no resource and the stream flag clear.
  EXPECT_THROW(engine.DrawJPEGDirect(TkmRect{0, 0, 4, 4}, 4, 4, bmp), EUnsupportedGraphics);
  EXPECT_THROW(engine.DrawJPEGDirect(TkmRect{0, 0, 4, 4}, Solid(4, 4, clRed)), EUnsupportedGraphics);
  TMemoryStream empty;
  EXPECT_THROW(engine.DrawJPEGDirect(TkmRect{0, 0, 4, 4}, 4, 4, empty), EUnsupportedGraphics);
  EXPECT_TRUE(engine.GetCurrentDocumentItemList()->empty());
  EXPECT_TRUE(engine.GetImageResourceList().empty());
  EXPECT_FALSE(engine.GetIsImageStream());
}

// ---- Masked pairs -----------------------------------------------------------------------

TEST_F(ImageTest, MaskedBitmapsBecomeASourceAndAOneBitMask) {
  Begin();
  // Serialises a bitmap into a new memory stream; the streams are temporaries that live until the
  // end of the full call expression.
  auto stream = [](const TBitmap& b) {
    auto s = std::make_unique<TMemoryStream>();
    const TBytes bytes = b.SaveToBytes();
    s->WriteBuffer(bytes.data(), bytes.size());
    return s;
  };
  // The source is a solid 20 x 10 bitmap; the mask is an 8 x 6 quadrant picture whose bottom-right
  // pixel (7,5) is yellow and whose top-left pixel is red.
  engine.EncodeImagewithImageMask(12, 34, *stream(Solid(20, 10, clRed)), *stream(Quadrants(8, 6)));
  const auto images = Images();
  ASSERT_EQ(images.size(), 2u);
  const auto* source = dynamic_cast<const TBitmap*>(engine.GetGraphicResource(images[0]->GetIndexNo()));
  const auto* mask = dynamic_cast<const TBitmap*>(engine.GetGraphicResource(images[1]->GetIndexNo()));
  ASSERT_NE(source, nullptr);
  ASSERT_NE(mask, nullptr);
  // Source and mask are stored with different copy modes, SRCINVERT and SRCAND, and the mask is
  // reduced to one bit per pixel.
  EXPECT_EQ(source->GetCopyMode(), SRCINVERT);
  EXPECT_EQ(mask->GetCopyMode(), SRCAND);
  EXPECT_EQ(mask->GetPixelFormat(), TPixelFormat::pf1bit);
  // Yellow is light, red, green and blue are dark by luminance.
  EXPECT_EQ(mask->GetPixel(7, 5), clWhite);
  EXPECT_EQ(mask->GetPixel(0, 0), clBlack);
  for (const TkmImageItem* i : images) {
    EXPECT_TRUE(i->GetIsFromMetafile());
    EXPECT_DOUBLE_EQ(i->GetX(), 12);
    EXPECT_DOUBLE_EQ(i->GetY(), 34);
  }
  // Each item takes its own picture's width at the same point: 20 for the source and 8 for the
  // mask.
  EXPECT_DOUBLE_EQ(images[0]->GetWidth(), 20);
  EXPECT_DOUBLE_EQ(images[1]->GetWidth(), 8);
  TMemoryStream junk;
  junk.WriteString("not a bitmap");
  // Bytes that do not parse as a bitmap raise EInvalidGraphic here, not EUnsupportedGraphics.
  EXPECT_THROW(engine.EncodeImagewithImageMask(0, 0, junk, junk), EInvalidGraphic);
}

// ---- Bitmaps for output engines ---------------------------------------------------------

struct BitmapCase {
  const char* name;
  bool engineScales;  // ckImageStretch and ckImageFrame
  TkmRect box;
  std::function<void(TkmImageSettings&)> set;
  int width, height;
  // Expected colours at points of the bitmap.
  std::vector<std::pair<TPoint, TColor>> samples;
};

TEST_F(ImageTest, ItemBitmapsFollowSettingsAndCapabilities) {
  // A 40 x 20 picture: red | lime over blue | yellow; the engine's brush is white.
  const TkmRect wide{0, 0, 80, 40}, narrow{0, 0, 20, 40}, small{0, 0, 20, 10};
  // With Quadrants(40, 20), red covers x < 20 and y < 10. For the 20 x 10 box the bitmap is the
  // picture's top-left 20 x 10, all red, so (19,9) is red. Centring in the 20 x 40 box takes
  // columns 10 to 29: bitmap (0,0) reads picture (10,0), red; (19,0) reads (29,0), lime; (19,19)
  // reads (29,19), yellow.
  const std::vector<BitmapCase> cases = {
      {"stretch, engine scales", true, wide, [](auto& s) { s.SetStretch(true); }, 40, 20,
       {{{5, 5}, clRed}, {{35, 15}, clYellow}}},
      {"stretch, resampled here", false, wide, [](auto& s) { s.SetStretch(true); }, 80, 40,
       {{{10, 10}, clRed}, {{70, 30}, clYellow}, {{70, 10}, clLime}}},
      {"smaller, at the corner", true, wide, [](auto&) {}, 40, 20, {{{5, 5}, clRed}, {{35, 15}, clYellow}}},
      {"clipped by the frame", true, small, [](auto&) {}, 20, 10, {{{5, 5}, clRed}, {{19, 9}, clRed}}},
      {"clipped, filled here", false, small, [](auto&) {}, 20, 10, {{{5, 5}, clRed}}},
      {"narrow box, centred", true, narrow,
       [](auto& s) { s.SetCenter(true); }, 20, 20, {{{0, 0}, clRed}, {{19, 0}, clLime}, {{19, 19}, clYellow}}},
      {"small box, centred", true, small,
       [](auto& s) { s.SetCenter(true); }, 20, 10, {{{0, 0}, clRed}, {{19, 9}, clYellow}, {{19, 0}, clLime}}},
      {"centred, filled here", false, wide,
       [](auto& s) { s.SetCenter(true); }, 40, 20, {{{0, 0}, clRed}, {{39, 19}, clYellow}}},
      {"aspect ratio scales", true, small, [](auto& s) { s.SetKeepAspectRatio(true); }, 40, 20,
       {{{5, 5}, clRed}, {{35, 15}, clYellow}}},
      {"one-bit pixels", true, wide, [](auto& s) { s.SetImagePixelFormat(TPixelFormat::pf1bit); }, 40, 20,
       {{{5, 5}, clBlack}, {{35, 15}, clWhite}}},
  };
  Begin();
  for (const BitmapCase& c : cases) {
    using C = TkmCapabilityKind;
    // Replaces the fixture's capabilities in each case: with ckImageStretch and ckImageFrame the
    // bitmap keeps the picture's 40 x 20, otherwise it is resampled or filled to the box here.
    engine.SetCapabilities(c.engineScales ? TkmCapabilities{C::ckImage, C::ckImageStretch, C::ckImageFrame}
                                          : TkmCapabilities{C::ckImage});
    TkmImageSettings settings;
    c.set(settings);
    engine.SetImageSettings(settings);
    engine.GetCurrentDocumentItemList()->clear();
    engine.DrawImage(c.box, Quadrants(40, 20));
    // The caller owns the returned bitmap.
    std::unique_ptr<TBitmap> b = engine.GetImageAsBitmap(Only());
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(b->GetWidth(), c.width) << c.name;
    EXPECT_EQ(b->GetHeight(), c.height) << c.name;
    for (const auto& [p, colour] : c.samples)
      EXPECT_EQ(b->GetPixel(p.X, p.Y), colour) << c.name << " at " << p.X << "," << p.Y;
  }
}

TEST_F(ImageTest, CentredPicturesInABiggerBitmapShowTheBrushAround) {
  Begin();
  TBrush yellow;
  yellow.SetColor(clYellow);
  engine.SetBrush(yellow);
  engine.GetImageSettings().SetCenter(true);
  // A box larger than the picture: the item is the picture's size, placed centred.
  std::unique_ptr<TMetafile> mf = RedSquareMetafile();
  // A 60 x 40 box around the 30 x 20 picture gives a 30 x 20 item. Points outside the painted
  // square from (5,5) to (25,15), such as (2,2) and (28,18), show the yellow brush.
  engine.DrawImage(TkmRect{0, 0, 60, 40}, *mf);
  std::unique_ptr<TBitmap> b = engine.GetImageAsBitmap(Only());
  EXPECT_EQ(b->GetWidth(), 30);
  EXPECT_EQ(b->GetHeight(), 20);
  // The metafile paints its square; the rest is the item's brush.
  EXPECT_EQ(b->GetPixel(10, 10), clRed);
  EXPECT_EQ(b->GetPixel(2, 2), clYellow);
  EXPECT_EQ(b->GetPixel(28, 18), clYellow);
  TkmImageItem unknown;
  unknown.SetIndexNo(99);
  // An item whose index matches no resource gives nullptr.
  EXPECT_EQ(engine.GetImageAsBitmap(unknown), nullptr);
}

// A metafile whose frame needs far more pixels than an item bitmap may have
// (a page of a 1200-dpi device placed as one picture) is drawn smaller, with
// the same proportions and the same drawing, when the engine scales pictures.
TEST_F(ImageTest, HugePicturesAreDrawnIntoABoundedBitmap) {
  // Only the right half of the frame is painted, so a white sample at a quarter of the width and a
  // red one at three quarters show the drawing was scaled, not cropped.
  auto huge = [](int w, int h) {
    auto mf = std::make_unique<TMetafile>();
    mf->SetWidth(w);
    mf->SetHeight(h);
    TMetafileCanvas rec(*mf);
    TBrush red;
    red.SetColor(clRed);
    rec.SetBrush(red);
    // The right half red, the left half left to the item's white brush.
    rec.FillRect(TRect{w / 2, 0, w, h});
    return mf;
  };
  struct Case {
    const char* name;
    int w, h;
    std::function<void(TkmImageSettings&)> set;
  };
  const std::vector<Case> cases = {
      {"at its own size", 14031, 9921, [](auto&) {}},
      {"stretched", 12000, 3000, [](auto& s) { s.SetStretch(true); }},
      {"centred", 6000, 9000, [](auto& s) { s.SetCenter(true); }},
  };
  Begin();
  using C = TkmCapabilityKind;
  // These cases run with ckImageStretch and ckImageFrame, where the bitmap is bounded by
  // kMaxItemBitmapPixels.
  engine.SetCapabilities(TkmCapabilities{C::ckImage, C::ckImageStretch, C::ckImageFrame});
  for (const Case& c : cases) {
    TkmImageSettings settings;
    c.set(settings);
    engine.SetImageSettings(settings);
    engine.GetCurrentDocumentItemList()->clear();
    std::unique_ptr<TMetafile> mf = huge(c.w, c.h);
    engine.DrawImage(TkmRect{0, 0, static_cast<double>(c.w), static_cast<double>(c.h)}, *mf);
    std::unique_ptr<TBitmap> b = engine.GetImageAsBitmap(Only());
    ASSERT_NE(b, nullptr) << c.name;
    // The pixel count must fall within 1% below the cap, and the width-to-height ratio within
    // 0.002 of the frame's.
    const double pixels = static_cast<double>(b->GetWidth()) * b->GetHeight();
    EXPECT_LE(pixels, kMaxItemBitmapPixels) << c.name;
    EXPECT_GT(pixels, kMaxItemBitmapPixels * 0.99) << c.name;
    EXPECT_NEAR(static_cast<double>(b->GetWidth()) / b->GetHeight(), static_cast<double>(c.w) / c.h, 0.002)
        << c.name;
    const int midY = b->GetHeight() / 2;
    EXPECT_EQ(b->GetPixel(b->GetWidth() / 4, midY), clWhite) << c.name;
    EXPECT_EQ(b->GetPixel(b->GetWidth() * 3 / 4, midY), clRed) << c.name;
    // The bottom-right pixel is red, so the drawing reaches the far edge of the smaller bitmap.
    EXPECT_EQ(b->GetPixel(b->GetWidth() - 1, b->GetHeight() - 1), clRed) << c.name;
  }
  // An engine that takes bitmaps pixel for pixel still gets the item's size.
  engine.SetCapabilities(TkmCapabilities{C::ckImage});
  engine.SetImageSettings(TkmImageSettings{});
  engine.GetCurrentDocumentItemList()->clear();
  std::unique_ptr<TMetafile> mf = huge(5000, 4000);
  engine.DrawImage(TkmRect{0, 0, 5000, 4000}, *mf);
  std::unique_ptr<TBitmap> b = engine.GetImageAsBitmap(Only());
  EXPECT_EQ(b->GetWidth(), 5000);
  EXPECT_EQ(b->GetHeight(), 4000);
}

// ---- JPEG and PNG bytes -------------------------------------------------------------------

TEST_F(ImageTest, JPEGBytesFollowTheQualityAndAvoidSingleRows) {
  TBitmap row(30, 1);
  row.Fill(clRed);
  // A 30 x 1 bitmap comes back as a 30 x 2 JPEG.
  auto one = TkmCustomDocumentEngine::GetBitmapAsJPGGIFStream(row, false, 90);
  const TJPEGInfo info = ReadJPEGInfo(std::span<const std::uint8_t>(one->Memory(), one->GetSize()));
  EXPECT_EQ(info.Width, 30);
  EXPECT_EQ(info.Height, 2);
  TBitmap busy(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) busy.SetPixel(x, y, RGB((x * 37) % 256, (y * 91) % 256, (x * y) % 256));
  auto low = TkmCustomDocumentEngine::GetBitmapAsJPGGIFStream(busy, true, 20);
  auto high = TkmCustomDocumentEngine::GetBitmapAsJPGGIFStream(busy, true, 95);
  EXPECT_LT(low->GetSize(), high->GetSize());
  // An empty bitmap still gives a stream, of size 0.
  EXPECT_EQ(TkmCustomDocumentEngine::GetBitmapAsJPGGIFStream(TBitmap(), true, 90)->GetSize(), 0);
}

std::string BigEndian(std::uint32_t v) {
  // Most significant byte first: 1 becomes three zero bytes followed by a byte of 1.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A chunk composed independently: zlib's CRC-32 over type and data.
std::string Chunk(const std::string& type, const std::string& data) {
  // The length field counts the data only; the CRC covers type and data. For IEND with no data,
  // that is a length of 0, "IEND", then the CRC of "IEND".
  const std::string body = type + data;
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  return BigEndian(static_cast<std::uint32_t>(data.size())) + body + BigEndian(crc);
}

TEST_F(ImageTest, PNGOfOneWhitePixelIsExactlyTheStandardFile) {
  const TBitmap white = Solid(1, 1, clWhite);
  // The second argument is the transparent colour, so the expected head includes a tRNS chunk.
  auto png = TkmCustomDocumentEngine::GetBitmapAsPNGStream(white, RGB(0x12, 0x34, 0x56));
  const std::string bytes = png->ToString();
  // Every byte but the compressed data is pinned; the data is the one row
  // (filter byte 0, then white) at the best level, as zlib reads it back.
  const std::string head = std::string("\x89PNG\r\n\x1a\n", 8) +
                           Chunk("IHDR", BigEndian(1) + BigEndian(1) + std::string("\x08\x02\x00\x00\x00", 5)) +
                           Chunk("tRNS", std::string("\x00\x12\x00\x34\x00\x56", 6));
  ASSERT_GT(bytes.size(), head.size() + 8);
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  // Only the low two bytes of the IDAT length are read; the next check requires the high two to be
  // zero.
  const auto length = static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[head.size() + 2]) << 8 |
                                                static_cast<std::uint8_t>(bytes[head.size() + 3]));
  ASSERT_EQ(bytes.substr(head.size(), 2), std::string(2, '\0'));
  ASSERT_EQ(bytes.substr(head.size() + 4, 4), "IDAT");
  const std::string z = bytes.substr(head.size() + 8, length);
  ASSERT_GE(z.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(z[0]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>(z[1]), 0xDA);
  // Room for more than the expected 4 bytes; uncompress sets rowSize to the length it actually
  // wrote.
  unsigned char row[8] = {};
  uLongf rowSize = sizeof row;
  ASSERT_EQ(uncompress(row, &rowSize, reinterpret_cast<const Bytef*>(z.data()), z.size()), Z_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(row), rowSize), std::string("\x00\xFF\xFF\xFF", 4));
  // The rest of the file must be exactly this IDAT followed by IEND, so no other chunk may appear.
  EXPECT_EQ(bytes.substr(head.size()), Chunk("IDAT", z) + Chunk("IEND", ""));
  // The stream is handed back rewound to position 0.
  EXPECT_EQ(png->GetPosition(), 0);
}

TEST_F(ImageTest, LargePNGsSplitTheirDataAndDecodeWithTheTransparentColour) {
  // Pseudo-random pixels from a linear congruential step compress poorly, so the data spans
  // several IDAT chunks.
  TBitmap noise(160, 120);
  std::uint32_t v = 1;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      v = v * 1103515245u + 12345u;
      noise.SetPixel(x, y, (v >> 8) & 0xFFFFFF);
    }
  // Set after the noise, so this pixel is known to hold the transparent colour.
  noise.SetPixel(3, 4, RGB(1, 2, 3));
  auto png = TkmCustomDocumentEngine::GetBitmapAsPNGStream(noise, RGB(1, 2, 3));
  const std::string bytes = png->ToString();
  // Walk the chunks: every IDAT but the last holds 10240 bytes.
  std::vector<std::uint32_t> idat;
  // Starts after the 8-byte signature; each chunk adds 12 bytes (length, type, CRC) to its data,
  // and the walk stops once fewer than 12 bytes remain.
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t len = static_cast<std::uint8_t>(bytes[at]) << 24 | static_cast<std::uint8_t>(bytes[at + 1]) << 16 |
                              static_cast<std::uint8_t>(bytes[at + 2]) << 8 | static_cast<std::uint8_t>(bytes[at + 3]);
    if (bytes.substr(at + 4, 4) == "IDAT") idat.push_back(len);
    at += 12 + len;
  }
  ASSERT_GE(idat.size(), 3u);
  for (std::size_t i = 0; i + 1 < idat.size(); ++i) EXPECT_EQ(idat[i], 10240u);
  EXPECT_LE(idat.back(), 10240u);
  TPngImage decoded;
  decoded.LoadFromBytes(std::span<const std::uint8_t>(png->Memory(), png->GetSize()));
  ASSERT_EQ(decoded.GetWidth(), 160);
  // The transparent colour turns into alpha on decoding: alpha is 0 at (3,4) and 255 at (5,4),
  // while the sampled colours must match the source.
  ASSERT_TRUE(decoded.HasAlpha());
  for (int y = 0; y < 120; y += 7)
    for (int x = 0; x < 160; x += 9) ASSERT_EQ(decoded.GetPixel(x, y), noise.GetPixel(x, y)) << x << "," << y;
  EXPECT_EQ(decoded.GetAlpha(3, 4), 0);
  EXPECT_EQ(decoded.GetAlpha(5, 4), 255);
}

}  // namespace
}  // namespace km::test
