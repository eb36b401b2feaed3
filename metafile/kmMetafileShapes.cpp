// Shape, path and clip records of the metafile interpreter, and the item
// factories they use.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kmCstDocEng.h"
#include "kmEmfRecords.h"
#include "kmEmfTypes.h"
#include "kmMath.h"
#include "kmMetafileProcessor.h"

namespace km {

using namespace km::emf;

namespace {

// Integer clip coordinates stay well inside 32 bits.
int ClipCoordinate(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(Round(std::clamp(v, -1.0e7, 1.0e7)));
}

TkmIntRect Normalized(int l, int t, int r, int b) {
  return TkmIntRect{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Item factories

template <typename T>
T* TkmMetafileProcessor::Append(std::unique_ptr<T> item) {
  if (!FEngine.GetCurrentDocumentItemList()) return nullptr;
  // Bitmaps still waiting for more at their place come first.
  FlushBitmaps();
  T* raw = item.get();
  FEngine.AddDocumentItem(std::move(item));
  return raw;
}

// The kinds the other record units append.
template TkmShapeItem* TkmMetafileProcessor::Append(std::unique_ptr<TkmShapeItem> item);
template TkmTextItem* TkmMetafileProcessor::Append(std::unique_ptr<TkmTextItem> item);

std::unique_ptr<TkmShapeItem> TkmMetafileProcessor::CreateShapeItem(TkmShapeType type) const {
  auto item = std::make_unique<TkmShapeItem>(true, type);
  item->SetPen(FCurrentPen);
  item->SetBrush(FCurrentBrush);
  item->SetPenJoinStyle(FCurrentPenJoin);
  item->SetPenCapStyle(FCurrentPenCap);
  return item;
}

std::unique_ptr<TkmPolyPolygonItem> TkmMetafileProcessor::CreatePolyPolygonItem() const {
  auto item = std::make_unique<TkmPolyPolygonItem>();
  item->SetPen(FCurrentPen);
  item->SetBrush(FCurrentBrush);
  return item;
}

std::unique_ptr<TkmClipItem> TkmMetafileProcessor::CreateClipItem() const {
  auto item = std::make_unique<TkmClipItem>();
  item->SetPen(FCurrentPen);
  item->SetBrush(FCurrentBrush);
  return item;
}

std::unique_ptr<TkmPathItem> TkmMetafileProcessor::CreatePathItem(TkmPathOperation op) const {
  auto item = std::make_unique<TkmPathItem>();
  item->SetPathOperation(op);
  return item;
}

// ---------------------------------------------------------------------------
// Points

std::vector<TkmPoint> TkmMetafileProcessor::MapPoints(std::span<const TPoint> points) const {
  std::vector<TkmPoint> mapped;
  mapped.reserve(points.size());
  for (const TPoint& p : points) mapped.push_back(MapPoint(p.X, p.Y));
  return mapped;
}

// ---------------------------------------------------------------------------
// Poly shapes

void TkmMetafileProcessor::DoPoly(const TEmfRecord& rec, TkmShapeType type) {
  const TEmrPoly v(rec);
  if (v.Count() == 0) return;
  auto item = CreateShapeItem(type);
  item->SetPoints(MapPoints(v.Points()));
  FShapeItem = Append(std::move(item));
}

void TkmMetafileProcessor::DoPolyTo(const TEmfRecord& rec, TkmShapeType type) {
  const TEmrPoly v(rec);
  if (v.Count() == 0) return;
  std::vector<TPoint> logical = v.Points();
  logical.insert(logical.begin(), FCurrentPathPoint);
  FCurrentPathPoint = logical.back();
  FUpdatePathX = 0;
  auto item = CreateShapeItem(type);
  item->SetPoints(MapPoints(logical));
  FShapeItem = Append(std::move(item));
}

void TkmMetafileProcessor::DoPolyPolyline(const TEmfRecord& rec) {
  const TEmrPolyPoly v(rec);
  const std::vector<TkmPoint> points = MapPoints(v.Points());
  auto item = std::make_unique<TkmPolyShapeItem>();
  std::size_t next = 0;
  for (std::uint32_t n : v.FigureCounts()) {
    if (n == 0) continue;
    auto shape = CreateShapeItem(TkmShapeType::stPolyLine);
    shape->SetPoints(std::span<const TkmPoint>(points).subspan(next, n));
    next += n;
    item->GetShapes().push_back(std::move(shape));
  }
  if (item->GetShapes().empty()) return;
  FPolyShapeItem = Append(std::move(item));
}

void TkmMetafileProcessor::DoPolyPolygon(const TEmfRecord& rec) {
  const TEmrPolyPoly v(rec);
  std::vector<std::uint32_t> counts = v.FigureCounts();
  // Empty polygons carry nothing; they are left out of the item.
  std::erase(counts, 0u);
  if (counts.empty()) return;
  auto item = CreatePolyPolygonItem();
  item->SetNoPoly(static_cast<int>(counts.size()));
  item->SetNoPoints();
  item->GetNoPoints()[0] = static_cast<int>(v.Total());
  for (std::size_t i = 0; i < counts.size(); ++i) item->GetNoPoints()[i + 1] = static_cast<int>(counts[i]);
  item->SetPoints();
  item->GetPointArray() = MapPoints(v.Points());
  item->SetFillAlternate(FillAlternate());
  FPolyPolygonItem = Append(std::move(item));
}

void TkmMetafileProcessor::DoPolyDraw16(const TEmfRecord& rec) {
  const TEmrPolyDraw v(rec);
  const std::uint32_t count = v.Count();
  if (count == 0) return;
  auto item = std::make_unique<TkmPolyDrawItem>();
  item->SetNoPoints(static_cast<int>(count));
  item->SetPoints();
  for (std::uint32_t i = 0; i < count; ++i) {
    const TPoint p = v.Point(i);
    item->GetPoints()[i] = MapPoint(p.X, p.Y);
    item->GetOperations()[i] = v.PointType(i);
  }
  FPolyDrawItem = Append(std::move(item));
}

// ---------------------------------------------------------------------------
// Lines and box shapes

void TkmMetafileProcessor::DoSetPixel(const TEmfRecord& rec) {
  const TEmrSetPixel v(rec);
  const TkmPoint p = MapPoint(v.Point().X, v.Point().Y);
  const auto color = static_cast<TColor>(GetColorValue(v.Color()));
  auto item = CreateShapeItem(TkmShapeType::stLine);
  TPen pen = FCurrentPen;
  pen.SetColor(color);
  TBrush brush = FCurrentBrush;
  brush.SetColor(color);
  item->SetPen(pen);
  item->SetBrush(brush);
  const TkmPoint points[] = {p, p};
  item->SetPoints(points);
  FShapeItem = Append(std::move(item));
}

void TkmMetafileProcessor::DoLineTo(const TEmfRecord& rec) {
  const TPoint to = TEmrPointRecord(rec).Point();
  auto item = CreateShapeItem(TkmShapeType::stLine);
  const TkmPoint points[] = {MapPoint(FCurrentPathPoint.X, FCurrentPathPoint.Y), MapPoint(to.X, to.Y)};
  item->SetPoints(points);
  FCurrentPathPoint = to;
  FUpdatePathX = 0;
  FShapeItem = Append(std::move(item));
}

void TkmMetafileProcessor::DoBoxShape(const TEmfRecord& rec, TkmShapeType type) {
  const TRect box = TEmrBox(rec).Box();
  auto item = CreateShapeItem(type);
  const TkmPoint points[] = {MapPoint(box.Left, box.Top), MapPoint(box.Right, box.Bottom)};
  item->SetPoints(points);
  FShapeItem = Append(std::move(item));
}

void TkmMetafileProcessor::DoRectangle(const TEmfRecord& rec) {
  const TRect box = TEmrBox(rec).Box();
  // A world transform that rotates or shears turns the box into a general
  // quadrilateral, which two corners cannot describe.
  const bool turned = FXForm.eM12 != 0 || FXForm.eM21 != 0;
  auto item = CreateShapeItem(turned ? TkmShapeType::stPolygon : TkmShapeType::stRectangle);
  if (FROP2 == 11) {  // R2_NOP: the outline does not show against the background
    TPen pen = FCurrentPen;
    pen.SetColor(static_cast<TColor>(FBKColor));
    item->SetPen(pen);
  }
  if (turned) {
    const TkmPoint corners[] = {MapPoint(box.Left, box.Top), MapPoint(box.Right, box.Top),
                                MapPoint(box.Right, box.Bottom), MapPoint(box.Left, box.Bottom)};
    item->SetPoints(corners);
    FShapeItem = Append(std::move(item));
    return;
  }
  // The far corner reaches one device pixel further, whatever the mapping.
  TkmPoint far = MapPoint(box.Right, box.Bottom);
  far.X += FResX;
  far.Y += FResY;
  const TkmPoint points[] = {MapPoint(box.Left, box.Top), far};
  item->SetPoints(points);
  FShapeItem = Append(std::move(item));
}

void TkmMetafileProcessor::DoRoundRect(const TEmfRecord& rec) {
  const TEmrRoundRect v(rec);
  const TRect box = v.Box();
  const double cx = v.Corner().cx, cy = v.Corner().cy;
  // The corner ellipse is a size: it takes the mapping's scale (world
  // transform, window/viewport, input resolution) but no origin.
  const bool scaling = FMapMode >= MM_LOMETRIC && FMapMode <= MM_ANISOTROPIC;
  const double mx = scaling ? std::fabs(FMapMXmul) : 1.0, my = scaling ? std::fabs(FMapMYmul) : 1.0;
  const double wx = std::hypot(static_cast<double>(FXForm.eM11), static_cast<double>(FXForm.eM12));
  const double wy = std::hypot(static_cast<double>(FXForm.eM21), static_cast<double>(FXForm.eM22));
  auto bounded = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0e7) : 0.0; };
  auto item = CreateShapeItem(TkmShapeType::stRoundRect);
  const TkmPoint points[] = {MapPoint(box.Left, box.Top), MapPoint(box.Right, box.Bottom),
                             TkmPoint{bounded(std::fabs(cx) * mx * wx * FResX), bounded(std::fabs(cy) * my * wy * FResY)}};
  item->SetPoints(points);
  FShapeItem = Append(std::move(item));
}

void TkmMetafileProcessor::DoArcShape(const TEmfRecord& rec, TkmShapeType type) {
  const TEmrArc v(rec);
  const TRect box = v.Box();
  auto item = CreateShapeItem(type);
  // Items run counter-clockwise; a clockwise arc is the other part of the
  // ellipse, from its end to its start.
  TPoint from = v.Start(), to = v.End();
  if (FArcDirection == 2) std::swap(from, to);
  const TkmPoint points[] = {MapPoint(box.Left, box.Top), MapPoint(box.Right, box.Bottom), MapPoint(from.X, from.Y),
                             MapPoint(to.X, to.Y)};
  item->SetPoints(points);
  FShapeItem = Append(std::move(item));
}

// ---------------------------------------------------------------------------
// Regions

TkmIntRect TkmMetafileProcessor::DeviceRectToNative(const TRect& r) const {
  // Region rectangles are device pixels of the metafile: only the input
  // resolution and the start offset apply.
  const TkmPoint a = DeviceToNative(r.Left, r.Top);
  const TkmPoint b = DeviceToNative(r.Right, r.Bottom);
  return Normalized(ClipCoordinate(a.X), ClipCoordinate(a.Y), ClipCoordinate(b.X), ClipCoordinate(b.Y));
}

void TkmMetafileProcessor::DoFillRgn(const TEmfRecord& rec) {
  const TEmrRegionRecord v(rec);
  TBrush brush;
  if (const TkmGDIOBJ* obj = ObjectAt(v.Brush()); obj && obj->FGDIOBJType == TkmGDIOBJType::goBrush)
    brush = obj->FBrush;
  TPen pen;
  pen.SetStyle(TPenStyle::psClear);
  pen.SetWidth(0);
  // Each rectangle of the region is filled; a region without rectangles
  // stands for its record's bounds.
  std::vector<TRect> rects = v.Region().Rects();
  if (rects.empty()) rects = {v.Bounds()};
  for (const TRect& rc : rects) {
    auto item = CreateShapeItem(TkmShapeType::stRectangle);
    item->SetPen(pen);
    item->SetBrush(brush);
    const TkmPoint points[] = {DeviceToNative(rc.Left, rc.Top), DeviceToNative(rc.Right, rc.Bottom)};
    item->SetPoints(points);
    FShapeItem = Append(std::move(item));
  }
}

void TkmMetafileProcessor::FillDeviceRects(const std::vector<TRect>& rects, const TBrush& brush) {
  TPen pen;
  pen.SetStyle(TPenStyle::psClear);
  pen.SetWidth(0);
  for (const TRect& rc : rects) {
    auto item = CreateShapeItem(TkmShapeType::stRectangle);
    item->SetPen(pen);
    item->SetBrush(brush);
    const TkmPoint points[] = {DeviceToNative(rc.Left, rc.Top), DeviceToNative(rc.Right, rc.Bottom)};
    item->SetPoints(points);
    FShapeItem = Append(std::move(item));
  }
}

void TkmMetafileProcessor::DoPaintRgn(const TEmfRecord& rec) {
  const TEmrRegionRecord v(rec);
  TBrush brush = FCurrentBrush;
  if (rec.Type == EMR_INVERTRGN) {
    // A page cannot be inverted; what inverting shows on white paper is black.
    brush = TBrush{};
    brush.SetColor(clBlack);
  }
  if (brush.GetStyle() == TBrushStyle::bsClear) return;
  FillDeviceRects(v.Region().Rects(), brush);
}

// ---------------------------------------------------------------------------
// Arcs that continue the current position

void TkmMetafileProcessor::AppendArcBeziers(std::vector<TPointD>& points, double cx, double cy, double rx, double ry,
                                            double t0, double t1) {
  // Segments of at most a quarter turn, each a cubic with control points
  // along the tangents at k = 4/3 tan(sweep / 4) of the radius.
  const double sweep = t1 - t0;
  const int segments = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)), 1, 16);
  const double step = sweep / segments;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto at = [&](double t) { return TPointD{cx + rx * std::cos(t), cy - ry * std::sin(t)}; };
  auto tangent = [&](double t) { return TPointD{-rx * std::sin(t), -ry * std::cos(t)}; };
  for (int i = 0; i < segments; ++i) {
    const double a = t0 + i * step, b = a + step;
    const TPointD p0 = at(a), p3 = at(b), d0 = tangent(a), d3 = tangent(b);
    points.push_back({p0.X + k * d0.X, p0.Y + k * d0.Y});
    points.push_back({p3.X - k * d3.X, p3.Y - k * d3.Y});
    points.push_back(p3);
  }
}

void TkmMetafileProcessor::AppendBezierChain(const std::vector<TPointD>& logical) {
  std::vector<TkmPoint> points;
  points.reserve(logical.size());
  for (const TPointD& p : logical) points.push_back(MapPoint(p.X, p.Y));
  auto item = CreateShapeItem(TkmShapeType::stPolyBezier);
  item->SetPoints(points);
  FShapeItem = Append(std::move(item));
}

namespace {

// A straight segment as a cubic, so that lines and arcs make one chain.
void AppendLineAsBezier(std::vector<TPointD>& points, TPointD to) {
  const TPointD from = points.back();
  points.push_back({from.X + (to.X - from.X) / 3, from.Y + (to.Y - from.Y) / 3});
  points.push_back({from.X + 2 * (to.X - from.X) / 3, from.Y + 2 * (to.Y - from.Y) / 3});
  points.push_back(to);
}

// The parametric angle of the point where the ray at angle `ray` (as seen
// with y down) meets the ellipse of radii rx, ry.
double ParametricAngle(double ray, double rx, double ry) {
  return std::atan2(std::sin(ray) * rx, std::cos(ray) * ry);
}

TPoint RoundedPoint(TPointD p) {
  auto c = [](double v) {
    return static_cast<std::int32_t>(std::isfinite(v) ? std::clamp(v, -2.0e9, 2.0e9) : 0.0);
  };
  return TPoint{c(std::nearbyint(p.X)), c(std::nearbyint(p.Y))};
}

}  // namespace

void TkmMetafileProcessor::DoArcTo(const TEmfRecord& rec) {
  const TEmrArc v(rec);
  const TRect box = v.Box();
  const TArcAngles arc = ComputeArcAngles(box.Left, box.Top, box.Right, box.Bottom, v.Start().X, v.Start().Y,
                                          v.End().X, v.End().Y);
  const double t0 = ParametricAngle(arc.Start, arc.RadiusX, arc.RadiusY);
  double t1 = ParametricAngle(arc.End, arc.RadiusX, arc.RadiusY);
  // Counter-clockwise: the end lies ahead of the start; clockwise: behind it.
  if (FArcDirection == 2) {
    while (t1 >= t0) t1 -= 2 * std::numbers::pi;
  } else {
    while (t1 <= t0) t1 += 2 * std::numbers::pi;
  }
  std::vector<TPointD> points{{static_cast<double>(FCurrentPathPoint.X), static_cast<double>(FCurrentPathPoint.Y)}};
  AppendLineAsBezier(points, {arc.CenterX + arc.RadiusX * std::cos(t0), arc.CenterY - arc.RadiusY * std::sin(t0)});
  AppendArcBeziers(points, arc.CenterX, arc.CenterY, arc.RadiusX, arc.RadiusY, t0, t1);
  AppendBezierChain(points);
  FCurrentPathPoint = RoundedPoint(points.back());
  FUpdatePathX = 0;
}

void TkmMetafileProcessor::DoAngleArc(const TEmfRecord& rec) {
  const TEmrAngleArc v(rec);
  const double r = v.Radius(), start = v.StartAngle(), sweep = v.SweepAngle();
  if (!std::isfinite(start) || !std::isfinite(sweep) || r > 1.0e9) return Skip();
  const double cx = v.Center().X, cy = v.Center().Y;
  const double t0 = start * std::numbers::pi / 180.0;
  // A sweep of more than one turn draws the circle once.
  const double t1 = t0 + std::clamp(sweep, -360.0, 360.0) * std::numbers::pi / 180.0;
  std::vector<TPointD> points{{static_cast<double>(FCurrentPathPoint.X), static_cast<double>(FCurrentPathPoint.Y)}};
  AppendLineAsBezier(points, {cx + r * std::cos(t0), cy - r * std::sin(t0)});
  if (t1 != t0) AppendArcBeziers(points, cx, cy, r, r, t0, t1);
  AppendBezierChain(points);
  FCurrentPathPoint = RoundedPoint(points.back());
  FUpdatePathX = 0;
}

// ---------------------------------------------------------------------------
// Paths

void TkmMetafileProcessor::DoPathOp(TkmPathOperation op) {
  auto item = CreatePathItem(op);
  switch (op) {
    case TkmPathOperation::poFillPath:
    case TkmPathOperation::poStrokeAndFillPath:
      item->SetFillAlternate(FillAlternate());
      [[fallthrough]];
    case TkmPathOperation::poStrokePath:
      item->SetPen(FCurrentPen);
      item->SetBrush(FCurrentBrush);
      break;
    default: break;
  }
  FPathItem = Append(std::move(item));
}

void TkmMetafileProcessor::DoFillWidened(TkmPathOperation op) {
  if (!FPathWidened) return DoPathOp(op);
  FPathWidened = false;
  // The widened path is the area the pen covered: filling it paints that
  // stroke with the brush's colour.
  TPen pen = FWidenPen;
  pen.SetColor(FCurrentBrush.GetColor());
  if (FCurrentBrush.GetStyle() == TBrushStyle::bsClear) pen.SetStyle(TPenStyle::psClear);
  auto item = CreatePathItem(TkmPathOperation::poStrokePath);
  item->SetPen(pen);
  item->SetBrush(FCurrentBrush);
  FPathItem = Append(std::move(item));
}

void TkmMetafileProcessor::DoSelectClipPath(std::uint32_t mode) {
  auto item = CreatePathItem(TkmPathOperation::poSelectClipPath);
  item->SetMode(mode);
  FPathItem = Append(std::move(item));
  // A clip path that was built after an aborted one cannot be expressed by
  // the items: the whole metafile is then placed as one picture.
  if (mode == RGN_AND && FAbortPath) FEngine.SetMetafileAsImage(true);
}

// ---------------------------------------------------------------------------
// Clipping

TkmIntRect TkmMetafileProcessor::ClipItemRect(const TkmRect& r) const {
  return Normalized(ClipCoordinate(r.Left + FStartX), ClipCoordinate(r.Top + FStartY),
                    ClipCoordinate(r.Right + FStartX), ClipCoordinate(r.Bottom + FStartY));
}

void TkmMetafileProcessor::AppendClipOfClipRect() {
  auto item = CreateClipItem();
  item->SetRects(1);
  item->PutRect(0, ClipItemRect(FClipRect));
  item->SetRestore(false);
  item->SetFromInsert(true);
  item->SetMode(RGN_AND);
  FClipItem = Append(std::move(item));
}

void TkmMetafileProcessor::DoIntersectClipRect(const TEmfRecord& rec) {
  const TRect rc = TEmrBox(rec).Box();
  FIsClipRect = true;
  FIsIntersectClipRect = true;
  FClipRect = ApplyMMToRect(rc);
  AppendClipOfClipRect();
  FClipRecatangle = true;
  FSingleClipRect = true;
}

void TkmMetafileProcessor::DoExcludeClipRect(const TEmfRecord& rec) {
  const TkmRect r = ApplyMMToRect(TEmrBox(rec).Box());
  // Everything the page can show, around the excluded rectangle: the even-odd
  // rule of a clip of both leaves what lies outside the excluded one.
  constexpr int kFar = 1000000;
  auto item = CreateClipItem();
  item->SetRects(3);
  item->PutRect(0, TkmIntRect{-kFar, -kFar, kFar, kFar});
  item->PutRect(1, TkmIntRect{-kFar, -kFar, kFar, kFar});
  item->PutRect(2, ClipItemRect(r));
  item->SetRestore(false);
  item->SetMode(RGN_AND);
  FClipItem = Append(std::move(item));
  FSingleClipRect = false;
}

void TkmMetafileProcessor::DoOffsetClipRgn(const TEmfRecord& rec) {
  if (!FSingleClipRect) return;
  const TPoint d = TEmrPointRecord(rec).Point();
  const TPointD o = ApplyMM(0, 0), m = ApplyMM(d.X, d.Y);
  const double dx = m.X - o.X, dy = m.Y - o.Y;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return Skip();
  FClipRect = kmRect(FClipRect.Left + dx, FClipRect.Top + dy, FClipRect.Right + dx, FClipRect.Bottom + dy);
  AppendClipOfClipRect();
}

void TkmMetafileProcessor::DoExtSelectClipRgn(const TEmfRecord& rec) {
  const TEmrExtSelectClipRgn v(rec);
  const std::uint32_t mode = v.Mode();
  FSingleClipRect = false;
  if (!v.HasRegion()) {  // the default clip: back to no clipping
    FClipRect = TkmRect{};
    auto item = CreateClipItem();
    item->SetRestore(true);
    item->SetMode(mode);
    FClipItem = Append(std::move(item));
    return;
  }
  const std::vector<TRect> rects = v.Region().Rects();
  auto item = CreateClipItem();
  item->SetRestore(false);
  item->SetMode(mode);
  if (rects.size() == 1) {
    item->SetRects(1);
    item->PutRect(0, DeviceRectToNative(rects[0]));
    FIsClipRect = true;
  } else {
    // Rectangle 0 holds the region's bounds and rectangles 1..n the region's
    // own rectangles, so that a reader taking rectangles 1 onwards (the union
    // of the region) sees every one of them.
    item->SetRects(static_cast<int>(rects.size()) + 1);
    item->PutRect(0, DeviceRectToNative(v.Region().Bound()));
    for (std::size_t i = 0; i < rects.size(); ++i) item->PutRect(static_cast<int>(i) + 1, DeviceRectToNative(rects[i]));
  }
  FClipItem = Append(std::move(item));
}

void TkmMetafileProcessor::DoRestoreDC(std::int32_t relative) {
  RestoreMetaState(relative);
  FClipRect = TkmRect{};
  auto item = CreateClipItem();
  item->SetRestore(true);
  item->SetFromInsert(FClipRecatangle);
  FClipItem = Append(std::move(item));
  FClipRecatangle = false;
  FSingleClipRect = false;
}

void TkmMetafileProcessor::DoEOF() {
  FSeenEOF = true;
  auto item = std::make_unique<TkmEOFItem>();
  item->SetStatus(true);
  FEOFItem = Append(std::move(item));
  FIsClipRect = false;
  FAbortPath = false;
}

}  // namespace km
