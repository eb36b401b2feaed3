#pragma once
// Shared pieces of the PDF image tests: test bitmaps, poppler's image list and
// extracted pictures read back.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kmBitmap.h"

namespace km::testing {

// One row of `pdfimages -list`.
struct ListedImage {
  int page = 0, num = 0;
  std::string type;
  int width = 0, height = 0;
  std::string color;
  int comp = 0, bpc = 0;
  std::string enc;
  int object = 0;
};

// Runs `pdfimages -list` on a file; fails the test when it cannot.
std::vector<ListedImage> ListImages(const std::string& pdf);

// Extracts every image of the file with `pdfimages -png` (or another option,
// such as "-all") into prefix-NNN.ext files; returns the files in order.
std::vector<std::string> ExtractImages(const std::string& pdf, const std::string& prefix,
                                       const std::string& option = "-png");

// Pixels of a picture file (PNG, PPM or PBM) as 0x00BBGGRR, rows from the top.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};
Pixels ReadPicture(const std::string& file);
Pixels PixelsOf(const TBitmap& bitmap);

// Page `page` of a PDF rendered by pdftoppm at `dpi` without anti-aliasing.
Pixels RenderPage(const std::string& pdf, int page, int dpi);

// Whether two colours differ by at most `tolerance` in every channel.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 40);

// Peak signal-to-noise ratio over the three channels in decibels (infinity
// for equal pictures); -1 when the sizes differ.
double PSNR(const Pixels& a, const Pixels& b);

// A 24-bit bitmap with a colour per pixel.
template <typename F>
TBitmap MakeBitmap(int w, int h, F colourAt) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, colourAt(x, y));
  return b;
}

// A smooth colour gradient, the kind of picture JPEG is meant for.
TBitmap Gradient(int w, int h);

}  // namespace km::testing
