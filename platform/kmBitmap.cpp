/*
 * An in-memory bitmap of 1, 4, 8, 24 or 32 bits per pixel, stored as rows of stride_ bytes with
 * the top row at index 0, plus BMP and DIB reading and writing. At 24 and 32 bits, a bitmap can
 * hold no pixel memory and keep one solid_ colour instead, a state the code tests with Solid().
 * MaterializeSolid expands that colour into rows when a method needs them. Drawing goes through a
 * TRasterCanvas created on first use; WriteBackCanvas copies its work back while canvas_dirty_ is
 * set, so readers call it or SyncPixels first. Palette formats store indices into palette_, chosen
 * by NearestIndex, and mutators call Touch.
 */
#include "kmBitmap.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "kmException.h"
#include "kmRasterCanvas.h"

namespace km {

namespace {

constexpr std::uint32_t kBmpPixelsPerMeter = 3780;  // 96 dots per inch, fixed so saved bytes do not vary

int StrideOf(int width, int bits) { return static_cast<int>(DibStride(width, bits)); }

}  // namespace

// Formats other than the four listed count as 24 bits.
int BitsPerPixel(TPixelFormat pf) {
  switch (pf) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf32bit: return 32;
    default: return 24;
  }
}

// Every other format is stored as pf24bit, so format_ only ever holds one of these five values.
static TPixelFormat StoredFormat(TPixelFormat pf) {
  switch (pf) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit:
    case TPixelFormat::pf32bit: return pf;
    default: return TPixelFormat::pf24bit;
  }
}

int Luminance(TColor c) {
  // The weights sum to 1000 and the +500 rounds to nearest: white gives (255000 + 500) / 1000 =
  // 255.
  return (GetRValue(c) * 299 + GetGValue(c) * 587 + GetBValue(c) * 114 + 500) / 1000;
}

std::vector<TColor> DefaultPalette(int bits) {
  // For 1 bit: black then white. For 4 bits: the 16 VGA colours. For 8 bits: those 16, a 6×6×6
  // cube in steps of 51, and a grey ramp. Any other depth has no palette.
  if (bits == 1) return {clBlack, clWhite};
  std::vector<TColor> vga = {clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clGray,
                             clSilver, clRed, clLime, clYellow, clBlue, clFuchsia, clAqua, clWhite};
  if (bits == 4) return vga;
  if (bits != 8) return {};
  std::vector<TColor> p = vga;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) p.push_back(RGB(r * 51, g * 51, b * 51));
  // 16 + 216 = 232 entries precede the ramp, so it adds 24 greys, from 8 to 238 in steps of 10.
  for (int i = 0; p.size() < 256; ++i) p.push_back(RGB(8 + i * 10, 8 + i * 10, 8 + i * 10));
  return p;
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat pf) { Allocate(width, height, pf); }

TBitmap::~TBitmap() = default;

// The base part is copied first; the assignment then copies every member of this class.
TBitmap::TBitmap(const TBitmap& other) : TGraphic(other) { *this = other; }

TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this == &other) return *this;
  // The other bitmap's canvas drawing is written into its pixels first so the copy sees it. The
  // canvas itself is not copied, and the copy makes its own when asked.
  other.WriteBackCanvas();
  SetTransparent(other.GetTransparent());
  width_ = other.width_;
  height_ = other.height_;
  format_ = other.format_;
  stride_ = other.stride_;
  // An empty vector is moved in, not assigned: assignment would keep the
  // old block.
  if (other.pixels_.empty()) pixels_ = decltype(pixels_)();
  else pixels_ = other.pixels_;
  solid_ = other.solid_;
  palette_ = other.palette_;
  copy_mode_ = other.copy_mode_;
  alpha_format_ = other.alpha_format_;
  transparent_color_ = other.transparent_color_;
  canvas_.reset();
  canvas_dirty_ = false;
  Touch();
  return *this;
}

std::unique_ptr<TGraphic> TBitmap::Clone() const { return std::make_unique<TBitmap>(*this); }

void TBitmap::Allocate(int width, int height, TPixelFormat pf) {
  // The product is taken in 64 bits so that, for example, 100000 × 100000 cannot overflow int
  // before the limit check.
  if (width < 0 || height < 0 || static_cast<std::int64_t>(width) * height > kMaxBitmapPixels)
    throw EInvalidGraphic("Bitmap size out of range");
  format_ = StoredFormat(pf);
  width_ = width;
  height_ = height;
  stride_ = StrideOf(width, BitsPerPixel(format_));
  // Zeros: at 24 and 32 bits as the solid colour, until pixels are needed.
  solid_ = {};
  // Only palette formats get zeroed rows at once; deeper formats start with no pixel memory and a
  // zero solid colour.
  if (BitsPerPixel(format_) >= 24) pixels_ = decltype(pixels_)();
  else pixels_.assign(static_cast<std::size_t>(stride_) * height, 0);
  // The palette is reset to the format's default; SetSize puts the old one back.
  palette_ = DefaultPalette(BitsPerPixel(format_));
  Touch();
}

void TBitmap::WriteBackCanvas() const {
  // Writes back only while canvas_dirty_ is set; Fill clears the flag to discard the canvas's
  // drawing.
  if (canvas_ && canvas_dirty_) canvas_->WriteBack();
}

void TBitmap::SyncPixels() const {
  // Callers that index pixels_ directly call this first.
  WriteBackCanvas();
  MaterializeSolid();
}

void TBitmap::MaterializeSolid(bool fill) const {
  if (!Solid()) return;
  pixels_.assign(static_cast<std::size_t>(stride_) * height_, 0);
  // An all-zero solid colour needs no fill pass, because assign has already zeroed the rows.
  if (fill && solid_ != std::array<std::uint8_t, 4>{}) FillRows(solid_);
}

void TBitmap::FillRows(const std::array<std::uint8_t, 4>& pixel) const {
  // The first row pixel by pixel, then copied.
  const int step = BitsPerPixel(format_) / 8;
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * step;
  std::uint8_t* first = pixels_.data();
  for (int x = 0; x < width_; ++x) std::memcpy(first + static_cast<std::size_t>(x) * step, pixel.data(), step);
  for (int y = 1; y < height_; ++y)
    std::memcpy(first + static_cast<std::size_t>(y) * stride_, first, rowBytes);
}

TCanvas& TBitmap::Canvas() {
  // The canvas keeps a reference to this bitmap and lives as long as it does or until an
  // assignment resets it.
  if (!canvas_) canvas_.reset(new TRasterCanvas(*this));
  return *canvas_;
}

void TBitmap::SetSize(int width, int height) {
  WriteBackCanvas();
  // The same size returns after the write-back, so the content is kept as drawn.
  if (width == width_ && height == height_) return;
  // The copy keeps the old pixels and palette. Allocate resets the palette, so it is restored
  // before the white fill, which at 24 or 32 bits only sets the solid colour.
  TBitmap old(*this);
  Allocate(width, height, format_);
  palette_ = old.palette_;
  Fill(clWhite);
  int w = std::min(width, old.width_), h = std::min(height, old.height_);
  // When either overlapping dimension is zero, nothing is copied, and a 24- or 32-bit result stays
  // solid white without pixel memory.
  if (w > 0 && h > 0) {
    MaterializeSolid();
    old.MaterializeSolid();
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Palette formats copy indices, since the palette is the same; deeper formats copy 3 or 4
      // bytes per pixel.
      if (BitsPerPixel(format_) <= 8) SetIndex(x, y, old.GetIndex(x, y));
      else std::memcpy(&pixels_[y * stride_ + x * (BitsPerPixel(format_) / 8)],
                       &old.pixels_[y * old.stride_ + x * (BitsPerPixel(format_) / 8)], BitsPerPixel(format_) / 8);
    }
}

void TBitmap::SetPixelFormat(TPixelFormat pf) {
  // The conversion goes colour by colour through GetPixel and SetPixel. Going down to a palette
  // format therefore maps each colour to its nearest entry; for example, 24 bits to 1 bit picks
  // black or white by luminance.
  TPixelFormat target = StoredFormat(pf);
  if (target == format_) return;
  TBitmap old(*this);  // with what the canvas drew
  Allocate(width_, height_, target);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) SetPixel(x, y, old.GetPixel(x, y));
}

std::uint8_t* TBitmap::ScanLine(int y) {
  SyncPixels();
  // The sync runs before the range check, so even a refused index expands a solid bitmap. The
  // pointer allows writing, hence Touch.
  if (y < 0 || y >= height_) throw EkmError("Scan line index out of range");
  Touch();
  return pixels_.data() + static_cast<std::size_t>(y) * stride_;
}

const std::uint8_t* TBitmap::ScanLine(int y) const {
  SyncPixels();
  if (y < 0 || y >= height_) throw EkmError("Scan line index out of range");
  return pixels_.data() + static_cast<std::size_t>(y) * stride_;
}

std::uint32_t TBitmap::GetIndex(int x, int y) const {
  // No bounds check: callers pass in-range coordinates on real rows.
  const std::uint8_t* row = pixels_.data() + static_cast<std::size_t>(y) * stride_;
  switch (BitsPerPixel(format_)) {
    // At 1 bit the most significant bit is the leftmost pixel: x = 10 reads byte 1, bit 5. At 4
    // bits an even x is the high nibble.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    default: return row[x];
  }
}

void TBitmap::SetIndex(int x, int y, std::uint32_t index) {
  std::uint8_t* row = pixels_.data() + static_cast<std::size_t>(y) * stride_;
  switch (BitsPerPixel(format_)) {
    case 1: {
      std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      // Only the lowest bit of the index is used; the bit is set or cleared.
      row[x >> 3] = static_cast<std::uint8_t>(index & 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      int shift = (x & 1) ? 0 : 4;
      // For x = 3 the shift is 0, so the low nibble of byte 1 is replaced and the high one kept.
      row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & ~(0xF << shift)) | ((index & 0xF) << shift));
      break;
    }
    default: row[x] = static_cast<std::uint8_t>(index);
  }
}

std::uint8_t TBitmap::NearestIndex(TColor rgb) const {
  if (palette_.empty()) return 0;
  if (palette_.size() == 2) {
    // Two entries: the nearer by luminance; a tie goes to the brighter.
    int l = Luminance(rgb), l0 = Luminance(palette_[0]), l1 = Luminance(palette_[1]);
    int d0 = std::abs(l - l0), d1 = std::abs(l - l1);
    if (d0 != d1) return d0 < d1 ? 0 : 1;
    return l0 > l1 ? 0 : 1;
  }
  std::size_t best = 0;
  long bestd = LONG_MAX;
  // Otherwise the squared RGB distance decides; because the comparison is strict, the first of
  // equally near entries wins.
  for (std::size_t i = 0; i < palette_.size(); ++i) {
    long dr = GetRValue(rgb) - GetRValue(palette_[i]);
    long dg = GetGValue(rgb) - GetGValue(palette_[i]);
    long db = GetBValue(rgb) - GetBValue(palette_[i]);
    long d = dr * dr + dg * dg + db * db;
    if (d < bestd) {
      bestd = d;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

TColor TBitmap::GetPixel(int x, int y) const {
  WriteBackCanvas();
  // Out-of-range coordinates read black rather than throwing.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clBlack;
  // solid_ holds blue, green and red in that order, as pixel bytes do.
  if (Solid()) return RGB(solid_[2], solid_[1], solid_[0]);
  int bits = BitsPerPixel(format_);
  if (bits <= 8) {
    std::uint32_t i = GetIndex(x, y);
    // An index past the palette's end reads black.
    return i < palette_.size() ? palette_[i] : clBlack;
  }
  const std::uint8_t* p = pixels_.data() + static_cast<std::size_t>(y) * stride_ + x * (bits / 8);
  return RGB(p[2], p[1], p[0]);
}

void TBitmap::GetRowPixels(int y, TColor* out) const {
  if (y < 0 || y >= height_) {
    // A row out of range comes back black; out must hold width_ entries.
    std::fill(out, out + std::max(width_, 0), clBlack);
    return;
  }
  const int bits = BitsPerPixel(format_);
  if (bits >= 24) {
    // The solid shortcut applies only while the canvas has not drawn, since the drawn rows would
    // differ.
    if (Solid() && !canvas_dirty_) {
      std::fill(out, out + width_, RGB(solid_[2], solid_[1], solid_[0]));
      return;
    }
    // BgrRows may hand back the canvas's own rows without writing them into pixels_.
    const TPixelRows rows = BgrRows();
    const std::uint8_t* p = rows.Row(y);
    for (int x = 0; x < width_; ++x, p += rows.Step) out[x] = RGB(p[2], p[1], p[0]);
    return;
  }
  SyncPixels();
  const std::uint8_t* p = pixels_.data() + static_cast<std::size_t>(y) * stride_;
  // The colour of every index the format can hold, black past the palette.
  TColor colours[256];
  // The table is built once per row so that each pixel costs one lookup; 256 entries cover 8 bits.
  const std::size_t count = std::size_t{1} << bits;
  for (std::size_t i = 0; i < count; ++i) colours[i] = i < palette_.size() ? palette_[i] : clBlack;
  if (bits == 8) {
    for (int x = 0; x < width_; ++x) out[x] = colours[p[x]];
  } else if (bits == 4) {
    for (int x = 0; x < width_; ++x) out[x] = colours[(p[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
  } else {
    for (int x = 0; x < width_; ++x) out[x] = colours[(p[x >> 3] >> (7 - (x & 7))) & 1];
  }
}

TPixelRows TBitmap::BgrRows() const {
  // Rows of what the canvas drew are read from the canvas itself, so that a
  // picture drawn and then encoded row by row never needs its pixel memory.
  // The canvas stores a pixel as one native word 0xXXRRGGBB, which is blue,
  // green, red and the fourth byte only on a little-endian machine.
  if constexpr (std::endian::native == std::endian::little) {
    // The canvas rows are used directly only on little-endian machines; elsewhere the drawing is
    // written back and pixels_ is read.
    if (canvas_ && canvas_dirty_) return canvas_->Rows();
  }
  SyncPixels();
  return {pixels_.data(), static_cast<std::size_t>(stride_), BitsPerPixel(format_) / 8};
}

void TBitmap::SetPixel(int x, int y, TColor color) {
  SyncPixels();
  // The sync runs before the range check; writes out of range are ignored.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  TColor c = ColorToRGB(color);
  int bits = BitsPerPixel(format_);
  Touch();
  if (bits <= 8) {
    SetIndex(x, y, NearestIndex(c));
    return;
  }
  std::uint8_t* p = pixels_.data() + static_cast<std::size_t>(y) * stride_ + x * (bits / 8);
  p[0] = GetBValue(c);
  p[1] = GetGValue(c);
  p[2] = GetRValue(c);
  // In 32-bit pixels the fourth byte is set to 255.
  if (bits == 32) p[3] = 255;
}

void TBitmap::SetPalette(std::vector<TColor> palette) {
  // A palette bitmap's drawing takes its indices from the old palette.
  WriteBackCanvas();
  // The palette is padded with black or cut to exactly 2^bits entries: 3 entries on a 4-bit bitmap
  // become 16. The cap at 8 keeps the shift small before deeper formats drop the palette.
  palette.resize(std::size_t{1} << std::min(BitsPerPixel(format_), 8), clBlack);
  if (BitsPerPixel(format_) > 8) palette.clear();
  palette_ = std::move(palette);
  Touch();
}

void TBitmap::Fill(TColor color) {
  // Every pixel is replaced: what the canvas drew is not stored first.
  canvas_dirty_ = false;
  if (width_ <= 0 || height_ <= 0) return;
  const TColor c = ColorToRGB(color);
  const int bits = BitsPerPixel(format_);
  Touch();
  if (bits <= 8) {
    const std::uint8_t index = NearestIndex(c);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) SetIndex(x, y, index);
    return;
  }
  // The bytes SetPixel writes; a bitmap without pixel memory keeps them as
  // its solid colour.
  const std::array<std::uint8_t, 4> pixel{GetBValue(c), GetGValue(c), GetRValue(c),
                                          static_cast<std::uint8_t>(bits == 32 ? 255 : 0)};
  // Without pixel memory the fill is only recorded; with rows, every row is rewritten.
  if (pixels_.empty()) solid_ = pixel;
  else FillRows(pixel);
}

TBitmap TBitmap::Copy(const TRect& r) const {
  WriteBackCanvas();
  // The rectangle is clamped to the bitmap, with right and bottom no smaller than left and top:
  // {-5, -5, 10, 10} on an 8×8 bitmap gives 0..8 on both axes.
  const int l = std::clamp(r.Left, 0, width_), t = std::clamp(r.Top, 0, height_);
  const int rr = std::clamp(r.Right, l, width_), b = std::clamp(r.Bottom, t, height_);
  TBitmap out(rr - l, b - t, format_);
  out.palette_ = palette_;
  out.copy_mode_ = copy_mode_;
  out.alpha_format_ = alpha_format_;
  // A solid source gives a solid copy without rows.
  if (Solid()) {
    out.solid_ = solid_;
    return out;
  }
  out.MaterializeSolid();
  const int bits = BitsPerPixel(format_);
  for (int y = t; y < b; ++y) {
    if (bits > 8) {
      std::memcpy(&out.pixels_[static_cast<std::size_t>(y - t) * out.stride_],
                  &pixels_[static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(l) * (bits / 8)],
                  static_cast<std::size_t>(rr - l) * (bits / 8));
      continue;
    }
    // Palette pixels are copied one by one because the source column may not start on a byte
    // boundary.
    for (int x = l; x < rr; ++x) out.SetIndex(x - l, y - t, GetIndex(x, y));
  }
  return out;
}

TBitmap TBitmap::Resampled(int width, int height, bool flipX, bool flipY) const {
  WriteBackCanvas();
  // An empty source or target size yields an empty bitmap of the same format.
  if (Empty() || width <= 0 || height <= 0) return TBitmap(0, 0, format_);
  TBitmap out(width, height, format_);
  out.palette_ = palette_;
  out.copy_mode_ = copy_mode_;
  out.alpha_format_ = alpha_format_;
  if (Solid()) {
    out.solid_ = solid_;
    return out;
  }
  out.MaterializeSolid();
  const int bits = BitsPerPixel(format_), bytes = bits / 8;
  // Source column of every target column, computed once.
  std::vector<int> columns(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    // Nearest-neighbour sampling: source column floor(x × width_ / width), so doubling 4 columns
    // to 8 reads 0, 0, 1, 1, 2, 2, 3, 3. Flipping mirrors the index.
    const int sx = static_cast<int>((static_cast<std::int64_t>(x) * width_) / width);
    columns[static_cast<std::size_t>(x)] = flipX ? width_ - 1 - sx : sx;
  }
  for (int y = 0; y < height; ++y) {
    int sy = static_cast<int>((static_cast<std::int64_t>(y) * height_) / height);
    if (flipY) sy = height_ - 1 - sy;
    const std::uint8_t* src = pixels_.data() + static_cast<std::size_t>(sy) * stride_;
    std::uint8_t* dst = out.pixels_.data() + static_cast<std::size_t>(y) * out.stride_;
    for (int x = 0; x < width; ++x) {
      const int sx = columns[static_cast<std::size_t>(x)];
      if (bits > 8) std::memcpy(dst + static_cast<std::size_t>(x) * bytes, src + static_cast<std::size_t>(sx) * bytes, bytes);
      else out.SetIndex(x, y, GetIndex(sx, sy));
    }
  }
  return out;
}

bool operator==(const TBitmap& a, const TBitmap& b) {
  // Both bitmaps are synced, so solid and drawn states compare by their actual rows. Transparency
  // and copy mode are not compared.
  a.SyncPixels();
  b.SyncPixels();
  return a.width_ == b.width_ && a.height_ == b.height_ && a.format_ == b.format_ && a.pixels_ == b.pixels_ &&
         a.palette_ == b.palette_;
}

// ---- DIB and BMP

void TBitmap::SaveToDib(TBytes& info, TBytes& bits) const {
  SyncPixels();
  info.clear();
  bits.clear();
  ByteWriter w(info);
  const int bpp = BitsPerPixel(format_);
  // A 40-byte BITMAPINFOHEADER: a positive height (bottom-up rows), 1 plane, bits per pixel, no
  // compression, image size and a fixed resolution.
  w.U32(40);
  w.I32(width_);
  w.I32(height_);
  w.U16(1);
  w.U16(static_cast<std::uint16_t>(bpp));
  w.U32(0);
  w.U32(static_cast<std::uint32_t>(stride_) * height_);
  w.U32(kBmpPixelsPerMeter);
  w.U32(kBmpPixelsPerMeter);
  // The number of colours used is the palette's size, or 0 for 24 and 32 bits, which carry no
  // colour table.
  w.U32(bpp <= 8 ? static_cast<std::uint32_t>(palette_.size()) : 0);
  w.U32(0);
  if (bpp <= 8)
    for (TColor c : palette_) {
      w.U8(GetBValue(c));
      w.U8(GetGValue(c));
      w.U8(GetRValue(c));
      w.U8(0);
    }
  bits.reserve(pixels_.size());
  // Rows are written bottom row first, as a positive-height DIB stores them.
  for (int y = height_ - 1; y >= 0; --y)
    bits.insert(bits.end(), pixels_.begin() + static_cast<std::ptrdiff_t>(y) * stride_,
                pixels_.begin() + static_cast<std::ptrdiff_t>(y + 1) * stride_);
}

void TBitmap::SaveToBytes(TBytes& out) const {
  TBytes info, bits;
  SaveToDib(info, bits);
  out.clear();
  ByteWriter w(out);
  w.U8('B');
  w.U8('M');
  // The 14-byte file header: "BM", the total file size, a reserved 0, and the offset of the pixel
  // bits.
  w.U32(static_cast<std::uint32_t>(14 + info.size() + bits.size()));
  w.U32(0);
  w.U32(static_cast<std::uint32_t>(14 + info.size()));
  w.Bytes(info);
  w.Bytes(bits);
}

void TBitmap::LoadFromBytes(std::span<const std::uint8_t> bytes) {
  ByteReader b(bytes);
  // 18 bytes cover the file header and the 4 bytes after it.
  if (!b.Has(0, 18) || b.U8(0) != 'B' || b.U8(1) != 'M') throw EInvalidGraphic("Not a BMP file");
  std::uint32_t off_bits = b.U32(10);
  // The pixel offset must lie within the file and not before the end of the 14-byte file header.
  if (off_bits < 14 || off_bits > bytes.size()) throw EInvalidGraphic("BMP pixel offset out of range");
  // The header and colour table run from 14 to the pixel offset; files whose
  // offset points inside the header are rejected by the DIB reader's checks.
  LoadFromDib(b.Slice(14, off_bits - 14), b.Slice(off_bits, bytes.size() - off_bits));
}

void TBitmap::DrawOn(TCanvas& canvas, const TRect& dest) const {
  // The whole bitmap is stretched into dest with a plain copy.
  canvas.StretchBitmap(dest, *this, TRect{0, 0, width_, height_}, SRCCOPY);
}

}  // namespace km
