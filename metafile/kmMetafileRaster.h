#pragma once
// Bitmaps of a metafile as they land on the page: several bitmaps drawn at
// one place with raster operations composed into one picture, and the bands
// of a bitmap sent scan line by scan line joined into one.
//
// Raster operations work bit by bit, so whatever a sequence of them does to
// one bit of the destination is one of four things: keep it, invert it, or
// set it to 0 or 1. TkmRasterComposite tracks that per pixel (as the results
// for a black and for a white destination), which makes the classic
// sequences exact: a SRCAND mask then a SRCINVERT source, SRCINVERT / SRCAND
// / SRCINVERT, SRCAND then SRCPAINT, a mask blit whose background operation
// keeps the destination. Where the result keeps the destination the picture
// is see-through (its mask is white there); where it depends on the
// destination otherwise, the page is taken to be white paper.

#include <cstdint>
#include <memory>
#include <vector>

#include "kmBitmap.h"

namespace km {

class TkmRasterComposite {
 public:
  // What the bitmaps drawn so far leave on the page: the colours, and a
  // one-bit mask (white where the destination shows through, black where the
  // colours cover it) when some pixels are see-through. Colour is nil when
  // nothing at all shows.
  struct TResult {
    std::unique_ptr<TBitmap> Colour;
    std::unique_ptr<TBitmap> Mask;
  };

  // A bitmap drawn with a ternary raster operation and a pattern colour.
  void AddRop(std::unique_ptr<TBitmap> source, std::uint32_t rop, TColor pattern);
  // A bitmap drawn through a mask (MASKBLT): where the mask's pixel is index 1
  // the foreground operation applies, elsewhere the background one. The mask
  // is read at the source's pixel positions (scaled to the source's size).
  void AddMasked(std::unique_ptr<TBitmap> source, std::unique_ptr<TBitmap> mask, std::uint32_t foreRop,
                 std::uint32_t backRop, TColor pattern);
  // A bitmap blended by alpha (ALPHABLEND): with per-pixel alpha (a 32-bit
  // source whose fourth byte is premultiplied alpha) pixels of alpha 128 and
  // up cover the destination with their colour, the others let it through;
  // without, every pixel covers it.
  void AddAlpha(std::unique_ptr<TBitmap> source, bool perPixelAlpha);

  std::size_t Count() const { return ops_.size(); }
  // The common grid: the largest width and height of the bitmaps added.
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Pixels of the common grid (the largest width and height of the bitmaps).
  std::int64_t GridPixels() const { return static_cast<std::int64_t>(width_) * height_; }

  // The result on the common grid; a single bitmap drawn with SRCCOPY is
  // handed back unchanged. Leaves the composite empty.
  TResult Finish();

 private:
  enum class Kind { Rop, Masked, Alpha };
  struct Op {
    Kind kind = Kind::Rop;
    std::unique_ptr<TBitmap> source;
    std::unique_ptr<TBitmap> mask;  // one bit per pixel, the source's size
    std::uint32_t rop = 0;
    std::uint32_t backRop = 0;
    TColor pattern = 0;
    bool perPixelAlpha = false;
  };
  void Add(Op op);
  std::vector<Op> ops_;
  int width_ = 0;
  int height_ = 0;
};

// The bands of one SetDIBitsToDevice image: each record brings scan lines
// iStartScan .. iStartScan + cScans - 1 of the same bitmap, counted from the
// bottom row for a bottom-up bitmap and from the top row for a top-down one.
// Bands are collected as they come (no copying) and joined once.
class TkmDibBands {
 public:
  // What identifies one image across its bands.
  struct TKey {
    std::int32_t XDest = 0, YDest = 0, XSrc = 0, YSrc = 0, CxSrc = 0, CySrc = 0;
    int Width = 0;
    TPixelFormat Format = TPixelFormat::pf24bit;
    bool TopDown = false;
    std::vector<TColor> Palette;
    friend bool operator==(const TKey&, const TKey&) = default;
  };
  // The part of the joined bitmap that the source rectangle shows, and where
  // its top-left pixel goes, in device pixels from the destination point.
  struct TResult {
    std::unique_ptr<TBitmap> Bitmap;
    int Left = 0;
    int Top = 0;
  };

  bool Empty() const { return bands_.empty(); }
  const TKey& Key() const { return key_; }
  // True when a band of this key starting at startScan follows the last one.
  bool Continues(const TKey& key, std::int64_t startScan) const;
  // Starts a new image with its first band (the bands held so far are dropped).
  void Start(const TKey& key, std::int64_t startScan, std::unique_ptr<TBitmap> band);
  // Adds the band that Continues accepted.
  void Add(std::unique_ptr<TBitmap> band);
  // The joined image (nil bitmap when the source rectangle shows none of its
  // rows); leaves the collection empty.
  TResult Finish();

 private:
  TKey key_;
  std::int64_t firstScan_ = 0;
  std::int64_t rows_ = 0;
  std::vector<std::unique_ptr<TBitmap>> bands_;
};

}  // namespace km
