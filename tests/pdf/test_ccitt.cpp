// The CCITT encoder: exact bits for the cases whose codes are fixed by T.4
// and T.6, then round trips through PDF files decoded by two independent
// readers (poppler's pdfimages and mupdf's mutool) over widths 1, 7, 8, 9 and
// 2561 and rows that are all white, all black, alternating, checkered, noisy
// and made of every run length.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "graphics_tools.h"
#include "image_tools.h"
#include "kmCCITTEncoder.h"
#include "kmPDFEng.h"
#include "kmScreen.h"
#include "pdf_tools.h"

namespace km {
namespace {

using namespace km::testing;

// Bytes of a bit text, completed with 0 bits.
std::vector<std::uint8_t> Bits(const std::string& text) {
  std::vector<std::uint8_t> out((text.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '1') out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  return out;
}

std::vector<std::uint8_t> Encode(TkmCCITTCoding coding, int w, int h, const std::vector<std::uint8_t>& black) {
  TkmCCITTEncoder encoder(w, h);
  return encoder.Encode(coding, black);
}

const std::string kEOFB = "000000000001000000000001";

TEST(CCITTEncoder, WhiteRowsInGroup4AreOneV0EachThenTheEndOfBlock) {
  for (int rows : {1, 3, 8, 17}) {
    const std::vector<std::uint8_t> white(static_cast<std::size_t>(100) * rows, 0);
    EXPECT_EQ(Encode(TkmCCITTCoding::ccGroup4, 100, rows, white), Bits(std::string(rows, '1') + kEOFB)) << rows;
  }
}

TEST(CCITTEncoder, OneDimensionalRunsUseTheT4Codes) {
  struct Case {
    const char* name;
    int width;
    std::vector<std::uint8_t> row;
    std::string bits;
  };
  const std::vector<Case> cases = {
      // White make-up 64 then white terminating 36.
      {"white 100", 100, std::vector<std::uint8_t>(100, 0), "11011" "00010101"},
      // A row starting black begins with the white run of 0.
      {"black 3", 3, {1, 1, 1}, "00110101" "10"},
      {"white 2 black 1", 3, {0, 0, 1}, "0111" "010"},
      // 2560 white: the extended make-up for 2560, then the terminating 0.
      {"white 2560", 2560, std::vector<std::uint8_t>(2560, 0), "000000011111" "00110101"},
      // 2561 black: white 0, then 2560 and black terminating 1.
      {"black 2561", 2561, std::vector<std::uint8_t>(2561, 1), "00110101" "000000011111" "010"},
      // 1792 + 8 white: the shared extended make-up, then terminating 8.
      {"white 1800", 1800, std::vector<std::uint8_t>(1800, 0), "00000001000" "10011"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Encode(TkmCCITTCoding::ccOneDimensional, c.width, 1, c.row), Bits(c.bits)) << c.name;
}

TEST(CCITTEncoder, RowsArePackedWithoutFillBits) {
  // Two rows of 9 white pixels: "10100" twice, no padding between them.
  EXPECT_EQ(Encode(TkmCCITTCoding::ccOneDimensional, 9, 2, std::vector<std::uint8_t>(18, 0)), Bits("1010010100"));
}

TEST(CCITTEncoder, Group4StartsABlackRowInHorizontalModeWithAWhiteRunOfZero) {
  // Reference white: b1 = width; a1 = 0 is more than 3 away: horizontal mode,
  // white 0, black 10; then a0 = 10 = width ends the row.
  EXPECT_EQ(Encode(TkmCCITTCoding::ccGroup4, 10, 1, std::vector<std::uint8_t>(10, 1)),
            Bits("001" "00110101" "0000100" + kEOFB));
}

TEST(CCITTEncoder, ImagesWithoutPixelsEncodeToNothingButTheBlockEnd) {
  EXPECT_TRUE(Encode(TkmCCITTCoding::ccOneDimensional, 0, 5, {}).empty());
  EXPECT_EQ(Encode(TkmCCITTCoding::ccGroup4, 5, 0, {}), Bits(kEOFB));
  // Fewer pixels than the size asks for are not read.
  EXPECT_EQ(Encode(TkmCCITTCoding::ccGroup4, 5, 5, std::vector<std::uint8_t>(3, 1)), Bits(kEOFB));
}

TEST(CCITTEncoder, BlackPixelsFollowTheLuminanceOfTheOneBitReduction) {
  TBitmap b = MakeBitmap(4, 1, [](int x, int) {
    const TColor c[] = {clBlack, clWhite, RGB(127, 127, 127), RGB(255, 0, 0)};
    return c[x];
  });
  // Pure red has luminance 76: black.
  EXPECT_EQ(BlackPixelsOf(b), (std::vector<std::uint8_t>{1, 0, 1, 1}));
  // A one-bit bitmap whose palette lists white first.
  TBitmap mono(3, 1, TPixelFormat::pf1bit);
  mono.SetPalette({clWhite, clBlack});
  mono.SetPixel(0, 0, clBlack);
  mono.SetPixel(1, 0, clWhite);
  mono.SetPixel(2, 0, clBlack);
  EXPECT_EQ(BlackPixelsOf(mono), (std::vector<std::uint8_t>{1, 0, 1}));
}

// ---- Round trips through independent decoders ---------------------------------------

struct Pattern {
  const char* name;
  std::function<bool(int x, int y, int w)> black;
};

std::uint32_t Noise(int x, int y) {
  std::uint32_t v = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return v ^ (v >> 15);
}

// Run lengths that reach every code: every terminating code, every make-up
// code with some remainder, the extended codes and runs past 2560.
const std::vector<int>& SweepLengths() {
  static const std::vector<int> lengths = [] {
    std::vector<int> v;
    for (int l = 0; l < 130; ++l) v.push_back(l);
    for (int m = 2; m <= 40; ++m) v.push_back(64 * m + (m * 37) % 64);
    for (int l : {2559, 2560, 2561}) v.push_back(l);
    return v;
  }();
  return lengths;
}

// Four rows per length L: white; black L then white; white; white L then
// black. Each coloured run follows a white row, so two-dimensional coding
// writes it in horizontal mode with the run codes.
bool RunSweep(int x, int y, int w) {
  const int L = std::min(w, SweepLengths()[static_cast<std::size_t>(y / 4) % SweepLengths().size()]);
  switch (y % 4) {
    case 1: return x < L;
    case 3: return x >= L;
    default: return false;
  }
}

const std::vector<Pattern>& Patterns() {
  static const std::vector<Pattern> patterns = {
      {"white", [](int, int, int) { return false; }},
      {"black", [](int, int, int) { return true; }},
      {"alternating rows", [](int, int y, int) { return y % 2 == 1; }},
      {"checker", [](int x, int y, int) { return (x + y) % 2 == 0; }},
      {"noise", [](int x, int y, int) { return Noise(x, y) % 3 == 0; }},
      {"runs", RunSweep},
      // A border of black with a white inside: vertical-mode edges.
      {"frame", [](int x, int y, int w) { return x == 0 || y == 0 || x == w - 1 || y == 8; }},
  };
  return patterns;
}

struct RoundTripImage {
  std::string name;
  TBitmap bitmap;
};

class CCITTRoundTrip : public ::testing::TestWithParam<TkmOutputImageFormat> {};

TEST_P(CCITTRoundTrip, EveryWidthAndPatternDecodesToTheSamePixels) {
  ASSERT_TRUE(HaveProgram("pdfimages"));
  ASSERT_TRUE(HaveProgram("mutool"));
  ScopedScreenResolution screen(96, 96);
  const TkmOutputImageFormat format = GetParam();
  const std::string dir = MakeScratchDir(std::string("ccitt-") + (format == TkmOutputImageFormat::ifCCITT4 ? "g4" : "g3"));
  const std::string pdf = dir + "/ccitt.pdf";

  std::vector<RoundTripImage> images;
  for (int w : {1, 7, 8, 9, 2561})
    for (const Pattern& p : Patterns()) {
      const int h = std::string(p.name) == "runs" ? 4 * static_cast<int>(SweepLengths().size()) : 9;
      images.push_back({std::string(p.name) + " " + std::to_string(w),
                        MakeBitmap(w, h, [&](int x, int y) { return p.black(x, y, w) ? clBlack : clWhite; })});
    }

  auto e = NewLetterEngine<TkmPDFEngine>(pdf);
  e->GetImageSettings().SetOutputImageFormat(format);
  e->BeginDoc();
  for (const RoundTripImage& image : images)
    e->DrawImage(TkmRect{0, 0, double(image.bitmap.GetWidth()), double(image.bitmap.GetHeight())}, image.bitmap);
  e->EndDoc();

  const std::vector<ListedImage> listed = ListImages(pdf);
  ASSERT_EQ(listed.size(), images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(listed[i].enc, "ccitt") << images[i].name;
    EXPECT_EQ(listed[i].color, "gray") << images[i].name;
    EXPECT_EQ(listed[i].bpc, 1) << images[i].name;
    EXPECT_EQ(listed[i].width, images[i].bitmap.GetWidth()) << images[i].name;
    EXPECT_EQ(listed[i].height, images[i].bitmap.GetHeight()) << images[i].name;
  }

  const std::vector<std::string> poppler = ExtractImages(pdf, dir + "/p", "-png");
  ASSERT_EQ(poppler.size(), images.size());
  // mupdf writes one file per image object, named by object number.
  const CommandResult mu = RunCommand("cd " + ShellQuote(dir) + " && mutool extract " + ShellQuote(pdf));
  ASSERT_EQ(mu.ExitCode, 0) << mu.Output;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const Pixels expected = PixelsOf(images[i].bitmap);
    const Pixels byPoppler = ReadPicture(poppler[i]);
    EXPECT_EQ(byPoppler.width, expected.width) << images[i].name;
    EXPECT_TRUE(byPoppler.rgb == expected.rgb) << "poppler: " << images[i].name;
    const std::string muFile = dir + "/image-" + std::string(4 - std::to_string(listed[i].object).size(), '0') +
                               std::to_string(listed[i].object) + ".png";
    ASSERT_TRUE(std::filesystem::exists(muFile)) << muFile << "\n" << mu.Output;
    const Pixels byMupdf = ReadPicture(muFile);
    EXPECT_TRUE(byMupdf.rgb == expected.rgb) << "mupdf: " << images[i].name;
  }
  const CommandResult audit = RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") + " " + ShellQuote(pdf));
  EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
}

INSTANTIATE_TEST_SUITE_P(Codings, CCITTRoundTrip,
                         ::testing::Values(TkmOutputImageFormat::ifCCITT3, TkmOutputImageFormat::ifCCITT4),
                         [](const auto& info) {
                           return info.param == TkmOutputImageFormat::ifCCITT4 ? std::string("Group4")
                                                                               : std::string("OneDimensional");
                         });

}  // namespace
}  // namespace km
