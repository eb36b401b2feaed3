// PDF images end to end: a matrix of pictures (bitmap, JPEG, PNG with and
// without alpha, metafile) x output formats (BMP raw and Flate, JPEG, PNG,
// CCITT) x reuse, read back by poppler (pdfimages -list, -png, -all); pass-
// through JPEG bytes compared with cmp; placement, frames, opacity, turns and
// the page background rendered by pdftoppm; every file audited.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "graphics_tools.h"
#include "image_tools.h"
#include "kmJpegImage.h"
#include "kmMetafile.h"
#include "kmMetafileCanvas.h"
#include "kmPDFEng.h"
#include "kmPngImage.h"
#include "kmScreen.h"
#include "pdf_tools.h"

namespace km {
namespace {

using namespace km::testing;

std::string Fixture(const std::string& name) { return std::string(KM_SOURCE_DIR) + "/tests/data/pictures/" + name; }

template <typename G>
std::unique_ptr<G> Load(const std::string& name) {
  auto g = std::make_unique<G>();
  g->LoadFromFile(Fixture(name));
  return g;
}

void Audit(const std::string& files) {
  const CommandResult audit = RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") + " " + files);
  EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
  const CommandResult qpdf = RunCommand("qpdf --check " + files);
  EXPECT_EQ(qpdf.ExitCode, 0) << qpdf.Output;
}

// Black where the bitmap is pure black, white elsewhere: a PNG-format mask as
// poppler extracts it (1 = left out = black in the extracted picture).
Pixels PureBlackMask(const TBitmap& b) {
  Pixels p = PixelsOf(b);
  for (auto& c : p.rgb) c = c == 0 ? 0x000000 : 0xFFFFFF;
  return p;
}

// Pure black on the left, pure red in the middle, a gradient on the right
// (which is never pure black).
TBitmap Tricolour(int w, int h) {
  const TBitmap g = Gradient(w, h);
  return MakeBitmap(w, h, [&](int x, int y) {
    if (x < w / 3) return clBlack;
    if (x < 2 * w / 3) return RGB(255, 0, 0);
    return g.GetPixel(x, y);
  });
}

TBitmap TwoTone(int w, int h) {
  return MakeBitmap(w, h, [](int x, int y) { return (x * x + y * 3) % 7 < 3 ? clBlack : clWhite; });
}

std::unique_ptr<TMetafile> RedSquareMetafile() {
  auto mf = std::make_unique<TMetafile>();
  mf->SetWidth(30);
  mf->SetHeight(20);
  {
    TMetafileCanvas rec(*mf);
    TBrush b;
    b.SetColor(RGB(255, 0, 0));
    rec.SetBrush(b);
    rec.FillRect(TRect{5, 5, 25, 15});
  }
  return mf;
}

// ---- Samples and reuse rules ------------------------------------------------------------

std::string Bytes(TMemoryStream& s) { return s.ToString(); }

// Red, green, blue rows without padding, whatever the bitmap's format and
// wherever its pixels are: stored, held by the canvas that drew them, or one
// colour without pixel memory.
TEST(ImageSamples, ColourSamplesAreRGBRowsWithoutPadding) {
  const std::string expected("\x00\x00\xC8\x01\x00\xC8\x02\x00\xC8\x00\x01\xC8\x01\x01\xC8\x02\x01\xC8", 18);
  const TBitmap stored = MakeBitmap(3, 2, [](int x, int y) { return RGB(x, y, 200); });
  EXPECT_EQ(Bytes(*GetPDFBitmapStream(stored)), expected);
  for (TPixelFormat pf : {TPixelFormat::pf32bit, TPixelFormat::pf8bit}) {
    SCOPED_TRACE(BitsPerPixel(pf));
    TBitmap b(3, 2, pf);
    if (pf == TPixelFormat::pf8bit) b.SetPalette({RGB(0, 0, 200), RGB(1, 0, 200), RGB(2, 0, 200), RGB(0, 1, 200),
                                                  RGB(1, 1, 200), RGB(2, 1, 200)});
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) b.SetPixel(x, y, RGB(x, y, 200));
    EXPECT_EQ(Bytes(*GetPDFBitmapStream(b)), expected);
  }
  auto repeat = [](const std::string& pixel, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += pixel;
    return out;
  };
  for (TPixelFormat pf : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    SCOPED_TRACE(BitsPerPixel(pf));
    TBitmap drawn(3, 2, pf);
    drawn.Fill(RGB(1, 2, 3));
    EXPECT_EQ(Bytes(*GetPDFBitmapStream(drawn)), repeat("\x01\x02\x03", 6));
    drawn.Canvas().SetBrush(TBrush());
    drawn.Canvas().GetBrush().SetColor(RGB(9, 8, 7));
    drawn.Canvas().FillRect(TRect{1, 1, 3, 2});
    EXPECT_EQ(Bytes(*GetPDFBitmapStream(drawn)), repeat("\x01\x02\x03", 4) + repeat("\x09\x08\x07", 2));
  }
}

TEST(ImageSamples, OneBitSamplesPackNinePixelsIntoTwoBytes) {
  const TBitmap b = MakeBitmap(9, 2, [](int x, int y) { return (x + y) % 2 ? clWhite : clBlack; });
  auto s = GetPDFBitmapStreamfor1BPC(b);
  // 1 is white; the unused low bits of the second byte are 0.
  EXPECT_EQ(Bytes(*s), std::string("\x55\x00\xAA\x80", 4));
  // A one-bit bitmap whose palette lists white first gives the same bits.
  TBitmap mono(9, 2, TPixelFormat::pf1bit);
  mono.SetPalette({clWhite, clBlack});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x) mono.SetPixel(x, y, b.GetPixel(x, y));
  EXPECT_EQ(Bytes(*GetPDFBitmapStreamfor1BPC(mono)), Bytes(*s));
}

// One-bit bitmaps are packed from their stored bytes through their palette:
// whichever entries are light, whatever the width, with the bits past the
// last pixel of a row zero even where the stored row has them set.
TEST(ImageSamples, OneBitSamplesFollowThePaletteAtEveryWidth) {
  const TColor light = RGB(200, 210, 190), dark = RGB(40, 30, 60);
  const std::vector<std::vector<TColor>> palettes = {
      {dark, light}, {light, dark}, {light, light}, {dark, dark}, {light} /* index 1 is past it: black */};
  for (const auto& palette : palettes)
    for (int w = 1; w <= 17; ++w) {
      TBitmap mono(w, 3, TPixelFormat::pf1bit);
      mono.SetPalette(palette);
      std::uint32_t v = 99u + static_cast<std::uint32_t>(w);
      for (int y = 0; y < 3; ++y) {
        std::uint8_t* row = mono.ScanLine(y);
        for (int i = 0; i < (w + 7) / 8; ++i) {
          v = v * 1103515245u + 12345u;
          row[i] = static_cast<std::uint8_t>(v >> 16);  // pad bits included
        }
      }
      const std::string packed = Bytes(*GetPDFBitmapStreamfor1BPC(mono));
      const std::size_t stride = (static_cast<std::size_t>(w) + 7) / 8;
      ASSERT_EQ(packed.size(), stride * 3) << w;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < static_cast<int>(stride) * 8; ++x) {
          const bool bit = (static_cast<unsigned char>(packed[y * stride + x / 8]) >> (7 - x % 8)) & 1;
          const bool expected = x < w && mono.GetPixel(x, y) == light;
          ASSERT_EQ(bit, expected) << "palette of " << palette.size() << " first " << palette[0] << ", width " << w
                                   << " at " << x << "," << y;
        }
    }
}

TEST(ImageSamples, PureBlackMaskMarksOnlyPureBlack) {
  const TColor colours[] = {clBlack, RGB(1, 0, 0), RGB(255, 0, 0), RGB(0, 0, 1), clWhite, clBlack, RGB(0, 0, 255), clBlack};
  const TBitmap b = MakeBitmap(8, 1, [&](int x, int) { return colours[x]; });
  EXPECT_EQ(Bytes(*GetPureBlackMaskStream(b)), std::string("\x85", 1));
}

TEST(ImageSamples, MaskDataIsDeflatedWhateverItHolds) {
  TMemoryStream in, out;
  in.WriteString(std::string(500, '\x5A'));
  out.WriteString("kept");
  const std::int64_t added = CompressMaskedStream(in, out);
  EXPECT_EQ(out.GetSize(), 4 + added);
  EXPECT_EQ(out.ToString().substr(0, 4), "kept");
  EXPECT_EQ(static_cast<unsigned char>(out.ToString()[4]), 0x78);  // a zlib header
}

// Reuse is decided on the settings that change the written pixels only.
TEST(ImageSamples, WrittenSettingsStandForEqualItemsOnly) {
  using F = TkmOutputImageFormat;
  TkmPDFImageSettings stored;
  stored.SetOutputImageFormat(F::ifJPEG);
  stored.SetJPEGQuality(80);
  stored.SetImageWidth(40);
  stored.SetImageHeight(20);
  struct Case {
    const char* name;
    std::function<void(TkmImageItem&)> change;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"the same", [](auto&) {}, true},
      {"placement only", [](auto& i) {
         i.GetSettings().SetInclination(30);
         i.GetSettings().SetOpacity(10);
         i.GetSettings().SetIsFrame(true);
         i.GetSettings().SetTransparent(true);
       }, true},
      {"quality", [](auto& i) { i.GetSettings().SetJPEGQuality(90); }, false},
      {"format", [](auto& i) { i.GetSettings().SetOutputImageFormat(F::ifBMP); }, false},
      {"pixel format", [](auto& i) { i.GetSettings().SetImagePixelFormat(TPixelFormat::pf8bit); }, false},
      {"source resolution", [](auto& i) { i.GetSettings().SetSourceDPI(72); }, false},
      {"auto size", [](auto& i) { i.GetSettings().SetAutoSize(true); }, false},
      {"aspect ratio", [](auto& i) { i.GetSettings().SetKeepAspectRatio(true); }, false},
      {"width", [](auto& i) { i.SetWidth(41); }, false},
      {"brush", [](auto& i) { i.SetBrush(MakeBrush(clRed)); }, false},
      // Centring changes nothing when the picture is exactly the item's size.
      {"centred at its own size", [](auto& i) { i.GetSettings().SetCenter(true); }, true},
  };
  for (const Case& c : cases) {
    TkmImageItem item(TkmRect{0, 0, 40, 20});
    item.GetSettings().SetJPEGQuality(80);
    c.change(item);
    EXPECT_EQ(stored.IsEqual(item, 40, 20), c.equal) << c.name;
  }
  TkmImageItem centred(TkmRect{0, 0, 40, 20});
  centred.GetSettings().SetJPEGQuality(80);
  centred.GetSettings().SetCenter(true);
  EXPECT_FALSE(stored.IsEqual(centred, 60, 30)) << "centred, clipped";
}

// ---- The matrix ----------------------------------------------------------------------

// How a case's extracted picture is checked.
enum class Check { Exact, Close, Mask, None };

struct MatrixCase {
  std::string name;
  std::function<std::unique_ptr<TGraphic>()> picture;
  TkmOutputImageFormat format;
  int quality;
  // The expected `pdfimages -list` rows of one placement.
  struct Row {
    const char* type;
    const char* color;
    int comp, bpc;
    const char* enc;
  };
  std::vector<Row> rows;
  // The pixels expected in each row's extracted picture.
  std::vector<std::function<Pixels(const TGraphic&)>> expect;
  std::vector<Check> checks;
  // For Check::Close: JPEG of hard colour edges (chroma is subsampled) loses more.
  double minPsnr = 30;
};

Pixels Decoded(const TGraphic& g) {
  TBitmap b(g.GetWidth(), g.GetHeight());
  b.Fill(clWhite);
  b.Canvas().Draw(0, 0, g);
  return PixelsOf(b);
}

Pixels AlphaMask(const TGraphic& g) {
  const auto& png = dynamic_cast<const TPngImage&>(g);
  Pixels p;
  p.width = png.GetWidth();
  p.height = png.GetHeight();
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.rgb.push_back(png.GetAlpha(x, y) < 128 ? 0x000000 : 0xFFFFFF);
  return p;
}

std::vector<MatrixCase> Matrix() {
  using F = TkmOutputImageFormat;
  auto bitmap = [](TBitmap b) { return [b] { return std::unique_ptr<TGraphic>(std::make_unique<TBitmap>(b)); }; };
  auto file = [](const char* name) {
    return [name]() -> std::unique_ptr<TGraphic> {
      const std::string n = name;
      if (n.ends_with(".png")) return Load<TPngImage>(n);
      return Load<TJPEGImage>(n);
    };
  };
  const MatrixCase::Row rgbImage{"image", "rgb", 3, 8, "image"}, rgbJpeg{"image", "rgb", 3, 8, "jpeg"},
      mask{"mask", "-", 1, 1, "image"}, ccitt{"image", "gray", 1, 1, "ccitt"};
  return {
      {"bmp gradient", bitmap(Gradient(40, 30)), F::ifBMP, 90, {rgbImage}, {Decoded}, {Check::Exact}},
      {"jpeg gradient", bitmap(Gradient(40, 30)), F::ifJPEG, 90, {rgbJpeg}, {Decoded}, {Check::Close}},
      {"ccitt4", bitmap(TwoTone(33, 17)), F::ifCCITT4, 90, {ccitt}, {Decoded}, {Check::Exact}},
      {"ccitt3", bitmap(TwoTone(33, 17)), F::ifCCITT3, 90, {ccitt}, {Decoded}, {Check::Exact}},
      {"png format", bitmap(Tricolour(30, 12)), F::ifPNG, 95, {rgbJpeg, mask},
       {Decoded, [](const TGraphic& g) { return PureBlackMask(dynamic_cast<const TBitmap&>(g)); }},
       {Check::Close, Check::Mask},
       25},
      {"png with alpha", file("rgba.png"), F::ifJPEG, 95, {rgbJpeg, mask}, {Decoded, AlphaMask},
       {Check::None, Check::Mask}},
      {"grey png with alpha", file("grey_alpha.png"), F::ifBMP, 95, {rgbJpeg, mask}, {Decoded, AlphaMask},
       {Check::None, Check::Mask}},
      {"palette png with tRNS", file("palette_trns.png"), F::ifCCITT4, 95, {rgbJpeg, mask}, {Decoded, AlphaMask},
       {Check::None, Check::Mask}},
      {"png without alpha as bmp", file("rgb.png"), F::ifBMP, 95, {rgbImage}, {Decoded}, {Check::Exact}},
      {"jpeg picture as bmp", file("rgb.jpg"), F::ifBMP, 95, {rgbImage}, {Decoded}, {Check::Exact}},
      {"metafile as bmp", [] { return std::unique_ptr<TGraphic>(RedSquareMetafile()); }, F::ifBMP, 95, {rgbImage},
       {Decoded}, {Check::Exact}},
  };
}

class ImageMatrix : public ::testing::TestWithParam<bool> {};

// Each case is drawn twice with the same settings: both placements must name
// the same objects.
TEST_P(ImageMatrix, EveryFormatListsDecodesAndIsReused) {
  ASSERT_TRUE(HaveProgram("pdfimages"));
  ScopedScreenResolution screen(96, 96);
  const bool compressed = GetParam();
  const std::string dir = MakeScratchDir(std::string("images-matrix-") + (compressed ? "flate" : "raw"));
  const std::string pdf = dir + "/matrix.pdf";
  const std::vector<MatrixCase> cases = Matrix();
  std::vector<std::unique_ptr<TGraphic>> pictures;

  auto e = NewLetterEngine<TkmPDFEngine>(pdf);
  e->GetCompression().SetEnabled(compressed);
  e->BeginDoc();
  double y = 0;
  for (const MatrixCase& c : cases) {
    pictures.push_back(c.picture());
    const TGraphic& g = *pictures.back();
    e->GetImageSettings().SetOutputImageFormat(c.format);
    e->GetImageSettings().SetJPEGQuality(c.quality);
    for (int copy = 0; copy < 2; ++copy)
      e->DrawImage(TkmRect{copy * 200.0, y, copy * 200.0 + g.GetWidth(), y + g.GetHeight()}, g);
    y += g.GetHeight() + 4;
  }
  e->EndDoc();
  Audit(ShellQuote(pdf));

  const std::vector<ListedImage> listed = ListImages(pdf);
  const std::vector<std::string> files = ExtractImages(pdf, dir + "/x", "-png");
  ASSERT_EQ(files.size(), listed.size());
  std::size_t row = 0;
  std::set<int> objects;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const MatrixCase& c = cases[k];
    const std::size_t n = c.rows.size();
    ASSERT_LE(row + 2 * n, listed.size()) << c.name;
    for (std::size_t i = 0; i < n; ++i) {
      const ListedImage& first = listed[row + i];
      const ListedImage& second = listed[row + n + i];
      EXPECT_EQ(first.type, c.rows[i].type) << c.name << " row " << i;
      EXPECT_EQ(first.color, c.rows[i].color) << c.name << " row " << i;
      EXPECT_EQ(first.comp, c.rows[i].comp) << c.name << " row " << i;
      EXPECT_EQ(first.bpc, c.rows[i].bpc) << c.name << " row " << i;
      EXPECT_EQ(first.enc, c.rows[i].enc) << c.name << " row " << i;
      EXPECT_EQ(first.width, pictures[k]->GetWidth()) << c.name << " row " << i;
      EXPECT_EQ(first.height, pictures[k]->GetHeight()) << c.name << " row " << i;
      EXPECT_EQ(second.object, first.object) << c.name << ": the second placement writes no new object";
      // pdfimages names a mask by the object of the image it belongs to.
      if (first.type != "mask") {
        EXPECT_TRUE(objects.insert(first.object).second) << c.name << ": object shared with another case";
      }
      const Pixels expected = c.expect[i](*pictures[k]);
      const Pixels got = ReadPicture(files[row + i]);
      switch (c.checks[i]) {
        case Check::Exact:
        case Check::Mask:
          EXPECT_EQ(got.width, expected.width) << c.name;
          EXPECT_TRUE(got.rgb == expected.rgb) << c.name << " row " << i << " pixels differ";
          break;
        case Check::Close:
          EXPECT_GT(PSNR(got, expected), c.minPsnr) << c.name;
          break;
        case Check::None:
          break;
      }
    }
    row += 2 * n;
  }
  EXPECT_EQ(row, listed.size());
  if (!compressed) {
    // Raw samples: 3 x width x height bytes and no filter.
    const std::string bytes = ReadWholeFile(pdf);
    EXPECT_NE(bytes.find("/Name/Img0_0/Width 40/Height 30/BitsPerComponent 8/ColorSpace/DeviceRGB/Length 3600>>"),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Compression, ImageMatrix, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Flate" : "Raw"); });

// ---- Single documents ----------------------------------------------------------------

TBitmap Solid(int w, int h, TColor c) {
  return MakeBitmap(w, h, [c](int, int) { return c; });
}

constexpr std::uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kGreen = 0x00FF00;

class ImageDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HaveProgram("pdfimages"));
    dir = MakeScratchDir(std::string("images-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    path = dir + "/doc.pdf";
    NewEngine(96);
  }
  void NewEngine(int res) {
    engine = NewLetterEngine<TkmPDFEngine>(path, res);
    engine->GetCompression().SetEnabled(false);
  }
  // Begins, lets `draw` record, ends and audits; returns the file's bytes.
  std::string Run(const std::function<void(TkmPDFEngine&)>& draw) {
    engine->BeginDoc();
    draw(*engine);
    engine->EndDoc();
    Audit(ShellQuote(path));
    return ReadWholeFile(path);
  }
  std::set<int> Objects() {
    std::set<int> objects;
    for (const ListedImage& i : ListImages(path))
      if (i.type != "mask") objects.insert(i.object);
    return objects;
  }

  ScopedScreenResolution screen{96, 96};
  std::string dir, path;
  std::unique_ptr<TkmPDFEngine> engine;
};

TEST_F(ImageDocument, ReuseFollowsFormatQualityStretchAndSize) {
  using F = TkmOutputImageFormat;
  const TBitmap picture = Gradient(40, 20);
  struct Draw {
    F format;
    int quality;
    bool stretch;
    TkmRect rect;
  };
  struct Case {
    const char* name;
    std::vector<Draw> draws;
    std::size_t objects;
  };
  const TkmRect own{0, 0, 40, 20}, big{0, 0, 80, 60}, clipA{0, 0, 30, 10}, clipB{0, 0, 20, 15}, lower{0, 0, 40, 10};
  const std::vector<Case> cases = {
      {"jpeg at two qualities", {{F::ifJPEG, 80, false, own}, {F::ifJPEG, 90, false, own}}, 2},
      {"bmp at two qualities", {{F::ifBMP, 80, false, own}, {F::ifBMP, 90, false, own}}, 1},
      {"stretched and at its own size", {{F::ifBMP, 90, true, big}, {F::ifBMP, 90, false, own}}, 1},
      {"own size and stretched", {{F::ifJPEG, 90, false, own}, {F::ifJPEG, 90, true, big}}, 1},
      {"stretched at two sizes", {{F::ifBMP, 90, true, big}, {F::ifBMP, 90, true, own}}, 1},
      {"clipped at two sizes", {{F::ifBMP, 90, false, clipA}, {F::ifBMP, 90, false, clipB}}, 2},
      {"stretched and clipped", {{F::ifBMP, 90, true, clipA}, {F::ifBMP, 90, false, clipA}}, 2},
      // As wide as the picture but lower: clipped, so not the stretched pixels.
      {"stretched and clipped in height", {{F::ifBMP, 90, true, lower}, {F::ifBMP, 90, false, lower}}, 2},
      {"clipped in height and stretched", {{F::ifBMP, 90, false, lower}, {F::ifBMP, 90, true, lower}}, 2},
      {"ccitt twice", {{F::ifCCITT4, 90, false, own}, {F::ifCCITT4, 90, false, own}}, 1},
      {"bmp and ccitt", {{F::ifBMP, 90, false, own}, {F::ifCCITT3, 90, false, own}}, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    Run([&](TkmPDFEngine& e) {
      for (const Draw& d : c.draws) {
        e.GetImageSettings().SetOutputImageFormat(d.format);
        e.GetImageSettings().SetJPEGQuality(d.quality);
        e.GetImageSettings().SetStretch(d.stretch);
        e.DrawImage(d.rect, picture);
      }
    });
    EXPECT_EQ(ListImages(path).size(), c.draws.size()) << c.name;
    EXPECT_EQ(Objects().size(), c.objects) << c.name;
  }
}

TEST_F(ImageDocument, PlacementMapsTheUnitSquareOntoTheItem) {
  const std::string bytes = Run([](TkmPDFEngine& e) { e.DrawImage(TkmRect{10, 20, 110, 70}, Solid(100, 50, clRed)); });
  // 100 x 50 pixels at (10, 20) on a page 792 points high.
  EXPECT_NE(bytes.find("\r\nq\r\n75.0000 0 0 37.5000 7.5000 739.5000 cm\r\n/Img0_0 Do\r\nQ"), std::string::npos);
  const Pixels page = RenderPage(path, 1, 96);
  EXPECT_TRUE(Near(page.At(60, 45), kRed));
  EXPECT_TRUE(Near(page.At(11, 21), kRed));
  EXPECT_TRUE(Near(page.At(108, 68), kRed));
  EXPECT_TRUE(Near(page.At(8, 45), kWhite));
  EXPECT_TRUE(Near(page.At(112, 45), kWhite));
  EXPECT_TRUE(Near(page.At(60, 72), kWhite));
}

TEST_F(ImageDocument, CCITTObjectsCarryTheirDecodeParameters) {
  const std::string bytes = Run([](TkmPDFEngine& e) {
    e.GetImageSettings().SetOutputImageFormat(TkmOutputImageFormat::ifCCITT4);
    e.DrawImage(TkmRect{0, 0, 100, 40}, TwoTone(100, 40));
    e.GetImageSettings().SetOutputImageFormat(TkmOutputImageFormat::ifCCITT3);
    e.DrawImage(TkmRect{0, 50, 100, 90}, TwoTone(100, 40));
  });
  EXPECT_NE(bytes.find("/Name/Img0_0/Width 100/Height 40/BitsPerComponent 1/Filter[/CCITTFaxDecode]/ColorSpace/"
                       "DeviceGray /DecodeParms [<</K -1 /Columns 100 /Rows 40 >>]/Length "),
            std::string::npos);
  EXPECT_NE(bytes.find("/Name/Img0_1/Width 100/Height 40/BitsPerComponent 1/Filter[/CCITTFaxDecode]/ColorSpace/"
                       "DeviceGray /DecodeParms [<</K 0 /Columns 100 /Rows 40 >>]/Length "),
            std::string::npos);
}

// A picture turned by 90 degrees turns about the top-left corner of its box,
// counter-clockwise; 360 degrees places it like 0.
TEST_F(ImageDocument, InclinationTurnsThePictureAboutItsBoxCorner) {
  Run([](TkmPDFEngine& e) {
    e.GetImageSettings().SetInclination(90);
    e.DrawImage(TkmRect{100, 300, 200, 350}, Solid(100, 50, clRed));
  });
  const Pixels page = RenderPage(path, 1, 96);
  EXPECT_TRUE(Near(page.At(125, 250), kRed));
  EXPECT_TRUE(Near(page.At(110, 210), kRed));
  EXPECT_TRUE(Near(page.At(175, 325), kWhite));
  EXPECT_TRUE(Near(page.At(125, 320), kWhite));

  SetUp();
  const std::string zero = Run([](TkmPDFEngine& e) { e.DrawImage(TkmRect{100, 300, 200, 350}, Solid(100, 50, clRed)); });
  SetUp();
  const std::string full = Run([](TkmPDFEngine& e) {
    e.GetImageSettings().SetInclination(360);
    e.DrawImage(TkmRect{100, 300, 200, 350}, Solid(100, 50, clRed));
  });
  EXPECT_EQ(full, zero);
}

TEST_F(ImageDocument, OpacityNamesATransparencyStateBeforeTheImage) {
  const std::string bytes = Run([](TkmPDFEngine& e) {
    e.GetImageSettings().SetOpacity(50);
    e.DrawImage(TkmRect{100, 100, 200, 150}, Solid(100, 50, clRed));
  });
  const std::regex placed("/GS[0-9]+ gs\r\n/Img0_0 Do\r\nQ");
  EXPECT_TRUE(std::regex_search(bytes, placed));
  EXPECT_NE(bytes.find("/ca 0.5"), std::string::npos);
  const Pixels page = RenderPage(path, 1, 96);
  EXPECT_TRUE(Near(page.At(150, 125), 0x8080FF, 20));
}

// The frame lies on the picture's edges at every input resolution, behind
// the picture (which covers its inner half); a frame of some sides strokes
// separate segments; the brush fills the box of a picture smaller than it.
TEST_F(ImageDocument, FramesScaleWithTheInputResolution) {
  for (int res : {96, 384}) {
    SetUp();
    NewEngine(res);
    const double s = res / 96.0;
    const std::string bytes = Run([&](TkmPDFEngine& e) {
      e.GetImageSettings().SetIsFrame(true);
      e.GetImageSettings().SetStretch(true);
      e.SetPen(MakePen(clBlue, static_cast<int>(4 * s)));
      e.SetBrush(MakeBrush(clLime));
      e.DrawImage(TkmRect{100 * s, 100 * s, 300 * s, 200 * s}, Solid(20, 10, clRed));
      TkmFrame sides;
      sides.SetIsTop(false);
      sides.SetIsRight(false);
      e.SetFrame(sides);
      e.GetImageSettings().SetStretch(false);
      e.DrawImage(TkmRect{400 * s, 100 * s, 600 * s, 200 * s}, *RedSquareMetafile());
    });
    EXPECT_NE(bytes.find(" s Q"), std::string::npos) << res;
    EXPECT_NE(bytes.find(" l \r\nS\r\nQ"), std::string::npos) << res;
    const Pixels page = RenderPage(path, 1, 96);
    // Stretched picture with a full frame.
    EXPECT_TRUE(Near(page.At(200, 150), kRed)) << res;
    for (auto [x, y] : {std::pair{98, 150}, {301, 150}, {200, 98}, {200, 201}})
      EXPECT_TRUE(Near(page.At(x, y), kBlue)) << res << " frame at " << x << "," << y;
    EXPECT_TRUE(Near(page.At(305, 150), kWhite)) << res;
    EXPECT_TRUE(Near(page.At(200, 205), kWhite)) << res;
    // A 30 x 20 metafile (a red square on nothing) in a 200 x 100 box: the
    // brush fills the box and the picture's empty parts; left and bottom sides only.
    EXPECT_TRUE(Near(page.At(415, 110), kRed)) << res;
    EXPECT_TRUE(Near(page.At(402, 102), kGreen)) << res;
    EXPECT_TRUE(Near(page.At(550, 175), kGreen)) << res;
    EXPECT_TRUE(Near(page.At(398, 150), kBlue)) << res;
    EXPECT_TRUE(Near(page.At(500, 201), kBlue)) << res;
    EXPECT_FALSE(Near(page.At(601, 150), kBlue)) << res;
    EXPECT_FALSE(Near(page.At(500, 98), kBlue)) << res;
  }
}

TEST_F(ImageDocument, KeepAspectRatioFitsAndCentresTheWholePicture) {
  const TBitmap picture = MakeBitmap(200, 100, [](int x, int) { return x < 100 ? clRed : clBlue; });
  Run([&](TkmPDFEngine& e) {
    e.GetImageSettings().SetKeepAspectRatio(true);
    e.GetImageSettings().SetCenter(true);
    e.DrawImage(TkmRect{100, 100, 200, 200}, picture);
  });
  ASSERT_EQ(ListImages(path).at(0).width, 200);
  const Pixels page = RenderPage(path, 1, 96);
  EXPECT_TRUE(Near(page.At(125, 150), kRed));
  EXPECT_TRUE(Near(page.At(175, 150), kBlue));
  EXPECT_TRUE(Near(page.At(150, 120), kWhite));
  EXPECT_TRUE(Near(page.At(150, 180), kWhite));
}

TEST_F(ImageDocument, AutoSizeKeepsThePicturePixelsForTheReaderToScale) {
  Run([&](TkmPDFEngine& e) {
    e.GetImageSettings().SetAutoSize(true);
    e.GetImageSettings().SetSourceDPI(192);
    e.DrawImage(TkmRect{100, 100, 101, 101}, Solid(200, 100, clRed));
  });
  const std::vector<ListedImage> listed = ListImages(path);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].width, 200);
  const Pixels page = RenderPage(path, 1, 96);
  EXPECT_TRUE(Near(page.At(195, 145), kRed));
  EXPECT_TRUE(Near(page.At(205, 145), kWhite));
  EXPECT_TRUE(Near(page.At(195, 155), kWhite));
}

// ---- Pass-through JPEG ------------------------------------------------------------------

TEST_F(ImageDocument, PassThroughJPEGKeepsItsBytesAndItsOwnColourSpace) {
  struct Case {
    const char* file;
    const char* color;
  };
  const std::vector<Case> cases = {{"rgb.jpg", "rgb"}, {"grey.jpg", "gray"}, {"cmyk_adobe.jpg", "cmyk"}};
  Run([&](TkmPDFEngine& e) {
    double y = 100;
    for (const Case& c : cases) {
      TMemoryStream caller;
      caller.LoadFromFile(Fixture(c.file));
      // The caller's size is wrong on purpose: the file's own header counts.
      e.DrawJPEGDirect(TkmRect{100, y, 260, y + 80}, 3, 3, caller);
      // The caller may reuse its stream at once.
      caller.Clear();
      caller.WriteString("not a picture any more");
      y += 100;
    }
  });
  const std::vector<ListedImage> listed = ListImages(path);
  ASSERT_EQ(listed.size(), cases.size());
  const std::vector<std::string> files = ExtractImages(path, dir + "/all", "-all");
  ASSERT_EQ(files.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(listed[i].enc, "jpeg") << cases[i].file;
    EXPECT_EQ(listed[i].color, cases[i].color) << cases[i].file;
    EXPECT_EQ(listed[i].width, 16) << cases[i].file;
    EXPECT_EQ(listed[i].height, 8) << cases[i].file;
    const CommandResult cmp = RunCommand("cmp " + ShellQuote(files[i]) + " " + ShellQuote(Fixture(cases[i].file)));
    EXPECT_EQ(cmp.ExitCode, 0) << cases[i].file << ": " << cmp.Output;
  }
  // Every fixture is red on the left and blue on the right (grey: black and
  // white); the Adobe CMYK file must not come out inverted.
  const Pixels page = RenderPage(path, 1, 96);
  EXPECT_TRUE(Near(page.At(130, 140), kRed, 60));
  EXPECT_TRUE(Near(page.At(230, 140), kBlue, 60));
  EXPECT_TRUE(Near(page.At(130, 240), 0x000000, 60));
  EXPECT_TRUE(Near(page.At(230, 240), kWhite, 60));
  // Full cyan and magenta ink is a dark blue, never the yellow of inverted samples.
  auto channel = [&](int x, int y, int shift) { return static_cast<int>((page.At(x, y) >> shift) & 0xFF); };
  EXPECT_GT(channel(130, 340, 0), channel(130, 340, 16) + 100) << std::hex << page.At(130, 340);
  EXPECT_GT(channel(230, 340, 16), channel(230, 340, 0) + 60) << std::hex << page.At(230, 340);
  EXPECT_GT(channel(230, 340, 16), channel(230, 340, 8) + 60) << std::hex << page.At(230, 340);
}

TEST_F(ImageDocument, RepeatedPassThroughBytesShareOneObject) {
  Run([&](TkmPDFEngine& e) {
    auto jpeg = Load<TJPEGImage>("rgb.jpg");
    e.DrawJPEGDirect(TkmRect{0, 0, 16, 8}, *jpeg);
    e.DrawJPEGDirect(TkmRect{0, 100, 32, 116}, *jpeg);
    e.NewPage();
    e.DrawJPEGDirect(TkmRect{0, 0, 16, 8}, *jpeg);
  });
  EXPECT_EQ(ListImages(path).size(), 3u);
  EXPECT_EQ(Objects().size(), 1u);
}

// ---- Masks ---------------------------------------------------------------------------------

// A source and a mask (black paints, white leaves out) as the report bridge
// hands them over: drawn twice, shown twice with one pair of objects.
TEST_F(ImageDocument, MaskedBitmapPairsShowThroughTheirMaskEveryTime) {
  const TBitmap source = Solid(40, 20, clRed);
  const TBitmap mask = MakeBitmap(40, 20, [](int x, int) { return x < 20 ? clBlack : clWhite; });
  auto stream = [](const TBitmap& b) {
    auto s = std::make_unique<TMemoryStream>();
    const TBytes bytes = b.SaveToBytes();
    s->WriteBuffer(bytes.data(), bytes.size());
    return s;
  };
  Run([&](TkmPDFEngine& e) {
    e.SetBackgroundColor(clLime);
    for (double y : {100.0, 200.0}) e.EncodeImagewithImageMask(100, y, *stream(source), *stream(mask));
  });
  const std::vector<ListedImage> listed = ListImages(path);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].type, "image");
  EXPECT_EQ(listed[1].type, "mask");
  const Pixels page = RenderPage(path, 1, 96);
  for (int y : {110, 210}) {
    EXPECT_TRUE(Near(page.At(105, y), kRed)) << y;
    EXPECT_TRUE(Near(page.At(135, y), kGreen)) << y;
  }
}

// Band items are encoded again on every page: a metafile picture met again
// finds its object by lookup, never an empty name, and pairs repeat whole.
TEST_F(ImageDocument, BandPicturesFromMetafilesShowOnEveryPage) {
  const TBitmap red = Solid(40, 20, clRed), blue = Solid(40, 20, clBlue), paint = Solid(40, 20, clBlack);
  auto stream = [](const TBitmap& b) {
    auto s = std::make_unique<TMemoryStream>();
    const TBytes bytes = b.SaveToBytes();
    s->WriteBuffer(bytes.data(), bytes.size());
    return s;
  };
  Run([&](TkmPDFEngine& e) {
    e.BeginHeader();
    e.DrawImage(TkmRect{100, 100, 140, 120}, red);
    dynamic_cast<TkmImageItem&>(*e.GetCurrentDocumentItemList()->back()).SetIsFromMetafile(true);
    e.EncodeImagewithImageMask(300, 100, *stream(blue), *stream(paint));
    e.EndHeader();
    e.NewPage();
    e.NewPage();
  });
  EXPECT_EQ(ListImages(path).size(), 9u);
  EXPECT_EQ(Objects().size(), 2u);
  for (int page : {1, 2, 3}) {
    const Pixels rendered = RenderPage(path, page, 96);
    EXPECT_TRUE(Near(rendered.At(120, 110), kRed)) << page;
    EXPECT_TRUE(Near(rendered.At(320, 110), kBlue)) << page;
  }
}

// A source whose mask item never comes still shows, alone, and every object
// number the document took is written.
TEST_F(ImageDocument, ASourceWithoutItsMaskIsWrittenAlone) {
  const TBitmap source = Solid(40, 20, clRed);
  TMemoryStream s1, s2;
  const TBytes bytes = source.SaveToBytes();
  s1.WriteBuffer(bytes.data(), bytes.size());
  s2.WriteBuffer(bytes.data(), bytes.size());
  Run([&](TkmPDFEngine& e) {
    e.EncodeImagewithImageMask(100, 100, s1, s2);
    e.GetCurrentDocumentItemList()->pop_back();  // the mask item
  });
  const std::vector<ListedImage> listed = ListImages(path);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].enc, "jpeg");
  EXPECT_TRUE(Near(RenderPage(path, 1, 96).At(120, 110), kRed));
}

// With the PNG output format only pure black is left out: pure red and the
// near-black neighbours are painted.
TEST_F(ImageDocument, PNGFormatLeavesOutPureBlackOnly) {
  const TBitmap picture = MakeBitmap(60, 20, [](int x, int) {
    return x < 20 ? clBlack : x < 40 ? RGB(255, 0, 0) : RGB(1, 1, 1);
  });
  Run([&](TkmPDFEngine& e) {
    e.SetBackgroundColor(clLime);
    e.GetImageSettings().SetOutputImageFormat(TkmOutputImageFormat::ifPNG);
    e.DrawImage(TkmRect{100, 100, 160, 120}, picture);
  });
  const Pixels page = RenderPage(path, 1, 96);
  EXPECT_TRUE(Near(page.At(105, 110), kGreen));
  EXPECT_TRUE(Near(page.At(130, 110), kRed));
  EXPECT_TRUE(Near(page.At(155, 110), 0x000000));
}

// A transparent PNG keeps the item's own placement settings.
TEST_F(ImageDocument, TransparentPNGFollowsTheItemSettings) {
  auto png = Load<TPngImage>("grey_alpha.png");  // left black opaque, right transparent
  const std::string bytes = Run([&](TkmPDFEngine& e) {
    e.SetBackgroundColor(clLime);
    e.GetImageSettings().SetStretch(true);
    e.GetImageSettings().SetOpacity(60);
    e.DrawImage(TkmRect{100, 100, 260, 180}, *png);
  });
  EXPECT_TRUE(std::regex_search(bytes, std::regex("/GS[0-9]+ gs\r\n/Img0_0 Do")));
  const Pixels page = RenderPage(path, 1, 96);
  // Black at 60 % over green on the left; pure green on the right.
  EXPECT_TRUE(Near(page.At(120, 140), 0x006600, 25)) << std::hex << page.At(120, 140);
  EXPECT_TRUE(Near(page.At(240, 140), kGreen));
}

// ---- Page background ------------------------------------------------------------------

// The background picture is written once, for whichever page is rendered
// first, and its data always matches its filter.
TEST_F(ImageDocument, BackgroundPictureIsWrittenWhicheverPagesAreRendered) {
  for (auto format : {TkmOutputImageFormat::ifBMP, TkmOutputImageFormat::ifJPEG, TkmOutputImageFormat::ifPNG,
                      TkmOutputImageFormat::ifCCITT4}) {
    SetUp();
    engine->SetPagesToRender("2-3");
    engine->GetImageSettings().SetOutputImageFormat(format);
    const TBitmap picture = Solid(16, 8, clRed);
    engine->SetBackgroundImage(&picture);
    engine->SetBackgroundImageDisplayType(TkmBackgroundDisplayType::dtTile);
    const std::string bytes = Run([](TkmPDFEngine& e) {
      e.NewPage();
      e.NewPage();
    });
    const std::string head = "/Name/Img0/Width 16/Height 8/BitsPerComponent 8/ColorSpace/DeviceRGB";
    EXPECT_NE(bytes.find(head + (format == TkmOutputImageFormat::ifBMP ? "/Length 384>>" : "/Filter/DCTDecode")),
              std::string::npos)
        << static_cast<int>(format);
    const CommandResult info = RunCommand("pdfinfo " + ShellQuote(path));
    EXPECT_EQ(PdfInfoField(info.Output, "Pages"), "2");
    for (int page : {1, 2}) {
      const Pixels rendered = RenderPage(path, page, 96);
      EXPECT_TRUE(Near(rendered.At(400, 500), kRed)) << page << " " << static_cast<int>(format);
    }
  }
}

}  // namespace
}  // namespace km
