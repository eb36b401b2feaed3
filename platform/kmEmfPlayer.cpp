/*
 * Plays an enhanced metafile onto a canvas. PlayEnhMetaFile reads the records with TEmfReader,
 * parses the first one as the header and hands each later record to Player, which turns record
 * types into canvas calls. Player keeps the metafile's own mapping (map mode, origins, extents,
 * world transform) in m_. After every change it folds that mapping, the frame-to-destination
 * transform base_ and the canvas's prior transform outer_ into one world transform. Objects
 * created by records wait in objects_ under their handle until they are selected or deleted, and
 * SAVEDC and RESTOREDC move saved_ in step with the canvas's DC stack.
 */
#include "kmEmfPlayer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <variant>
#include <vector>

#include "kmBitmap.h"
#include "kmEmfReader.h"
#include "kmEmfRecords.h"
#include "kmEmfTypes.h"
#include "kmException.h"

namespace km {

using namespace emf;

namespace {

// The logical-to-device state that SAVEDC copies and RESTOREDC brings back; the extents start at 1
// so PageScale begins with a 1:1 ratio.
struct MetaMapping {
  TMapMode MapMode = MM_TEXT;
  TPoint WindowOrg, ViewportOrg;
  TSize WindowExt{1, 1}, ViewportExt{1, 1};
  TXForm XForm;
};

using TObject = std::variant<std::monostate, TPen, TBrush, TFont>;

// Lives for one playback; the canvas it is given must outlive it, because the destructor restores
// it to the depth saved here.
class Player {
 public:
  Player(TCanvas& canvas, const TEmfHeader& header, const TRect& dest) : c_(canvas) {
    // Pixels per inch of the recording device, used to turn the frame and the metric map modes
    // into device pixels.
    ppi_x_ = Resolution(header.Device.cx, header.Millimeters.cx, header.Micrometers.cx);
    ppi_y_ = Resolution(header.Device.cy, header.Millimeters.cy, header.Micrometers.cy);
    // The frame (0.01 mm) in the metafile's device pixels; the bounds when the frame is empty.
    // Rounded to whole pixels: the frame stands for a pixel size, and the
    // 0.01 mm units would otherwise stretch the picture by a fraction of a pixel.
    double fl = std::nearbyint(header.Frame.Left * ppi_x_ / 2540.0);
    // Example: at 96 ppi a frame of 0..2540 (one inch) becomes 0..96 pixels.
    double ft = std::nearbyint(header.Frame.Top * ppi_y_ / 2540.0);
    double fr = std::nearbyint(header.Frame.Right * ppi_x_ / 2540.0);
    double fb = std::nearbyint(header.Frame.Bottom * ppi_y_ / 2540.0);
    // An empty or inverted frame falls back to the bounds, which are inclusive, hence the +1 on
    // the right and bottom edges.
    if (fr - fl <= 0 || fb - ft <= 0) {
      fl = header.Bounds.Left, ft = header.Bounds.Top;
      fr = header.Bounds.Right + 1.0, fb = header.Bounds.Bottom + 1.0;
    }
    // Example: a 96-pixel frame drawn into a 192-pixel-wide dest gives sx = 2; a zero-size frame
    // keeps the scale at 1.
    double sx = fr - fl > 0 ? dest.Width() / (fr - fl) : 1.0;
    double sy = fb - ft > 0 ? dest.Height() / (fb - ft) : 1.0;
    // The translation puts the frame's left/top corner on dest.Left/dest.Top after scaling.
    base_ = TXForm{static_cast<float>(sx), 0, 0, static_cast<float>(sy), static_cast<float>(dest.Left - fl * sx),
                   static_cast<float>(dest.Top - ft * sy)};
    // Captured before anything is changed, so the metafile's mapping is always composed onto the
    // caller's transform and never onto itself.
    outer_ = c_.GetWorldTransform();
    // The depth returned here is what the destructor restores to and what RESTOREDC counts its
    // depths from.
    start_depth_ = c_.SaveDC();
    // The metafile starts with the default objects and modes.
    c_.SetPen(TPen{});
    c_.SetBrush(TBrush{});
    TFont font;
    font.SetHeight(-12);
    font.SetColor(clBlack);
    c_.SetFont(font);
    c_.SetTextColor(clBlack);
    c_.SetBkColor(clWhite);
    c_.SetBkMode(OPAQUE);
    c_.SetTextAlign(TA_LEFT | TA_TOP);
    c_.SetPolyFillMode(ALTERNATE);
    // Installs the initial MM_TEXT mapping, a plain pass-through to base_ and outer_.
    ApplyMapping();
  }

  // Undoes every pen, brush, font, mode, clip and transform change made during playback, including
  // SAVEDC levels left open by the metafile.
  ~Player() { c_.RestoreDC(start_depth_); }

  void Play(const TEmfRecord& r);

 private:
  // Micrometers are preferred over millimeters for precision. Example: 1920 pixels over 508000 µm
  // gives 1920 * 25400 / 508000 = 96 ppi; with neither size usable it assumes 96.
  static double Resolution(int device, int mm, int um) {
    if (um > 0 && device > 0) return device * 25400.0 / um;
    if (mm > 0 && device > 0) return device * 25.4 / mm;
    return 96.0;
  }

  // The fixed metric and English modes scale one logical unit to device pixels and negate y,
  // because in those modes y grows upward.
  void PageScale(double& sx, double& sy) const {
    switch (m_.MapMode) {
      case MM_LOMETRIC: sx = ppi_x_ / 254.0; sy = -ppi_y_ / 254.0; return;
      case MM_HIMETRIC: sx = ppi_x_ / 2540.0; sy = -ppi_y_ / 2540.0; return;
      // Example: MM_LOENGLISH at 96 ppi maps 0.01 inch to 0.96 pixel across and -0.96 down.
      case MM_LOENGLISH: sx = ppi_x_ / 100.0; sy = -ppi_y_ / 100.0; return;
      case MM_HIENGLISH: sx = ppi_x_ / 1000.0; sy = -ppi_y_ / 1000.0; return;
      case MM_TWIPS: sx = ppi_x_ / 1440.0; sy = -ppi_y_ / 1440.0; return;
      case MM_ISOTROPIC:
      case MM_ANISOTROPIC: {
        // A zero window extent leaves that axis at 1 instead of dividing by zero.
        sx = m_.WindowExt.cx ? static_cast<double>(m_.ViewportExt.cx) / m_.WindowExt.cx : 1.0;
        sy = m_.WindowExt.cy ? static_cast<double>(m_.ViewportExt.cy) / m_.WindowExt.cy : 1.0;
        // Isotropic keeps both magnitudes equal and takes the smaller one. Example: viewport 200 x
        // -100 over window 100 x 100 gives sx 2, sy -1, and after this both magnitudes are 1: sx
        // 1, sy -1.
        if (m_.MapMode == MM_ISOTROPIC) {
          double m = std::min(std::fabs(sx), std::fabs(sy));
          sx = std::copysign(m, sx);
          sy = std::copysign(m, sy);
        }
        return;
      }
      // MM_TEXT and any unknown mode map one logical unit to one pixel.
      default: sx = 1; sy = 1;
    }
  }

  // The metafile's logical-to-device mapping followed by the frame-to-dest
  // mapping and the canvas's own world transform, as one world transform.
  void ApplyMapping() {
    double sx, sy;
    PageScale(sx, sy);
    // The translation makes the window origin land on the viewport origin after scaling.
    TXForm page{static_cast<float>(sx), 0, 0, static_cast<float>(sy),
                static_cast<float>(m_.ViewportOrg.X - m_.WindowOrg.X * sx),
                static_cast<float>(m_.ViewportOrg.Y - m_.WindowOrg.Y * sy)};
    // Combine applies its first argument first: the world transform, then the page mapping, then
    // frame-to-dest, then the caller's transform.
    c_.SetWorldTransform(TXForm::Combine(TXForm::Combine(TXForm::Combine(m_.XForm, page), base_), outer_));
  }

  // Device-unit rectangles (regions) go through the frame mapping only.
  template <typename F>
  void InDeviceUnits(F&& f) {
    // Drops the world transform and page mapping for the call; ApplyMapping then puts the full
    // mapping back for the records that follow.
    c_.SetWorldTransform(TXForm::Combine(base_, outer_));
    f();
    ApplyMapping();
  }

  void Store(std::uint32_t index, TObject obj) {
    // Handle 0 and handles above 0xFFFF are ignored; a reused handle replaces the object stored
    // under it.
    if (index == 0 || index > 0xFFFF) return;
    objects_[index] = std::move(obj);
  }

  void Select(std::uint32_t index);
  void CreatePen(const TEmfRecord& rec);
  void CreateExtPen(const TEmfRecord& rec);
  void CreateBrush(const TEmfRecord& rec);
  void CreateFont(const TEmfRecord& rec);
  void PolyPoly(const TEmfRecord& rec, bool polygon);
  void Text(const TEmrText& t);
  void SmallText(const TEmfRecord& rec);
  void Gradient(const TEmfRecord& rec);
  void StretchDib(const TEmfRecord& rec);
  void BitBlt(const TEmfRecord& rec);
  void SetDibToDevice(const TEmfRecord& rec);
  void FillRegion(const TEmfRecord& rec);
  void SelectClipRegion(const TEmfRecord& rec);
  bool LoadDib(const TEmrView& v, const TEmrDib& d, TBitmap& out);

  // The canvas all records draw on.
  TCanvas& c_;
  double ppi_x_ = 96, ppi_y_ = 96;
  // base_ maps frame pixels into dest; outer_ is the canvas transform in force when playback
  // began.
  TXForm base_, outer_;
  int start_depth_ = 0;
  MetaMapping m_;
  // One entry per open SAVEDC, in the order they were made.
  std::vector<MetaMapping> saved_;
  // Created pens, brushes and fonts by handle; the monostate alternative selects nothing.
  std::map<std::uint32_t, TObject> objects_;
};

// Sums of untrusted record values, in 64 bits and pulled into a range whose
// widths and heights still fit the canvas's 32-bit arithmetic.
std::int32_t Coord(std::int64_t v) {
  // With both ends clamped to ±2^28, a width or height is at most 2^29 and fits an int32. Example:
  // 2^30 becomes 268435456.
  constexpr std::int64_t kLimit = std::int64_t{1} << 28;
  return static_cast<std::int32_t>(std::clamp(v, -kLimit, kLimit));
}
TRect Span(std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy) {
  // Turns an origin plus extent into left, top, right, bottom, adding in 64 bits before clamping.
  return {Coord(x), Coord(y), Coord(x + cx), Coord(y + cy)};
}
// A source rectangle of a DIB whose y counts from the bottom row.
TRect BottomUpSpan(std::int64_t height, std::int64_t xs, std::int64_t ys, std::int64_t cx, std::int64_t cy) {
  // Example: height 100, ys 10, cy 20 gives rows 70..90 counted from the top.
  return {Coord(xs), Coord(height - ys - cy), Coord(xs + cx), Coord(height - ys)};
}

void Player::Select(std::uint32_t index) {
  // A handle with the stock bit names a built-in object; the low bits choose it, and indices with
  // no case here leave the canvas unchanged.
  if (index & STOCK_OBJECT) {
    switch (index & ~STOCK_OBJECT) {
      case 0: { TBrush br; br.SetColor(clWhite); c_.SetBrush(br); break; }
      case 1: { TBrush br; br.SetColor(0xC0C0C0); c_.SetBrush(br); break; }
      case 2: { TBrush br; br.SetColor(0x808080); c_.SetBrush(br); break; }
      case 3: { TBrush br; br.SetColor(0x404040); c_.SetBrush(br); break; }
      case 4: { TBrush br; br.SetColor(clBlack); c_.SetBrush(br); break; }
      case 5: { TBrush br; br.SetStyle(TBrushStyle::bsClear); c_.SetBrush(br); break; }
      case 6: { TPen p; p.SetColor(clWhite); c_.SetPen(p); break; }
      case 7: c_.SetPen(TPen{}); break;
      case 8: { TPen p; p.SetStyle(TPenStyle::psClear); c_.SetPen(p); break; }
      // The stock fonts all become the same default 12-pixel font.
      case 10: case 11: case 12: case 13: case 14: case 16: case 17: {
        TFont f;
        f.SetHeight(-12);
        c_.SetFont(f);
        break;
      }
      default: break;
    }
    return;
  }
  auto it = objects_.find(index);
  // A handle that was never created, or was deleted, selects nothing.
  if (it == objects_.end()) return;
  if (auto* p = std::get_if<TPen>(&it->second)) c_.SetPen(*p);
  else if (auto* br = std::get_if<TBrush>(&it->second)) c_.SetBrush(*br);
  else if (auto* f = std::get_if<TFont>(&it->second)) c_.SetFont(*f);
}

TPenStyle PenStyleOf(std::uint32_t code) {
  // Only the low four bits give the dash style; any other value draws solid.
  switch (code & 0xF) {
    case 1: return TPenStyle::psDash;
    case 2: return TPenStyle::psDot;
    case 3: return TPenStyle::psDashDot;
    case 4: return TPenStyle::psDashDotDot;
    case 5: return TPenStyle::psClear;
    case 6: return TPenStyle::psInsideFrame;
    default: return TPenStyle::psSolid;
  }
}

void Player::CreatePen(const TEmfRecord& rec) {
  const TEmrCreatePen v(rec);
  TPen p;
  p.SetStyle(PenStyleOf(v.Style()));
  // A negative width becomes 0; widths are capped at 2^20.
  p.SetWidth(std::clamp(v.Width(), 0, 1 << 20));
  p.SetColor(v.Color() & 0xFFFFFF);
  Store(v.Handle(), p);
}

void Player::CreateExtPen(const TEmfRecord& rec) {
  const TEmrExtCreatePen v(rec);
  TPen p;
  p.SetStyle(PenStyleOf(v.Style()));
  // The width is unsigned here, so only the upper cap is needed.
  p.SetWidth(static_cast<int>(std::min<std::uint32_t>(v.Width(), 1 << 20)));
  p.SetColor(v.Color() & 0xFFFFFF);
  // A cosmetic pen is one device pixel whatever its recorded width.
  if ((v.Style() & PS_TYPE_MASK) != PS_GEOMETRIC) p.SetWidth(0);
  Store(v.Handle(), p);
}

void Player::CreateBrush(const TEmfRecord& rec) {
  const TEmrCreateBrush v(rec);
  TBrush br;
  br.SetColor(v.Color() & 0xFFFFFF);
  // Style 1 is a hollow brush; style 2 with hatch 0 to 5 takes the hatch style that many steps
  // after bsHorizontal; every other style and hatch draws solid.
  if (v.Style() == 1) br.SetStyle(TBrushStyle::bsClear);
  else if (v.Style() == 2 && v.Hatch() <= 5)
    br.SetStyle(static_cast<TBrushStyle>(static_cast<int>(TBrushStyle::bsHorizontal) + v.Hatch()));
  Store(v.Handle(), br);
}

void Player::CreateFont(const TEmfRecord& rec) {
  const TEmrFont v(rec);
  TFont f;
  f.SetHeight(v.Height());
  f.SetOrientation(v.Escapement());
  TFontStyles st;
  // Weights of 600 and above count as bold; lighter weights draw regular.
  if (v.Weight() >= 600) st.Include(TFontStyle::fsBold);
  if (v.Italic()) st.Include(TFontStyle::fsItalic);
  if (v.Underline()) st.Include(TFontStyle::fsUnderline);
  if (v.StrikeOut()) st.Include(TFontStyle::fsStrikeOut);
  f.SetStyle(st);
  f.SetCharset(v.Charset());
  f.SetName(v.FaceName());
  Store(v.Handle(), f);
}

void Player::PolyPoly(const TEmfRecord& rec, bool polygon) {
  const TEmrPolyPoly v(rec);
  const std::vector<TPoint> pts = v.Points();
  std::vector<std::int32_t> counts;
  for (std::uint32_t n : v.FigureCounts()) {
    // A count that does not fit int32 drops the whole record before anything is drawn.
    if (n > static_cast<std::uint32_t>(INT32_MAX)) return;
    counts.push_back(static_cast<std::int32_t>(n));
  }
  // Polygons are filled in one call so the fill mode sees all figures together.
  if (polygon) {
    c_.PolyPolygon(pts, counts);
    return;
  }
  // Polylines take their points consecutively: figure k starts after the points of figures 0..k-1.
  std::size_t at = 0;
  for (std::int32_t cnt : counts) {
    c_.Polyline(std::span<const TPoint>(pts).subspan(at, static_cast<std::size_t>(cnt)));
    at += static_cast<std::size_t>(cnt);
  }
}

void Player::Text(const TEmrText& t) {
  const std::vector<char16_t> units = t.Units();
  const std::u16string text(units.begin(), units.end());
  const std::vector<std::int32_t> dx = t.Advances();
  const TRect rect = t.Rect();
  // Only the opaque and clipped options are passed on, and the rectangle is passed only when one
  // of them is set.
  const bool has_rect = (t.Options() & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
  c_.ExtTextOut(t.Reference().X, t.Reference().Y, t.Options() & (ETO_OPAQUE | ETO_CLIPPED), has_rect ? &rect : nullptr,
                text, dx);
}

void Player::SmallText(const TEmfRecord& rec) {
  const TEmrSmallTextOut v(rec);
  const std::vector<char16_t> units = v.Units();
  const TRect rect = v.Rect();
  // Without a recorded rectangle the options are dropped, so no rectangle is filled or clipped; no
  // advances are given, so the font's own spacing applies.
  const std::uint32_t options = v.HasRect() ? v.Options() & (ETO_OPAQUE | ETO_CLIPPED) : 0;
  c_.ExtTextOut(v.Reference().X, v.Reference().Y, options, options ? &rect : nullptr,
                std::u16string(units.begin(), units.end()), {});
}

// Gradient rectangles as strips of their colours; triangles in the mean of
// their corners' colours.
void Player::Gradient(const TEmfRecord& rec) {
  const TEmrGradientFill v(rec);
  // Brush and pen are restored at the end; the pen is cleared so the filled shapes get no outline.
  const TBrush keep = c_.GetBrush();
  const TPen keepPen = c_.GetPen();
  TPen none;
  none.SetStyle(TPenStyle::psClear);
  c_.SetPen(none);
  // Linear blend per channel: f 0 gives a, f 1 gives b. Example: black to white at 0.5 gives
  // lround(127.5) = 128 in each channel.
  auto mix = [](TColor a, TColor b, double f) {
    auto m = [f](int u, int w) { return static_cast<std::uint8_t>(std::lround(u + (w - u) * f)); };
    return RGB(m(GetRValue(a), GetRValue(b)), m(GetGValue(a), GetGValue(b)), m(GetBValue(a), GetBValue(b)));
  };
  for (std::uint32_t s = 0; s < v.ShapeCount(); ++s) {
    if (v.Mode() == GRADIENT_FILL_TRIANGLE) {
      const TEmrGradientFill::TVertex a = v.Vertex(v.Index(s, 0)), b = v.Vertex(v.Index(s, 1)),
                                      c = v.Vertex(v.Index(s, 2));
      TBrush br;
      // Blending the mean of a and b with c at one third gives (a + b + c) / 3.
      br.SetColor(mix(mix(a.Color(), b.Color(), 0.5), c.Color(), 1.0 / 3));
      c_.SetBrush(br);
      const TPoint pts[] = {{a.X, a.Y}, {b.X, b.Y}, {c.X, c.Y}};
      c_.Polygon(pts);
      continue;
    }
    const TEmrGradientFill::TVertex a = v.Vertex(v.Index(s, 0)), b = v.Vertex(v.Index(s, 1));
    const bool vertical = v.Mode() == GRADIENT_FILL_RECT_V;
    const std::int64_t from = vertical ? a.Y : a.X, to = vertical ? b.Y : b.X;
    // One strip per pixel of length, at least 1 and at most 64. Example: a 200-unit rectangle gets
    // 64 strips, a 10-unit one gets 10.
    const int strips = static_cast<int>(std::clamp<std::int64_t>(std::llabs(to - from), 1, 64));
    for (int k = 0; k < strips; ++k) {
      TBrush br;
      // Each strip takes the colour at its middle, so the first strip of 64 uses f = 0.5 / 64.
      br.SetColor(mix(a.Color(), b.Color(), (k + 0.5) / strips));
      c_.SetBrush(br);
      // Integer division spreads the remainder over the strips. Example: 0..200 in 64 strips makes
      // strip 0 cover 0..3; min and max let gradients run either way.
      const std::int64_t p0 = from + (to - from) * k / strips, p1 = from + (to - from) * (k + 1) / strips;
      c_.FillRect(vertical ? TRect{Coord(std::min(a.X, b.X)), Coord(std::min(p0, p1)), Coord(std::max(a.X, b.X)),
                                   Coord(std::max(p0, p1))}
                           : TRect{Coord(std::min(p0, p1)), Coord(std::min(a.Y, b.Y)), Coord(std::max(p0, p1)),
                                   Coord(std::max(a.Y, b.Y))});
    }
  }
  c_.SetBrush(keep);
  c_.SetPen(keepPen);
}

// Returns false when the record carries no DIB or its header or bits are rejected, and the caller
// then skips the whole record.
bool Player::LoadDib(const TEmrView& v, const TEmrDib& d, TBitmap& out) {
  if (!d.Present()) return false;
  try {
    out.LoadFromDib(v.DibInfo(d), v.DibBits(d));
  } catch (const EInvalidGraphic&) {
    return false;
  }
  return true;
}

void Player::StretchDib(const TEmfRecord& rec) {
  const TEmrStretchDIBits v(rec);
  TBitmap bmp;
  if (!LoadDib(v, v.Source(), bmp)) return;
  // ySrc counts from the bottom row of the DIB.
  c_.StretchBitmap(Span(v.XDest(), v.YDest(), v.CxDest(), v.CyDest()), bmp,
                   BottomUpSpan(bmp.GetHeight(), v.XSrc(), v.YSrc(), v.CxSrc(), v.CySrc()), v.Rop());
}

void Player::BitBlt(const TEmfRecord& rec) {
  const TEmrBlt v(rec);
  const TRect dest = Span(v.XDest(), v.YDest(), v.CxDest(), v.CyDest());
  const std::uint32_t rop = v.Rop();
  TBitmap bmp;
  // Without a source only PATCOPY, BLACKNESS and WHITENESS paint; any other raster operation draws
  // nothing.
  if (!v.Source().Present()) {
    // A blit without a source paints the brush (or a constant) over the rectangle.
    TBrush keep = c_.GetBrush();
    if (rop == BLACKNESS || rop == WHITENESS) {
      TBrush br;
      br.SetColor(rop == BLACKNESS ? clBlack : clWhite);
      c_.SetBrush(br);
    }
    if (rop == PATCOPY || rop == BLACKNESS || rop == WHITENESS) c_.FillRect(dest);
    c_.SetBrush(keep);
    return;
  }
  if (!LoadDib(v, v.Source(), bmp)) return;
  // The blit's source y counts from the top here, unlike the StretchDIBits and SetDIBitsToDevice
  // records.
  c_.StretchBitmap(dest, bmp, Span(v.XSrc(), v.YSrc(), v.CxSrc(), v.CySrc()), rop);
}

void Player::SetDibToDevice(const TEmfRecord& rec) {
  const TEmrSetDIBitsToDevice v(rec);
  TBitmap bmp;
  if (!LoadDib(v, v.Source(), bmp)) return;
  const TRect src = BottomUpSpan(bmp.GetHeight(), v.XSrc(), v.YSrc(), v.CxSrc(), v.CySrc());
  // The destination takes the source's size, so the pixels are copied unscaled in device units.
  const TRect dest = Span(v.XDest(), v.YDest(), v.CxSrc(), v.CySrc());
  InDeviceUnits([&] { c_.StretchBitmap(dest, bmp, src, SRCCOPY); });
}

void Player::FillRegion(const TEmfRecord& rec) {
  // The region is painted with the brush whose handle the record names, in device units; the
  // caller's brush is put back afterwards.
  const TEmrRegionRecord v(rec);
  const std::vector<TRect> rects = v.Region().Rects();
  TBrush keep = c_.GetBrush();
  Select(v.Brush());
  InDeviceUnits([&] {
    for (const TRect& r : rects) c_.FillRect(r);
  });
  c_.SetBrush(keep);
}

void Player::SelectClipRegion(const TEmfRecord& rec) {
  // A record without a region resets the clip only under RGN_COPY; with other modes it does
  // nothing.
  const TEmrExtSelectClipRgn v(rec);
  const std::uint32_t mode = v.Mode();
  if (!v.HasRegion()) {
    if (mode == RGN_COPY) c_.ResetClip();
    return;
  }
  const std::vector<TRect> rects = v.Region().Rects();
  if (rects.empty()) return;
  // The clip is kept as rectangles: a region becomes its bounding box.
  TRect box = rects[0];
  for (const TRect& r : rects) {
    box.Left = std::min(box.Left, r.Left), box.Top = std::min(box.Top, r.Top);
    box.Right = std::max(box.Right, r.Right), box.Bottom = std::max(box.Bottom, r.Bottom);
  }
  // RGN_COPY replaces the clip with the box and RGN_AND narrows it; other modes leave the clip as
  // it was.
  InDeviceUnits([&] {
    if (mode == RGN_COPY) c_.ResetClip();
    if (mode == RGN_COPY || mode == RGN_AND) c_.IntersectClipRect(box);
  });
}

void Player::Play(const TEmfRecord& rec) {
  // These readers parse the record only when a case calls them.
  auto value = [&rec] { return TEmrValue(rec).Value(); };
  auto point = [&rec] { return TEmrPointRecord(rec).Point(); };
  switch (rec.Type) {
    case EMR_POLYGON: case EMR_POLYGON16: c_.Polygon(TEmrPoly(rec).Points()); break;
    case EMR_POLYLINE: case EMR_POLYLINE16: c_.Polyline(TEmrPoly(rec).Points()); break;
    case EMR_POLYBEZIER: case EMR_POLYBEZIER16: c_.PolyBezier(TEmrPoly(rec).Points()); break;
    case EMR_POLYLINETO:
    case EMR_POLYLINETO16:
    case EMR_POLYBEZIERTO:
    case EMR_POLYBEZIERTO16: {
      auto pts = TEmrPoly(rec).Points();
      if (pts.empty()) break;
      // Drawing starts at the current pen position, and the pen then moves to the last point, as
      // the -TO records require.
      pts.insert(pts.begin(), c_.GetPenPos());
      if (rec.Type == EMR_POLYLINETO || rec.Type == EMR_POLYLINETO16) c_.Polyline(pts);
      else c_.PolyBezier(pts);
      c_.MoveTo(pts.back().X, pts.back().Y);
      break;
    }
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYLINE16: PolyPoly(rec, false); break;
    case EMR_POLYPOLYGON: case EMR_POLYPOLYGON16: PolyPoly(rec, true); break;
    case EMR_MOVETOEX: { const TPoint p = point(); c_.MoveTo(p.X, p.Y); break; }
    case EMR_LINETO: { const TPoint p = point(); c_.LineTo(p.X, p.Y); break; }
    case EMR_RECTANGLE: c_.Rectangle(TEmrBox(rec).Box()); break;
    case EMR_ELLIPSE: { const TRect r = TEmrBox(rec).Box(); c_.Ellipse(r.Left, r.Top, r.Right, r.Bottom); break; }
    case EMR_ROUNDRECT: {
      const TEmrRoundRect v(rec);
      const TRect r = v.Box();
      c_.RoundRect(r.Left, r.Top, r.Right, r.Bottom, v.Corner().cx, v.Corner().cy);
      break;
    }
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE: {
      const TEmrArc v(rec);
      const TRect r = v.Box();
      const TPoint a = v.Start(), e = v.End();
      if (rec.Type == EMR_ARC) c_.Arc(r.Left, r.Top, r.Right, r.Bottom, a.X, a.Y, e.X, e.Y);
      else if (rec.Type == EMR_CHORD) c_.Chord(r.Left, r.Top, r.Right, r.Bottom, a.X, a.Y, e.X, e.Y);
      else c_.Pie(r.Left, r.Top, r.Right, r.Bottom, a.X, a.Y, e.X, e.Y);
      break;
    }
    case EMR_SETPIXELV: {
      const TEmrSetPixel v(rec);
      c_.SetPixel(v.Point().X, v.Point().Y, v.Color() & 0xFFFFFF);
      break;
    }
    case EMR_BEGINPATH: c_.BeginPath(); break;
    case EMR_ENDPATH: c_.EndPath(); break;
    case EMR_CLOSEFIGURE: c_.CloseFigure(); break;
    case EMR_ABORTPATH: c_.AbortPath(); break;
    case EMR_FILLPATH: c_.FillPath(); break;
    case EMR_STROKEPATH: c_.StrokePath(); break;
    case EMR_STROKEANDFILLPATH: c_.StrokeAndFillPath(); break;
    case EMR_SELECTCLIPPATH: c_.SelectClipPath(); break;
    case EMR_SETBKMODE: c_.SetBkMode(value() == TRANSPARENT ? TRANSPARENT : OPAQUE); break;
    case EMR_SETBKCOLOR: c_.SetBkColor(value() & 0xFFFFFF); break;
    case EMR_SETTEXTCOLOR: c_.SetTextColor(value() & 0xFFFFFF); break;
    case EMR_SETTEXTALIGN: c_.SetTextAlign(value()); break;
    case EMR_SETPOLYFILLMODE: c_.SetPolyFillMode(value() == WINDING ? WINDING : ALTERNATE); break;
    case EMR_SETROP2: c_.SetROP2(value()); break;
    case EMR_SETSTRETCHBLTMODE: c_.SetStretchBltMode(value()); break;
    case EMR_SETMAPMODE: {
      const std::uint32_t mode = value();
      // An out-of-range mode keeps the old one, and the mapping is reapplied either way.
      if (mode >= MM_TEXT && mode <= MM_ANISOTROPIC) m_.MapMode = static_cast<TMapMode>(mode);
      ApplyMapping();
      break;
    }
    case EMR_SETWINDOWORGEX: m_.WindowOrg = point(); ApplyMapping(); break;
    case EMR_SETVIEWPORTORGEX: m_.ViewportOrg = point(); ApplyMapping(); break;
    case EMR_SETWINDOWEXTEX:
    case EMR_SETVIEWPORTEXTEX: {
      const TSize s = TEmrSizeRecord(rec).Size();
      // A zero extent in either direction drops the record, keeping the previous extents.
      if (s.cx == 0 || s.cy == 0) break;
      (rec.Type == EMR_SETWINDOWEXTEX ? m_.WindowExt : m_.ViewportExt) = s;
      ApplyMapping();
      break;
    }
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
      const TEmrScaleExtent v(rec);
      const std::int64_t xn = v.XNum(), xd = v.XDenom(), yn = v.YNum(), yd = v.YDenom();
      if (xd == 0 || yd == 0) break;
      TSize& s = rec.Type == EMR_SCALEWINDOWEXTEX ? m_.WindowExt : m_.ViewportExt;
      // Computed in 64 bits. Example: a window extent of 100 scaled by 3/2 becomes 150; a result
      // of zero or one beyond int32 keeps the old extent.
      const std::int64_t cx = s.cx * xn / xd, cy = s.cy * yn / yd;
      if (cx != 0 && cy != 0 && cx >= INT32_MIN && cx <= INT32_MAX && cy >= INT32_MIN && cy <= INT32_MAX)
        s = TSize{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)};
      ApplyMapping();
      break;
    }
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
      const TEmrXForm v(rec);
      const TXForm x = v.XForm();
      for (float f : {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy})
        if (!std::isfinite(f)) return;
      if (rec.Type == EMR_SETWORLDTRANSFORM) m_.XForm = x;
      else {
        const std::uint32_t mode = v.Mode();
        if (mode == MWT_IDENTITY) m_.XForm = TXForm{};
        else if (mode == MWT_LEFTMULTIPLY) m_.XForm = TXForm::Combine(x, m_.XForm);
        else if (mode == MWT_RIGHTMULTIPLY) m_.XForm = TXForm::Combine(m_.XForm, x);
        else m_.XForm = x;
      }
      ApplyMapping();
      break;
    }
    case EMR_SAVEDC:
      // Pushing the mapping and the canvas state together keeps saved_ and the canvas stack the
      // same depth.
      saved_.push_back(m_);
      c_.SaveDC();
      break;
    case EMR_RESTOREDC: {
      // Only negative values are honoured, counting back from the latest save; zero, positive and
      // too-deep values leave everything unchanged.
      const std::int32_t rel = TEmrValue(rec).Signed();
      const int n = static_cast<int>(saved_.size());
      if (rel >= 0 || -static_cast<std::int64_t>(rel) > n) break;
      // Example: three open saves and rel = -1 give index 2: m_ takes saved_[2], saved_ shrinks to
      // two entries and the canvas returns to depth start_depth_ + 3.
      const int index = n + rel;
      m_ = saved_[static_cast<std::size_t>(index)];
      saved_.resize(static_cast<std::size_t>(index));
      c_.RestoreDC(start_depth_ + index + 1);
      ApplyMapping();
      break;
    }
    case EMR_INTERSECTCLIPRECT: c_.IntersectClipRect(TEmrBox(rec).Box()); break;
    case EMR_EXTSELECTCLIPRGN: SelectClipRegion(rec); break;
    case EMR_CREATEPEN: CreatePen(rec); break;
    case EMR_EXTCREATEPEN: CreateExtPen(rec); break;
    case EMR_CREATEBRUSHINDIRECT: CreateBrush(rec); break;
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
      // Pattern brushes are drawn as a mid-gray solid brush.
      TBrush br;
      br.SetColor(0x808080);
      // The recorded pattern is not read; only the handle is used.
      Store(TEmrPatternBrush(rec).Handle(), br);
      break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: CreateFont(rec); break;
    case EMR_SELECTOBJECT: Select(value()); break;
    // A missing or stock handle erases nothing; an object already selected stays on the canvas.
    case EMR_DELETEOBJECT: objects_.erase(value()); break;
    case EMR_EXTTEXTOUTW:
    case EMR_EXTTEXTOUTA: Text(TEmrExtTextOut(rec).Text()); break;
    case EMR_POLYTEXTOUTW:
    case EMR_POLYTEXTOUTA: {
      const TEmrPolyTextOut v(rec);
      for (const TEmrText& t : v.Texts()) Text(t);
      break;
    }
    case EMR_SMALLTEXTOUT: SmallText(rec); break;
    case EMR_GRADIENTFILL: Gradient(rec); break;
    // Painted with the current brush, in device units.
    case EMR_PAINTRGN: {
      const TEmrRegionRecord v(rec);
      const std::vector<TRect> rects = v.Region().Rects();
      InDeviceUnits([&] {
        for (const TRect& r : rects) c_.FillRect(r);
      });
      break;
    }
    case EMR_STRETCHDIBITS: StretchDib(rec); break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT: BitBlt(rec); break;
    case EMR_SETDIBITSTODEVICE: SetDibToDevice(rec); break;
    case EMR_FILLRGN: FillRegion(rec); break;
    default: break;  // records without a drawing effect here
  }
}

}  // namespace

// Returns an empty result, with no records played, when not even a header record can be read.
TEmfPlayResult PlayEnhMetaFile(TCanvas& canvas, std::span<const std::uint8_t> emf, const TRect& dest) {
  TEmfPlayResult result;
  TEmfReader reader(emf);
  TEmfRecord rec;
  if (!reader.Next(rec)) return result;
  TEmfHeader header = ParseEmfHeader(rec);
  // The header counts as played even though Play never sees it.
  ++result.RecordsPlayed;
  Player player(canvas, header, dest);
  while (reader.Next(rec)) {
    ++result.RecordsPlayed;
    try {
      player.Play(rec);
    } catch (const EReadError&) {
      ++result.RecordsSkipped;
    }
  }
  // Complete is true only when the reader finished the data without error, not just when records
  // ran out.
  result.Complete = reader.Status() == TEmfReadStatus::rsComplete;
  return result;
}

}  // namespace km
