#include "kmMetafileRaster.h"

#include <algorithm>
#include <cstring>

#include "kmRasterOp.h"

namespace km {

namespace {

// Position of each grid column (or row) in a bitmap of `size` pixels.
std::vector<int> Positions(int grid, int size) {
  std::vector<int> out(static_cast<std::size_t>(grid));
  for (int i = 0; i < grid; ++i) out[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<std::int64_t>(i) * size / grid);
  return out;
}

}  // namespace

// ---- TkmRasterComposite --------------------------------------------------------

void TkmRasterComposite::Add(Op op) {
  width_ = std::max(width_, op.source->GetWidth());
  height_ = std::max(height_, op.source->GetHeight());
  ops_.push_back(std::move(op));
}

void TkmRasterComposite::AddRop(std::unique_ptr<TBitmap> source, std::uint32_t rop, TColor pattern) {
  if (!source || source->Empty()) return;
  Op op;
  op.source = std::move(source);
  op.rop = rop;
  op.pattern = ColorToRGB(pattern);
  Add(std::move(op));
}

void TkmRasterComposite::AddMasked(std::unique_ptr<TBitmap> source, std::unique_ptr<TBitmap> mask,
                                   std::uint32_t foreRop, std::uint32_t backRop, TColor pattern) {
  if (!source || source->Empty()) return;
  if (!mask || mask->Empty()) return AddRop(std::move(source), foreRop, pattern);
  Op op;
  op.kind = Kind::Masked;
  mask->SetPixelFormat(TPixelFormat::pf1bit);
  // The mask is read by index at the source's pixel positions.
  if (mask->GetWidth() != source->GetWidth() || mask->GetHeight() != source->GetHeight())
    *mask = mask->Resampled(source->GetWidth(), source->GetHeight());
  op.source = std::move(source);
  op.mask = std::move(mask);
  op.rop = foreRop;
  op.backRop = backRop;
  op.pattern = ColorToRGB(pattern);
  Add(std::move(op));
}

void TkmRasterComposite::AddAlpha(std::unique_ptr<TBitmap> source, bool perPixelAlpha) {
  if (!source || source->Empty()) return;
  Op op;
  op.kind = Kind::Alpha;
  op.perPixelAlpha = perPixelAlpha && source->GetBitCount() == 32;
  op.source = std::move(source);
  Add(std::move(op));
}

TkmRasterComposite::TResult TkmRasterComposite::Finish() {
  TResult result;
  std::vector<Op> ops = std::move(ops_);
  const int w = width_, h = height_;
  ops_.clear();
  width_ = height_ = 0;
  if (ops.empty()) return result;
  if (ops.size() == 1 && ops[0].kind == Kind::Rop && ops[0].rop == SRCCOPY) {
    result.Colour = std::move(ops[0].source);
    return result;
  }
  // Per op, where each grid column and row falls in its bitmap.
  std::vector<std::vector<int>> columns, rows;
  for (const Op& op : ops) {
    columns.push_back(Positions(w, op.source->GetWidth()));
    rows.push_back(Positions(h, op.source->GetHeight()));
  }
  // Per op, its operations (fore and back) ready for whole colours.
  std::vector<TRop3> fore, back;
  for (const Op& op : ops) {
    fore.emplace_back(op.rop);
    back.emplace_back(op.backRop);
  }
  // Per op, its source row under the current grid row, read whole when the
  // op's bitmap is not much wider than the grid (else pixel by pixel).
  std::vector<std::vector<TColor>> sourceRows(ops.size());
  std::vector<int> rowRead(ops.size(), -1);
  for (std::size_t k = 0; k < ops.size(); ++k) {
    if (ops[k].source->GetWidth() <= 2 * w) sourceRows[k].resize(static_cast<std::size_t>(ops[k].source->GetWidth()));
  }
  auto colour = std::make_unique<TBitmap>(w, h, TPixelFormat::pf24bit);
  auto mask = std::make_unique<TBitmap>(w, h, TPixelFormat::pf1bit);  // palette black, white
  bool anyClear = false, anyCovered = false;
  // Per op, what the current and the previous pixel read: the source colour
  // and what else decides the result (the mask's bit, the alpha). A pixel
  // that reads what the one before it read has its result.
  struct Input {
    TColor source;
    int select;
    bool operator==(const Input&) const = default;
  };
  std::vector<Input> inputs(ops.size()), previous(ops.size());
  // Per op, where the current grid row reads.
  struct RowSource {
    int sy;
    const int* columns;
    const TColor* colours;      // the source row read whole, or null
    const std::uint8_t* mask;   // the mask's row of a masked op, or null
    const std::uint8_t* alpha;  // the 32-bit row of an op with per-pixel alpha, or null
  };
  std::vector<RowSource> sources(ops.size());
  TColor f0 = 0x000000, f1 = 0xFFFFFF;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = colour->ScanLine(y);
    std::uint8_t* bits = mask->ScanLine(y);
    for (std::size_t k = 0; k < ops.size(); ++k) {
      const Op& op = ops[k];
      const int sy = rows[k][static_cast<std::size_t>(y)];
      if (!sourceRows[k].empty() && sy != rowRead[k]) {
        op.source->GetRowPixels(sy, sourceRows[k].data());
        rowRead[k] = sy;
      }
      RowSource& r = sources[k];
      r.sy = sy;
      r.columns = columns[k].data();
      r.colours = sourceRows[k].empty() ? nullptr : sourceRows[k].data();
      r.mask = op.kind == Kind::Masked ? static_cast<const TBitmap&>(*op.mask).ScanLine(sy) : nullptr;
      r.alpha = op.kind == Kind::Alpha && op.perPixelAlpha ? static_cast<const TBitmap&>(*op.source).ScanLine(sy) : nullptr;
    }
    for (int x = 0; x < w; ++x) {
      for (std::size_t k = 0; k < ops.size(); ++k) {
        const RowSource& r = sources[k];
        const int sx = r.columns[x];
        Input& in = inputs[k];
        in.source = r.colours != nullptr ? r.colours[sx] : ops[k].source->GetPixel(sx, r.sy);
        if (r.alpha != nullptr)
          in.select = r.alpha[static_cast<std::size_t>(sx) * 4 + 3];
        else if (ops[k].kind == Kind::Alpha)
          in.select = 255;
        else
          in.select = r.mask != nullptr ? (r.mask[sx >> 3] >> (7 - (sx & 7))) & 1 : 1;
      }
      if (x == 0 || inputs != previous) {
        // The pixel's result for a black (f0) and a white (f1) destination,
        // as 0x00BBGGRR colours.
        f0 = 0x000000;
        f1 = 0xFFFFFF;
        for (std::size_t k = 0; k < ops.size(); ++k) {
          const Op& op = ops[k];
          const TColor s = inputs[k].source;
          if (op.kind == Kind::Alpha) {
            const int a = inputs[k].select;
            if (a < 128) continue;  // the destination shows through
            // Premultiplied colours are brought back to their own value.
            auto own = [&](int v) { return op.perPixelAlpha ? std::min(255, (v * 255 + a / 2) / a) : v; };
            f0 = f1 = RGB(own(GetRValue(s)), own(GetGValue(s)), own(GetBValue(s)));
            continue;
          }
          const TRop3& rop = inputs[k].select == 0 ? back[k] : fore[k];
          f0 = rop.Color(op.pattern, s, f0);
          f1 = rop.Color(op.pattern, s, f1);
        }
        std::swap(inputs, previous);
      }
      const bool clear = f0 == 0x000000 && f1 == 0xFFFFFF;
      // Covered pixels take their colour on white paper (f1); see-through
      // ones are white under the mask.
      std::uint8_t* px = out + static_cast<std::size_t>(x) * 3;
      px[0] = GetBValue(f1);
      px[1] = GetGValue(f1);
      px[2] = GetRValue(f1);
      if (clear) {
        bits[x >> 3] = static_cast<std::uint8_t>(bits[x >> 3] | (0x80 >> (x & 7)));
        anyClear = true;
      } else {
        anyCovered = true;
      }
    }
  }
  if (!anyCovered) return result;
  result.Colour = std::move(colour);
  if (anyClear) result.Mask = std::move(mask);
  return result;
}

// ---- TkmDibBands ----------------------------------------------------------------

bool TkmDibBands::Continues(const TKey& key, std::int64_t startScan) const {
  return !bands_.empty() && key == key_ && startScan == firstScan_ + rows_;
}

void TkmDibBands::Start(const TKey& key, std::int64_t startScan, std::unique_ptr<TBitmap> band) {
  bands_.clear();
  key_ = key;
  firstScan_ = startScan;
  rows_ = 0;
  Add(std::move(band));
}

void TkmDibBands::Add(std::unique_ptr<TBitmap> band) {
  rows_ += band->GetHeight();
  bands_.push_back(std::move(band));
}

TkmDibBands::TResult TkmDibBands::Finish() {
  TResult result;
  std::vector<std::unique_ptr<TBitmap>> bands = std::move(bands_);
  bands_.clear();
  if (bands.empty()) return result;
  const TKey& k = key_;
  const std::int64_t s0 = firstScan_, s1 = firstScan_ + rows_;
  // Scan lines the source rectangle shows, [lo, hi), in the bitmap's own
  // numbering (from the bottom for bottom-up bitmaps, from the top otherwise).
  const std::int64_t lo = std::max<std::int64_t>(s0, k.YSrc);
  const std::int64_t hi = std::min<std::int64_t>(s1, static_cast<std::int64_t>(k.YSrc) + k.CySrc);
  const std::int64_t left = std::max<std::int64_t>(k.XSrc, 0);
  const std::int64_t right = std::min<std::int64_t>(static_cast<std::int64_t>(k.XSrc) + k.CxSrc, k.Width);
  if (lo >= hi || left >= right) return result;

  // The joined bitmap, top row first: bands of a bottom-up bitmap climb, so
  // the last band is on top; those of a top-down bitmap go down.
  TBitmap joined(k.Width, static_cast<int>(rows_), k.Format);
  joined.SetPalette(k.Palette);
  std::int64_t done = 0;
  for (const auto& band : bands) {
    const std::int64_t rows = band->GetHeight();
    const std::int64_t first = k.TopDown ? done : rows_ - done - rows;
    const std::size_t bytes = static_cast<std::size_t>(std::min(band->GetStride(), joined.GetStride()));
    for (std::int64_t r = 0; r < rows; ++r)
      std::memcpy(joined.ScanLine(static_cast<int>(first + r)), static_cast<const TBitmap&>(*band).ScanLine(static_cast<int>(r)), bytes);
    done += rows;
  }
  // Row r of the joined bitmap is scan line s1 - 1 - r (bottom-up) or s0 + r.
  const std::int64_t top = k.TopDown ? lo - s0 : s1 - hi;
  result.Bitmap = std::make_unique<TBitmap>(joined.Copy(
      TRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(top + hi - lo)}));
  result.Left = static_cast<int>(left - k.XSrc);
  // Device row of scan line j: YSrc + CySrc - 1 - j from the destination's top
  // for bottom-up bitmaps, j - YSrc for top-down ones.
  result.Top = static_cast<int>(k.TopDown ? lo - k.YSrc : static_cast<std::int64_t>(k.YSrc) + k.CySrc - hi);
  return result;
}

}  // namespace km
