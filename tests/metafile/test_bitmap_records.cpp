// Bitmap records written by hand: image items at their mapped places with
// the record's pixels, source rectangles and mirroring, raster operations at
// one place composed into pictures and masked pairs, bands joined the right
// way up, pattern brushes tiled, blits without a bitmap, and records that lie.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "MetafileTestKit.h"
#include "kmEmfTypes.h"
#include "kmMetafileRaster.h"
#include "kmRasterOp.h"

namespace km::test {
namespace {

using namespace km::emf;
using Lines = std::vector<std::string>;
using Rows = ColorRows;

constexpr TColor R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, W = 0xFFFFFF, K = 0x000000;
constexpr std::uint32_t NOP = 0x00AA0029;  // the destination as it is

// ---- Checks --------------------------------------------------------------------

const TBitmap& Resource(ItemsFixture& fx, int index) {
  static const TBitmap none;
  const auto* b = dynamic_cast<const TBitmap*>(fx.Engine.GetGraphicResource(index));
  EXPECT_NE(b, nullptr) << "resource " << index;
  return b ? *b : none;
}

Rows PixelsOf(const TBitmap& b) {
  Rows out(static_cast<std::size_t>(b.GetHeight()));
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) out[static_cast<std::size_t>(y)].push_back(b.GetPixel(x, y));
  return out;
}

const Rows kPicture = {{R, G, B}, {W, K, R}};  // 3 x 2

TEST(MetafileBitmaps, StretchDIBitsBecomesAnImageOfItsPixelsAtItsMappedPlace) {
  for (int res : {96, 384}) {
    ItemsFixture fx(res);
    const int k = res / 96;
    EmfBuilder b;
    b.Rec(EMR_STRETCHDIBITS, StretchDIBits(10 * k, 20 * k, 30 * k, 20 * k, Dib24(kPicture)));
    EXPECT_EQ(fx.Run(b.Bytes()), (Lines{"Image 10,20 30x20 #0", "EOF"})) << res;
    EXPECT_EQ(PixelsOf(Resource(fx, 0)), kPicture);
    EXPECT_EQ(Resource(fx, 0).GetCopyMode(), SRCCOPY);
    const auto& item = dynamic_cast<const TkmImageItem&>(*fx.Items()[0]);
    EXPECT_TRUE(item.GetIsFromMetafile());
    EXPECT_TRUE(item.GetSettings().GetStretch());
    EXPECT_FALSE(item.GetSettings().GetIsFrame());
  }
}

TEST(MetafileBitmaps, EveryBlitRecordPlacesItsBitmap) {
  const Dib d = Dib24(kPicture);
  EmfBuilder b;
  b.Rec(EMR_BITBLT, Blt(0, 0, 3, 2, &d, SRCCOPY));
  b.Rec(EMR_STRETCHBLT, Blt(10, 0, 6, 4, &d, SRCCOPY, true, 3, 2));
  b.Rec(EMR_SETDIBITSTODEVICE, SetDIBits(20, 0, 3, 2, d, 0, 2));
  b.Rec(EMR_ALPHABLEND, AlphaBlend(30, 0, 3, 2, d, 255, false));
  b.Rec(EMR_MASKBLT, Blt(40, 0, 3, 2, &d, SRCCOPY));  // no mask: the foreground operation alone
  ItemsFixture fx;
  EXPECT_EQ(fx.Run(b.Bytes()), (Lines{"Image 0,0 3x2 #0", "Image 10,0 6x4 #1", "Image 20,0 3x2 #2",
                                      "Image 30,0 3x2 #3", "Image 40,0 3x2 #4", "EOF"}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(PixelsOf(Resource(fx, i)), kPicture) << i;
}

TEST(MetafileBitmaps, SourceRectanglesCutAndReversedExtentsMirror) {
  const Dib d = Dib24(kPicture);
  ItemsFixture fx;
  EmfBuilder b;
  // Columns 1 and 2 of the bottom row (ySrc counts from the bottom).
  b.Rec(EMR_STRETCHDIBITS, StretchDIBits(0, 0, 20, 10, d, SRCCOPY, {1, 0, 2, 1}));
  // The whole picture upside down and right to left.
  b.Rec(EMR_STRETCHDIBITS, StretchDIBits(30, 40, -30, -20, d));
  // A source rectangle reaching past the bitmap keeps the proportions of what is there.
  b.Rec(EMR_STRETCHBLT, Blt(50, 0, 60, 20, &d, SRCCOPY, true, 6, 2));
  EXPECT_EQ(fx.Run(b.Bytes()), (Lines{"Image 0,0 20x10 #0", "Image 0,20 30x20 #1", "Image 50,0 30x20 #2", "EOF"}));
  EXPECT_EQ(PixelsOf(Resource(fx, 0)), (Rows{{K, R}}));
  EXPECT_EQ(PixelsOf(Resource(fx, 1)), (Rows{{R, K, W}, {B, G, R}}));
  EXPECT_EQ(PixelsOf(Resource(fx, 2)), kPicture);
}

// ---- Raster operations at one place --------------------------------------------

// A 4 x 4 picture with a 2 x 2 mask (black where the picture shows).
const Rows kSprite = {{K, K, B, B}, {K, K, B, B}, {G, G, K, K}, {G, G, K, K}};
const Rows kMask = {{W, K}, {K, W}};

struct PairCase {
  const char* name;
  std::vector<std::pair<const Rows*, std::uint32_t>> blits;  // all at (0, 0) size 8 x 8
  int images;  // items made
  bool masked;
  Rows colour;  // the first item's picture
};

TEST(MetafileBitmaps, RasterOperationsAtOnePlaceComposeIntoPicturesAndMaskedPairs) {
  const Rows shown = {{W, W, B, B}, {W, W, B, B}, {G, G, W, W}, {G, G, W, W}};  // K under a white mask is see-through
  const std::vector<PairCase> cases = {
      {"MaskThenSource", {{&kMask, SRCAND}, {&kSprite, SRCINVERT}}, 2, true, shown},
      {"SourceMaskSource", {{&kSprite, SRCINVERT}, {&kMask, SRCAND}, {&kSprite, SRCINVERT}}, 2, true, shown},
      {"MaskThenPaint", {{&kMask, SRCAND}, {&kSprite, SRCPAINT}}, 2, true, shown},
      // A lone AND lets white through and shows the rest.
      {"LoneAnd", {{&kPicture, SRCAND}}, 2, true, kPicture},
      {"CopyThenPaint", {{&kPicture, SRCCOPY}, {&kPicture, SRCPAINT}}, 1, false, kPicture},
      {"CopyThenInvertedCopy", {{&kPicture, SRCCOPY}, {&kPicture, NOTSRCCOPY}}, 1, false,
       {{R ^ W, G ^ W, B ^ W}, {K, W, R ^ W}}},
      {"OperationThatKeepsThePage", {{&kPicture, NOP}}, 0, false, {}},
  };
  for (const PairCase& c : cases) {
    ItemsFixture fx;
    EmfBuilder b;
    for (const auto& [rows, rop] : c.blits) {
      const Dib d = Dib24(*rows);
      b.Rec(EMR_STRETCHBLT, Blt(0, 0, 8, 8, &d, rop, true, static_cast<int>((*rows)[0].size()),
                                static_cast<int>(rows->size())));
    }
    const Lines items = fx.Run(b.Bytes());
    ASSERT_EQ(items.size(), static_cast<std::size_t>(c.images) + 1) << c.name;
    if (c.images == 0) continue;
    const auto& first = dynamic_cast<const TkmImageItem&>(*fx.Items()[0]);
    EXPECT_EQ(items[0].substr(0, 14), "Image 0,0 8x8 ") << c.name;
    const TBitmap& colour = Resource(fx, first.GetIndexNo());
    EXPECT_EQ(PixelsOf(colour), c.colour) << c.name;
    if (!c.masked) {
      EXPECT_EQ(colour.GetCopyMode(), SRCCOPY) << c.name;
      continue;
    }
    // Source first, then its mask, both at the same place with the same settings.
    EXPECT_EQ(colour.GetCopyMode(), SRCINVERT) << c.name;
    const auto& second = dynamic_cast<const TkmImageItem&>(*fx.Items()[1]);
    EXPECT_EQ(items[1].substr(0, 14), "Image 0,0 8x8 ") << c.name;
    const TBitmap& mask = Resource(fx, second.GetIndexNo());
    EXPECT_EQ(mask.GetCopyMode(), SRCAND) << c.name;
    EXPECT_EQ(mask.GetBitCount(), 1) << c.name;
    ASSERT_EQ(mask.GetWidth(), colour.GetWidth()) << c.name;  // the mask at the source's pixel size
    for (int y = 0; y < mask.GetHeight(); ++y)
      for (int x = 0; x < mask.GetWidth(); ++x) {
        // White (left out) exactly where the composed operations keep the page.
        const TColor src = c.colour[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        const bool clear = std::string(c.name) == "LoneAnd" ? src == W
                                                              : kMask[static_cast<std::size_t>(y / 2)][static_cast<std::size_t>(x / 2)] == W &&
                                                                    kSprite[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == K;
        EXPECT_EQ(mask.GetPixel(x, y), clear ? W : K) << c.name << " at " << x << "," << y;
      }
  }
}

TEST(MetafileBitmaps, OnlyBitmapsAtTheSamePlaceWithNothingBetweenCompose) {
  const Dib d = Dib24(kPicture);
  ItemsFixture fx;
  EmfBuilder b;
  b.Rec(EMR_STRETCHBLT, Blt(0, 0, 6, 4, &d, SRCCOPY, true, 3, 2));
  b.Rec(EMR_STRETCHBLT, Blt(1, 0, 6, 4, &d, SRCPAINT, true, 3, 2));  // elsewhere
  b.Rec(EMR_STRETCHBLT, Blt(1, 0, 6, 4, &d, SRCCOPY, true, 3, 2));   // composes with the one before
  b.Rec(EMR_RECTANGLE, {0, 0, 2, 2});
  b.Rec(EMR_STRETCHBLT, Blt(1, 0, 6, 4, &d, SRCPAINT, true, 3, 2));  // after a shape
  const Lines items = fx.Run(b.Bytes());
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0], "Image 0,0 6x4 #0");
  EXPECT_EQ(items[1].substr(0, 15), "Image 1,0 6x4 #");
  EXPECT_EQ(items[2].substr(0, 9), "Rectangle");
  // A lone SRCPAINT: black lets the page through (a masked pair).
  EXPECT_EQ(items[3].substr(0, 15), "Image 1,0 6x4 #");
  EXPECT_EQ(items[4].substr(0, 15), "Image 1,0 6x4 #");
  // SRCPAINT then SRCCOPY: the copy wins everywhere.
  const auto& second = dynamic_cast<const TkmImageItem&>(*fx.Items()[1]);
  EXPECT_EQ(PixelsOf(Resource(fx, second.GetIndexNo())), kPicture);
}

TEST(MetafileBitmaps, MaskBltShowsTheSourceWhereTheMaskIsSet) {
  const Dib source = Dib24(kPicture);
  // A one-bit mask: index 1 where the foreground (copy) applies.
  TBitmap m(3, 2, TPixelFormat::pf1bit);
  m.SetPixel(0, 0, clWhite);
  m.SetPixel(2, 1, clWhite);
  Dib mask;
  m.SaveToDib(mask.info, mask.bits);
  ItemsFixture fx;
  EmfBuilder b;
  // MAKEROP4(SRCCOPY, D): copy where the mask is set, keep the page elsewhere.
  b.Rec(EMR_MASKBLT, MaskBlt(0, 0, 3, 2, source, mask, (NOP << 8 & 0xFF000000) | SRCCOPY));
  EXPECT_EQ(fx.Run(b.Bytes()), (Lines{"Image 0,0 3x2 #0", "Image 0,0 3x2 #1", "EOF"}));
  const TBitmap& maskOut = Resource(fx, 1);
  EXPECT_EQ(PixelsOf(maskOut), (Rows{{K, W, W}, {W, W, K}}));
  EXPECT_EQ(Resource(fx, 0).GetPixel(0, 0), R);
  EXPECT_EQ(Resource(fx, 0).GetPixel(2, 1), R);
}

TEST(MetafileBitmaps, AlphaBlendMasksByAlphaAndFadesByConstantAlpha) {
  // Premultiplied: the half-transparent pixel (alpha 128) holds half its red.
  const Dib d = Dib32({{R, 0x000080, G}}, {{255, 128, 0}});
  ItemsFixture fx;
  EmfBuilder b;
  b.Rec(EMR_ALPHABLEND, AlphaBlend(0, 0, 3, 1, d, 255, true));
  b.Rec(EMR_ALPHABLEND, AlphaBlend(10, 0, 3, 1, d, 128, false));
  b.Rec(EMR_ALPHABLEND, AlphaBlend(20, 0, 3, 1, d, 0, false));  // nothing shows
  EXPECT_EQ(fx.Run(b.Bytes()),
            (Lines{"Image 0,0 3x1 #0", "Image 0,0 3x1 #1", "Image 10,0 3x1 #2 opacity50", "EOF"}));
  EXPECT_EQ(PixelsOf(Resource(fx, 0))[0][0], R);
  EXPECT_EQ(PixelsOf(Resource(fx, 0))[0][1], R);  // 128 / 128 of red
  EXPECT_EQ(PixelsOf(Resource(fx, 1)), (Rows{{K, K, W}}));
}

TEST(MetafileBitmaps, IdenticalBitmapsShareOneResourceWhenTheEngineReusesImages) {
  const Dib d = Dib24(kPicture);
  EmfBuilder b;
  b.Rec(EMR_STRETCHDIBITS, StretchDIBits(0, 0, 3, 2, d));
  b.Rec(EMR_STRETCHDIBITS, StretchDIBits(10, 0, 3, 2, d));
  b.Rec(EMR_STRETCHDIBITS, StretchDIBits(20, 0, 3, 2, d, NOTSRCCOPY));  // other pixels
  {
    ItemsFixture fx;
    TkmCapabilities caps = fx.Engine.GetCapabilities();
    fx.Engine.SetCapabilities(caps.Include(TkmCapabilityKind::ckImageReusable));
    EXPECT_EQ(fx.Run(b.Bytes()), (Lines{"Image 0,0 3x2 #0", "Image 10,0 3x2 #0", "Image 20,0 3x2 #1", "EOF"}));
    EXPECT_TRUE(fx.Engine.GetImageResourceHash(0)->FEqual);
    EXPECT_EQ(fx.Engine.GetImageResourceHash(0)->FObjectnumber, "00");
    EXPECT_EQ(fx.Engine.GetImageResourceList().size(), 2u);
  }
  ItemsFixture fx;  // without reuse every bitmap is a resource of its own
  EXPECT_EQ(fx.Run(b.Bytes()), (Lines{"Image 0,0 3x2 #0", "Image 10,0 3x2 #1", "Image 20,0 3x2 #2", "EOF"}));
  EXPECT_EQ(fx.Engine.GetImageResourceList().size(), 3u);
}

// Sharing compares what is stored, not what the record carried: one DIB cut
// to different source rectangles gives different resources, the same pixels
// from different records one; the colours of a masked pair are not an
// ordinary picture of the same pixels.
TEST(MetafileBitmaps, SharingIsKeyedByThePixelsStoredAndTheirOperation) {
  const Dib d = Dib24(kPicture);
  const Dib rightColumn = Dib24({{B}, {R}});
  // The mask keeps the page at the picture's black pixel; the pair's colours
  // are then the picture with white there, which `shown` also is.
  const Dib mask = Dib24({{K, K, K}, {K, W, K}});
  const Dib shown = Dib24({{R, G, B}, {W, W, R}});
  EmfBuilder b;
  b.Rec(EMR_STRETCHDIBITS, StretchDIBits(0, 0, 1, 2, d, SRCCOPY, {2, 0, 1, 2}));   // column 2 of the picture
  b.Rec(EMR_STRETCHDIBITS, StretchDIBits(10, 0, 1, 2, d, SRCCOPY, {0, 0, 1, 2}));  // column 0: other pixels
  b.Rec(EMR_STRETCHDIBITS, StretchDIBits(20, 0, 1, 2, rightColumn));               // column 2 on its own
  b.Rec(EMR_RECTANGLE, {0, 0, 1, 1});
  b.Rec(EMR_STRETCHDIBITS, StretchDIBits(30, 0, 3, 2, mask, SRCAND));
  b.Rec(EMR_STRETCHDIBITS, StretchDIBits(30, 0, 3, 2, d, SRCINVERT));
  b.Rec(EMR_RECTANGLE, {0, 0, 1, 1});
  b.Rec(EMR_STRETCHDIBITS, StretchDIBits(40, 0, 3, 2, shown));
  ItemsFixture fx;
  TkmCapabilities caps = fx.Engine.GetCapabilities();
  fx.Engine.SetCapabilities(caps.Include(TkmCapabilityKind::ckImageReusable));
  const Lines items = fx.Run(b.Bytes());
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items[0], "Image 0,0 1x2 #0");
  EXPECT_EQ(items[1], "Image 10,0 1x2 #1");
  EXPECT_EQ(items[2], "Image 20,0 1x2 #0");
  EXPECT_EQ(PixelsOf(Resource(fx, 0)), (Rows{{B}, {R}}));
  // The masked pair's colours have the pixels of the plain picture drawn
  // later, yet the two are stored apart.
  const auto& colours = dynamic_cast<const TkmImageItem&>(*fx.Items()[4]);
  const auto& plain = dynamic_cast<const TkmImageItem&>(*fx.Items()[7]);
  EXPECT_EQ(Resource(fx, colours.GetIndexNo()).GetCopyMode(), SRCINVERT);
  EXPECT_EQ(Resource(fx, plain.GetIndexNo()).GetCopyMode(), SRCCOPY);
  EXPECT_EQ(PixelsOf(Resource(fx, colours.GetIndexNo())), PixelsOf(Resource(fx, plain.GetIndexNo())));
  EXPECT_NE(colours.GetIndexNo(), plain.GetIndexNo());
  EXPECT_EQ(fx.Engine.GetImageResourceList().size(), 5u);
}

// The image store after any metafile: one hash entry per resource, every
// resource a picture with pixels, every image item naming one of them. Each
// corpus file with bitmap records is played with and without sharing.
TEST(MetafileBitmaps, TheImageStoreStaysConsistentOverTheCorpus) {
  std::size_t files = 0, images = 0;
  for (const char* folder : {"real", "reference", "corrupted"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KM_CORPUS_DIR) / "emf" / folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      for (bool share : {false, true}) {
        ItemsFixture fx;
        if (share) {
          TkmCapabilities caps = fx.Engine.GetCapabilities();
          fx.Engine.SetCapabilities(caps.Include(TkmCapabilityKind::ckImageReusable));
        }
        fx.Run(bytes);
        const auto& list = fx.Engine.GetImageResourceList();
        if (list.empty()) continue;
        ++files;
        const std::string name = entry.path().filename().string() + (share ? " shared" : "");
        for (std::size_t i = 0; i < list.size(); ++i) {
          ASSERT_NE(list[i], nullptr) << name << " #" << i;
          EXPECT_FALSE(list[i]->Empty()) << name << " #" << i;
          EXPECT_NE(fx.Engine.GetImageResourceHash(static_cast<int>(i)), nullptr) << name << " #" << i;
        }
        EXPECT_EQ(fx.Engine.GetImageResourceHash(static_cast<int>(list.size())), nullptr) << name;
        std::vector<bool> used(list.size());
        for (const auto& item : fx.Items()) {
          const auto* image = dynamic_cast<const TkmImageItem*>(item.get());
          if (!image) continue;
          ++images;
          ASSERT_GE(image->GetIndexNo(), 0) << name;
          ASSERT_LT(static_cast<std::size_t>(image->GetIndexNo()), list.size()) << name;
          used[static_cast<std::size_t>(image->GetIndexNo())] = true;
        }
        // No resource is left behind without an item.
        EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << name;
      }
    }
  }
  EXPECT_GT(files, 40u);
  EXPECT_GT(images, 1000u);
}

// ---- Bands ---------------------------------------------------------------------------

TEST(MetafileBitmaps, BandsJoinIntoOnePictureTheRightWayUp) {
  const Rows picture = {{R, G}, {B, W}, {K, R}, {G, B}};  // 2 x 4
  for (bool topDown : {false, true}) {
    // Bands of two rows: bottom-up bitmaps send their bottom rows first.
    const Rows first = topDown ? Rows{picture[0], picture[1]} : Rows{picture[2], picture[3]};
    const Rows second = topDown ? Rows{picture[2], picture[3]} : Rows{picture[0], picture[1]};
    EmfBuilder b;
    b.Rec(EMR_SETDIBITSTODEVICE, SetDIBits(5, 6, 2, 4, Dib24(first, topDown), 0, 2));
    b.Rec(EMR_SETDIBITSTODEVICE, SetDIBits(5, 6, 2, 4, Dib24(second, topDown), 2, 2));
    b.Rec(EMR_RECTANGLE, {0, 0, 1, 1});
    ItemsFixture fx;
    const Lines items = fx.Run(b.Bytes());
    ASSERT_EQ(items.size(), 3u) << topDown;
    EXPECT_EQ(items[0], "Image 5,6 2x4 #0") << topDown;
    EXPECT_EQ(PixelsOf(Resource(fx, 0)), picture) << topDown;
  }
}

TEST(MetafileBitmaps, ABandAloneLandsAtItsOwnRows) {
  // Only the second band (scan lines 2 and 3 from the bottom) of a 2 x 4
  // bottom-up picture: the top half of the destination.
  EmfBuilder b;
  b.Rec(EMR_SETDIBITSTODEVICE, SetDIBits(0, 0, 2, 4, Dib24({{R, G}, {B, W}}), 2, 2));
  ItemsFixture fx;
  EXPECT_EQ(fx.Run(b.Bytes()), (Lines{"Image 0,0 2x2 #0", "EOF"}));
  EXPECT_EQ(PixelsOf(Resource(fx, 0)), (Rows{{R, G}, {B, W}}));
}

TEST(MetafileBitmaps, BandsLandWhereTheMappingPutTheirFirstBand) {
  // The picture becomes an item only after the viewport moved: it stays
  // where the records drew it.
  EmfBuilder b;
  b.Rec(EMR_SETDIBITSTODEVICE, SetDIBits(5, 6, 2, 2, Dib24({{R, G}, {B, W}}), 0, 2));
  b.Rec(EMR_SETVIEWPORTORGEX, {100, 100});
  ItemsFixture fx;
  EXPECT_EQ(fx.Run(b.Bytes()), (Lines{"Image 5,6 2x2 #0", "EOF"}));
}

TEST(MetafileBitmaps, ManyBandsCostLinearTime) {
  // A 64 x 2000 picture in 1000 bands of two rows joins into one resource.
  EmfBuilder b(4);
  for (int band = 0; band < 1000; ++band) {
    const TColor c = band % 2 ? R : B;
    b.Rec(EMR_SETDIBITSTODEVICE, SetDIBits(0, 0, 64, 2000, Dib24(Rows(2, std::vector<TColor>(64, c))), band * 2, 2));
  }
  ItemsFixture fx;
  EXPECT_EQ(fx.Run(b.Bytes()), (Lines{"Image 0,0 64x2000 #0", "EOF"}));
  const TBitmap& joined = Resource(fx, 0);
  EXPECT_EQ(joined.GetPixel(0, 1999), B);  // band 0 at the bottom
  EXPECT_EQ(joined.GetPixel(0, 1997), R);
  EXPECT_EQ(joined.GetPixel(63, 0), R);    // band 999 on top
}

// ---- Pattern brushes and blits without a bitmap --------------------------------------

TEST(MetafileBitmaps, PatternBlitFillsTheRectangleWithCutTiles) {
  Rows pattern(16, std::vector<TColor>(16, R));
  pattern[0][0] = B;
  EmfBuilder b;
  b.Rec(EMR_CREATEDIBPATTERNBRUSHPT, PatternBrush(1, Dib24(pattern))).Rec(EMR_SELECTOBJECT, {1});
  b.Rec(EMR_BITBLT, Blt(0, 0, 40, 20, nullptr, PATCOPY));
  ItemsFixture fx;
  const Lines items = fx.Run(b.Bytes());
  // Under the tiles the pattern's mean colour (255 red pixels, one blue).
  EXPECT_EQ(items, (Lines{"Rectangle 0,0 40,20 P000000/1/clear B0100FE", "Image 0,0 16x16 #0", "Image 16,0 16x16 #0",
                          "Image 32,0 8x16 #1", "Image 0,16 16x4 #2", "Image 16,16 16x4 #2", "Image 32,16 8x4 #3",
                          "EOF"}));
  EXPECT_EQ(Resource(fx, 0).GetPixel(0, 0), B);
  EXPECT_EQ(Resource(fx, 3).GetWidth(), 8);
  EXPECT_EQ(Resource(fx, 3).GetHeight(), 4);
}

TEST(MetafileBitmaps, HugePatternAreasMakeABoundedNumberOfTiles) {
  const Dib d = Dib24(Rows(2, std::vector<TColor>(2, G)));
  for (int res : {96, 384}) {
    EmfBuilder b;
    b.Rec(EMR_CREATEDIBPATTERNBRUSHPT, PatternBrush(1, d)).Rec(EMR_SELECTOBJECT, {1});
    b.Rec(EMR_BITBLT, Blt(-1000000, -1000000, 2000000000, 2000000000, nullptr, PATCOPY));
    ItemsFixture fx(res);
    const Lines items = fx.Run(b.Bytes());
    EXPECT_GT(items.size(), 100u);
    EXPECT_LT(items.size(), 20000u) << res;
    // The tiles still cover the visible page from its corner.
    EXPECT_EQ(items[1].substr(0, 10), "Image 0,0 ") << res;
  }
}

TEST(MetafileBitmaps, PatternsWithoutPixelsMakeNoBrushAndNoTiles) {
  // Headers of 0 x 4 and 4 x 0 pixels: no brush is made, the blit paints
  // with the brush selected before, and no tile is laid.
  for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}}) {
    for (std::uint32_t type : {EMR_CREATEDIBPATTERNBRUSHPT, EMR_CREATEMONOBRUSH}) {
      TBytes info;
      ByteWriter iw(info);
      iw.U32(40);
      iw.I32(w);
      iw.I32(h);
      iw.U16(1);
      iw.U16(1);
      for (int i = 0; i < 6; ++i) iw.U32(0);
      iw.U32(0);
      iw.U32(0xFFFFFF);
      const Dib empty{info, TBytes(16, 0xAA)};
      EmfBuilder b;
      b.Rec(EMR_CREATEBRUSHINDIRECT, {2, 0, G, 0}).Rec(EMR_SELECTOBJECT, {2});
      b.Rec(type, PatternBrush(1, empty)).Rec(EMR_SELECTOBJECT, {1});
      b.Rec(EMR_BITBLT, Blt(0, 0, 40, 20, nullptr, PATCOPY));
      ItemsFixture fx;
      EXPECT_EQ(fx.Run(b.Bytes()), (Lines{"Rectangle 0,0 40,20 P000000/1/clear B00FF00", "EOF"})) << w << "x" << h;
      EXPECT_TRUE(fx.Engine.GetImageResourceList().empty());
      EXPECT_EQ(fx.LastResult.Skipped, 1u);
    }
  }
}

// A mask (SRCAND) whose source never comes is drawn on its own, as AND
// draws it, before whatever follows it, and also at the end of a metafile
// cut short; nothing of it is left in the store without an item.
TEST(MetafileBitmaps, AMaskWithoutItsSourceIsDrawnNeverHeldOrLost) {
  const Dib mask = Dib24(kMask);
  const Dib d = Dib24(kPicture);
  struct Case {
    const char* name;
    std::function<void(EmfBuilder&)> after;
    bool eof;
    Lines expected;
  };
  const Case cases[] = {
      {"then a shape", [](EmfBuilder& b) { b.Rec(EMR_RECTANGLE, {0, 0, 2, 2}); }, true,
       {"Image 0,0 8x8 #0", "Image 0,0 8x8 #1", "Rectangle 0,0 3,3 P000000/1 BFFFFFF", "EOF"}},
      {"then a picture elsewhere", [&](EmfBuilder& b) { b.Rec(EMR_STRETCHDIBITS, StretchDIBits(20, 0, 3, 2, d)); },
       true, {"Image 0,0 8x8 #0", "Image 0,0 8x8 #1", "Image 20,0 3x2 #2", "EOF"}},
      {"then the end", [](EmfBuilder&) {}, true, {"Image 0,0 8x8 #0", "Image 0,0 8x8 #1", "EOF"}},
      {"in a metafile cut short", [](EmfBuilder&) {}, false, {"Image 0,0 8x8 #0", "Image 0,0 8x8 #1", "EOF"}},
  };
  for (const Case& c : cases) {
    EmfBuilder b;
    b.Rec(EMR_STRETCHBLT, Blt(0, 0, 8, 8, &mask, SRCAND, true, 2, 2));
    c.after(b);
    ItemsFixture fx;
    EXPECT_EQ(fx.Run(b.Bytes(c.eof)), c.expected) << c.name;
    EXPECT_EQ(Resource(fx, 0).GetCopyMode(), SRCINVERT) << c.name;
    EXPECT_EQ(Resource(fx, 1).GetCopyMode(), SRCAND) << c.name;
    const auto images = std::count_if(c.expected.begin(), c.expected.end(),
                                      [](const std::string& line) { return line.rfind("Image", 0) == 0; });
    EXPECT_EQ(fx.Engine.GetImageResourceList().size(), static_cast<std::size_t>(images)) << c.name;
  }
}

TEST(MetafileBitmaps, MonochromeBrushesTakeTheTextAndBackgroundColours) {
  TBitmap m(2, 1, TPixelFormat::pf1bit);
  m.SetPixel(1, 0, clWhite);
  Dib d;
  m.SaveToDib(d.info, d.bits);
  EmfBuilder b;
  b.Rec(EMR_SETTEXTCOLOR, {R}).Rec(EMR_SETBKCOLOR, {B});
  b.Rec(EMR_CREATEMONOBRUSH, PatternBrush(1, d)).Rec(EMR_SELECTOBJECT, {1});
  b.Rec(EMR_BITBLT, Blt(0, 0, 2, 1, nullptr, PATCOPY));
  // A shape cannot carry the pattern: it fills with the pattern's mean colour.
  b.Rec(EMR_RECTANGLE, {10, 10, 20, 20});
  ItemsFixture fx;
  EXPECT_EQ(fx.Run(b.Bytes()), (Lines{"Rectangle 0,0 2,1 P000000/1/clear B800080", "Image 0,0 2x1 #0",
                                      "Rectangle 10,10 21,21 P000000/1 B800080", "EOF"}));
  EXPECT_EQ(PixelsOf(Resource(fx, 0)), (Rows{{R, B}}));
}

TEST(MetafileBitmaps, BlitsWithoutABitmapFillWhatTheOperationPaints) {
  struct Case {
    std::uint32_t rop;
    const char* expected;  // empty: nothing
  };
  const Case cases[] = {
      {PATCOPY, "Rectangle 0,0 4,2 P000000/1/clear B00FF00"},
      {BLACKNESS, "Rectangle 0,0 4,2 P000000/1/clear B000000"},
      {WHITENESS, "Rectangle 0,0 4,2 P000000/1/clear BFFFFFF"},
      {DSTINVERT, "Rectangle 0,0 4,2 P000000/1/clear B000000"},   // white paper inverted
      {PATINVERT, "Rectangle 0,0 4,2 P000000/1/clear BFF00FF"},   // green over white paper
      {SRCCOPY, "Rectangle 0,0 4,2 P000000/1/clear B00FF00"},     // the brush stands for the missing source
      {NOP, ""},
      {SRCINVERT, ""},
  };
  for (const Case& c : cases) {
    EmfBuilder b;
    b.Rec(EMR_CREATEBRUSHINDIRECT, {1, 0, G, 0}).Rec(EMR_SELECTOBJECT, {1});
    b.Rec(EMR_BITBLT, Blt(0, 0, 4, 2, nullptr, c.rop));
    ItemsFixture fx;
    Lines want;
    if (*c.expected) want.push_back(c.expected);
    want.push_back("EOF");
    EXPECT_EQ(fx.Run(b.Bytes()), want) << std::hex << c.rop;
  }
  // The other records make a rectangle of their device bounds.
  EmfBuilder b;
  b.Rec(EMR_CREATEBRUSHINDIRECT, {1, 0, G, 0}).Rec(EMR_SELECTOBJECT, {1}).Rec(EMR_SETROP2, {13});
  b.Rec(EMR_STRETCHBLT, Blt(10, 10, 4, 2, nullptr, PATCOPY, true));
  b.Rec(EMR_SETBKMODE, {TRANSPARENT});
  b.Rec(EMR_STRETCHDIBITS, {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, PATCOPY, 0, 0});
  ItemsFixture fx;
  EXPECT_EQ(fx.Run(b.Bytes()), (Lines{"Rectangle 10,10 14,12 P00FF00/1 B00FF00", "Line 0,0 0,5 P00FF00/1", "EOF"}));
}

// ---- Records that lie ------------------------------------------------------------------

TEST(MetafileBitmaps, RecordsWhoseBitmapDoesNotFitAreSkipped) {
  const Dib d = Dib24(kPicture);
  auto withField = [&](std::size_t word, std::int64_t value) {
    std::vector<std::int64_t> w = StretchDIBits(0, 0, 3, 2, d);
    w[word] = value;
    return w;
  };
  Dib damaged = d;
  damaged.info[14] = 7;  // 7 bits per pixel
  const std::vector<std::vector<std::int64_t>> records = {
      withField(10, 0x7FFFFFF0),                         // offBmiSrc past the record
      withField(11, 0xFFFFFFF0),                         // cbBmiSrc past the record
      withField(13, static_cast<std::int64_t>(d.bits.size()) + 400),  // cbBitsSrc past the record
      withField(13, 20),                                 // fewer bytes than the rows need
      StretchDIBits(0, 0, 3, 2, damaged, SRCCOPY, {0, 0, 3, 2}),
      StretchDIBits(0, 0, 3, 2, d, SRCCOPY, {0, 0, -1, -1}, DIB_PAL_COLORS),  // 24 bits: no table to read
  };
  ItemsFixture fx;
  EmfBuilder b;
  for (const auto& r : records) b.Rec(EMR_STRETCHDIBITS, r);
  b.Lying(EMR_STRETCHBLT, 60, {0, 0, 1, 1, 0, 0, 1, 1, SRCCOPY});  // too short for its fields
  const Lines items = fx.Run(b.Bytes());
  EXPECT_EQ(items, (Lines{"Image 0,0 3x2 #0", "EOF"}));  // only the 24-bit one whose usage does not matter
  EXPECT_EQ(fx.LastResult.Skipped, 6u);
}

TEST(MetafileBitmaps, OneRunDecodesABoundedNumberOfPixels) {
  // Run-length bitmaps can ask for many pixels in a few bytes: after the
  // budget, further bitmaps are skipped.
  TBytes info;
  ByteWriter w(info);
  w.U32(40);
  w.I32(8192);
  w.I32(4096);
  w.U16(1);
  w.U16(8);
  w.U32(BI_RLE8);
  for (int i = 0; i < 5; ++i) w.U32(0);
  info.resize(info.size() + 1024, 0);
  const Dib big{info, {0, 1}};
  EmfBuilder b;
  for (int i = 0; i < 4; ++i) b.Rec(EMR_STRETCHDIBITS, StretchDIBits(i, 0, 1, 1, big));
  ItemsFixture fx;
  const Lines items = fx.Run(b.Bytes());
  EXPECT_EQ(items.size(), 3u);  // two of 2^25 pixels fit the budget of 2^26
  EXPECT_EQ(fx.LastResult.Skipped, 2u);
}

}  // namespace
}  // namespace km::test

namespace km::test {
namespace {

// ---- The raster composite, pixel by pixel ----------------------------------------

// A pixel takes the result of the pixel before it when it reads the same
// inputs; a change in any one input of any operation (a mask's bit under the
// same colour, an alpha under the same colour bytes, one of two sources) must
// give the pixel its own result again.
TEST(RasterComposite, EveryPixelFollowsItsOwnInputsAlongRunsOfEqualOnes) {
  constexpr int w = 19;
  // Runs of equal values that change one input at a time.
  const int pattern[w] = {1, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0};
  auto solid = [](int width, TPixelFormat pf, TColor c) {
    auto b = std::make_unique<TBitmap>(width, 2, pf);
    b->Fill(c);
    return b;
  };
  struct Pixel {
    bool covered;
    TColor colour;  // on white paper, where covered
  };
  auto check = [&](TkmRasterComposite& composite, const std::function<Pixel(int)>& expected, const char* name) {
    TkmRasterComposite::TResult result = composite.Finish();
    ASSERT_NE(result.Colour, nullptr) << name;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) {
        const Pixel e = expected(x);
        const bool clear = result.Mask != nullptr && result.Mask->GetPixel(x, y) == clWhite;
        EXPECT_EQ(clear, !e.covered) << name << " at " << x << "," << y;
        if (e.covered) {
          EXPECT_EQ(result.Colour->GetPixel(x, y), e.colour) << name << " at " << x << "," << y;
        }
      }
  };

  {  // One colour through a mask: the colour where the mask is set, else the page.
    TkmRasterComposite composite;
    auto mask = std::make_unique<TBitmap>(w, 2, TPixelFormat::pf1bit);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) mask->SetPixel(x, y, pattern[x] ? clWhite : clBlack);
    composite.AddMasked(solid(w, TPixelFormat::pf24bit, RGB(10, 200, 30)), std::move(mask), SRCCOPY, NOP, clBlack);
    check(composite, [&](int x) { return Pixel{pattern[x] == 1, RGB(10, 200, 30)}; }, "masked");
  }
  {  // The same premultiplied colour bytes under alphas of 255, 200 and 100.
    TkmRasterComposite composite;
    const int alphas[3] = {100, 255, 200};
    auto source = std::make_unique<TBitmap>(w, 2, TPixelFormat::pf32bit);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = source->ScanLine(y) + 4 * x;
        p[0] = p[1] = p[2] = 100;
        p[3] = static_cast<std::uint8_t>(alphas[(pattern[x] + x / 7) % 3]);
      }
    composite.AddAlpha(std::move(source), true);
    check(composite, [&](int x) {
      const int a = alphas[(pattern[x] + x / 7) % 3];
      // 100 of 200 is 128 of 255; alpha 100 lets the page through.
      return Pixel{a >= 128, a == 255 ? RGB(100, 100, 100) : RGB(128, 128, 128)};
    }, "alpha");
  }
  {  // Two operations: a solid colour, then another bitmap inverted onto it.
    TkmRasterComposite composite;
    auto second = std::make_unique<TBitmap>(w, 2, TPixelFormat::pf24bit);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) second->SetPixel(x, y, pattern[x] ? RGB(0xF0, 0x0F, 0x33) : RGB(0x0F, 0xF0, 0x33));
    composite.AddRop(solid(w, TPixelFormat::pf24bit, RGB(0xFF, 0x00, 0x11)), SRCCOPY, clBlack);
    composite.AddRop(std::move(second), SRCINVERT, clBlack);
    check(composite, [&](int x) {
      return Pixel{true, pattern[x] ? RGB(0x0F, 0x0F, 0x22) : RGB(0xF0, 0xF0, 0x22)};
    }, "two operations");
  }
}

}  // namespace
}  // namespace km::test
