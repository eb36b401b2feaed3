// Bitmap records of the metafile interpreter: blits with a bitmap become
// image items (composed by their raster operations where several land at one
// place), bands of SetDIBitsToDevice are joined, blits without a bitmap fill
// rectangles (tiled with the brush's pattern where it has one), and pattern
// brushes are created.
//
// Placement: the destination rectangle goes through the same mapping as
// every shape (world transform, window and viewport, input resolution, start
// offset). A source rectangle that covers part of the bitmap takes that part;
// one that runs the other way than its destination mirrors the picture.

#include <algorithm>
#include <cmath>
#include <optional>

#include "kmCstDocEng.h"
#include "kmEmfRecords.h"
#include "kmEmfTypes.h"
#include "kmMath.h"
#include "kmMetafileProcessor.h"
#include "kmRasterOp.h"

namespace km {

using namespace km::emf;

namespace {

// At most this many bitmaps are composed at one place before they become
// items, and the common grid of more than one stays below this many pixels.
constexpr std::size_t kMaxComposedOps = 32;
constexpr std::int64_t kMaxComposedPixels = std::int64_t{1} << 24;
// Pattern tiles: no more than this many per blit; larger areas get tiles made
// of several pattern repetitions, each at most this many pixels. Tiles are
// only laid inside [0, kTileArea] native units, which holds the largest page.
constexpr std::int64_t kMaxTiles = 4096;
constexpr std::int64_t kMaxTilePixels = std::int64_t{1} << 22;
constexpr double kTileArea = 32768;
constexpr TColor kWhite = 0xFFFFFF;

// Raster operations that EMR_BITBLT without a bitmap paints with the brush
// although they name a source: programs use them as pattern fills.
bool FillsWithBrush(std::uint32_t rop) {
  switch (rop) {
    case NOTSRCERASE: case NOTSRCCOPY: case SRCERASE: case MERGEPAINT: case MERGECOPY: case SRCCOPY:
    case SRCPAINT: case PATPAINT: return true;
    default: return false;
  }
}

// A source rectangle (bitmap pixels, top-left origin, any direction).
struct TSourceRect {
  double Left = 0, Top = 0, Width = 0, Height = 0;
};

}  // namespace

// One bitmap record's fields.
struct TkmMetafileProcessor::TBlit {
  std::uint32_t Type = 0;
  TRect Bounds;
  std::int32_t XDest = 0, YDest = 0, CxDest = 0, CyDest = 0;
  std::uint32_t Rop = SRCCOPY;
  std::int32_t XSrc = 0, YSrc = 0, CxSrc = 0, CySrc = 0;
  TXForm XformSrc;
  // EMR_STRETCHDIBITS counts ySrc from the bottom row of a bottom-up bitmap.
  bool SrcFromBottom = false;
  TEmrDib Source;
  // EMR_MASKBLT.
  std::int32_t XMask = 0, YMask = 0;
  TEmrDib Mask;
  // EMR_ALPHABLEND.
  std::uint8_t ConstantAlpha = 255;
  bool AlphaChannel = false;
  // EMR_TRANSPARENTBLT: the source colour that lets the destination show.
  std::uint32_t TransparentColor = 0;

  bool HasBitmap() const { return Source.Present(); }
};

// ---------------------------------------------------------------------------
// Reading

namespace {

// The fields EMR_STRETCHDIBITS and EMR_SETDIBITSTODEVICE share.
void ReadDibBlitHead(const TEmrDibRecord& v, TkmMetafileProcessor::TBlit& b) {
  b.Type = v.Type();
  b.Bounds = v.Bounds();
  b.XDest = v.XDest();
  b.YDest = v.YDest();
  b.XSrc = v.XSrc();
  b.YSrc = v.YSrc();
  b.CxSrc = v.CxSrc();
  b.CySrc = v.CySrc();
  b.Source = v.Source();
}

void ReadBlit(const TEmrStretchDIBits& v, TkmMetafileProcessor::TBlit& b) {
  ReadDibBlitHead(v, b);
  b.Rop = v.Rop();
  b.CxDest = v.CxDest();
  b.CyDest = v.CyDest();
  b.SrcFromBottom = true;
}

void ReadBlit(const TEmrBlt& v, TkmMetafileProcessor::TBlit& b) {
  b.Type = v.Type();
  b.Bounds = v.Bounds();
  b.XDest = v.XDest();
  b.YDest = v.YDest();
  b.CxDest = v.CxDest();
  b.CyDest = v.CyDest();
  b.Rop = v.Rop();
  b.XSrc = v.XSrc();
  b.YSrc = v.YSrc();
  b.XformSrc = v.XFormSrc();
  b.Source = v.Source();
  b.CxSrc = v.CxSrc();
  b.CySrc = v.CySrc();
  if (b.Type == EMR_TRANSPARENTBLT) {
    b.TransparentColor = v.Rop() & 0xFFFFFF;
    b.Rop = SRCCOPY;
  }
  if (b.Type == EMR_ALPHABLEND) {
    // BLENDFUNCTION in place of dwRop: operation, flags, constant alpha, format.
    b.ConstantAlpha = v.ConstantAlpha();
    b.AlphaChannel = v.SourceAlpha();
    b.Rop = SRCCOPY;
  }
  if (b.Type == EMR_MASKBLT) {
    b.XMask = v.XMask();
    b.YMask = v.YMask();
    b.Mask = v.Mask();
  }
}

// The source rectangle in bitmap pixels: the record's source coordinates
// through its source transform (when that only scales and moves), ySrc
// turned to count from the top where it counted from the bottom.
TSourceRect SourceRectOf(const TkmMetafileProcessor::TBlit& b, int bitmapHeight, bool bottomUp) {
  TSourceRect s{static_cast<double>(b.XSrc), static_cast<double>(b.YSrc), static_cast<double>(b.CxSrc),
                static_cast<double>(b.CySrc)};
  const TXForm& f = b.XformSrc;
  const bool scalesOnly = std::isfinite(f.eM11) && std::isfinite(f.eM22) && std::isfinite(f.eDx) &&
                          std::isfinite(f.eDy) && f.eM12 == 0 && f.eM21 == 0 && f.eM11 != 0 && f.eM22 != 0;
  if (b.Type != EMR_STRETCHDIBITS && scalesOnly) {
    s.Left = s.Left * f.eM11 + f.eDx;
    s.Top = s.Top * f.eM22 + f.eDy;
    s.Width *= f.eM11;
    s.Height *= f.eM22;
  }
  if (b.SrcFromBottom && bottomUp) {
    // Rows [ySrc, ySrc + cySrc) counted from the bottom, as seen from the top.
    s.Top = bitmapHeight - (s.Top + s.Height);
  }
  return s;
}

// Cuts the bitmap to the source rectangle. `from` and `to` receive the part
// of the destination (fractions 0..1 along each axis, in the source's
// direction) that the cut part covers; `flipX`/`flipY` toggle when the source
// runs right to left or bottom to top. Nil when nothing of the bitmap is in
// the rectangle.
std::unique_ptr<TBitmap> CutSource(std::unique_ptr<TBitmap> bitmap, TSourceRect s, bool& flipX, bool& flipY,
                                   TPointD& from, TPointD& to) {
  if (!(std::isfinite(s.Left) && std::isfinite(s.Top) && std::isfinite(s.Width) && std::isfinite(s.Height)) ||
      s.Width == 0 || s.Height == 0)
    return nullptr;
  if (s.Width < 0) {
    s.Left += s.Width;
    s.Width = -s.Width;
    flipX = !flipX;
  }
  if (s.Height < 0) {
    s.Top += s.Height;
    s.Height = -s.Height;
    flipY = !flipY;
  }
  const double l = std::max(0.0, std::round(s.Left)), t = std::max(0.0, std::round(s.Top));
  const double r = std::min<double>(bitmap->GetWidth(), std::round(s.Left + s.Width));
  const double b = std::min<double>(bitmap->GetHeight(), std::round(s.Top + s.Height));
  if (r <= l || b <= t) return nullptr;
  from = {(l - s.Left) / s.Width, (t - s.Top) / s.Height};
  to = {(r - s.Left) / s.Width, (b - s.Top) / s.Height};
  if (l == 0 && t == 0 && r == bitmap->GetWidth() && b == bitmap->GetHeight()) return bitmap;
  return std::make_unique<TBitmap>(
      bitmap->Copy(TRect{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b)}));
}

// The part [from, to] (fractions in the source's direction) of a rectangle,
// mirrored along an axis that flips.
TkmRect PartOf(const TkmRect& r, TPointD from, TPointD to, bool flipX, bool flipY) {
  const double w = r.Right - r.Left, h = r.Bottom - r.Top;
  if (flipX) std::swap(from.X, to.X), from.X = 1 - from.X, to.X = 1 - to.X;
  if (flipY) std::swap(from.Y, to.Y), from.Y = 1 - from.Y, to.Y = 1 - to.Y;
  return kmRect(r.Left + from.X * w, r.Top + from.Y * h, r.Left + to.X * w, r.Top + to.Y * h);
}

// The mean of a bitmap's pixel colours.
TColor MeanColour(const TBitmap& b) {
  std::uint64_t r = 0, g = 0, bl = 0;
  const std::uint64_t n = static_cast<std::uint64_t>(b.GetWidth()) * static_cast<std::uint64_t>(b.GetHeight());
  if (n == 0) return kWhite;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TColor c = b.GetPixel(x, y);
      r += GetRValue(c);
      g += GetGValue(c);
      bl += GetBValue(c);
    }
  return RGB(static_cast<std::uint8_t>((r + n / 2) / n), static_cast<std::uint8_t>((g + n / 2) / n),
             static_cast<std::uint8_t>((bl + n / 2) / n));
}

// A 32-bit copy of a bitmap whose pixels of one colour are see-through
// (alpha 0) and all others cover (alpha 255).
std::unique_ptr<TBitmap> KeyedOut(const TBitmap& source, std::uint32_t key) {
  auto out = std::make_unique<TBitmap>(source.GetWidth(), source.GetHeight(), TPixelFormat::pf32bit);
  for (int y = 0; y < source.GetHeight(); ++y) {
    std::uint8_t* row = out->ScanLine(y);
    for (int x = 0; x < source.GetWidth(); ++x) {
      const TColor c = source.GetPixel(x, y);
      std::uint8_t* px = row + static_cast<std::size_t>(x) * 4;
      const bool clear = (c & 0xFFFFFF) == key;
      px[0] = clear ? 0 : GetBValue(c);
      px[1] = clear ? 0 : GetGValue(c);
      px[2] = clear ? 0 : GetRValue(c);
      px[3] = clear ? 0 : 255;
    }
  }
  return out;
}

// Sets one pixel of a 32-bit picture the interpreter makes: a colour that
// covers, or nothing.
void PutCovering(TBitmap& b, int x, int y, TColor c) {
  std::uint8_t* px = b.ScanLine(y) + static_cast<std::size_t>(x) * 4;
  px[0] = GetBValue(c);
  px[1] = GetGValue(c);
  px[2] = GetRValue(c);
  px[3] = 255;
}

// The size in pixels of a picture made for an area of the page: `perNative`
// pixels per native unit, no side above kMadeSide.
constexpr int kMadeSide = 2048;
std::pair<int, int> MadeSize(double w, double h, double perNative) {
  double f = perNative;
  if (w * f > kMadeSide) f = kMadeSide / w;
  if (h * f > kMadeSide) f = kMadeSide / h;
  return {std::clamp(static_cast<int>(std::ceil(w * f)), 1, kMadeSide),
          std::clamp(static_cast<int>(std::ceil(h * f)), 1, kMadeSide)};
}

TColor Lerp(TColor a, TColor b, double f) {
  auto mix = [f](int u, int v) { return static_cast<std::uint8_t>(std::clamp(std::lround(u + (v - u) * f), 0L, 255L)); };
  return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b)));
}

bool Near(const TkmRect& a, const TkmRect& b, double tx, double ty) {
  return std::fabs(a.Left - b.Left) <= tx && std::fabs(a.Right - b.Right) <= tx && std::fabs(a.Top - b.Top) <= ty &&
         std::fabs(a.Bottom - b.Bottom) <= ty;
}

}  // namespace

std::unique_ptr<TBitmap> TkmMetafileProcessor::ReadRecordBitmap(const TEmrView& rec, const TEmrDib& dib, int rows,
                                                                TDibInfo* info) {
  if (!dib.Present()) return nullptr;
  if (!rec.DibFits(dib)) {
    Skip();
    return nullptr;
  }
  const std::uint32_t usage = dib.Usage;
  const auto header = rec.DibInfo(dib), pixels = rec.DibBits(dib);
  try {
    const TDibInfo d = ReadDibInfo(header);
    // Colour tables of palette indexes need the palette the record was made
    // with, which the interpreter does not realise.
    const bool palette = d.BitCount >= 1 && d.BitCount <= 8;
    const std::int64_t asked = static_cast<std::int64_t>(d.Width) * (rows > 0 ? std::min(rows, d.Height) : d.Height);
    if ((palette && usage != DIB_RGB_COLORS) || asked > FBitmapBudget) {
      Skip();
      return nullptr;
    }
    auto bitmap = std::make_unique<TBitmap>();
    const TDibInfo read = bitmap->LoadFromDib(header, pixels, rows);
    FBitmapBudget -= static_cast<std::int64_t>(bitmap->GetWidth()) * bitmap->GetHeight();
    if (info) *info = read;
    return bitmap;
  } catch (const EInvalidGraphic&) {
    Skip();
    return nullptr;
  }
}

TkmRect TkmMetafileProcessor::MapDestination(double x, double y, double cx, double cy, bool& flipX,
                                             bool& flipY) const {
  const TkmPoint a = MapPoint(x, y);
  const TkmPoint b = MapPoint(x + cx, y + cy);
  flipX = b.X < a.X;
  flipY = b.Y < a.Y;
  return kmRect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y));
}

// ---------------------------------------------------------------------------
// Items

std::unique_ptr<TkmImageItem> TkmMetafileProcessor::CreateImageItem(const TkmRect& r, int index) const {
  auto item = std::make_unique<TkmImageItem>(r);
  item->SetSettings(FEngine.GetImageSettings());
  // The metafile decides where and how large the picture is: it fills its
  // rectangle, unturned and without the frame the caller's own pictures get.
  TkmImageSettings& s = item->GetSettings();
  s.SetStretch(true);
  s.SetAutoSize(false);
  s.SetCenter(false);
  s.SetKeepAspectRatio(false);
  s.SetIsFrame(false);
  s.SetInclination(0);
  item->SetIsFromMetafile(true);
  item->SetIndexNo(index);
  return item;
}

TkmImageItem* TkmMetafileProcessor::AppendImage(std::unique_ptr<TkmImageItem> item) {
  if (!FEngine.GetCurrentDocumentItemList()) return nullptr;
  TkmImageItem* raw = item.get();
  FEngine.AddDocumentItem(std::move(item));
  FImageItem = raw;
  return raw;
}

void TkmMetafileProcessor::FlushBitmaps() {
  FlushRasterOps();
  FlushBands();
}

void TkmMetafileProcessor::FlushRasterOps() {
  if (FRasterOps.Count() == 0) return;
  TkmRasterComposite::TResult result = FRasterOps.Finish();
  if (!result.Colour || !FEngine.GetCurrentDocumentItemList()) return;
  const int opacity = FRasterOpsOpacity;
  auto place = [&](int index) {
    auto item = CreateImageItem(FRasterOpsRect, index);
    if (opacity < 100) item->GetSettings().SetOpacity(std::min(opacity, item->GetSettings().GetOpacity()));
    AppendImage(std::move(item));
  };
  if (!result.Mask) {
    result.Colour->SetCopyMode(SRCCOPY);
    place(FEngine.GetImageResourceIndex(std::move(result.Colour)));
    return;
  }
  // A masked pair: the colours first, then the mask that names what shows.
  result.Colour->SetCopyMode(SRCINVERT);
  result.Mask->SetCopyMode(SRCAND);
  const int source = FEngine.GetImageResourceIndex(std::move(result.Colour));
  const int mask = FEngine.GetImageResourceIndex(std::move(result.Mask));
  place(source);
  place(mask);
}

void TkmMetafileProcessor::FlushBands() {
  if (FBands.Empty()) return;
  TkmDibBands::TResult result = FBands.Finish();
  if (!result.Bitmap || !FEngine.GetCurrentDocumentItemList()) return;
  // Sizes of SetDIBitsToDevice are device pixels; only the point is mapped,
  // with the mapping in force when the first band came.
  const TkmPoint a = FBandsOrigin;
  const double x = a.X + result.Left * FResX, y = a.Y + result.Top * FResY;
  const TkmRect r = kmRect(x, y, x + result.Bitmap->GetWidth() * FResX, y + result.Bitmap->GetHeight() * FResY);
  result.Bitmap->SetCopyMode(SRCCOPY);
  AppendImage(CreateImageItem(r, FEngine.GetImageResourceIndex(std::move(result.Bitmap))));
}

// ---------------------------------------------------------------------------
// Blits with a bitmap

void TkmMetafileProcessor::DoBlit(const TEmfRecord& rec) {
  TBlit b;
  std::optional<TEmrStretchDIBits> dibits;
  std::optional<TEmrBlt> blt;
  const TEmrView* view = nullptr;
  if (rec.Type == EMR_STRETCHDIBITS) {
    view = &dibits.emplace(rec);
    ReadBlit(*dibits, b);
  } else {
    view = &blt.emplace(rec);
    ReadBlit(*blt, b);
  }
  if (!b.HasBitmap()) {
    if (rec.Type == EMR_TRANSPARENTBLT) return;  // nothing to copy
    return DoBlitWithoutBitmap(b);
  }
  if (!FProcessImage) return;
  if (rec.Type == EMR_ALPHABLEND && b.ConstantAlpha == 0) return;  // nothing shows
  TDibInfo info;
  std::unique_ptr<TBitmap> bitmap = ReadRecordBitmap(*view, b.Source, -1, &info);
  if (!bitmap) return;
  bool flipX = false, flipY = false;
  TkmRect dest = MapDestination(b.XDest, b.YDest, b.CxDest, b.CyDest, flipX, flipY);
  if (dest.Right - dest.Left <= 0 || dest.Bottom - dest.Top <= 0) return;
  TPointD from, to;
  const TSourceRect src = SourceRectOf(b, bitmap->GetHeight(), !info.TopDown);
  std::unique_ptr<TBitmap> source = CutSource(std::move(bitmap), src, flipX, flipY, from, to);
  if (!source) return;
  dest = PartOf(dest, from, to, flipX, flipY);
  if (flipX || flipY) *source = source->Resampled(source->GetWidth(), source->GetHeight(), flipX, flipY);

  std::unique_ptr<TBitmap> mask;
  if (rec.Type == EMR_MASKBLT && b.Mask.Present()) {
    TEmrDib maskDib = b.Mask;
    maskDib.Usage = DIB_RGB_COLORS;
    std::unique_ptr<TBitmap> whole = ReadRecordBitmap(*view, maskDib);
    if (whole) {
      // The mask is read at (xMask, yMask) with the source's extent and direction.
      bool mx = false, my = false;
      TPointD mf, mt;
      const TSourceRect at{static_cast<double>(b.XMask), static_cast<double>(b.YMask), src.Width, src.Height};
      mask = CutSource(std::move(whole), at, mx, my, mf, mt);
      if (mask && (flipX || flipY)) *mask = mask->Resampled(mask->GetWidth(), mask->GetHeight(), flipX, flipY);
    }
  }

  // Bitmaps at the place of the pending ones are composed with them.
  const std::int64_t grid = static_cast<std::int64_t>(std::max(FRasterOps.Width(), source->GetWidth())) *
                            std::max(FRasterOps.Height(), source->GetHeight());
  const bool samePlace = FRasterOps.Count() > 0 && FRasterOps.Count() < kMaxComposedOps &&
                         grid <= kMaxComposedPixels && Near(FRasterOpsRect, dest, FResX / 2, FResY / 2);
  FlushBands();
  if (!samePlace) {
    FlushRasterOps();
    FRasterOpsRect = dest;
    FRasterOpsOpacity = 100;
  }
  const TColor pattern = ColorToRGB(FCurrentBrush.GetColor());
  switch (rec.Type) {
    case EMR_ALPHABLEND:
      FRasterOpsOpacity = std::min(FRasterOpsOpacity, static_cast<int>(Round(b.ConstantAlpha * 100.0 / 255.0)));
      FRasterOps.AddAlpha(std::move(source), b.AlphaChannel);
      break;
    case EMR_MASKBLT:
      // The quaternary operation: foreground in the low three bytes, the
      // background operation's code in the high byte.
      FRasterOps.AddMasked(std::move(source), std::move(mask), b.Rop & 0x00FFFFFF, (b.Rop >> 8) & 0x00FF0000, pattern);
      break;
    case EMR_TRANSPARENTBLT: FRasterOps.AddAlpha(KeyedOut(*source, b.TransparentColor), true); break;
    default: FRasterOps.AddRop(std::move(source), b.Rop, pattern); break;
  }
}

void TkmMetafileProcessor::DoSetDIBitsToDevice(const TEmfRecord& rec) {
  const TEmrSetDIBitsToDevice v(rec);
  TBlit b;
  ReadDibBlitHead(v, b);
  const std::uint32_t startScan = v.StartScan(), scans = v.Scans();
  if (!b.HasBitmap()) return DoBlitWithoutBitmap(b);
  if (!FProcessImage || scans == 0 || b.CxSrc <= 0 || b.CySrc <= 0) return;
  TDibInfo info;
  const int rows = static_cast<int>(std::min<std::uint32_t>(scans, INT32_MAX));
  std::unique_ptr<TBitmap> band = ReadRecordBitmap(v, b.Source, rows, &info);
  if (!band) return;
  TkmDibBands::TKey key;
  key.XDest = b.XDest;
  key.YDest = b.YDest;
  key.XSrc = b.XSrc;
  key.YSrc = b.YSrc;
  key.CxSrc = b.CxSrc;
  key.CySrc = b.CySrc;
  key.Width = band->GetWidth();
  key.Format = band->GetPixelFormat();
  key.TopDown = info.TopDown;
  key.Palette = band->GetPalette();
  FlushRasterOps();
  if (FBands.Continues(key, startScan)) {
    FBands.Add(std::move(band));
    return;
  }
  FlushBands();
  FBandsOrigin = MapPoint(key.XDest, key.YDest);
  FBands.Start(key, startScan, std::move(band));
}

// ---------------------------------------------------------------------------
// Blits without a bitmap

void TkmMetafileProcessor::DoBlitWithoutBitmap(const TBlit& b) {
  if (b.Type != EMR_BITBLT) {
    FStretchBltRect = kmRect(b.Bounds.Left, b.Bounds.Top, b.Bounds.Right, b.Bounds.Bottom);
    if (FProcessText && FPTextList && !FPTextList->empty()) {
      if (FJustProcessedTextItem > 0) --FJustProcessedTextItem;
      FJustProcessedStretchBltShape = true;
    } else if (FProcessShape) {
      FJustProcessedStretchBltShape = true;
    }
    return CheckUnderlinePattern(b.Rop);
  }
  if (!FProcessShape) return;
  const TColor brushColour = ColorToRGB(FCurrentBrush.GetColor());
  TBrush brush = FCurrentBrush;
  bool patterned = false;
  if (!RopUsesSource(b.Rop)) {
    // The operation combines only the brush and the page: its result on
    // white paper; one that keeps the destination paints nothing.
    const TColor onBlack = Rop3Color(b.Rop, brushColour, 0, 0), onWhite = Rop3Color(b.Rop, brushColour, 0, kWhite);
    if (onBlack == 0 && onWhite == kWhite) return;
    patterned = onBlack == brushColour && onWhite == brushColour;
    if (!patterned) {
      brush = TBrush{};
      brush.SetColor(onWhite);
    }
  } else if (FillsWithBrush(b.Rop)) {
    patterned = true;
  } else {
    return;
  }
  const std::shared_ptr<const TBitmap> pattern = patterned ? brush.GetBitmap() : nullptr;
  if (pattern && FBKMode == TRANSPARENT) brush.SetColor(static_cast<TColor>(FTextColor));
  bool fx = false, fy = false;
  const TkmRect area = MapDestination(b.XDest, b.YDest, b.CxDest, b.CyDest, fx, fy);
  auto shape = CreateShapeItem(TkmShapeType::stRectangle);
  shape->SetBrush(brush);
  TPen pen = FCurrentPen;
  pen.SetStyle(TPenStyle::psClear);
  shape->SetPen(pen);
  const TkmPoint corners[] = {TkmPoint{area.Left, area.Top}, TkmPoint{area.Right, area.Bottom}};
  shape->SetPoints(corners);
  FShapeItem = Append(std::move(shape));
  if (pattern && FProcessImage) DoPatternTiles(area, *pattern);
}

void TkmMetafileProcessor::CheckUnderlinePattern(std::uint32_t rop) {
  // The decoration rule (a thin rectangle right after a text item turning
  // into its underline or strike-out) is not applied: the rectangle is drawn
  // as it is, which shows the same line. The counter is kept as the text
  // records expect it.
  if (FJustProcessedTextItem > 0) --FJustProcessedTextItem;
  const bool make = FJustProcessedStretchBltShape && FProcessShape;
  FJustProcessedStretchBltShape = false;
  if (!make) return;
  TBrush brush = FCurrentBrush;
  if (!RopUsesSource(rop)) {
    const TColor c = ColorToRGB(brush.GetColor());
    const TColor onBlack = Rop3Color(rop, c, 0, 0), onWhite = Rop3Color(rop, c, 0, kWhite);
    if (onBlack == 0 && onWhite == kWhite) return;  // the page stays as it is
    if (onWhite != c || onBlack != c) {
      brush = TBrush{};
      brush.SetColor(onWhite);
    }
  }
  const TkmPoint a = DeviceToNative(FStretchBltRect.Left, FStretchBltRect.Top);
  const TkmPoint c = DeviceToNative(FStretchBltRect.Right, FStretchBltRect.Bottom);
  TPen pen = FCurrentPen;
  std::unique_ptr<TkmShapeItem> shape;
  if (a.X != c.X && a.Y != c.Y) {
    shape = CreateShapeItem(TkmShapeType::stRectangle);
    if (FBKMode == OPAQUE) pen.SetColor(static_cast<TColor>(FBKColor));
    else pen.SetStyle(TPenStyle::psClear);
    if (FROP2 == 13) pen.SetColor(brush.GetColor());  // R2_COPYPEN
  } else {
    shape = CreateShapeItem(TkmShapeType::stLine);
    pen.SetColor(brush.GetColor());
  }
  shape->SetBrush(brush);
  shape->SetPen(pen);
  const TkmPoint corners[] = {a, c};
  shape->SetPoints(corners);
  FShapeItem = Append(std::move(shape));
}

// The pattern repeated over the area from its top-left corner. Tiles at the
// right and bottom edges are cut to the area, so no clip is needed; many
// small tiles are merged into larger ones of several repetitions.
void TkmMetafileProcessor::DoPatternTiles(const TkmRect& area, const TBitmap& pattern) {
  const int pw = pattern.GetWidth(), ph = pattern.GetHeight();
  const double tw0 = pw * FResX, th0 = ph * FResY;
  if (pw <= 0 || ph <= 0 || !(tw0 > 0) || !(th0 > 0)) return;
  // The part of the area where tiles can be seen, aligned to the tiling.
  const double left = area.Left + std::floor(std::max(0.0, -area.Left) / tw0) * tw0;
  const double top = area.Top + std::floor(std::max(0.0, -area.Top) / th0) * th0;
  const double right = std::min(area.Right, kTileArea), bottom = std::min(area.Bottom, kTileArea);
  if (right <= left || bottom <= top) return;
  const double columns = std::ceil((right - left) / tw0), rows = std::ceil((bottom - top) / th0);
  std::int64_t k = 1;
  if (columns * rows > kMaxTiles) k = static_cast<std::int64_t>(std::ceil(std::sqrt(columns * rows / kMaxTiles)));
  while (k > 1 && k * pw * k * ph > kMaxTilePixels) --k;
  const int kw = static_cast<int>(k * pw), kh = static_cast<int>(k * ph);
  TBitmap tile(kw, kh, pattern.GetPixelFormat());
  tile.SetPalette(pattern.GetPalette());
  for (int y = 0; y < kh; ++y) {
    const std::uint8_t* src = pattern.ScanLine(y % ph);
    std::uint8_t* dst = tile.ScanLine(y);
    const int bits = pattern.GetBitCount();
    if (bits >= 8) {
      for (int x = 0; x < kw; x += pw)
        std::copy(src, src + static_cast<std::size_t>(pw) * (bits / 8), dst + static_cast<std::size_t>(x) * (bits / 8));
    } else {
      for (int x = 0; x < kw; ++x) tile.SetPixel(x, y, pattern.GetPixel(x % pw, y % ph));
    }
  }
  const double tw = k * tw0, th = k * th0;
  // One resource per tile size: whole tiles and those cut at the edges.
  std::vector<std::pair<std::pair<int, int>, int>> resources;
  auto resource = [&](int w, int h) {
    for (const auto& [size, index] : resources)
      if (size == std::make_pair(w, h)) return index;
    auto cut = std::make_unique<TBitmap>(tile.Copy(TRect{0, 0, w, h}));
    const int index = FEngine.GetImageResourceIndex(std::move(cut));
    resources.push_back({{w, h}, index});
    return index;
  };
  std::int64_t made = 0;
  for (double y = top; y < bottom && made < 4 * kMaxTiles; y += th) {
    const double h = std::min(th, area.Bottom - y);
    const int hp = std::clamp(static_cast<int>(Round(h / FResY)), 1, kh);
    for (double x = left; x < right && made < 4 * kMaxTiles; x += tw, ++made) {
      const double w = std::min(tw, area.Right - x);
      const int wp = std::clamp(static_cast<int>(Round(w / FResX)), 1, kw);
      auto item = CreateImageItem(kmRect(x, y, x + w, y + h), resource(wp, hp));
      item->GetSettings().SetTransparent(FBKMode == TRANSPARENT);
      AppendImage(std::move(item));
    }
  }
}

// ---------------------------------------------------------------------------
// Pictures the interpreter makes: gradients, parallelogram blits, region frames

void TkmMetafileProcessor::DrawMadePicture(const TkmRect& dest, std::unique_ptr<TBitmap> picture, bool seeThrough) {
  if (!picture || picture->Empty() || !(dest.Right > dest.Left) || !(dest.Bottom > dest.Top)) return;
  if (!FEngine.GetCurrentDocumentItemList()) return;
  FlushBands();
  FlushRasterOps();
  FRasterOpsRect = dest;
  FRasterOpsOpacity = 100;
  if (seeThrough) FRasterOps.AddAlpha(std::move(picture), true);
  else FRasterOps.AddRop(std::move(picture), SRCCOPY, 0);
  // Nothing else composes with it.
  FlushRasterOps();
}

void TkmMetafileProcessor::DoGradientFill(const TEmfRecord& rec) {
  const TEmrGradientFill v(rec);
  if (!FProcessShape || v.ShapeCount() == 0) return;
  // The vertices on the page; colours keep their 8 high bits.
  std::vector<TkmPoint> at(v.VertexCount());
  std::vector<TColor> colour(v.VertexCount());
  for (std::uint32_t i = 0; i < v.VertexCount(); ++i) {
    const TEmrGradientFill::TVertex t = v.Vertex(i);
    at[i] = MapPoint(t.X, t.Y);
    colour[i] = t.Color();
  }
  const bool triangles = v.Mode() == GRADIENT_FILL_TRIANGLE, vertical = v.Mode() == GRADIENT_FILL_RECT_V;
  if (!triangles && v.Mode() != GRADIENT_FILL_RECT_H && !vertical) return Skip();
  // One rectangle: a ramp one pixel across, stretched over it.
  if (!triangles && v.ShapeCount() == 1) {
    const TkmPoint a = at[v.Index(0, 0)], b = at[v.Index(0, 1)];
    const TkmRect dest = kmRect(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y));
    const double along = vertical ? dest.Bottom - dest.Top : dest.Right - dest.Left;
    const int n = MadeSize(along, 1, 2.0).first;
    auto ramp = std::make_unique<TBitmap>(vertical ? 1 : n, vertical ? n : 1, TPixelFormat::pf24bit);
    // The colour of the first vertex stands at its own side.
    const bool reversed = vertical ? a.Y > b.Y : a.X > b.X;
    for (int k = 0; k < n; ++k) {
      double f = n > 1 ? (k + 0.5) / n : 0.5;
      if (reversed) f = 1 - f;
      ramp->SetPixel(vertical ? 0 : k, vertical ? k : 0, Lerp(colour[v.Index(0, 0)], colour[v.Index(0, 1)], f));
    }
    return DrawMadePicture(dest, std::move(ramp), false);
  }
  // Several rectangles, or triangles: one picture over all of them, clear
  // between them.
  double l = 1e300, t = 1e300, r = -1e300, btm = -1e300;
  for (std::uint32_t s = 0; s < v.ShapeCount(); ++s)
    for (int c = 0; c < v.Corners(); ++c) {
      const TkmPoint& p = at[v.Index(s, c)];
      l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), btm = std::max(btm, p.Y);
    }
  if (!(r > l) || !(btm > t)) return;
  const std::pair<int, int> made = MadeSize(r - l, btm - t, 2.0);
  const int w = made.first, h = made.second;
  const double sx = (r - l) / w, sy = (btm - t) / h;  // native units per picture pixel
  auto picture = std::make_unique<TBitmap>(w, h, TPixelFormat::pf32bit);
  for (std::uint32_t s = 0; s < v.ShapeCount(); ++s) {
    if (!triangles) {
      const TkmPoint a = at[v.Index(s, 0)], b = at[v.Index(s, 1)];
      const TColor ca = colour[v.Index(s, 0)], cb = colour[v.Index(s, 1)];
      const int x0 = std::clamp(static_cast<int>(std::floor((std::min(a.X, b.X) - l) / sx)), 0, w);
      const int x1 = std::clamp(static_cast<int>(std::ceil((std::max(a.X, b.X) - l) / sx)), 0, w);
      const int y0 = std::clamp(static_cast<int>(std::floor((std::min(a.Y, b.Y) - t) / sy)), 0, h);
      const int y1 = std::clamp(static_cast<int>(std::ceil((std::max(a.Y, b.Y) - t) / sy)), 0, h);
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const double px = l + (x + 0.5) * sx, py = t + (y + 0.5) * sy;
          const double span = vertical ? b.Y - a.Y : b.X - a.X;
          const double f = span != 0 ? std::clamp(((vertical ? py - a.Y : px - a.X)) / span, 0.0, 1.0) : 0.0;
          PutCovering(*picture, x, y, Lerp(ca, cb, f));
        }
      continue;
    }
    // A triangle: every pixel whose centre lies inside takes the colours of
    // the corners weighted by its barycentric coordinates.
    const TkmPoint p0 = at[v.Index(s, 0)], p1 = at[v.Index(s, 1)], p2 = at[v.Index(s, 2)];
    const TColor c0 = colour[v.Index(s, 0)], c1 = colour[v.Index(s, 1)], c2 = colour[v.Index(s, 2)];
    const double det = (p1.Y - p2.Y) * (p0.X - p2.X) + (p2.X - p1.X) * (p0.Y - p2.Y);
    if (det == 0 || !std::isfinite(det)) continue;
    const double eps = -0.5 * std::max(sx, sy) / std::sqrt(std::fabs(det));  // half a pixel of overlap at the seams
    const int x0 = std::clamp(static_cast<int>(std::floor((std::min({p0.X, p1.X, p2.X}) - l) / sx)), 0, w);
    const int x1 = std::clamp(static_cast<int>(std::ceil((std::max({p0.X, p1.X, p2.X}) - l) / sx)), 0, w);
    const int y0 = std::clamp(static_cast<int>(std::floor((std::min({p0.Y, p1.Y, p2.Y}) - t) / sy)), 0, h);
    const int y1 = std::clamp(static_cast<int>(std::ceil((std::max({p0.Y, p1.Y, p2.Y}) - t) / sy)), 0, h);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const double px = l + (x + 0.5) * sx, py = t + (y + 0.5) * sy;
        const double u = ((p1.Y - p2.Y) * (px - p2.X) + (p2.X - p1.X) * (py - p2.Y)) / det;
        const double vv = ((p2.Y - p0.Y) * (px - p2.X) + (p0.X - p2.X) * (py - p2.Y)) / det;
        const double ww = 1 - u - vv;
        if (u < eps || vv < eps || ww < eps) continue;
        auto mix = [&](int a, int b, int c) {
          return static_cast<std::uint8_t>(std::clamp(std::lround(a * u + b * vv + c * ww), 0L, 255L));
        };
        PutCovering(*picture, x, y,
                    RGB(mix(GetRValue(c0), GetRValue(c1), GetRValue(c2)), mix(GetGValue(c0), GetGValue(c1), GetGValue(c2)),
                        mix(GetBValue(c0), GetBValue(c1), GetBValue(c2))));
      }
  }
  DrawMadePicture(kmRect(l, t, r, btm), std::move(picture), true);
}

void TkmMetafileProcessor::DoPlgBlt(const TEmfRecord& rec) {
  const TEmrPlgBlt v(rec);
  if (!FProcessImage || !v.Source().Present()) return;
  std::unique_ptr<TBitmap> source = ReadRecordBitmap(v, v.Source());
  if (!source) return;
  std::unique_ptr<TBitmap> mask;
  if (v.Mask().Present()) {
    TEmrDib m = v.Mask();
    m.Usage = DIB_RGB_COLORS;
    mask = ReadRecordBitmap(v, m);
  }
  // The source rectangle through its transform when that only scales and moves.
  double xs = v.XSrc(), ys = v.YSrc(), cxs = v.CxSrc(), cys = v.CySrc();
  const TXForm f = v.XFormSrc();
  if (std::isfinite(f.eM11) && std::isfinite(f.eM22) && std::isfinite(f.eDx) && std::isfinite(f.eDy) && f.eM12 == 0 &&
      f.eM21 == 0 && f.eM11 != 0 && f.eM22 != 0) {
    xs = xs * f.eM11 + f.eDx, ys = ys * f.eM22 + f.eDy, cxs *= f.eM11, cys *= f.eM22;
  }
  if (cxs == 0 || cys == 0 || !std::isfinite(cxs) || !std::isfinite(cys)) return;
  // The parallelogram: upper-left corner, and the edges to the upper-right
  // and lower-left corners, on the page.
  const TkmPoint d0 = MapPoint(v.Corner(0).X, v.Corner(0).Y), d1 = MapPoint(v.Corner(1).X, v.Corner(1).Y),
                 d2 = MapPoint(v.Corner(2).X, v.Corner(2).Y);
  const double ex = d1.X - d0.X, ey = d1.Y - d0.Y, fx = d2.X - d0.X, fy = d2.Y - d0.Y;
  const double det = ex * fy - ey * fx;
  if (det == 0 || !std::isfinite(det)) return;
  const double l = std::min({d0.X, d1.X, d2.X, d1.X + fx}), r = std::max({d0.X, d1.X, d2.X, d1.X + fx});
  const double t = std::min({d0.Y, d1.Y, d2.Y, d1.Y + fy}), btm = std::max({d0.Y, d1.Y, d2.Y, d1.Y + fy});
  // As many pixels as the source has along the edges, within bounds.
  const double perNative = std::clamp(std::max(std::fabs(cxs) / std::hypot(ex, ey), std::fabs(cys) / std::hypot(fx, fy)),
                                      1.0, 4.0);
  const std::pair<int, int> made = MadeSize(r - l, btm - t, perNative);
  const int w = made.first, h = made.second;
  const double sx = (r - l) / w, sy = (btm - t) / h;
  auto picture = std::make_unique<TBitmap>(w, h, TPixelFormat::pf32bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double px = l + (x + 0.5) * sx - d0.X, py = t + (y + 0.5) * sy - d0.Y;
      const double u = (px * fy - py * fx) / det, vv = (ex * py - ey * px) / det;
      if (u < 0 || u >= 1 || vv < 0 || vv >= 1) continue;
      // The source pixel, checked while it is a double: a record's source
      // extent can put it far beyond any integer.
      const double fsx = std::floor(xs + u * cxs), fsy = std::floor(ys + vv * cys);
      if (!(fsx >= 0 && fsy >= 0 && fsx < source->GetWidth() && fsy < source->GetHeight())) continue;
      const int sxp = static_cast<int>(fsx), syp = static_cast<int>(fsy);
      if (mask) {
        // The mask has the source's extent from (xMask, yMask); its 0 pixels keep the page.
        const double mx = v.XMask() + std::floor(u * std::fabs(cxs));
        const double my = v.YMask() + std::floor(vv * std::fabs(cys));
        if (mx >= 0 && my >= 0 && mx < mask->GetWidth() && my < mask->GetHeight() &&
            (mask->GetPixel(static_cast<int>(mx), static_cast<int>(my)) & 0xFFFFFF) == 0)
          continue;
      }
      PutCovering(*picture, x, y, source->GetPixel(sxp, syp));
    }
  DrawMadePicture(kmRect(l, t, r, btm), std::move(picture), true);
}

void TkmMetafileProcessor::DoFrameRgn(const TEmfRecord& rec) {
  const TEmrRegionRecord v(rec);
  const std::vector<TRect> rects = v.Region().Rects();
  if (rects.empty()) return;
  TBrush brush;
  if (const TkmGDIOBJ* obj = ObjectAt(v.Brush()); obj && obj->FGDIOBJType == TkmGDIOBJType::goBrush)
    brush = obj->FBrush;
  if (brush.GetStyle() == TBrushStyle::bsClear) return;
  // The stroke is given in logical units; the region in device pixels.
  const TPointD o = ApplyMM(0, 0), m = ApplyMM(v.Stroke().cx, v.Stroke().cy);
  const double sw = std::fabs(m.X - o.X) / FResX, sh = std::fabs(m.Y - o.Y) / FResY;
  if (!std::isfinite(sw) || !std::isfinite(sh)) return Skip();
  std::int64_t l = rects[0].Left, t = rects[0].Top, r = rects[0].Right, b = rects[0].Bottom;
  for (const TRect& rc : rects) {
    l = std::min<std::int64_t>(l, rc.Left), t = std::min<std::int64_t>(t, rc.Top);
    r = std::max<std::int64_t>(r, rc.Right), b = std::max<std::int64_t>(b, rc.Bottom);
  }
  if (r <= l || b <= t) return;
  // A grid of cells over the region, at most kMadeSide a side: the frame is
  // every cell of the region with a cell outside it within the stroke.
  const std::pair<int, int> made = MadeSize(static_cast<double>(r - l), static_cast<double>(b - t), 1.0);
  const int w = made.first, h = made.second;
  const double cw = static_cast<double>(r - l) / w, ch = static_cast<double>(b - t) / h;
  std::vector<std::uint8_t> inside(static_cast<std::size_t>(w) * h, 0);
  for (const TRect& rc : rects) {
    const int x0 = std::clamp(static_cast<int>(std::floor((rc.Left - l) / cw + 0.5)), 0, w);
    const int x1 = std::clamp(static_cast<int>(std::floor((rc.Right - l) / cw + 0.5)), 0, w);
    const int y0 = std::clamp(static_cast<int>(std::floor((rc.Top - t) / ch + 0.5)), 0, h);
    const int y1 = std::clamp(static_cast<int>(std::floor((rc.Bottom - t) / ch + 0.5)), 0, h);
    for (int y = y0; y < y1; ++y) std::fill_n(inside.begin() + static_cast<std::ptrdiff_t>(y) * w + x0, x1 - x0, 1);
  }
  const int rx = std::max(1, static_cast<int>(std::lround(sw / cw))), ry = std::max(1, static_cast<int>(std::lround(sh / ch)));
  // Cells that stay inside when the region shrinks by the stroke: every
  // cell within rx - 1 across and ry - 1 down is inside the grid and inside
  // the region. Counted with running sums along each row and column, so that
  // a wide stroke costs no more than a thin one.
  std::vector<std::uint8_t> across(inside.size(), 0), core(inside.size(), 0);
  auto shrink = [](const std::vector<std::uint8_t>& from, std::vector<std::uint8_t>& to, int count, int reach,
                   std::size_t first, std::size_t step, std::vector<int>& sums) {
    sums.assign(static_cast<std::size_t>(count) + 1, 0);
    for (int i = 0; i < count; ++i) sums[static_cast<std::size_t>(i) + 1] = sums[static_cast<std::size_t>(i)] + from[first + i * step];
    for (int i = 0; i < count; ++i) {
      const std::int64_t lo = static_cast<std::int64_t>(i) - (reach - 1), hi = static_cast<std::int64_t>(i) + (reach - 1);
      to[first + i * step] = lo >= 0 && hi < count &&
                             sums[static_cast<std::size_t>(hi) + 1] - sums[static_cast<std::size_t>(lo)] == hi - lo + 1;
    }
  };
  std::vector<int> sums;
  for (int y = 0; y < h; ++y) shrink(inside, across, w, rx, static_cast<std::size_t>(y) * w, 1, sums);
  for (int x = 0; x < w; ++x) shrink(across, core, h, ry, static_cast<std::size_t>(x), static_cast<std::size_t>(w), sums);
  auto picture = std::make_unique<TBitmap>(w, h, TPixelFormat::pf32bit);
  const TColor c = ColorToRGB(brush.GetColor());
  bool any = false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      if (inside[i] && !core[i]) {
        PutCovering(*picture, x, y, c);
        any = true;
      }
    }
  if (!any) return;
  const TkmPoint a = DeviceToNative(static_cast<double>(l), static_cast<double>(t));
  const TkmPoint z = DeviceToNative(static_cast<double>(r), static_cast<double>(b));
  DrawMadePicture(kmRect(std::min(a.X, z.X), std::min(a.Y, z.Y), std::max(a.X, z.X), std::max(a.Y, z.Y)),
                  std::move(picture), true);
}

// ---------------------------------------------------------------------------
// Pattern brushes

void TkmMetafileProcessor::DoCreatePatternBrush(const TEmfRecord& rec, bool mono) {
  const TEmrPatternBrush v(rec);
  const std::uint32_t index = v.Handle();
  TEmrDib dib = v.Bitmap();
  // A monochrome brush takes the text and background colours for its two
  // pixel values (those current when it is made), whatever its colour table.
  if (mono) dib.Usage = DIB_RGB_COLORS;
  std::unique_ptr<TBitmap> bitmap = ReadRecordBitmap(v, dib);
  if (!bitmap) return;
  if (mono && bitmap->GetBitCount() == 1)
    bitmap->SetPalette({static_cast<TColor>(FTextColor), static_cast<TColor>(FBKColor)});
  TkmGDIOBJ* obj = CreateGDIRec(TkmGDIOBJType::goBrush, index);
  if (!obj) return;
  // Shapes cannot carry the pattern: they fill with its mean colour, which
  // keeps the pattern's tone where the brush's default white would cover
  // what lies beneath. Blits without a bitmap tile the pattern itself.
  obj->FBrush.SetColor(MeanColour(*bitmap));
  obj->FBrush.SetBitmap(std::shared_ptr<const TBitmap>(std::move(bitmap)));
}

}  // namespace km
