// Text and bitmap output of the raster canvas.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "kmBitmap.h"
#include "kmFontMatch.h"
#include "kmRasterCanvas.h"
#include "kmRasterOp.h"

namespace km {

namespace {

void SetSourceColor(cairo_t* cr, TColor c) {
  c = ColorToRGB(c);
  Cairo().set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

}  // namespace

// Without a matched face every UTF-16 unit gets a zero advance, so the result always has one entry
// per unit of text.
std::vector<std::int32_t> TRasterCanvas::TextAdvances(const std::u16string& text) {
  auto face = CurrentFontMatcher().Match(GetFont());
  if (!face) return std::vector<std::int32_t>(text.size(), 0);
  return MeasureAdvances(*face, FontEmPixels(GetFont(), face.get()), text);
}

// Draws a string with per-unit advances in the canvas's logical space. Each Prepare/Finish pair
// brackets its own cairo work: first the optional ETO_OPAQUE box, then the text, its background,
// underline and strike-out.
void TRasterCanvas::ExtTextOut(int x, int y, std::uint32_t options, const TRect* rect, const std::u16string& text,
                               std::span<const std::int32_t> advances) {
  auto face = CurrentFontMatcher().Match(GetFont());
  std::vector<std::int32_t> dx(advances.begin(), advances.end());
  // An advances span whose length differs from the text is replaced by measured advances, because
  // the glyph loop indexes dx by the same position as text.
  if (dx.size() != text.size()) dx = TextAdvances(text);
  const TFont& font = GetFont();
  const double em = FontEmPixels(font, face.get());
  // These are the ascent and descent used when no face is found; an em of 20 gives 16 and 4.
  double ascent = em * 0.8, descent = em * 0.2;
  if (face) FontAscentDescent(*face, em, ascent, descent);
  double width = 0;
  for (std::int32_t a : dx) width += a;

  // Logical-to-device transform as a cairo matrix, then the font's escapement.
  TPointD o = LPtoDP(0, 0), ex = LPtoDP(1, 0), ey = LPtoDP(0, 1);
  cairo_matrix_t m;
  // The matrix columns are the images of the logical unit vectors, and its offset is the image of
  // the origin. A scale of 2 with the origin at device (10, 0) gives xx = 2 and x0 = 10.
  Cairo().matrix_init(&m, ex.X - o.X, ex.Y - o.Y, ey.X - o.X, ey.Y - o.Y, o.X, o.Y);

  // The opaque box is filled before the empty-text return, so ETO_OPAQUE with an empty string
  // still paints the rectangle.
  if (rect && (options & ETO_OPAQUE)) {
    TRect r = *rect;
    cairo_t* cr = Prepare();
    Cairo().set_matrix(cr, &m);
    Cairo().rectangle(cr, r.Left, r.Top, r.Width(), r.Height());
    SetSourceColor(cr, GetBkColor());
    Cairo().fill(cr);
    Finish();
  }
  if (text.empty()) return;

  cairo_t* cr = Prepare();
  Cairo().set_matrix(cr, &m);
  // The clip rectangle is set in logical units before the translation and rotation, so it stays
  // fixed while the text moves.
  if (rect && (options & ETO_CLIPPED)) {
    Cairo().rectangle(cr, rect->Left, rect->Top, rect->Width(), rect->Height());
    Cairo().clip(cr);
  }
  Cairo().translate(cr, x, y);
  // Negated as a double: a file may give INT_MIN.
  Cairo().rotate(cr, -static_cast<double>(font.GetOrientation()) / 10.0 * std::numbers::pi / 180.0);
  const std::uint32_t align = GetTextAlign();
  // TA_CENTER is tested first, as an equality, because its bits include TA_RIGHT's; likewise
  // TA_BASELINE includes TA_BOTTOM's. For a width of 100, centring starts the text at -50 and
  // right alignment at -100.
  double left = (align & TA_CENTER) == TA_CENTER ? -width / 2 : (align & TA_RIGHT) ? -width : 0;
  // With top alignment the baseline lies one ascent below y; with bottom alignment it lies one
  // descent above y.
  double baseline = (align & TA_BASELINE) == TA_BASELINE ? 0 : (align & TA_BOTTOM) ? -descent : ascent;
  if (GetBkMode() == OPAQUE) {
    Cairo().rectangle(cr, left, baseline - ascent, width, ascent + descent);
    SetSourceColor(cr, GetBkColor());
    Cairo().fill(cr);
  }
  SetSourceColor(cr, GetTextColor());
  // Without a usable face no glyphs are drawn, but the underline and strike-out below still are.
  if (face && face->Face()) {
    CairoFontFacePtr cface(Cairo().ft_font_face_create_for_ft_face(face->Face(), 0));
    Cairo().set_font_face(cr, cface.get());
    Cairo().set_font_size(cr, em);
    CairoFontOptionsPtr fo(Cairo().font_options_create());
    Cairo().font_options_set_antialias(fo.get(), antialias_ ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    // Hinting is off for outlines and metrics, so each glyph sits exactly at the pen position
    // built from dx.
    Cairo().font_options_set_hint_style(fo.get(), CAIRO_HINT_STYLE_NONE);
    Cairo().font_options_set_hint_metrics(fo.get(), CAIRO_HINT_METRICS_OFF);
    Cairo().set_font_options(cr, fo.get());
    std::vector<cairo_glyph_t> glyphs;
    double pen = left;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t cp = text[i];
      // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600.
      bool pair = cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
      if (pair) cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      glyphs.push_back({FT_Get_Char_Index(face->Face(), cp), pen, baseline});
      pen += dx[i];
      // The pair's glyph takes the advances of both of its units.
      if (pair) pen += dx[++i];
    }
    Cairo().show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
  }
  // For example, an em of 28 gives a 2-pixel line, and any em below 21 gives 1.
  const double thickness = std::max(1.0, std::nearbyint(em / 14));
  if (font.GetStyle().Contains(TFontStyle::fsUnderline)) {
    Cairo().rectangle(cr, left, baseline + descent / 2, width, thickness);
    Cairo().fill(cr);
  }
  if (font.GetStyle().Contains(TFontStyle::fsStrikeOut)) {
    Cairo().rectangle(cr, left, baseline - ascent / 3, width, thickness);
    Cairo().fill(cr);
  }
  Finish();
  if (align & TA_UPDATECP) {
    // Advances read from files may add up past the integer range: clamp.
    const double to = std::clamp(x + width, -2147483647.0, 2147483647.0);
    TCanvas::MoveTo(static_cast<int>(to), y);
  }
}

// Copies a source rectangle of bmp, scaled, into the logical rectangle dest. Each device pixel in
// the box is mapped back to a source pixel, combined with the brush and the current pixel by the
// raster operation, and the results are painted as one image.
void TRasterCanvas::StretchBitmap(const TRect& dest, const TBitmap& bmp, const TRect& src, std::uint32_t rop) {
  if (bmp.Empty() || dest.Width() == 0 || dest.Height() == 0 || src.Width() == 0 || src.Height() == 0) return;
  // The device box of the destination.
  TPointD c[4] = {LPtoDP(dest.Left, dest.Top), LPtoDP(dest.Right, dest.Top), LPtoDP(dest.Left, dest.Bottom),
                  LPtoDP(dest.Right, dest.Bottom)};
  double l = c[0].X, t = c[0].Y, r = c[0].X, b = c[0].Y;
  // The box spans all four mapped corners, so mirrored or rotated mappings still cover the whole
  // destination.
  for (const auto& p : c) l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
  const int w = bitmap_.GetWidth(), h = bitmap_.GetHeight();
  // A transform read from a file can put the box anywhere, or nowhere (NaN):
  // only its part on the bitmap is converted to pixels.
  if (!(std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(b))) return;
  auto onBitmap = [](double v, int size) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(size))); };
  // Edges are rounded outwards and clamped to the bitmap: a left edge of -3.2 on a 100-pixel-wide
  // bitmap becomes 0.
  const int x0 = onBitmap(std::floor(l), w), y0 = onBitmap(std::floor(t), h);
  const int x1 = onBitmap(std::ceil(r), w), y1 = onBitmap(std::ceil(b), h);
  if (x1 <= x0 || y1 <= y0) return;

  cairo_t* cr = Prepare();
  // After Prepare the surface holds the bitmap's current pixels, and these are read here as the
  // destination D.
  unsigned char* data = Cairo().image_surface_get_data(surface_.get());
  const int stride = Cairo().image_surface_get_stride(surface_.get());
  CairoSurfacePtr out(Cairo().image_surface_create(CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0));
  unsigned char* odata = Cairo().image_surface_get_data(out.get());
  const int ostride = Cairo().image_surface_get_stride(out.get());
  const TColor brush = ColorToRGB(GetBrush().GetColor());
  const bool transparent = bmp.GetTransparent();
  const TColor key = ColorToRGB(bmp.GetTransparentColor());
  const bool alpha = bmp.GetAlphaFormat() == TAlphaFormat::afDefined && bmp.GetBitCount() == 32;
  const TRop3 op(rop);
  const TDeviceToLogical toLogical = DeviceToLogical();
  // The source pixel of each destination pixel: the pixel centre, back in
  // logical units, then in the source rectangle; -1 where it falls outside.
  auto sourceX = [&](double lx) {
    // For example, with dest.Left 0 and width 200, a centre at 150.5 gives fx 0.7525. With a
    // source 50 wide starting at 10, this selects column 10 + 37 = 47.
    const double fx = (lx - dest.Left) / dest.Width();
    if (!(fx >= 0 && fx < 1)) return -1;  // also NaN
    const int sx = src.Left + static_cast<int>(std::floor(fx * src.Width()));
    return sx < 0 || sx >= bmp.GetWidth() ? -1 : sx;
  };
  auto sourceY = [&](double ly) {
    const double fy = (ly - dest.Top) / dest.Height();
    if (!(fy >= 0 && fy < 1)) return -1;
    const int sy = src.Top + static_cast<int>(std::floor(fy * src.Height()));
    return sy < 0 || sy >= bmp.GetHeight() ? -1 : sy;
  };
  // Without rotation or shear the source column depends on the destination
  // column alone and the row on the row: both are worked out once, as long
  // as every logical coordinate is finite (a non-finite one may hide in one
  // row or column only).
  std::vector<int> columns, rows;
  if (toLogical.IsAxisAligned()) {
    bool finite = true;
    for (int x = x0; x < x1 && finite; ++x) {
      const double lx = toLogical.Apply(x + 0.5, y0 + 0.5).X;
      finite = std::isfinite(lx);
      columns.push_back(sourceX(lx));
    }
    for (int y = y0; y < y1 && finite; ++y) {
      const double ly = toLogical.Apply(x0 + 0.5, y + 0.5).Y;
      finite = std::isfinite(ly);
      rows.push_back(sourceY(ly));
    }
    if (!finite) columns.clear(), rows.clear();
  }
  const bool separable = !columns.empty();
  // Whole source rows are read when the box uses a good part of each.
  const bool readRows = separable && bmp.GetWidth() <= 2 * (x1 - x0);
  std::vector<TColor> sourceRow(readRows ? static_cast<std::size_t>(bmp.GetWidth()) : 0);
  int rowRead = -1;
  for (int y = y0; y < y1; ++y) {
    auto* orow = reinterpret_cast<std::uint32_t*>(odata + static_cast<std::size_t>(y - y0) * ostride);
    auto* drow = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    const int rowSy = separable ? rows[static_cast<std::size_t>(y - y0)] : -1;
    if (readRows && rowSy >= 0 && rowSy != rowRead) {
      bmp.GetRowPixels(rowSy, sourceRow.data());
      rowRead = rowSy;
    }
    for (int x = x0; x < x1; ++x) {
      // Pixels left at zero are fully transparent, so painting with cairo's default OVER operator
      // keeps the destination there.
      orow[x - x0] = 0;
      int sx = 0, sy = 0;
      if (separable) {
        sx = columns[static_cast<std::size_t>(x - x0)];
        sy = rowSy;
      } else {
        const TPointD lp = toLogical.Apply(x + 0.5, y + 0.5);
        sx = sourceX(lp.X);
        sy = sourceY(lp.Y);
      }
      if (sx < 0 || sy < 0) continue;
      const TColor s = readRows ? sourceRow[static_cast<std::size_t>(sx)] : bmp.GetPixel(sx, sy);
      if (transparent && s == key) continue;
      std::uint32_t d = drow[x];
      // The operation on the three channels at once, in 0x00BBGGRR colours.
      const TColor result = op.Color(brush, s, RGB((d >> 16) & 0xFF, (d >> 8) & 0xFF, d & 0xFF));
      std::uint8_t rr = GetRValue(result), gg = GetGValue(result), bb = GetBValue(result);
      if (alpha) {
        // Straight alpha: the source over what is already there.
        const int a = bmp.ScanLine(sy)[sx * 4 + 3];
        // For example, a = 128 with source 255 over destination 0 gives (32640 + 127) / 255 = 128.
        auto blend = [a](int src, int dst) { return static_cast<std::uint8_t>((src * a + dst * (255 - a) + 127) / 255); };
        rr = blend(rr, (d >> 16) & 0xFF);
        gg = blend(gg, (d >> 8) & 0xFF);
        bb = blend(bb, d & 0xFF);
      }
      // The stored alpha is always 0xFF, so the painted pixel replaces what is underneath, and any
      // blending has already been done.
      orow[x - x0] = 0xFF000000u | (static_cast<std::uint32_t>(rr) << 16) | (static_cast<std::uint32_t>(gg) << 8) | bb;
    }
  }
  // The image's data was written directly, so cairo must be told before the image is used as a
  // source.
  Cairo().surface_mark_dirty(out.get());
  Cairo().set_source_surface(cr, out.get(), x0, y0);
  Cairo().paint(cr);
  Finish();
}

}  // namespace km
