/*
 * Draws into a TBitmap through cairo, on an RGB24 image surface kept beside the bitmap. Each
 * drawing call turns logical points into a TDevicePath in device pixels with LPtoDP and hands it
 * to FillDevicePath or StrokeDevicePath. These bracket the cairo work with Prepare, which reloads
 * the surface when its size or the bitmap's change_count_ differs from the last load, and Finish,
 * which marks the bitmap's canvas_dirty_. WriteBack copies surface pixels back into the bitmap's
 * own format. Between BeginPath and FillPath, StrokePath or SelectClipPath, shapes are appended to
 * path_ instead of drawn, and clip paths are reapplied on every Prepare and kept per SaveDC level.
 */
#include "kmRasterCanvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>
#include <vector>

#include "kmBitmap.h"
#include "kmException.h"

namespace km {

// A Move or Line op uses one point, a Curve three and a Close none. Appending ops and points
// together therefore keeps EmitPath's point index aligned.
void TDevicePath::Append(const TDevicePath& other) {
  Ops.insert(Ops.end(), other.Ops.begin(), other.Ops.end());
  Points.insert(Points.end(), other.Points.begin(), other.Points.end());
}

void TDevicePath::Translate(double dx, double dy) {
  for (TPointD& p : Points) p.X += dx, p.Y += dy;
}

namespace {

// A row of w bitmap pixels (blue, green, red, and a fourth byte when step is
// 4) as surface pixels 0xFFRRGGBB, and back (the fourth byte opaque). On a
// little-endian machine four 3-byte pixels are three whole words.
template <int Step>
void BitmapRowToSurface(const std::uint8_t* p, std::uint32_t* row, int w) {
  int x = 0;
  // The fast path reads 12 bytes B0 G0 R0 B1 | G1 R1 B2 G2 | R2 B3 G3 R3 as three words. For
  // example, pixel 1 is a >> 24 (B1) joined with the low 16 bits of b (G1, R1) shifted up 8,
  // giving R1 << 16 | G1 << 8 | B1.
  if constexpr (Step == 3 && std::endian::native == std::endian::little) {
    for (; x + 4 <= w; x += 4, p += 12) {
      std::uint32_t a, b, c;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + 4, 4);
      std::memcpy(&c, p + 8, 4);
      row[x] = 0xFF000000u | (a & 0xFFFFFFu);
      row[x + 1] = 0xFF000000u | (a >> 24) | ((b & 0xFFFFu) << 8);
      row[x + 2] = 0xFF000000u | (b >> 16) | ((c & 0xFFu) << 16);
      row[x + 3] = 0xFF000000u | (c >> 8);
    }
  }
  // Finishes any pixels the fast path left, e.g. 3 of a 7-wide row, and does the whole row for
  // 4-byte pixels and on big-endian machines.
  for (; x < w; ++x, p += Step)
    row[x] = 0xFF000000u | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

// The inverse of BitmapRowToSurface: the surface's top byte is dropped and, for 4-byte pixels, the
// fourth bitmap byte is written as 255.
template <int Step>
void SurfaceRowToBitmap(const std::uint32_t* row, std::uint8_t* p, int w) {
  int x = 0;
  if constexpr (Step == 3 && std::endian::native == std::endian::little) {
    for (; x + 4 <= w; x += 4, p += 12) {
      const std::uint32_t v0 = row[x], v1 = row[x + 1], v2 = row[x + 2], v3 = row[x + 3];
      // a holds pixel 0's blue, green and red plus pixel 1's blue in its top byte, which is the
      // first 4 bitmap bytes in little-endian order.
      const std::uint32_t a = (v0 & 0xFFFFFFu) | (v1 << 24);
      const std::uint32_t b = ((v1 >> 8) & 0xFFFFu) | (v2 << 16);
      const std::uint32_t c = ((v2 >> 16) & 0xFFu) | (v3 << 8);
      std::memcpy(p, &a, 4);
      std::memcpy(p + 4, &b, 4);
      std::memcpy(p + 8, &c, 4);
    }
  }
  for (; x < w; ++x, p += Step) {
    const std::uint32_t v = row[x];
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    if constexpr (Step == 4) p[3] = 255;
  }
}

// The colour goes through ColorToRGB before its bytes are split, and each byte maps to 0..1, e.g.
// 255 becomes 1.0.
void SetSourceColor(cairo_t* cr, TColor c) {
  c = ColorToRGB(c);
  Cairo().set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

}  // namespace

TRasterCanvas::TRasterCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}

// The canvas goes with its bitmap's pixels (the bitmap dies, or takes another
// bitmap's or a file's pixels): what it drew is not wanted any more.
TRasterCanvas::~TRasterCanvas() = default;

cairo_t* TRasterCanvas::Prepare() {
  const int w = bitmap_.width_, h = bitmap_.height_;
  // A missing surface, or one whose size no longer matches the bitmap, must be rebuilt before
  // anything is loaded.
  bool resized = !surface_ || Cairo().image_surface_get_width(surface_.get()) != w ||
                 Cairo().image_surface_get_height(surface_.get()) != h;
  if (resized || synced_change_ != bitmap_.change_count_) {
    if (resized) {
      // The context is released before the surface it draws on, and both are released before
      // surface_pixels_ is replaced, since the surface points into that memory.
      cr_.reset();
      surface_.reset();
      // A bitmap with no pixels still gets a 1 x 1 surface, so cairo always has something to draw
      // on.
      const int sw = std::max(w, 1), sh = std::max(h, 1);
      // Cairo chooses the row stride for RGB24: 4 bytes per pixel, aligned as cairo requires.
      const int surfaceStride = Cairo().format_stride_for_width(CAIRO_FORMAT_RGB24, sw);
      surface_pixels_ = TLargeBlock(static_cast<std::size_t>(surfaceStride) * static_cast<std::size_t>(sh));
      // Every pixel of a bitmap with pixels is loaded below; an empty one
      // stands on one pixel that nothing loads.
      if (w < 1 || h < 1) std::memset(surface_pixels_.Data(), 0, surface_pixels_.Size());
      surface_.reset(
          Cairo().image_surface_create_for_data(surface_pixels_.Data(), CAIRO_FORMAT_RGB24, sw, sh, surfaceStride));
      cr_.reset(Cairo().create(surface_.get()));
    }
    // Load the bitmap's pixels into the surface.
    Cairo().surface_flush(surface_.get());
    unsigned char* data = Cairo().image_surface_get_data(surface_.get());
    int stride = Cairo().image_surface_get_stride(surface_.get());
    const int bits = BitsPerPixel(bitmap_.format_);
    // Called before bitmap_'s pixels or solid_ are read below.
    bitmap_.WriteBackCanvas();
    if (bitmap_.Solid()) {
      // One colour: the first row, then copies of it.
      const auto& c = bitmap_.solid_;
      // solid_ holds blue, green, red in that order, so c[2] goes to the red byte.
      const std::uint32_t pixel = 0xFF000000u | static_cast<std::uint32_t>(c[2]) << 16 |
                                  static_cast<std::uint32_t>(c[1]) << 8 | c[0];
      auto* first = reinterpret_cast<std::uint32_t*>(data);
      std::fill(first, first + w, pixel);
      for (int y = 1; y < h; ++y)
        std::memcpy(data + static_cast<std::size_t>(y) * stride, first, static_cast<std::size_t>(w) * 4);
    } else if (bits >= 24) {
      // Blue, green, red (and a fourth byte) per pixel: straight into the
      // surface's rows, with the step known to the loop. A row equal to the
      // one above it (a blank page, a filled area) is a copy of its
      // surface row.
      auto load = [&](auto step) {
        const std::size_t bytes = static_cast<std::size_t>(w) * step.value;
        for (int y = 0; y < h; ++y) {
          auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
          const std::uint8_t* p = bitmap_.pixels_.data() + static_cast<std::size_t>(y) * bitmap_.stride_;
          // The comparison is on bitmap bytes, but the copy is of the already converted surface
          // row above.
          if (y > 0 && std::memcmp(p, p - bitmap_.stride_, bytes) == 0)
            std::memcpy(row, data + static_cast<std::size_t>(y - 1) * stride, static_cast<std::size_t>(w) * 4);
          else
            BitmapRowToSurface<decltype(step)::value>(p, row, w);
        }
      };
      if (bits == 24) load(std::integral_constant<int, 3>{});
      else load(std::integral_constant<int, 4>{});
    }
    // The buffer stays empty for 24- and 32-bit bitmaps, and the loop condition skips them. Other
    // depths go through GetRowPixels one TColor per pixel.
    std::vector<TColor> pixels(static_cast<std::size_t>(bits >= 24 ? 0 : std::max(w, 0)));
    for (int y = 0; bits < 24 && y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
      bitmap_.GetRowPixels(y, pixels.data());
      for (int x = 0; x < w; ++x) {
        const TColor c = pixels[static_cast<std::size_t>(x)];
        row[x] = 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
                 (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
      }
    }
    // Tells cairo its surface memory was changed directly. synced_change_ then records which
    // bitmap version the surface holds.
    Cairo().surface_mark_dirty(surface_.get());
    synced_change_ = bitmap_.change_count_;
  }
  cairo_t* cr = cr_.get();
  // Every Prepare saves the state and Finish restores it, so each drawing call starts from the
  // identity matrix, the current antialias setting and a fresh clip. Drawing must therefore always
  // pair the two.
  Cairo().save(cr);
  Cairo().identity_matrix(cr);
  Cairo().set_antialias(cr, antialias_ ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  ApplyClip(cr);
  return cr;
}

void TRasterCanvas::Finish() {
  Cairo().restore(cr_.get());
  Cairo().surface_flush(surface_.get());
  // The surface now holds drawing that the bitmap lacks until WriteBack runs.
  bitmap_.canvas_dirty_ = true;
}

void TRasterCanvas::WriteBack() {
  // No surface means nothing was ever drawn, and so there is nothing to copy.
  if (!surface_) return;
  Cairo().surface_flush(surface_.get());
  const unsigned char* data = Cairo().image_surface_get_data(surface_.get());
  const int stride = Cairo().image_surface_get_stride(surface_.get());
  // Only the area both sizes share is copied, in case the bitmap changed size since the surface
  // was built.
  const int w = std::min(bitmap_.width_, Cairo().image_surface_get_width(surface_.get()));
  const int h = std::min(bitmap_.height_, Cairo().image_surface_get_height(surface_.get()));
  const int bits = BitsPerPixel(bitmap_.format_);
  // A surface of the bitmap's size overwrites every pixel below (the padding
  // keeps its zeros): the bitmap's one colour need not be written first.
  bitmap_.MaterializeSolid(w < bitmap_.width_ || h < bitmap_.height_);
  // Whole rows of blue, green, red (and an opaque fourth byte), with the
  // step known to the loop; a row equal to the one above it is a copy of the
  // bitmap row above. A palette bitmap takes each pixel's nearest entry.
  auto store = [&](auto step) {
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
      std::uint8_t* p = bitmap_.pixels_.data() + static_cast<std::size_t>(y) * bitmap_.stride_;
      // Here the comparison is on surface rows, and the copy is of the bitmap row already stored
      // above.
      if (y > 0 && std::memcmp(row, data + static_cast<std::size_t>(y - 1) * stride, static_cast<std::size_t>(w) * 4) == 0)
        std::memcpy(p, p - bitmap_.stride_, static_cast<std::size_t>(w) * step.value);
      else
        SurfaceRowToBitmap<decltype(step)::value>(row, p, w);
    }
  };
  if (bits == 24) {
    store(std::integral_constant<int, 3>{});
  } else if (bits == 32) {
    store(std::integral_constant<int, 4>{});
  } else {
    // Bitmaps below 24 bits store, for each pixel, the index NearestIndex picks for its colour.
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t v = row[x];
        bitmap_.SetIndex(x, y, bitmap_.NearestIndex(RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF)));
      }
    }
  }
  bitmap_.canvas_dirty_ = false;
  // The bitmap now holds what the surface holds; no reload needed.
  synced_change_ = bitmap_.change_count_;
}

TPixelRows TRasterCanvas::Rows() const {
  // Describes the surface as rows: its data pointer, cairo's stride and 4 bytes per pixel.
  return {Cairo().image_surface_get_data(surface_.get()),
          static_cast<std::size_t>(Cairo().image_surface_get_stride(surface_.get())), 4};
}

// Cairo intersects each new clip with the current one, so several rectangles or paths narrow the
// drawable area to their common part. The fill rule is taken from PolyFillMode each time the clip
// is applied.
void TRasterCanvas::ApplyClip(cairo_t* cr) {
  Cairo().reset_clip(cr);
  for (const TRectD& r : State().DeviceClip) {
    Cairo().rectangle(cr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    Cairo().clip(cr);
  }
  for (const TDevicePath& p : clip_paths_) {
    EmitPath(cr, p);
    Cairo().set_fill_rule(cr, State().PolyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    Cairo().clip(cr);
  }
}

void TRasterCanvas::EmitPath(cairo_t* cr, const TDevicePath& path) const {
  const TCairoApi& cairo = Cairo();
  cairo.new_path(cr);
  // i walks Points in step with Ops, using the per-op point counts described at Append.
  std::size_t i = 0;
  for (TDevicePath::Op op : path.Ops) {
    switch (op) {
      case TDevicePath::Op::Move: cairo.move_to(cr, path.Points[i].X, path.Points[i].Y); ++i; break;
      case TDevicePath::Op::Line: cairo.line_to(cr, path.Points[i].X, path.Points[i].Y); ++i; break;
      case TDevicePath::Op::Curve:
        cairo.curve_to(cr, path.Points[i].X, path.Points[i].Y, path.Points[i + 1].X, path.Points[i + 1].Y,
                       path.Points[i + 2].X, path.Points[i + 2].Y);
        i += 3;
        break;
      case TDevicePath::Op::Close: cairo.close_path(cr); break;
    }
  }
}

// ---- geometry

TDevicePath TRasterCanvas::Lines(std::span<const TPoint> points, bool close) const {
  // The first point starts the figure and the rest add lines. An empty span yields an empty path,
  // which is never closed.
  TDevicePath p;
  for (std::size_t i = 0; i < points.size(); ++i) {
    TPointD d = LPtoDP(points[i].X, points[i].Y);
    if (i == 0) p.MoveTo(d);
    else p.LineTo(d);
  }
  if (close && !points.empty()) p.Close();
  return p;
}

TDevicePath TRasterCanvas::ArcPath(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                   double y4, int closing) const {
  // closing selects the figure: 0 draws an open arc, 1 closes back to the arc's start (a chord),
  // and 2 starts from the centre (a pie).
  TArcAngles a = ComputeArcAngles(x1, y1, x2, y2, x3, y3, x4, y4);
  TDevicePath p;
  auto at = [&](double t) { return LPtoDP(a.CenterX + a.RadiusX * std::cos(t), a.CenterY - a.RadiusY * std::sin(t)); };
  // The derivative of the logical-space parameterisation used by at, before mapping; y has a minus
  // sign because y grows downward.
  auto deriv = [&](double t) { return TPointD{-a.RadiusX * std::sin(t), -a.RadiusY * std::cos(t)}; };
  const double sweep = a.End - a.Start;
  // The sweep is cut into pieces of at most a quarter turn. A sweep of pi gives ceil(2 - 1e-9) = 2
  // segments, and the 1e-9 keeps exact multiples from gaining an extra piece. A zero sweep still
  // gives 1.
  const int segments = std::max(1, static_cast<int>(std::ceil(sweep / (std::numbers::pi / 2) - 1e-9)));
  const double step = sweep / segments;
  // The usual cubic Bezier handle length for an arc piece; for a quarter turn it is about 0.5523
  // of the radius.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  if (closing == 2) {
    p.MoveTo(LPtoDP(a.CenterX, a.CenterY));
    p.LineTo(at(a.Start));
  } else {
    p.MoveTo(at(a.Start));
  }
  for (int i = 0; i < segments; ++i) {
    double t0 = a.Start + i * step, t1 = t0 + step;
    TPointD d0 = deriv(t0), d1 = deriv(t1);
    double px0 = a.CenterX + a.RadiusX * std::cos(t0), py0 = a.CenterY - a.RadiusY * std::sin(t0);
    double px1 = a.CenterX + a.RadiusX * std::cos(t1), py1 = a.CenterY - a.RadiusY * std::sin(t1);
    // Control points are built in logical coordinates from the tangents at both ends, and only
    // then mapped to device pixels.
    p.CurveTo(LPtoDP(px0 + k * d0.X, py0 + k * d0.Y), LPtoDP(px1 - k * d1.X, py1 - k * d1.Y), LPtoDP(px1, py1));
  }
  if (closing != 0) p.Close();
  return p;
}

TDevicePath TRasterCanvas::EllipsePath(double x1, double y1, double x2, double y2) const {
  // Equal start and end rays give the whole ellipse.
  return ArcPath(x1, y1, x2, y2, x2, (y1 + y2) / 2, x2, (y1 + y2) / 2, 1);
}

TDevicePath TRasterCanvas::RectPath(double x1, double y1, double x2, double y2) const {
  TDevicePath p;
  p.MoveTo(LPtoDP(x1, y1));
  p.LineTo(LPtoDP(x2, y1));
  p.LineTo(LPtoDP(x2, y2));
  p.LineTo(LPtoDP(x1, y2));
  p.Close();
  return p;
}

TDevicePath TRasterCanvas::RoundRectPath(double x1, double y1, double x2, double y2, double cx, double cy) const {
  // The corner radii are half the corner ellipse's size, capped at half the box; for example, cx =
  // 20 on a 10-wide box gives rx = 5. A zero radius falls back to a plain rectangle.
  double rx = std::min(std::fabs(cx) / 2, std::fabs(x2 - x1) / 2), ry = std::min(std::fabs(cy) / 2, std::fabs(y2 - y1) / 2);
  if (rx <= 0 || ry <= 0) return RectPath(x1, y1, x2, y2);
  const double k = 0.5522847498;
  TDevicePath p;
  p.MoveTo(LPtoDP(x1 + rx, y1));
  p.LineTo(LPtoDP(x2 - rx, y1));
  p.CurveTo(LPtoDP(x2 - rx + k * rx, y1), LPtoDP(x2, y1 + ry - k * ry), LPtoDP(x2, y1 + ry));
  p.LineTo(LPtoDP(x2, y2 - ry));
  p.CurveTo(LPtoDP(x2, y2 - ry + k * ry), LPtoDP(x2 - rx + k * rx, y2), LPtoDP(x2 - rx, y2));
  p.LineTo(LPtoDP(x1 + rx, y2));
  p.CurveTo(LPtoDP(x1 + rx - k * rx, y2), LPtoDP(x1, y2 - ry + k * ry), LPtoDP(x1, y2 - ry));
  p.LineTo(LPtoDP(x1, y1 + ry));
  p.CurveTo(LPtoDP(x1, y1 + ry - k * ry), LPtoDP(x1 + rx - k * rx, y1), LPtoDP(x1 + rx, y1));
  p.Close();
  return p;
}

TDevicePath TRasterCanvas::BezierPath(std::span<const TPoint> points) const {
  TDevicePath p;
  if (points.empty()) return p;
  p.MoveTo(LPtoDP(points[0].X, points[0].Y));
  // Points come in triples after the first; one or two points left at the end are ignored.
  for (std::size_t i = 1; i + 2 < points.size(); i += 3)
    p.CurveTo(LPtoDP(points[i].X, points[i].Y), LPtoDP(points[i + 1].X, points[i + 1].Y),
              LPtoDP(points[i + 2].X, points[i + 2].Y));
  return p;
}

// ---- pens and brushes

bool TRasterCanvas::PenVisible() const { return GetPen().GetStyle() != TPenStyle::psClear; }

// Pens of width 1 or less stay one device pixel at any scale. Wider pens are scaled and rounded,
// at least 1; for example, width 3 at scale 2.2 gives 6.6, then 7.
double TRasterCanvas::PenDeviceWidth() const {
  int w = GetPen().GetWidth();
  if (w <= 1) return 1.0;
  return std::max(1.0, std::nearbyint(w * DeviceScaleX()));
}

TDevicePath TRasterCanvas::StrokeGeometry(const TDevicePath& path) const {
  TDevicePath p = path;
  // Odd widths sit on pixel centres so that a line covers whole pixels. The
  // width is a whole number but may lie beyond every integer type (a huge
  // pen under a huge scale from a file), so its parity is taken as a double.
  if (std::fmod(PenDeviceWidth(), 2.0) == 1.0) p.Translate(0.5, 0.5);
  return p;
}

// Orders the corners, then pulls the right and bottom in by one device pixel in logical units,
// e.g. 0.5 at scale 2. A scale of zero or below leaves them in place.
void TRasterCanvas::InsetBox(double& x1, double& y1, double& x2, double& y2) const {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // The outline runs through the centres of the outer pixels: one device
  // pixel in from the right and bottom edges.
  double sx = DeviceScaleX(), sy = DeviceScaleY();
  x2 -= sx > 0 ? 1.0 / sx : 0;
  y2 -= sy > 0 ? 1.0 / sy : 0;
}

void TRasterCanvas::FillDevicePath(const TDevicePath& path, cairo_fill_rule_t rule) {
  const TBrush& brush = GetBrush();
  // A clear brush or an empty path returns before Prepare, so the surface is not loaded for
  // nothing.
  if (brush.GetStyle() == TBrushStyle::bsClear || path.Empty()) return;
  cairo_t* cr = Prepare();
  EmitPath(cr, path);
  Cairo().set_fill_rule(cr, rule);
  if (brush.GetStyle() == TBrushStyle::bsSolid) {
    SetSourceColor(cr, brush.GetColor());
    Cairo().fill(cr);
    Finish();
    return;
  }
  // Hatched brushes: an 8 x 8 pattern of 1-pixel lines, the gaps in the
  // background colour when the background mode is opaque.
  if (GetBkMode() == OPAQUE) {
    // fill_preserve keeps the path for the hatch fill below, and restore brings back the source
    // that the pen or brush had set.
    Cairo().save(cr);
    SetSourceColor(cr, GetBkColor());
    Cairo().fill_preserve(cr);
    Cairo().restore(cr);
  }
  // A new image surface starts fully transparent, so whatever lies under the gaps shows through
  // when the background is transparent.
  CairoSurfacePtr tile(Cairo().image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8));
  {
    // The tile's own context is destroyed at the end of this block, before the tile is used as a
    // pattern.
    CairoPtr t(Cairo().create(tile.get()));
    Cairo().set_antialias(t.get(), CAIRO_ANTIALIAS_NONE);
    SetSourceColor(t.get(), brush.GetColor());
    auto px = [&](int x, int y) { Cairo().rectangle(t.get(), x, y, 1, 1); };
    for (int i = 0; i < 8; ++i) switch (brush.GetStyle()) {
        case TBrushStyle::bsHorizontal: px(i, 7); break;
        case TBrushStyle::bsVertical: px(7, i); break;
        case TBrushStyle::bsFDiagonal: px(i, i); break;
        case TBrushStyle::bsBDiagonal: px(7 - i, i); break;
        case TBrushStyle::bsCross: px(i, 7); px(7, i); break;
        // Any other hatch style, diagonal cross included, draws both diagonals.
        default: px(i, i); px(7 - i, i); break;
      }
    Cairo().fill(t.get());
  }
  cairo_pattern_t* pattern = Cairo().pattern_create_for_surface(tile.get());
  // Repeating the 8 x 8 tile with the identity matrix set in Prepare ties the hatch to the
  // surface's origin, not to the shape.
  Cairo().pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  Cairo().set_source(cr, pattern);
  Cairo().fill(cr);
  Cairo().pattern_destroy(pattern);
  Finish();
}

void TRasterCanvas::StrokeDevicePath(const TDevicePath& path) {
  if (!PenVisible() || path.Empty()) return;
  cairo_t* cr = Prepare();
  EmitPath(cr, StrokeGeometry(path));
  const double w = PenDeviceWidth();
  Cairo().set_line_width(cr, w);
  // Pens wider than one pixel get round caps and joins. One-pixel pens get butt caps and miter
  // joins.
  Cairo().set_line_cap(cr, w > 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  Cairo().set_line_join(cr, w > 1 ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
  std::vector<double> dashes;
  switch (GetPen().GetStyle()) {
    case TPenStyle::psDash: dashes = {18, 6}; break;
    case TPenStyle::psDot: dashes = {3, 3}; break;
    case TPenStyle::psDashDot: dashes = {9, 6, 3, 6}; break;
    case TPenStyle::psDashDotDot: dashes = {9, 3, 3, 3, 3, 3}; break;
    default: break;
  }
  // Dash lengths scale with the pen; psDash at width 3 gives 54 on, 18 off. A solid pen leaves the
  // list empty, which turns dashing off.
  for (double& d : dashes) d *= w;
  Cairo().set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
  SetSourceColor(cr, GetPen().GetColor());
  Cairo().stroke(cr);
  Finish();
}

// While a path is open, the fill outline is recorded, or the stroke outline when there is no fill
// (Arc, Polyline). Otherwise the fill is drawn first so that the outline lies on top.
void TRasterCanvas::Shape(const TDevicePath& fill, const TDevicePath& stroke, bool fill_it, bool stroke_it) {
  if (path_open_) {
    path_.Append(fill.Empty() ? stroke : fill);
    return;
  }
  cairo_fill_rule_t rule = GetPolyFillMode() == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
  if (fill_it) FillDevicePath(fill, rule);
  if (stroke_it) StrokeDevicePath(stroke);
}

// ---- drawing calls

void TRasterCanvas::MoveTo(int x, int y) {
  TCanvas::MoveTo(x, y);
  if (path_open_) path_.MoveTo(LPtoDP(x, y));
}

void TRasterCanvas::LineTo(int x, int y) {
  // The segment starts at the current pen position. In path mode it also starts a figure there if
  // the path is still empty, and the pen moves to the end in both modes.
  TPoint pts[2] = {GetPenPos(), {x, y}};
  if (path_open_) {
    if (path_.Empty()) path_.MoveTo(LPtoDP(pts[0].X, pts[0].Y));
    path_.LineTo(LPtoDP(x, y));
  } else {
    StrokeDevicePath(Lines(pts, false));
  }
  TCanvas::MoveTo(x, y);
}

void TRasterCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  double l = x1, t = y1, r = x2, b = y2;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  // Path mode records the un-inset box.
  if (path_open_) {
    path_.Append(RectPath(l, t, r, b));
    return;
  }
  double il = l, it = t, ir = r, ib = b;
  InsetBox(il, it, ir, ib);
  // Without an outline GDI fills one pixel less to the right and bottom.
  TDevicePath fill = PenVisible() ? RectPath(l, t, r, b) : RectPath(l, t, ir, ib);
  Shape(fill, RectPath(il, it, ir, ib), true, true);
}

void TRasterCanvas::FillRect(const TRect& r) {
  FillDevicePath(RectPath(r.Left, r.Top, r.Right, r.Bottom), CAIRO_FILL_RULE_WINDING);
}

void TRasterCanvas::RoundRect(int x1, int y1, int x2, int y2, int cx, int cy) {
  double l = x1, t = y1, r = x2, b = y2;
  // Fill and outline share the inset outline.
  InsetBox(l, t, r, b);
  TDevicePath p = RoundRectPath(l, t, r, b, cx, cy);
  Shape(p, p, true, true);
}

void TRasterCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  double l = x1, t = y1, r = x2, b = y2;
  InsetBox(l, t, r, b);
  TDevicePath p = EllipsePath(l, t, r, b);
  Shape(p, p, true, true);
}

void TRasterCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  double l = x1, t = y1, r = x2, b = y2;
  InsetBox(l, t, r, b);
  TDevicePath p = ArcPath(l, t, r, b, x3, y3, x4, y4, 0);
  Shape(TDevicePath{}, p, false, true);
}

void TRasterCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  double l = x1, t = y1, r = x2, b = y2;
  InsetBox(l, t, r, b);
  TDevicePath p = ArcPath(l, t, r, b, x3, y3, x4, y4, 2);
  Shape(p, p, true, true);
}

void TRasterCanvas::Chord(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  double l = x1, t = y1, r = x2, b = y2;
  InsetBox(l, t, r, b);
  TDevicePath p = ArcPath(l, t, r, b, x3, y3, x4, y4, 1);
  Shape(p, p, true, true);
}

void TRasterCanvas::Polygon(std::span<const TPoint> points) {
  if (points.empty()) return;
  TDevicePath p = Lines(points, true);
  Shape(p, p, true, true);
}

void TRasterCanvas::PolyPolygon(std::span<const TPoint> points, std::span<const std::int32_t> counts) {
  TDevicePath all;
  std::size_t at = 0;
  for (std::int32_t c : counts) {
    // A negative count, or one that runs past the points, abandons the whole call, including the
    // polygons before it. Each polygon is closed.
    if (c < 0 || at + static_cast<std::size_t>(c) > points.size()) return;
    all.Append(Lines(points.subspan(at, static_cast<std::size_t>(c)), true));
    at += static_cast<std::size_t>(c);
  }
  Shape(all, all, true, true);
}

void TRasterCanvas::Polyline(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  Shape(TDevicePath{}, Lines(points, false), false, true);
}

void TRasterCanvas::PolyBezier(std::span<const TPoint> points) {
  // Exactly 1 + 3n points with n at least 1 are drawn; for example, 7 points draw and 6 are
  // ignored.
  if (points.size() < 4 || (points.size() - 1) % 3 != 0) return;
  Shape(TDevicePath{}, BezierPath(points), false, true);
}

// Path mode does not apply here. The single device pixel containing the mapped point is filled.
void TRasterCanvas::SetPixel(int x, int y, TColor c) {
  TPointD d = LPtoDP(x, y);
  cairo_t* cr = Prepare();
  Cairo().rectangle(cr, std::floor(d.X), std::floor(d.Y), 1, 1);
  SetSourceColor(cr, c);
  Cairo().fill(cr);
  Finish();
}

// ---- paths

void TRasterCanvas::BeginPath() {
  TCanvas::BeginPath();
  // Any path left unfinished from before is discarded.
  path_ = TDevicePath{};
  path_open_ = true;
}

void TRasterCanvas::CloseFigure() {
  if (path_open_) path_.Close();
}

void TRasterCanvas::AbortPath() {
  TCanvas::AbortPath();
  path_ = TDevicePath{};
  path_open_ = false;
}

void TRasterCanvas::FillPath() {
  // Each path-ending call closes path mode and then empties path_, whether or not anything was
  // drawn.
  path_open_ = false;
  FillDevicePath(path_, GetPolyFillMode() == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  path_ = TDevicePath{};
}

void TRasterCanvas::StrokePath() {
  path_open_ = false;
  StrokeDevicePath(path_);
  path_ = TDevicePath{};
}

void TRasterCanvas::StrokeAndFillPath() {
  path_open_ = false;
  FillDevicePath(path_, GetPolyFillMode() == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  StrokeDevicePath(path_);
  path_ = TDevicePath{};
}

void TRasterCanvas::SelectClipPath() {
  path_open_ = false;
  // An empty path adds no clip. Clip paths accumulate until ResetClip, and each takes effect on
  // the next Prepare.
  if (!path_.Empty()) clip_paths_.push_back(path_);
  MutableState().ClipPath = true;
  path_ = TDevicePath{};
}

void TRasterCanvas::ResetClip() {
  TCanvas::ResetClip();
  clip_paths_.clear();
}

int TRasterCanvas::SaveDC() {
  // A copy of the clip paths is pushed for each saved level, so saved_clip_paths_ keeps in step
  // with the base class's saved states.
  saved_clip_paths_.push_back(clip_paths_);
  return TCanvas::SaveDC();
}

bool TRasterCanvas::RestoreDC(int which) {
  // The depth is read before the base class restores and changes it. A negative which counts back
  // from the top (depth 3, which -1 gives index 2). A positive which is 1-based, and the list is
  // cut back to the restored level.
  int depth = SavedDepth();
  if (!TCanvas::RestoreDC(which)) return false;
  std::size_t index = static_cast<std::size_t>(which < 0 ? depth + which : which - 1);
  clip_paths_ = saved_clip_paths_[index];
  saved_clip_paths_.resize(index);
  return true;
}

}  // namespace km
