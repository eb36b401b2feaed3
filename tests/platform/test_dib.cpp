// The DIB reader: fixtures of every header kind, depth and compression decode
// to the pixels their generator (tests/data/dib/make_dib_fixtures.py, checked
// against Pillow) lists; hostile headers and data are errors, never reads
// outside the bytes; bands read only their rows.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kmBitmap.h"
#include "kmDib.h"
#include "kmException.h"
#include "kmPngImage.h"

namespace km {
namespace {

const std::string kDir = std::string(KM_SOURCE_DIR) + "/tests/data/dib/";

TBytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

struct Expected {
  std::string name;
  int width = 0, height = 0;
  std::vector<std::vector<std::string>> pixels;  // RRGGBB or RRGGBBAA, top row first
};

std::vector<Expected> ReadExpected() {
  std::ifstream in(kDir + "expected.txt");
  std::vector<Expected> out;
  std::string line;
  while (std::getline(in, line)) {
    Expected e;
    std::istringstream head(line);
    head >> e.name >> e.width >> e.height;
    for (int y = 0; y < e.height && std::getline(in, line); ++y) {
      std::istringstream row(line);
      std::vector<std::string> tokens{std::istream_iterator<std::string>(row), {}};
      e.pixels.push_back(tokens);
    }
    out.push_back(e);
  }
  return out;
}

std::string Hex(TColor c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return buf;
}

void ExpectPixels(const TBitmap& b, const Expected& e) {
  ASSERT_EQ(b.GetWidth(), e.width) << e.name;
  ASSERT_EQ(b.GetHeight(), e.height) << e.name;
  for (int y = 0; y < e.height; ++y)
    for (int x = 0; x < e.width; ++x) {
      const std::string& want = e.pixels[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      EXPECT_EQ(Hex(b.GetPixel(x, y)), want.substr(0, 6)) << e.name << " at " << x << "," << y;
      if (want.size() == 8) {
        ASSERT_EQ(b.GetBitCount(), 32) << e.name;
        EXPECT_EQ(b.ScanLine(y)[x * 4 + 3], std::stoi(want.substr(6), nullptr, 16)) << e.name << " alpha " << x << "," << y;
      }
    }
}

TEST(Dib, EveryFixtureDecodesToItsPixels) {
  const std::vector<Expected> all = ReadExpected();
  ASSERT_GE(all.size(), 25u) << "fixtures missing in " << kDir;
  for (const Expected& e : all) {
    const TBytes file = ReadFile(kDir + e.name + ".bmp");
    ASSERT_GT(file.size(), 14u) << e.name;
    TBitmap b;
    b.LoadFromBytes(file);
    ExpectPixels(b, e);
    // The same DIB handed over as a record holds it: header and colour table,
    // then the pixels.
    const std::uint32_t offBits = file[10] | file[11] << 8 | file[12] << 16 | static_cast<std::uint32_t>(file[13]) << 24;
    const std::span<const std::uint8_t> bytes(file);
    TBitmap fromRecord;
    const TDibInfo info = fromRecord.LoadFromDib(bytes.subspan(14, offBits - 14), bytes.subspan(offBits));
    ExpectPixels(fromRecord, e);
    EXPECT_EQ(info.TopDown, e.name.find("topdown") != std::string::npos) << e.name;
  }
}

TEST(Dib, DepthsKeepTheirFormat) {
  struct Case {
    const char* file;
    TPixelFormat format;
  };
  const Case cases[] = {{"info_1bit", TPixelFormat::pf1bit},   {"info_4bit", TPixelFormat::pf4bit},
                        {"core_8bit", TPixelFormat::pf8bit},   {"rle4", TPixelFormat::pf4bit},
                        {"rle8", TPixelFormat::pf8bit},        {"info_16bit_555", TPixelFormat::pf24bit},
                        {"info_24bit", TPixelFormat::pf24bit}, {"v4_32bit_alpha", TPixelFormat::pf32bit}};
  for (const Case& c : cases) {
    TBitmap b;
    b.LoadFromBytes(ReadFile(kDir + c.file + ".bmp"));
    EXPECT_EQ(b.GetPixelFormat(), c.format) << c.file;
  }
}

// A DIB of `bits` bits per pixel: a BITMAPINFOHEADER with the given fields.
TBytes InfoHeader(std::int32_t w, std::int32_t h, int bits, std::uint32_t compression = BI_RGB,
                  std::uint32_t clrUsed = 0, std::uint32_t size = 40) {
  TBytes out;
  ByteWriter wr(out);
  wr.U32(size);
  wr.I32(w);
  wr.I32(h);
  wr.U16(1);
  wr.U16(static_cast<std::uint16_t>(bits));
  wr.U32(compression);
  wr.U32(0);
  wr.I32(0);
  wr.I32(0);
  wr.U32(clrUsed);
  wr.U32(0);
  if (size > 40) wr.Zeros(size - 40);
  return out;
}

TBytes Join(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Dib, HostileHeadersAndDataAreErrors) {
  struct Case {
    const char* what;
    TBytes info;
    TBytes bits;
  };
  const TBytes rows2x2(16, 0);  // two 24-bit rows of two pixels, padded
  TBytes claimsV5 = InfoHeader(2, 2, 24);
  claimsV5[0] = 124;  // a V5 header size on 40 bytes
  const Case cases[] = {
      {"no header", {}, rows2x2},
      {"header size past the data", claimsV5, rows2x2},
      {"unknown header size", InfoHeader(2, 2, 24, BI_RGB, 0, 44), rows2x2},
      {"zero width", InfoHeader(0, 2, 24), rows2x2},
      {"negative width", InfoHeader(-2, 2, 24), rows2x2},
      {"zero height", InfoHeader(2, 0, 24), rows2x2},
      {"huge size", InfoHeader(1 << 20, 1 << 20, 1), rows2x2},
      {"most negative height", InfoHeader(2, INT32_MIN, 24), rows2x2},
      {"depth 7", InfoHeader(2, 2, 7), rows2x2},
      {"depth 0 uncompressed", InfoHeader(2, 2, 0), rows2x2},
      {"unknown compression", InfoHeader(2, 2, 24, 9), rows2x2},
      {"bit fields on 24 bits", Join(InfoHeader(2, 2, 24, BI_BITFIELDS), TBytes(12, 0)), rows2x2},
      {"bit fields without masks", InfoHeader(2, 2, 32, BI_BITFIELDS), TBytes(16, 0)},
      {"run-length on 24 bits", InfoHeader(2, 2, 24, BI_RLE8), rows2x2},
      {"top-down run-length", Join(InfoHeader(2, -2, 8, BI_RLE8), TBytes(1024, 0)), {0, 1}},
      {"run-length too large", Join(InfoHeader(1 << 14, 1 << 13, 8, BI_RLE8), TBytes(1024, 0)), {0, 1}},
      {"colour table past the data", InfoHeader(2, 2, 8), TBytes(8, 0)},
      {"colour count past the data", Join(InfoHeader(2, 2, 8, BI_RGB, 200), TBytes(16, 0)), TBytes(8, 0)},
      {"rows past the data", InfoHeader(2, 2, 24), TBytes(15, 0)},
      {"literal run past the data", Join(InfoHeader(4, 2, 8, BI_RLE8), TBytes(1024, 0)), {0, 40, 1, 2, 3}},
      {"move cut short", Join(InfoHeader(4, 2, 8, BI_RLE8), TBytes(1024, 0)), {0, 2, 1}},
      {"embedded JPEG that is not one", InfoHeader(2, 2, 0, BI_JPEG), {0xFF, 0xD8, 0xFF, 0x00}},
      {"embedded PNG that is not one", InfoHeader(2, 2, 0, BI_PNG), {0x89, 'P', 'N', 'G'}},
      {"core header with 16 bits", Join(TBytes{12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 16, 0}, TBytes(12, 0)), TBytes(8, 0)},
  };
  for (const Case& c : cases) {
    TBitmap b;
    EXPECT_THROW(b.LoadFromDib(c.info, c.bits), EInvalidGraphic) << c.what;
  }
}

TEST(Dib, RunLengthDataThatStopsEarlyKeepsWhatItHas) {
  // A 4 x 2 RLE8 bitmap whose data ends after the bottom row, with no end
  // escape: the bottom row is read, the rest stays index 0.
  TBytes info = InfoHeader(4, 2, 8, BI_RLE8, 2);
  const TBytes table = {0, 0, 0, 0, 0, 0, 255, 0};  // black, red
  info.insert(info.end(), table.begin(), table.end());
  TBitmap b;
  b.LoadFromDib(info, TBytes{4, 1});
  EXPECT_EQ(b.GetPixel(0, 1), clRed);
  EXPECT_EQ(b.GetPixel(3, 1), clRed);
  EXPECT_EQ(b.GetPixel(0, 0), clBlack);
  // Runs that pass the right edge lose the rest of the run, not the next row.
  b.LoadFromDib(info, TBytes{9, 1, 0, 0, 1, 1});
  EXPECT_EQ(b.GetPixel(3, 1), clRed);
  EXPECT_EQ(b.GetPixel(0, 0), clRed);
  EXPECT_EQ(b.GetPixel(1, 0), clBlack);
}

TEST(Dib, BandsReadOnlyTheirRows) {
  // A 2 x 4 bottom-up 24-bit DIB whose header gives the whole height, with
  // the data of two rows only: read as a band of two rows.
  const TBytes info = InfoHeader(2, 4, 24);
  TBytes bits(16, 0);
  bits[2] = 255;       // row 0 (the bottom one) pixel 0 red
  bits[8 + 1] = 255;   // row 1 pixel 0 green
  TBitmap band;
  EXPECT_THROW(band.LoadFromDib(info, bits), EInvalidGraphic);  // four rows do not fit
  band.LoadFromDib(info, bits, 2);
  ASSERT_EQ(band.GetHeight(), 2);
  EXPECT_EQ(band.GetPixel(0, 1), clRed);  // the first row in the data is the band's bottom
  EXPECT_EQ(band.GetPixel(0, 0), clLime);
  TBitmap none;
  EXPECT_THROW(none.LoadFromDib(info, bits, 0), EInvalidGraphic);
}

TEST(Dib, EmbeddedPngKeepsItsSizeAndAlpha) {
  TPngImage png;
  const std::uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 128};
  png.SetPixels(3, 1, rgba, true);
  const TBytes file = png.SaveToBytes();
  TBitmap b;
  const TDibInfo info = b.LoadFromDib(InfoHeader(99, 99, 0, BI_PNG), file);
  ASSERT_EQ(b.GetWidth(), 3);
  ASSERT_EQ(b.GetHeight(), 1);
  EXPECT_EQ(info.Width, 3);
  EXPECT_EQ(b.GetPixel(0, 0), clRed);
  EXPECT_EQ(b.GetPixel(2, 0), RGB(0, 255, 0));
  ASSERT_EQ(b.GetBitCount(), 32);
  EXPECT_EQ(b.ScanLine(0)[3], 255);
  EXPECT_EQ(b.ScanLine(0)[7], 0);
  EXPECT_EQ(b.ScanLine(0)[11], 128);
}

TEST(Dib, HeaderInfoReportsTheLayout) {
  const TDibInfo core = ReadDibInfo(Join(TBytes{12, 0, 0, 0, 5, 0, 3, 0, 1, 0, 4, 0}, TBytes(48, 0)));
  EXPECT_EQ(core.HeaderSize, kBitmapCoreHeaderSize);
  EXPECT_EQ(core.TableEntries, 16u);
  EXPECT_EQ(core.EntrySize, 3u);
  const TDibInfo masks = ReadDibInfo(Join(InfoHeader(5, -3, 16, BI_BITFIELDS), TBytes(12, 0)));
  EXPECT_TRUE(masks.TopDown);
  EXPECT_EQ(masks.Height, 3);
  EXPECT_EQ(masks.TableOffset, 52u);
  EXPECT_EQ(DibStride(5, 24), 16);
  EXPECT_EQ(DibStride(9, 1), 4);
}

}  // namespace
}  // namespace km
