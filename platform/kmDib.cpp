// Decoding of device-independent bitmaps into TBitmap: every header kind,
// palette depths, 16- and 32-bit pixels with or without colour masks, run-
// length compressed rows and embedded JPEG or PNG data.

#include "kmDib.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "kmBitmap.h"
#include "kmByteReader.h"
#include "kmException.h"
#include "kmJpegImage.h"
#include "kmPngImage.h"
#include "kmRasterCanvas.h"

namespace km {

namespace {

// Run-length data can describe many pixels in few bytes: the bitmap it asks
// for is kept smaller than an uncompressed one may be.
constexpr std::int64_t kMaxRlePixels = std::int64_t{1} << 26;

[[noreturn]] void Invalid(const char* why) { throw EInvalidGraphic(std::string("Invalid bitmap: ") + why); }

bool IsPaletteDepth(int bits) { return bits == 1 || bits == 4 || bits == 8; }

// A channel through its mask, scaled to 0..255.
std::uint8_t MaskChannel(std::uint32_t v, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint64_t m = mask >> shift;
  const std::uint64_t c = (v >> shift) & m;
  return static_cast<std::uint8_t>(m == 255 ? c : (c * 255 + m / 2) / m);
}

TColor PaletteColorAt(const ByteReader& b, std::size_t off) { return RGB(b.U8(off + 2), b.U8(off + 1), b.U8(off)); }

}  // namespace

std::int64_t DibStride(std::int64_t width, int bits) { return ((width * bits + 31) / 32) * 4; }

TDibInfo ReadDibInfo(std::span<const std::uint8_t> bytes) {
  const ByteReader info(bytes);
  if (!info.Has(0, 4)) Invalid("no header");
  TDibInfo d;
  d.HeaderSize = info.U32(0);
  if (!info.Has(0, d.HeaderSize)) Invalid("header longer than the data");
  std::int64_t width = 0, height = 0;
  if (d.HeaderSize == kBitmapCoreHeaderSize) {
    width = info.U16(4);
    height = info.U16(6);
    d.BitCount = info.U16(10);
    d.EntrySize = 3;
    if (!IsPaletteDepth(d.BitCount) && d.BitCount != 24) Invalid("unsupported depth for a core header");
  } else if (d.HeaderSize == kBitmapInfoHeaderSize || d.HeaderSize == kBitmapV2HeaderSize ||
             d.HeaderSize == kBitmapV3HeaderSize || d.HeaderSize == kBitmapV4HeaderSize ||
             d.HeaderSize == kBitmapV5HeaderSize) {
    width = info.I32(4);
    height = info.I32(8);
    d.BitCount = info.U16(14);
    d.Compression = info.U32(16);
  } else {
    Invalid("unknown header kind");
  }
  d.TopDown = height < 0;
  height = height < 0 ? -height : height;
  if (width <= 0 || height <= 0) Invalid("no pixels");
  if (width > INT_MAX / 32 || height > INT_MAX / 32 || width * height > kMaxBitmapPixels) Invalid("too large");
  d.Width = static_cast<int>(width);
  d.Height = static_cast<int>(height);

  std::size_t table = d.HeaderSize;
  switch (d.Compression) {
    case BI_RGB:
      if (!IsPaletteDepth(d.BitCount) && d.BitCount != 16 && d.BitCount != 24 && d.BitCount != 32)
        Invalid("unsupported depth");
      if (d.BitCount == 16) {
        d.Masks[0] = 0x7C00, d.Masks[1] = 0x03E0, d.Masks[2] = 0x001F;
      }
      break;
    case BI_RLE8:
    case BI_RLE4:
      if (d.BitCount != (d.Compression == BI_RLE8 ? 8 : 4)) Invalid("run-length depth");
      // Run-length rows count from the bottom; the format has no top-down form.
      if (d.TopDown) Invalid("top-down run-length data");
      if (width * height > kMaxRlePixels) Invalid("too large");
      break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS: {
      if (d.BitCount != 16 && d.BitCount != 32) Invalid("colour masks need 16 or 32 bits");
      const int count = d.Compression == BI_ALPHABITFIELDS ? 4 : 3;
      // The masks follow a plain info header, or lie inside a larger one.
      const std::size_t at = kBitmapInfoHeaderSize;
      if (d.HeaderSize == kBitmapInfoHeaderSize) table += static_cast<std::size_t>(count) * 4;
      if (d.HeaderSize < kBitmapInfoHeaderSize) Invalid("colour masks in a core header");
      if (!info.Has(at, static_cast<std::size_t>(count) * 4)) Invalid("colour masks past the data");
      for (int i = 0; i < count; ++i) d.Masks[i] = info.U32(at + 4 * static_cast<std::size_t>(i));
      if (count == 3 && d.HeaderSize >= kBitmapV3HeaderSize) d.Masks[3] = info.U32(at + 12);
      break;
    }
    case BI_JPEG:
    case BI_PNG:
      if (d.HeaderSize < kBitmapInfoHeaderSize) Invalid("embedded picture in a core header");
      break;
    default: Invalid("unknown compression");
  }
  if (IsPaletteDepth(d.BitCount)) {
    const std::uint32_t used = d.HeaderSize == kBitmapCoreHeaderSize ? 0 : info.U32(32);
    const std::size_t full = std::size_t{1} << d.BitCount;
    d.TableEntries = used != 0 && used < full ? used : full;
  }
  d.TableOffset = table;
  if (!info.Has(table, d.TableEntries * d.EntrySize)) Invalid("colour table longer than the data");
  return d;
}

TDibInfo TBitmap::LoadFromDib(std::span<const std::uint8_t> info_bytes, std::span<const std::uint8_t> bits_bytes,
                              int rows) {
  try {
    return DecodeDib(info_bytes, bits_bytes, rows);
  } catch (const EReadError& e) {
    throw EInvalidGraphic(std::string("Damaged bitmap: ") + e.what());
  }
}

TDibInfo TBitmap::DecodeDib(std::span<const std::uint8_t> info_bytes, std::span<const std::uint8_t> bits_bytes,
                            int rows) {
  TDibInfo d = ReadDibInfo(info_bytes);
  if (rows >= 0) {
    if (rows == 0) Invalid("no pixels");
    d.Height = std::min(d.Height, rows);
  }
  if (d.Compression == BI_JPEG || d.Compression == BI_PNG) {
    DecodeEmbeddedPicture(d, bits_bytes);
    return d;
  }
  const ByteReader info(info_bytes), bits(bits_bytes);
  const TPixelFormat pf = d.BitCount == 1   ? TPixelFormat::pf1bit
                          : d.BitCount == 4 ? TPixelFormat::pf4bit
                          : d.BitCount == 8 ? TPixelFormat::pf8bit
                          : d.BitCount == 32 ? TPixelFormat::pf32bit
                                             : TPixelFormat::pf24bit;
  const std::int64_t src_stride = DibStride(d.Width, d.BitCount);
  const bool rle = d.Compression == BI_RLE8 || d.Compression == BI_RLE4;
  if (!rle && !bits.Has(0, static_cast<std::size_t>(src_stride * d.Height))) Invalid("pixel data too short");

  std::vector<TColor> palette;
  for (std::size_t i = 0; i < d.TableEntries; ++i) palette.push_back(PaletteColorAt(info, d.TableOffset + i * d.EntrySize));
  canvas_.reset();
  canvas_dirty_ = false;
  Allocate(d.Width, d.Height, pf);
  MaterializeSolid();  // every row is written below
  if (IsPaletteDepth(d.BitCount)) SetPalette(palette);
  if (rle) {
    DecodeRle(d, bits);
    Touch();
    return d;
  }
  const bool plain = d.Compression == BI_RGB && d.BitCount != 16;
  for (int y = 0; y < height_; ++y) {
    const std::size_t src_row = static_cast<std::size_t>(d.TopDown ? y : height_ - 1 - y) * src_stride;
    std::uint8_t* dst = pixels_.data() + static_cast<std::size_t>(y) * stride_;
    if (plain) {
      // Palette indices, BGR and BGRx rows have the stored layout already; a
      // 32-bit row keeps its fourth byte (the alpha of alpha-blended sources).
      const auto row = bits.Slice(src_row, static_cast<std::size_t>(std::min<std::int64_t>(src_stride, stride_)));
      std::memcpy(dst, row.data(), row.size());
      continue;
    }
    for (int x = 0; x < width_; ++x) {
      const std::uint32_t v = d.BitCount == 16 ? bits.U16(src_row + 2 * static_cast<std::size_t>(x))
                                               : bits.U32(src_row + 4 * static_cast<std::size_t>(x));
      std::uint8_t* p = dst + static_cast<std::size_t>(x) * (d.BitCount == 32 ? 4 : 3);
      p[0] = MaskChannel(v, d.Masks[2]);
      p[1] = MaskChannel(v, d.Masks[1]);
      p[2] = MaskChannel(v, d.Masks[0]);
      if (d.BitCount == 32) p[3] = d.Masks[3] != 0 ? MaskChannel(v, d.Masks[3]) : 255;
    }
  }
  Touch();
  return d;
}

// Run-length rows ([MS-WMF] RLE8 and RLE4): pairs of a count and a value, or
// an escape (0 then 0 end of row, 1 end of bitmap, 2 a move by two more
// bytes, 3 and up that many literal pixels padded to 16 bits). Rows count
// from the bottom. Pixels that runs or moves leave out keep index 0; pixels
// past the right edge or the top are dropped. Data that ends without its
// end-of-bitmap escape ends the bitmap there; an escape cut short is damage.
void TBitmap::DecodeRle(const TDibInfo& d, const ByteReader& bits) {
  const bool four = d.Compression == BI_RLE4;
  std::int64_t x = 0, y = 0;  // y counts rows from the bottom
  auto put = [&](std::uint32_t index) {
    if (x >= 0 && x < width_ && y >= 0 && y < height_) SetIndex(static_cast<int>(x), height_ - 1 - static_cast<int>(y), index);
    ++x;
  };
  std::size_t pos = 0;
  while (pos + 2 <= bits.Size() && y < height_) {
    const std::uint8_t count = bits.U8(pos), value = bits.U8(pos + 1);
    pos += 2;
    if (count > 0) {
      for (int i = 0; i < count && x < width_; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 0xF) : value);
      continue;
    }
    if (value == 0) {  // end of row
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // move right and up
      x += bits.U8(pos);
      y += bits.U8(pos + 1);
      pos += 2;
    } else {  // literal pixels
      const std::size_t bytes = four ? (value + 1u) / 2 : value;
      const auto literal = bits.Slice(pos, bytes);
      for (int i = 0; i < value; ++i) {
        const std::uint8_t b = literal[four ? static_cast<std::size_t>(i) / 2 : static_cast<std::size_t>(i)];
        put(four ? (i % 2 == 0 ? b >> 4 : b & 0xF) : b);
      }
      pos += bytes + (bytes & 1);
    }
  }
}

// A JPEG or PNG file in place of the pixel rows: the picture's own size and
// colours count, not the header's; a PNG keeps its alpha in a 32-bit bitmap.
void TBitmap::DecodeEmbeddedPicture(TDibInfo& d, std::span<const std::uint8_t> bits) {
  canvas_.reset();
  canvas_dirty_ = false;
  if (d.Compression == BI_JPEG) {
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bits);
    *this = jpeg.ToBitmap();
  } else {
    TPngImage png;
    png.LoadFromBytes(bits);
    if (!png.HasAlpha()) {
      *this = png.ToBitmap();
    } else {
      Allocate(png.GetWidth(), png.GetHeight(), TPixelFormat::pf32bit);
      MaterializeSolid();
      for (int y = 0; y < height_; ++y) {
        const std::uint8_t* src = png.Scanline(y);
        std::uint8_t* dst = pixels_.data() + static_cast<std::size_t>(y) * stride_;
        for (int x = 0; x < width_; ++x, src += 4, dst += 4) {
          dst[0] = src[2];
          dst[1] = src[1];
          dst[2] = src[0];
          dst[3] = src[3];
        }
      }
      alpha_format_ = TAlphaFormat::afDefined;
    }
  }
  if (Empty()) Invalid("empty embedded picture");
  d.Width = width_;
  d.Height = height_;
  d.TopDown = false;
  d.BitCount = BitsPerPixel(format_);
  Touch();
}

}  // namespace km
