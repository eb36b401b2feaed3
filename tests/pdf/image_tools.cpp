/*
 * Turns the PDF images that poppler's tools report, extract or render into comparable pixels. The
 * tools are run through RunCommand. Their listings are parsed, and the files they write are read
 * back into Pixels: one colour word per pixel, rows from the top. In-memory bitmaps are converted
 * the same way, so tests can compare rgb vectors directly or through Near and PSNR. Each tool's
 * exit code is checked with a non-fatal gtest expectation, so a failed command still lets parsing
 * continue on whatever output came back.
 */
#include "image_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <sstream>

#include "kmPngImage.h"
#include "pdf_tools.h"

namespace km::testing {

// Reads the table row by row and keeps only rows whose leading columns parse. The output also
// carries the tool's standard error, so a stray message line simply fails to parse and is dropped.
std::vector<ListedImage> ListImages(const std::string& pdf) {
  const CommandResult r = RunCommand("pdfimages -list " + ShellQuote(pdf));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  std::vector<ListedImage> images;
  std::istringstream lines(r.Output);
  std::string line;
  int skip = 2;  // the header and its rule
  while (std::getline(lines, line)) {
    if (skip > 0) {
      --skip;
      continue;
    }
    // Fields are read by whitespace extraction in column order. The interpolation column is read
    // into a throwaway, and anything after the object number is ignored. A row pushes only when
    // every extraction succeeds.
    std::istringstream f(line);
    ListedImage i;
    std::string interp;
    if (f >> i.page >> i.num >> i.type >> i.width >> i.height >> i.color >> i.comp >> i.bpc >> i.enc >> interp >>
        i.object)
      images.push_back(i);
  }
  return images;
}

// The option goes in unquoted so that it can name any pdfimages mode. The prefix is quoted because
// it is a path.
std::vector<std::string> ExtractImages(const std::string& pdf, const std::string& prefix, const std::string& option) {
  const CommandResult r = RunCommand("pdfimages " + option + " " + ShellQuote(pdf) + " " + ShellQuote(prefix));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  const std::filesystem::path base(prefix);
  std::vector<std::string> files;
  // The prefix needs a directory part. With none, parent_path() is empty and directory_iterator
  // throws filesystem_error.
  for (const auto& entry : std::filesystem::directory_iterator(base.parent_path())) {
    const std::string name = entry.path().filename().string();
    // rfind at position 0 is a starts-with test. Prefix ".../p" matches "p-000.png" and
    // "p-001.png".
    if (name.rfind(base.filename().string() + "-", 0) == 0) files.push_back(entry.path().string());
  }
  // Name order is pdfimages' numbering because the numbers are zero-padded: "p-002" sorts before
  // "p-010".
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

// Netpbm: P4 (bits, 1 = black), P5 (grey) and P6 (RGB) with maxval 255.
Pixels ReadNetpbm(const std::string& bytes) {
  // Header values are read with stream extraction, but the raster is indexed straight in the byte
  // string from the offset where the header ended.
  Pixels p;
  std::istringstream in(bytes);
  std::string magic;
  in >> magic >> p.width >> p.height;
  // P4 has no maxval field, so the read is skipped for it. For P5 and P6 the value read is not
  // used: each sample byte is taken as 0..255.
  int maxval = 1;
  if (magic != "P4") in >> maxval;
  // Consumes the single whitespace byte that ends the header, so tellg lands on the first raster
  // byte.
  in.get();
  const std::size_t start = static_cast<std::size_t>(in.tellg());
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height);
  // P4 rows are padded to whole bytes. For width 9 that is (9+7)/8 = 2 bytes, so row y starts at
  // start + 2*y.
  const std::size_t rowBytes = (static_cast<std::size_t>(p.width) + 7) / 8;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * p.width + x;
      std::uint32_t c = 0;
      if (magic == "P4") {
        // at() throws std::out_of_range when the file is shorter than its header promises, instead
        // of reading past the string.
        const auto byte = static_cast<unsigned char>(bytes.at(start + y * rowBytes + x / 8));
        // Bits are taken most significant first, so x = 0 is bit 7. A set bit is black (0x000000)
        // and a clear bit is white.
        c = (byte >> (7 - x % 8)) & 1 ? 0x000000 : 0xFFFFFF;
      } else if (magic == "P5") {
        const std::uint32_t g = static_cast<unsigned char>(bytes.at(start + i));
        // Grey is copied into all three channels: g = 0x80 gives 0x808080.
        c = g | g << 8 | g << 16;
      } else {
        const auto r = static_cast<unsigned char>(bytes.at(start + 3 * i));
        const auto g = static_cast<unsigned char>(bytes.at(start + 3 * i + 1));
        const auto b = static_cast<unsigned char>(bytes.at(start + 3 * i + 2));
        // Red lands in the low byte and blue in bits 16-23. For example, r=0x12, g=0x34, b=0x56
        // gives 0x563412.
        c = r | g << 8 | static_cast<std::uint32_t>(b) << 16;
      }
      p.rgb[i] = c;
    }
  return p;
}

}  // namespace

// A leading 'P' selects the Netpbm reader, which cannot clash with PNG, whose signature starts
// with byte 0x89. Anything else goes to the PNG decoder.
Pixels ReadPicture(const std::string& file) {
  const std::string bytes = ReadWholeFile(file);
  if (bytes.size() > 2 && bytes[0] == 'P') return ReadNetpbm(bytes);
  TPngImage png;
  png.LoadFromBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  Pixels p;
  p.width = png.GetWidth();
  p.height = png.GetHeight();
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.rgb.push_back(png.GetPixel(x, y) & 0xFFFFFF);
  return p;
}

// Applies the same 24-bit mask as ReadPicture, so an expected bitmap and a decoded file can be
// compared with == on rgb.
Pixels PixelsOf(const TBitmap& bitmap) {
  Pixels p;
  p.width = bitmap.GetWidth();
  p.height = bitmap.GetHeight();
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.rgb.push_back(bitmap.GetPixel(x, y) & 0xFFFFFF);
  return p;
}

Pixels RenderPage(const std::string& pdf, int page, int dpi) {
  // The output name comes from the PDF path, for example "x.pdf" page 2 becomes "x.pdf-render2".
  // With -singlefile, pdftoppm writes exactly prefix.ppm with no page-number suffix.
  const std::string prefix = pdf + "-render" + std::to_string(page);
  // Anti-aliasing is off for text and vectors so that edges come out in pure colours that tests
  // can match exactly. The page is passed as both first and last page.
  const CommandResult r = RunCommand("pdftoppm -r " + std::to_string(dpi) + " -aa no -aaVector no -f " +
                                     std::to_string(page) + " -l " + std::to_string(page) + " -singlefile " +
                                     ShellQuote(pdf) + " " + ShellQuote(prefix));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  return ReadPicture(prefix + ".ppm");
}

// Compares the three low bytes separately and ignores the top byte. With tolerance 40, 0x000000
// against 0x282828 passes (each difference is -40), but against 0x292929 it fails.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

double PSNR(const Pixels& a, const Pixels& b) {
  // A negative value marks mismatched sizes or an empty picture, so a caller can tell that apart
  // from any real ratio.
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return -1;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i)
    for (int shift : {0, 8, 16}) {
      const double d = static_cast<double>((a.rgb[i] >> shift) & 0xFF) - static_cast<double>((b.rgb[i] >> shift) & 0xFF);
      sum += d * d;
    }
  // The mean runs over all channel samples, three per pixel.
  const double mse = sum / (3.0 * static_cast<double>(a.rgb.size()));
  // Identical pictures give mse 0, and infinity avoids the division by zero. For example, mse
  // 65.025 gives 10*log10(65025/65.025) = 30 dB.
  return mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
}

// Red rises from 0 to 255 across x and green from 0 to 255 down y. Blue swings as a sine of x+y
// around 128, between 28 and 228. max(1, w-1) avoids dividing by zero for width 1 and lets the
// last column reach 255: with w = 256 and x = 255, the result is 255.
TBitmap Gradient(int w, int h) {
  return MakeBitmap(w, h, [&](int x, int y) {
    return RGB(static_cast<std::uint8_t>(255 * x / std::max(1, w - 1)),
               static_cast<std::uint8_t>(255 * y / std::max(1, h - 1)),
               static_cast<std::uint8_t>(128 + 100 * std::sin((x + y) / 23.0)));
  });
}

}  // namespace km::testing
