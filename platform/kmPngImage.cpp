/*
 * Decodes PNG bytes through libpng's simplified interface into one tightly packed RGBA buffer
 * (rgba_, four bytes per pixel, rows of width_ * 4 bytes), and SaveToBytes encodes that buffer
 * back. GetPixel, GetAlpha, Scanline, ToBitmap and DrawOn all read this buffer. SetPixels and
 * Assign fill it from raw RGBA or from a TBitmap. has_alpha_ records whether the fourth byte
 * carries meaning; when it does not, SetPixels forces it to 255 and saving writes 3-byte RGB.
 */
#include "kmPngImage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "kmException.h"

namespace km {

namespace {

// Refused before any pixel memory is taken (see the JPEG reader).
constexpr std::int64_t kMaxPngPixels = 1LL << 26;

// libpng's simplified interface reports errors through its return values and
// image.message (it uses setjmp internally), so no jump crosses our frames.
struct PngImageGuard {
  // Freed whenever LoadFromBytes leaves, including each throw that comes after
  // png_image_begin_read_from_memory has set up libpng's state.
  png_image* image;
  ~PngImageGuard() { png_image_free(image); }
};

}  // namespace

void TPngImage::LoadFromBytes(std::span<const std::uint8_t> bytes) {
  png_image image;
  // The simplified API expects a zeroed struct with only the version set before a read begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  PngImageGuard guard{&image};
  // The 8-byte signature is checked first, so input shorter than 8 bytes or with another header
  // never reaches libpng.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) throw EInvalidGraphic("Not a PNG file");
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    throw EInvalidGraphic(std::string("Invalid PNG data: ") + image.message);
  // The product is taken in 64 bits so that two large 32-bit sides cannot wrap. The limit 1 << 26
  // is 67,108,864 pixels, up to 256 MiB at 4 bytes each. A 10000 x 10000 image (1e8 pixels) is
  // refused.
  if (image.width == 0 || image.height == 0 ||
      static_cast<std::int64_t>(image.width) * image.height > kMaxPngPixels)
    throw EInvalidGraphic("PNG image size out of range");
  // Read before the next line overwrites format, which from then on always includes alpha.
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_RGBA;
  // With 8-bit RGBA this is width * height * 4 bytes, in rows of width * 4 bytes.
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for packed rows that match the buffer sized above.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    throw EInvalidGraphic(std::string("Invalid PNG data: ") + image.message);
  // The members change only after a successful decode, so a throw leaves the previous image as it
  // was.
  width_ = static_cast<int>(image.width);
  height_ = static_cast<int>(image.height);
  has_alpha_ = alpha;
  rgba_ = std::move(pixels);
  SetTransparent(alpha);
}

// An empty image yields an empty out. The first write call, with a null buffer, only reports the
// needed size. The second call fills out, and the final resize trims out to the bytes actually
// written.
void TPngImage::SaveToBytes(TBytes& out) const {
  out.clear();
  if (Empty()) return;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width_);
  image.height = static_cast<png_uint_32>(height_);
  image.format = has_alpha_ ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<std::uint8_t> packed;
  const std::uint8_t* rows = rgba_.data();
  if (!has_alpha_) {
    // Drops every fourth byte; for example, a 2 x 1 image goes from 8 RGBA bytes to 6 RGB bytes.
    packed.resize(static_cast<std::size_t>(width_) * height_ * 3);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width_) * height_; i < n; ++i)
      std::memcpy(&packed[i * 3], &rgba_[i * 4], 3);
    rows = packed.data();
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows, 0, nullptr))
    throw EInvalidGraphic(std::string("PNG encoding failed: ") + image.message);
  out.resize(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rows, 0, nullptr))
    throw EInvalidGraphic(std::string("PNG encoding failed: ") + image.message);
  out.resize(size);
}

// Out-of-range coordinates give clBlack. Otherwise the offset is (y * width + x) * 4; for example,
// (3, 2) in a 10-wide image starts at byte 92.
TColor TPngImage::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clBlack;
  const std::uint8_t* p = &rgba_[(static_cast<std::size_t>(y) * width_ + x) * 4];
  return RGB(p[0], p[1], p[2]);
}

std::uint8_t TPngImage::GetAlpha(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return rgba_[(static_cast<std::size_t>(y) * width_ + x) * 4 + 3];
}

const std::uint8_t* TPngImage::Scanline(int y) const {
  if (y < 0 || y >= height_) throw EkmError("Scan line index out of range");
  return rgba_.data() + static_cast<std::size_t>(y) * width_ * 4;
}

// Zero sizes are accepted with an empty span. A negative size, more than kMaxPngPixels pixels, or
// a span length other than width * height * 4 throws.
void TPngImage::SetPixels(int width, int height, std::span<const std::uint8_t> rgba, bool has_alpha) {
  if (width < 0 || height < 0 || static_cast<std::int64_t>(width) * height > kMaxPngPixels ||
      rgba.size() != static_cast<std::size_t>(width) * height * 4)
    throw EInvalidGraphic("PNG pixel data does not match its size");
  width_ = width;
  height_ = height;
  has_alpha_ = has_alpha;
  rgba_.assign(rgba.begin(), rgba.end());
  if (!has_alpha)
    for (std::size_t i = 3; i < rgba_.size(); i += 4) rgba_[i] = 255;
  SetTransparent(has_alpha);
}

// Every pixel is stored opaque and has_alpha_ ends up false, so the bitmap's colours are all that
// is kept.
void TPngImage::Assign(const TBitmap& bitmap) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  std::vector<TColor> row(static_cast<std::size_t>(std::max(w, 0)));
  for (int y = 0; y < h; ++y) {
    bitmap.GetRowPixels(y, row.data());
    std::uint8_t* p = &rgba[static_cast<std::size_t>(y) * w * 4];
    for (const TColor c : row) {
      p[0] = GetRValue(c);
      p[1] = GetGValue(c);
      p[2] = GetBValue(c);
      p[3] = 255;
      p += 4;
    }
  }
  SetPixels(w, h, rgba, false);
}

// Produces a 24-bit bitmap whose bytes are stored blue, green, red, so red and blue swap; alpha is
// dropped.
TBitmap TPngImage::ToBitmap() const {
  TBitmap bmp(width_, height_, TPixelFormat::pf24bit);
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* src = Scanline(y);
    std::uint8_t* dst = bmp.ScanLine(y);
    for (int x = 0; x < width_; ++x, src += 4, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  return bmp;
}

void TPngImage::DrawOn(TCanvas& canvas, const TRect& dest) const {
  if (Empty()) return;
  // Opaque images are drawn through the 24-bit copy. Images with alpha go through a 32-bit blue,
  // green, red, alpha copy whose alpha is marked as defined.
  if (!has_alpha_) {
    ToBitmap().DrawOn(canvas, dest);
    return;
  }
  TBitmap bmp(width_, height_, TPixelFormat::pf32bit);
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* src = Scanline(y);
    std::uint8_t* dst = bmp.ScanLine(y);
    for (int x = 0; x < width_; ++x, src += 4, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
    }
  }
  bmp.SetAlphaFormat(TAlphaFormat::afDefined);
  bmp.DrawOn(canvas, dest);
}

}  // namespace km
