/*
 * Keeps a GDI-style drawing state in state_ and uses it to map logical coordinates to device
 * pixels. The mapping applies the world transform first, then the window origin, the mapping
 * mode's page scale and the viewport origin. SaveDC pushes a copy of the whole state, which
 * RestoreDC brings back. Text and pictures reduce to calls of ExtTextOut, TextAdvances and the
 * graphic's own DrawOn.
 */
#include "kmCanvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kmGraphic.h"
#include "kmScreen.h"

namespace km {

TXForm TXForm::Combine(const TXForm& a, const TXForm& b) {
  TXForm r;
  r.eM11 = a.eM11 * b.eM11 + a.eM12 * b.eM21;
  r.eM12 = a.eM11 * b.eM12 + a.eM12 * b.eM22;
  r.eM21 = a.eM21 * b.eM11 + a.eM22 * b.eM21;
  r.eM22 = a.eM21 * b.eM12 + a.eM22 * b.eM22;
  r.eDx = a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx;
  r.eDy = a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy;
  return r;
}

TCanvas::TCanvas() = default;
TCanvas::~TCanvas() = default;

void TCanvas::SetTextColor(TColor c) { state_.TextColor = c; }
void TCanvas::SetBkColor(TColor c) { state_.BkColor = c; }
void TCanvas::SetBkMode(TBkMode m) { state_.BkMode = m; }
void TCanvas::SetPolyFillMode(TPolyFillMode m) { state_.PolyFillMode = m; }
void TCanvas::SetTextAlign(std::uint32_t flags) { state_.TextAlign = flags; }
void TCanvas::SetROP2(std::uint32_t rop2) { state_.Rop2 = rop2; }
void TCanvas::SetStretchBltMode(std::uint32_t mode) { state_.StretchBltMode = mode; }

void TCanvas::SetMapMode(TMapMode m) {
  state_.MapMode = m;
  // Only MM_TEXT resets the extents; other modes keep whatever extents were set before.
  if (m == MM_TEXT) {
    state_.WindowExt = {1, 1};
    state_.ViewportExt = {1, 1};
  }
}
void TCanvas::SetWindowOrgEx(int x, int y) { state_.WindowOrg = {x, y}; }
void TCanvas::SetViewportOrgEx(int x, int y) { state_.ViewportOrg = {x, y}; }
void TCanvas::SetWindowExtEx(int cx, int cy) {
  // Ignoring a zero keeps it out of the divisors in PageScale.
  if (cx != 0 && cy != 0) state_.WindowExt = {cx, cy};
}
void TCanvas::SetViewportExtEx(int cx, int cy) {
  if (cx != 0 && cy != 0) state_.ViewportExt = {cx, cy};
}
void TCanvas::SetWorldTransform(const TXForm& xf) { state_.XForm = xf; }
void TCanvas::ModifyWorldTransform(const TXForm& xf, TXFormMode mode) {
  switch (mode) {
    case MWT_IDENTITY: state_.XForm = TXForm{}; break;
    // Left multiply applies xf before the current transform; right multiply applies it after.
    case MWT_LEFTMULTIPLY: state_.XForm = TXForm::Combine(xf, state_.XForm); break;
    case MWT_RIGHTMULTIPLY: state_.XForm = TXForm::Combine(state_.XForm, xf); break;
  }
}

// Gives device pixels per logical unit. The metric and English modes negate y because their y axis
// points up. At 96 pixels per inch, MM_LOMETRIC gives sx 96/254, about 0.378, and sy about -0.378.
void TCanvas::PageScale(double& sx, double& sy) const {
  const double px = Screen::PixelsPerInchX(), py = Screen::PixelsPerInchY();
  switch (state_.MapMode) {
    case MM_LOMETRIC: sx = px / 254.0; sy = -py / 254.0; return;
    case MM_HIMETRIC: sx = px / 2540.0; sy = -py / 2540.0; return;
    case MM_LOENGLISH: sx = px / 100.0; sy = -py / 100.0; return;
    case MM_HIENGLISH: sx = px / 1000.0; sy = -py / 1000.0; return;
    case MM_TWIPS: sx = px / 1440.0; sy = -py / 1440.0; return;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC: {
      // A viewport of 200 x -100 over a window of 100 x 100 gives sx 2 and sy -1, which
      // MM_ISOTROPIC then turns into 1 and -1.
      sx = static_cast<double>(state_.ViewportExt.cx) / state_.WindowExt.cx;
      sy = static_cast<double>(state_.ViewportExt.cy) / state_.WindowExt.cy;
      if (state_.MapMode == MM_ISOTROPIC) {
        // Both axes take the smaller magnitude; each keeps its own sign.
        double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      return;
    }
    default: sx = 1; sy = 1; return;
  }
}

TPointD TCanvas::LPtoDP(double x, double y) const {
  TPointD w = state_.XForm.Apply(x, y);
  double sx, sy;
  PageScale(sx, sy);
  // With the identity transform, MM_TEXT, window origin (10, 0) and viewport origin (5, 5),
  // logical (20, 3) becomes (15, 8).
  return {(w.X - state_.WindowOrg.X) * sx + state_.ViewportOrg.X, (w.Y - state_.WindowOrg.Y) * sy + state_.ViewportOrg.Y};
}

TPointD TCanvas::DPtoLP(double x, double y) const { return DeviceToLogical().Apply(x, y); }

TCanvas::TDeviceToLogical TCanvas::DeviceToLogical() const {
  TDeviceToLogical m;
  PageScale(m.sx_, m.sy_);
  m.viewport_org_ = state_.ViewportOrg;
  m.window_org_ = state_.WindowOrg;
  m.xform_ = state_.XForm;
  const TXForm& f = m.xform_;
  m.det_ = static_cast<double>(f.eM11) * f.eM22 - static_cast<double>(f.eM12) * f.eM21;
  return m;
}

double TCanvas::DeviceScaleX() const {
  TPointD a = LPtoDP(0, 0), b = LPtoDP(1, 0);
  // The result is a distance, so rotation does not change it: in MM_TEXT a 90-degree turn still
  // gives 1.
  return std::hypot(b.X - a.X, b.Y - a.Y);
}

double TCanvas::DeviceScaleY() const {
  TPointD a = LPtoDP(0, 0), b = LPtoDP(0, 1);
  return std::hypot(b.X - a.X, b.Y - a.Y);
}

void TCanvas::MoveTo(int x, int y) { state_.PenPos = {x, y}; }

void TCanvas::BeginPath() { in_path_ = true; }
void TCanvas::EndPath() { in_path_ = false; }
void TCanvas::AbortPath() { in_path_ = false; }

void TCanvas::TextOut(int x, int y, const std::u16string& text) {
  // The font's colour overrides any colour set earlier with SetTextColor.
  SetTextColor(state_.Font.GetColor());
  ExtTextOut(x, y, 0, nullptr, text, {});
}

TSize TCanvas::TextExtent(const std::u16string& text) {
  std::int32_t w = 0;
  for (std::int32_t a : TextAdvances(text)) w += a;
  // A negative height is the em height plus leading: -12 becomes 12 + 16 / 8 = 14. A positive
  // height is used as it is.
  int h = state_.Font.GetHeight();
  if (h < 0) h = -h + (-h + 4) / 8;  // em height plus the usual internal leading
  if (h == 0) h = 16;
  return {w, h};
}

void TCanvas::Draw(int x, int y, const TGraphic& g) {
  StretchDraw(TRect{x, y, x + g.GetWidth(), y + g.GetHeight()}, g);
}

void TCanvas::StretchDraw(const TRect& dest, const TGraphic& g) {
  if (g.Empty()) return;
  g.DrawOn(*this, dest);
}

void TCanvas::IntersectClipRect(const TRect& r) {
  // All four corners are mapped because rotation or mirroring can make any one of them an extreme.
  // The device-space bounding box is kept and appended to the list rather than replacing it.
  TPointD a = LPtoDP(r.Left, r.Top), b = LPtoDP(r.Right, r.Bottom);
  TPointD c = LPtoDP(r.Left, r.Bottom), d = LPtoDP(r.Right, r.Top);
  TRectD dr{std::min({a.X, b.X, c.X, d.X}), std::min({a.Y, b.Y, c.Y, d.Y}), std::max({a.X, b.X, c.X, d.X}),
            std::max({a.Y, b.Y, c.Y, d.Y})};
  state_.DeviceClip.push_back(dr);
}

void TCanvas::ResetClip() {
  state_.DeviceClip.clear();
  state_.ClipPath = false;
}

int TCanvas::SaveDC() {
  saved_.push_back(state_);
  return static_cast<int>(saved_.size());
}

bool TCanvas::RestoreDC(int which) {
  int n = static_cast<int>(saved_.size());
  // With 3 saved states, -1 gives index 2 and 2 gives index 1; the resize then drops that state
  // and every later one. A value of 0, or an index outside the stack, returns false and leaves
  // state_ unchanged.
  int index = which < 0 ? n + which : which - 1;  // index of the state to restore
  if (which == 0 || index < 0 || index >= n) return false;
  state_ = saved_[index];
  saved_.resize(index);
  return true;
}

// The box corners may come in either order, because the centre is the midpoint and the radii use
// absolute differences.
TArcAngles ComputeArcAngles(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  TArcAngles a{};
  a.CenterX = (x1 + x2) / 2;
  a.CenterY = (y1 + y2) / 2;
  a.RadiusX = std::fabs(x2 - x1) / 2;
  a.RadiusY = std::fabs(y2 - y1) / 2;
  // Angles of the rays as seen on the screen (y down), measured so that a
  // counter-clockwise sweep on the screen is increasing.
  a.Start = std::atan2(-(y3 - a.CenterY), x3 - a.CenterX);
  a.End = std::atan2(-(y4 - a.CenterY), x4 - a.CenterX);
  // The sweep End - Start ends up above 0 and at most 2π, so equal rays give a full circle. A ray
  // to the right of the centre gives 0; one straight above gives π/2.
  if (a.End <= a.Start) a.End += 2 * std::numbers::pi;
  return a;
}

}  // namespace km
