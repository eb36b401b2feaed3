// TkmCustomPDFEngine: pens, fills and the shape encoders (lines, rectangles,
// rounded rectangles, ellipses, arcs, pies, chords, polylines, polygons and
// Bezier chains).
//
// Engine coordinates are pixels with y downwards; every page's content starts
// with a "cm" that scales by CPixelsPerInch / InputRes, so positions are
// written multiplied by InputRes / CPixelsPerInch and end up as
// FPixelToPointMultiplier points per engine pixel.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "kmCstPDFEng.h"
#include "kmNumFormat.h"
#include "kmScreen.h"
#include "kmUtils3.h"

namespace km {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

// Dash entries by pen style, in engine pixels; empty for the styles without one.
std::span<const int> DashEntries(TPenStyle style) {
  // {-1} marks "no dash array". It is not empty, and its negative first entry makes
  // AppendLineStyle skip the array. That happens for every style without a case here, psClear
  // included. psSolid returns an empty span, which writes "[]0 d" and resets dashing to solid.
  static constexpr int kDash[] = {16, 8}, kDot[] = {3, 2}, kDashDot[] = {8, 4, 2, 4},
                       kDashDotDot[] = {8, 4, 2, 4, 2, 8}, kNone[] = {-1};
  switch (style) {
    case TPenStyle::psSolid: return {};
    case TPenStyle::psDash: return kDash;
    case TPenStyle::psDot: return kDot;
    case TPenStyle::psDashDot: return kDashDot;
    case TPenStyle::psDashDotDot: return kDashDotDot;
    default: return kNone;
  }
}

// A dash length: a plain integer where it is whole ("16"), else four decimals.
std::string DashNumber(double v) {
  // Example: 16 * 1.5 = 24 is written as "24", while 3 * 1.25 = 3.75 goes through NumToStr. The
  // 1e-9 tolerance absorbs floating error in the scale.
  const double r = std::nearbyint(v);
  if (std::fabs(v - r) < 1e-9) return std::to_string(static_cast<long long>(r));
  return NumToStr(v);
}

// Any style other than solid or clear counts as a hatch here, including styles not listed in
// kHatches.
bool IsHatchStyle(TBrushStyle s) {
  return s != TBrushStyle::bsSolid && s != TBrushStyle::bsClear;
}

}  // namespace

// Returns the direction of (X, Y) from the centre in degrees, in the range [0, 360). A point
// straight above or below gives 90 or 270 without dividing by zero. From (0, 0), the point (-1,
// -1) gives atan(1) + 180 = 225, and (1, -1) gives -45 + 360 = 315.
double CalculateAngle(double XCenter, double YCenter, double X, double Y) {
  if (X == XCenter) return Y > YCenter ? 90.0 : 270.0;
  const double a = std::atan((Y - YCenter) / (X - XCenter)) / kDegToRad;
  if (X < XCenter) return a + 180.0;
  const double r = a + 360.0;
  return r >= 360.0 ? r - 360.0 : r;
}

// ---- Coordinates and pen settings -------------------------------------------

double TkmCustomPDFEngine::GetNativeXPos(double X) const {
  // Scales engine pixels to points by FPixelToPointMultiplier, then by InputXRes / CPixelsPerInch
  // to undo the page's "cm". With a factor of 2 and a multiplier of 0.75, X = 100 becomes 150.
  return (GetInputXRes() / CPixelsPerInch) * (X * FPixelToPointMultiplier);
}

// Flips y, because the engine counts down from the top and PDF counts up from the bottom. With a
// factor of 1, a multiplier of 0.75 and a height of 800, Y = 100 gives 800 - 75 = 725. A page
// outside the list, or one of height 0, gets the unflipped value.
double TkmCustomPDFEngine::GetNativeYPos(int PageNo, double Y) const {
  const double f = GetInputYRes() / CPixelsPerInch;
  const double h = f * (Y * FPixelToPointMultiplier);
  if (PageNo <= 0 || static_cast<std::size_t>(PageNo) > FPageList.size()) return h;
  const TkmPageInfo* info = FPageList[static_cast<std::size_t>(PageNo - 1)].get();
  if (info == nullptr || info->FHeight == 0) return h;
  return f * info->FHeight - h;
}

std::string TkmCustomPDFEngine::PointText(double X, double Y) const {
  std::string text;
  AppendPoint(text, X, Y);
  return text;
}

// Appended in place: paths of thousands of points are built without a
// string for every number.
void TkmCustomPDFEngine::AppendPoint(std::string& Out, double X, double Y) const {
  // Four decimals, matching NumToStr's format elsewhere.
  AppendFixed(Out, GetNativeXPos(X), 4);
  Out += ' ';
  AppendFixed(Out, GetNativeYPos(GetCurrentPage(), Y), 4);
}

void TkmCustomPDFEngine::AppendLineStyle(std::string& Out, TPenStyle AStyle) const {
  const std::span<const int> dash = DashEntries(AStyle);
  // Writes the dash array for solid (empty) and patterned styles, and skips it for the {-1}
  // marker. Joins and caps below are written in every case.
  if (dash.empty() || dash.front() >= 0) {
    // Dash lengths are engine pixels at the input resolution's scale, so a
    // page recorded at a higher resolution dashes alike.
    const double f = GetInputXRes() / CPixelsPerInch;
    Out += '[';
    for (std::size_t i = 0; i < dash.size(); ++i) {
      if (i != 0) Out += ' ';
      Out += DashNumber(dash[i] * f);
    }
    Out += "]0 d ";
  }
  switch (GetLineJoinStyle()) {
    case TkmLineJoinStyle::ljsMiter: Out += "0 j "; break;
    case TkmLineJoinStyle::ljsRound: Out += "1 j "; break;
    case TkmLineJoinStyle::ljsBevel: Out += "2 j "; break;
  }
  switch (GetLineCapStyle()) {
    case TkmLineCapStyle::lcsFlat: Out += "0 J "; break;
    case TkmLineCapStyle::lcsRound: Out += "1 J "; break;
    case TkmLineCapStyle::lcsSquare: Out += "2 J "; break;
  }
}

// A user-styled pen dashes by its own lengths, which are in the unit of its
// width; the other styles by their fixed patterns.
void TkmCustomPDFEngine::AppendLineStyle(std::string& Out, const TPen& Pen) const {
  // Negative and non-finite entries count as 0. If the entries sum to nothing, the pen falls back
  // to its style's fixed pattern, so an all-zero list never becomes an invisible dash array.
  const std::vector<double>& user = Pen.GetDashes();
  double total = 0;
  for (double d : user) total += std::isfinite(d) ? std::max(0.0, d) : 0.0;
  if (Pen.GetStyle() != TPenStyle::psUserStyle || !(total > 0)) return AppendLineStyle(Out, Pen.GetStyle());
  Out += '[';
  for (std::size_t i = 0; i < user.size(); ++i) {
    if (i != 0) Out += ' ';
    // User dashes are scaled only by FPixelToPointMultiplier, the same factor PenWidth applies, so
    // they stay in step with the line width.
    Out += DashNumber((std::isfinite(user[i]) ? std::max(0.0, user[i]) : 0.0) * FPixelToPointMultiplier);
  }
  // A style without a pattern of its own adds only the joins and caps.
  Out += "]0 d ";
  // psClear maps to the {-1} marker, so this adds only the join and cap operators.
  AppendLineStyle(Out, TPenStyle::psClear);
}

std::string TkmCustomPDFEngine::GetLineStyle(const TPen& Pen) const {
  std::string s;
  AppendLineStyle(s, Pen);
  return s;
}

// Under PDF/A, colours go through the CS0 space listed in the resource dictionary with SCN.
// Otherwise they are device RGB with RG. The fill forms below do the same in lower case.
const char* TkmCustomPDFEngine::StrokeColorPrefix() const { return IsPDFA(FVersion) ? "/CS0 CS " : ""; }

const char* TkmCustomPDFEngine::StrokeColorSuffix() const { return IsPDFA(FVersion) ? " SCN" : " RG"; }

std::string TkmCustomPDFEngine::GetCSForStroke(const std::string& AStr) const {
  return StrokeColorPrefix() + AStr + StrokeColorSuffix();
}

const char* TkmCustomPDFEngine::FillColorPrefix() const { return IsPDFA(FVersion) ? "/CS0 cs " : ""; }

const char* TkmCustomPDFEngine::FillColorSuffix() const { return IsPDFA(FVersion) ? " scn" : " rg"; }

std::string TkmCustomPDFEngine::GetCSForFill(const std::string& AStr) const {
  return FillColorPrefix() + AStr + FillColorSuffix();
}

// A pen of width 0 draws the thinnest line the device can show, which is
// what a line width of 0 asks of every PDF viewer; a tiny positive width
// would leave it to each viewer whether anything shows at all.
double TkmCustomPDFEngine::PenWidth(const TPen& Pen) const {
  // Example: a width of 2 at a multiplier of 0.75 gives 1.5.
  return Pen.GetWidth() == 0 ? 0.0 : Pen.GetWidth() * FPixelToPointMultiplier;
}

// Appends dash, join and cap, then width, then stroke colour. WidthOperator follows the width, so
// callers choose the spacing around "w".
void TkmCustomPDFEngine::AppendStrokeSettings(std::string& Out, const TPen& Pen, const char* WidthOperator) const {
  AppendLineStyle(Out, Pen);
  AppendFixed(Out, PenWidth(Pen), 4);
  Out += WidthOperator;
  Out += StrokeColorPrefix();
  AppendPDFColor(Out, Pen.GetColor());
  Out += StrokeColorSuffix();
  Out += ' ';
}

std::string TkmCustomPDFEngine::StrokeSettings(const TPen& Pen) const {
  std::string text;
  text.reserve(64);
  AppendStrokeSettings(text, Pen);
  return text;
}

bool TkmCustomPDFEngine::PenVisible(const TPen* Pen) { return Pen != nullptr && Pen->GetStyle() != TPenStyle::psClear; }

bool TkmCustomPDFEngine::BrushVisible(const TBrush* Brush) {
  return Brush != nullptr && Brush->GetStyle() != TBrushStyle::bsClear;
}

// Sets FPattern_Hatcy, which makes the outline in the same shape paint with "B". WriteShape clears
// the flag. The "n" ends the empty path so the next path starts fresh.
std::string TkmCustomPDFEngine::HatchSelection(const TBrush& Brush) {
  FPattern_Hatcy = true;
  return "/CSP cs " + ColorToPDFColor(Brush.GetColor()) + " /" + GetPattern(Brush.GetStyle()) + " scn n ";
}

// A null or clear brush adds nothing. A solid fill always ends with " f ". A hatch ends with the
// caller's fillOp.
void TkmCustomPDFEngine::AppendFillText(std::string& Out, const TBrush* Brush, std::string_view Path,
                                        const char* fillOp) {
  if (!BrushVisible(Brush)) return;
  if (Brush->GetStyle() == TBrushStyle::bsSolid) {
    Out += FillColorPrefix();
    AppendPDFColor(Out, Brush->GetColor());
    Out += FillColorSuffix();
    Out += ' ';
    Out += Path;
    Out += " f ";
    return;
  }
  Out += HatchSelection(*Brush);
  Out += Path;
  Out += fillOp;
}

std::string TkmCustomPDFEngine::FillText(const TBrush* Brush, const std::string& Path, const char* fillOp) {
  std::string text;
  AppendFillText(text, Brush, Path, fillOp);
  return text;
}

// PDF/A-1b allows no transparency: line art is drawn opaque there, and the
// first shape that asked for less says so through OnErrorMessage.
std::string TkmCustomPDFEngine::OpacityState() {
  const int opacity = GetLineArtSettings().GetOpacity();
  if (opacity >= 100) return {};
  if (FVersion == TkmPDFVersion::PDFA_VER1B) {
    if (!FOpacityLeftOut)
      NoteLeftOut("Transparency left out: PDF/A-1b does not allow line art below 100% opacity (PDF/A-2b and -3b do)");
    FOpacityLeftOut = true;
    return {};
  }
  return SetGState(opacity) + "\r\n";
}

// Outside a clip, each shape is wrapped in q and the caller's closer, so its colours and line
// settings do not carry over. Inside a clip state, the shape is written without its own q/Q. The
// hatch flag is cleared even when nothing was written, so it never reaches the next shape.
void TkmCustomPDFEngine::WriteShape(const std::string& text, const char* closer) {
  if (!text.empty()) {
    AppendContent(FIsClipState ? "\r\n" : "\r\nq\r\n");
    AppendContent(text);
    AppendContent("\r\n");
    if (!FIsClipState) AppendContent(closer);
  }
  FPattern_Hatcy = false;
}

// With a brush, the even-odd operators are used, so self-crossing paths leave holes.
std::string TkmCustomPDFEngine::CompletePDFPath(const TPen* APen, const TBrush* ABrush, bool CloseAndStroke) const {
  const bool pen = PenVisible(APen), brush = BrushVisible(ABrush);
  if (pen && brush) return "b*";
  if (brush) return "f*";
  if (pen) return CloseAndStroke ? "s" : "S";
  return "n";
}

// When the second control point equals the end point, PDF's "y" operator takes only the first
// control point and the end point, which is shorter and draws the same curve.
std::string TkmCustomPDFEngine::PDFCurveto(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (X2 != X3 || Y2 != Y3)
    return NumToStr(X1) + " " + NumToStr(Y1) + " " + NumToStr(X2) + " " + NumToStr(Y2) + " " + NumToStr(X3) + " " +
           NumToStr(Y3) + " c";
  return NumToStr(X1) + " " + NumToStr(Y1) + " " + NumToStr(X3) + " " + NumToStr(Y3) + " y";
}

// k is about 0.5523, the factor that makes four cubic curves approximate a quarter ellipse each.
// For x from 0 to 100, X3 = 50, X2 is about 22.39 and X4 about 77.61. Y1 is the larger y, which is
// the top in PDF space.
TkmEllipseCtrlPoints TkmCustomPDFEngine::GetEllipseCtrlPts(double PosX1, double PosY1, double PosX2, double PosY2) {
  const double k = (std::numbers::sqrt2 - 1) * 4 / 3;
  TkmEllipseCtrlPoints c;
  c.X1 = std::min(PosX1, PosX2);
  c.X5 = std::max(PosX1, PosX2);
  c.X3 = (c.X1 + c.X5) / 2;
  c.X2 = c.X3 - (c.X3 - c.X1) * k;
  c.X4 = c.X3 + (c.X3 - c.X1) * k;
  c.Y1 = std::max(PosY1, PosY2);
  c.Y5 = std::min(PosY1, PosY2);
  c.Y3 = (c.Y1 + c.Y5) / 2;
  c.Y2 = c.Y3 + (c.Y1 - c.Y3) * k;
  c.Y4 = c.Y3 - (c.Y1 - c.Y3) * k;
  return c;
}

// Writes one cubic curve from angle Alpha to Beta, starting at the current point. Points are X -
// RX cos and Y - RY sin, so angle 0 lies at the left. f equals 4/3 tan(span/4), so a 90-degree
// span gives about 0.5523. Equal angles give f = 0 and no division by sin(0).
std::string TkmCustomPDFEngine::PDFShortArc(double X, double Y, double RX, double RY, double Alpha, double Beta) {
  const double a = Alpha * kDegToRad, b = Beta * kDegToRad;
  const double f = a == b ? 0.0 : 4.0 / 3.0 * (1 - std::cos((b - a) / 2)) / std::sin((b - a) / 2);
  return PDFCurveto(X - RX * (std::cos(a) - f * std::sin(a)), Y - RY * (std::sin(a) + f * std::cos(a)),
                    X - RX * (std::cos(b) + f * std::sin(b)), Y - RY * (std::sin(b) - f * std::cos(b)),
                    X - RX * std::cos(b), Y - RY * std::sin(b));
}

// Adding 180 offsets the X - RX cos convention of PDFShortArc, so the arc starts at the direction
// of (X3, Y3). Beta is raised until it exceeds alpha, so equal start and end directions draw a
// full circle. Pieces are at most 90 degrees: from 10 to 370 they are 10-100, 100-190 and 190-280,
// then 280-370 through the final call.
std::string TkmCustomPDFEngine::EncodePDFArc(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                                             double X4, double Y4, const TPen& Pen) {
  const double xc = (X1 + X2) / 2, yc = (Y1 + Y2) / 2;
  const double rx = std::fabs(X1 - X2) / 2, ry = std::fabs(Y1 - Y2) / 2;
  double alpha = CalculateAngle(xc, yc, X3, Y3) + 180;
  double beta = CalculateAngle(xc, yc, X4, Y4) + 180;
  while (beta <= alpha) beta += 360;
  const double sx = xc - std::cos(alpha * kDegToRad) * rx, sy = yc - std::sin(alpha * kDegToRad) * ry;
  std::string s = PenVisible(&Pen) ? StrokeSettings(Pen) : std::string();
  s += NumToStr(sx) + " " + NumToStr(sy) + " m";
  while (beta - alpha > 90) {
    s += " " + PDFShortArc(xc, yc, rx, ry, alpha, alpha + 90);
    alpha += 90;
  }
  if (beta != alpha) s += " " + PDFShortArc(xc, yc, rx, ry, alpha, beta);
  return s;
}

// ---- Shape encoders -----------------------------------------------------------

// Segments of a recorded path join the figure they continue; one that
// starts away from the last end (a move between them) starts a new figure.
bool TkmCustomPDFEngine::PathStartsFigure(double X, double Y) {
  if (!FFirstPoint && X == FPathEnd.X && Y == FPathEnd.Y) return false;
  FInitialPos = {X, Y};
  FFirstPoint = false;
  return true;
}

// While a path is being recorded, the line is only appended to FPath and FPathEnd. Otherwise it is
// drawn at once with its own stroke settings.
void TkmCustomPDFEngine::EncodeLine(double X1, double Y1, double X2, double Y2, const TPen& Pen) {
  if (FPathStatus == TkmPathStatus::psPathBegins) {
    if (PathStartsFigure(X1, Y1)) {
      AppendPoint(FPath, X1, Y1);
      FPath += " m ";
    }
    AppendPoint(FPath, X2, Y2);
    FPath += " l ";
    FPathEnd = {X2, Y2};
    return;
  }
  if (!PenVisible(&Pen)) return;
  // One string for the whole line, large enough for its usual length.
  std::string text;
  text.reserve(128);
  text += FIsClipState ? "\r\n" : "\r\nq ";
  AppendStrokeSettings(text, Pen);
  AppendPoint(text, X1, Y1);
  text += " m ";
  AppendPoint(text, X2, Y2);
  text += " l S";
  text += FIsClipState ? "\r\n" : "\r\nQ";
  AppendContent(text);
  FPattern_Hatcy = false;
}

// Width and height are rounded to whole points when drawn directly, and kept exact while recording
// a path. The corner is written at (X1, Y2), the lower edge in engine terms, which is the
// bottom-left corner in PDF space.
void TkmCustomPDFEngine::EncodeRect(double X1, double Y1, double X2, double Y2, const TPen& Pen,
                                    const TBrush* Brush) {
  const bool recording = FPathStatus == TkmPathStatus::psPathBegins;
  double w = (X2 - X1) * FPixelToPointMultiplier * GetInputXRes() / CPixelsPerInch;
  double h = (Y2 - Y1) * FPixelToPointMultiplier * GetInputYRes() / CPixelsPerInch;
  if (!recording) {
    w = std::nearbyint(w);
    h = std::nearbyint(h);
  }
  // The rectangle and the operators around it are appended in place: pages
  // of metafiles hold tens of thousands of rectangles.
  std::string r;
  r.reserve(48);
  AppendPoint(r, X1, Y2);
  r += ' ';
  AppendFixed(r, w, 4);
  r += ' ';
  AppendFixed(r, h, 4);
  r += " re";
  if (recording) {
    FPath += r;
    FPath += ' ';
    // Setting FFirstPoint makes the next recorded segment start a new figure instead of continuing
    // from the rectangle.
    FFirstPoint = true;  // a rectangle is a figure of its own
    return;
  }
  if (!PenVisible(&Pen) && !BrushVisible(Brush)) return;
  std::string text = OpacityState();
  text.reserve(text.size() + 160);
  AppendFillText(text, Brush, r, " f ");
  if (PenVisible(&Pen)) {
    // A rectangle's outline has always had two blanks after its width.
    AppendStrokeSettings(text, Pen, " w  ");
    text += r;
    // After a hatch fill, "B" paints the hatch fill again with the stroke. Otherwise "s" closes
    // the rectangle and strokes it.
    text += FPattern_Hatcy ? " B" : " s";
  }
  WriteShape(text, "Q");
}

// The path starts on the top edge and runs right, down, left and up. Each corner is a quarter of
// the top-left corner ellipse, shifted by dx and dy. A corner ellipse of 30 in a 20-wide box is
// cut to 20.
void TkmCustomPDFEngine::EncodeRoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                                         const TPen& Pen, const TBrush* Brush) {
  if (!PenVisible(&Pen) && !BrushVisible(Brush)) return;
  // Corners in any order; a corner ellipse larger than the box is cut to it.
  const double left = std::min(X1, X2), right = std::max(X1, X2);
  const double top = std::min(Y1, Y2), bottom = std::max(Y1, Y2);
  const double cw = std::min(std::fabs(X3), right - left), ch = std::min(std::fabs(Y3), bottom - top);
  const TkmEllipseCtrlPoints c = GetEllipseCtrlPts(GetNativeXPos(left), GetNativeYPos(GetCurrentPage(), top),
                                                   GetNativeXPos(left + cw), GetNativeYPos(GetCurrentPage(), top + ch));
  const double dx = GetNativeXPos(right - left - cw);
  // dy is a length, not a position, so it is scaled directly. GetNativeYPos would flip it against
  // the page height.
  const double dy = (GetInputYRes() / CPixelsPerInch) * (bottom - top - ch) * FPixelToPointMultiplier;
  auto pt = [](double x, double y) { return NumToStr(x) + " " + NumToStr(y); };
  std::string p = pt(c.X3, c.Y1) + " m " + pt(dx + c.X3, c.Y1) + " l ";
  p += PDFCurveto(dx + c.X4, c.Y1, dx + c.X5, c.Y2, dx + c.X5, c.Y3) + " ";
  p += pt(dx + c.X5, c.Y3 - dy) + " l ";
  p += PDFCurveto(dx + c.X5, c.Y4 - dy, dx + c.X4, c.Y5 - dy, dx + c.X3, c.Y5 - dy) + " ";
  p += pt(c.X3, c.Y5 - dy) + " l ";
  p += PDFCurveto(c.X2, c.Y5 - dy, c.X1, c.Y4 - dy, c.X1, c.Y3 - dy) + " ";
  p += pt(c.X1, c.Y3) + " l ";
  p += PDFCurveto(c.X1, c.Y2, c.X2, c.Y1, c.X3, c.Y1);
  std::string text = OpacityState() + FillText(Brush, p, " f ");
  if (PenVisible(&Pen))
    text += GetLineStyle(Pen) +
            GetCSForStroke(NumToStr(PenWidth(Pen)) + " w " + ColorToPDFColor(Pen.GetColor())) + " " + p +
            (FPattern_Hatcy ? " B" : " s");
  WriteShape(text, "Q");
}

void TkmCustomPDFEngine::EncodeEllipse(double X1, double Y1, double X2, double Y2, const TPen& Pen,
                                       const TBrush* Brush) {
  auto pt = [](double x, double y) { return NumToStr(x) + " " + NumToStr(y); };
  // Four quarter curves go round from the point (X3, Y1), which is the start the callers write
  // with "m".
  auto curves = [&](const TkmEllipseCtrlPoints& c) {
    return PDFCurveto(c.X4, c.Y1, c.X5, c.Y2, c.X5, c.Y3) + " " + PDFCurveto(c.X5, c.Y4, c.X4, c.Y5, c.X3, c.Y5) +
           " " + PDFCurveto(c.X2, c.Y5, c.X1, c.Y4, c.X1, c.Y3) + " " +
           PDFCurveto(c.X1, c.Y2, c.X2, c.Y1, c.X3, c.Y1) + " ";
  };
  if (FPathStatus == TkmPathStatus::psPathBegins) {
    TkmEllipseCtrlPoints c = GetEllipseCtrlPts(X1, Y1, X2, Y2);
    // The control points are found in engine coordinates and then converted one by one. Because of
    // the y flip, this path starts at the opposite vertical end from the one drawn directly, and
    // still traces the whole ellipse.
    for (double* x : {&c.X1, &c.X2, &c.X3, &c.X4, &c.X5}) *x = GetNativeXPos(*x);
    for (double* y : {&c.Y1, &c.Y2, &c.Y3, &c.Y4, &c.Y5}) *y = GetNativeYPos(GetCurrentPage(), *y);
    // An ellipse is a figure of its own.
    FPath += pt(c.X3, c.Y1) + " m ";
    // Only the first figure of a path records its start here, as PathStartsFigure does for the
    // other shapes.
    if (FFirstPoint) FInitialPos = {X1, Y1};
    FPath += curves(c);
    FFirstPoint = true;
    return;
  }
  if (!PenVisible(&Pen) && !BrushVisible(Brush)) return;
  const TkmEllipseCtrlPoints c = GetEllipseCtrlPts(GetNativeXPos(X1), GetNativeYPos(GetCurrentPage(), Y1),
                                                   GetNativeXPos(X2), GetNativeYPos(GetCurrentPage(), Y2));
  const std::string e = pt(c.X3, c.Y1) + " m " + curves(c);
  std::string text = OpacityState() + FillText(Brush, e, " f");
  if (PenVisible(&Pen)) text += StrokeSettings(Pen) + e + (FPattern_Hatcy ? " B" : " s");
  WriteShape(text, "Q");
}

std::string TkmCustomPDFEngine::ArcText(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
                                        double Y4, const TPen& Pen) {
  const int page = GetCurrentPage();
  // Converts all eight points to page positions, so EncodePDFArc works in PDF space. X3/Y3 and
  // X4/Y4 give only the start and end directions.
  return EncodePDFArc(GetNativeXPos(X1), GetNativeYPos(page, Y1), GetNativeXPos(X2), GetNativeYPos(page, Y2),
                      GetNativeXPos(X3), GetNativeYPos(page, Y3), GetNativeXPos(X4), GetNativeYPos(page, Y4), Pen);
}

void TkmCustomPDFEngine::EncodeArc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
                                   double Y4, const TPen& Pen) {
  // An arc has no fill, so a clear pen draws nothing. "S" strokes it open.
  if (!PenVisible(&Pen)) return;
  const std::string text = OpacityState() + StrokeSettings(Pen) + " " + ArcText(X1, Y1, X2, Y2, X3, Y3, X4, Y4, Pen) + " S";
  WriteShape(text, "Q");
}

// Pies and chords are closed outlines: the fill closes the path by itself and
// the stroke closes it with "s", whatever the brush (a hatch included).
void TkmCustomPDFEngine::EncodeClosedArc(const std::string& path, const TPen& Pen, const TBrush* Brush) {
  std::string text = OpacityState() + FillText(Brush, path, " f ");
  if (PenVisible(&Pen)) text += StrokeSettings(Pen) + path + " s";
  WriteShape(text, "Q");
}

void TkmCustomPDFEngine::EncodePie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
                                   double Y4, const TPen& Pen, const TBrush* Brush) {
  if (!PenVisible(&Pen) && !BrushVisible(Brush)) return;
  const int page = GetCurrentPage();
  const std::string centre = NumToStr((GetNativeXPos(X1) + GetNativeXPos(X2)) / 2) + " " +
                             NumToStr((GetNativeYPos(page, Y1) + GetNativeYPos(page, Y2)) / 2);
  // The line to the centre, together with the closing that the fill or "s" performs, gives the two
  // straight edges of the slice.
  EncodeClosedArc(ArcText(X1, Y1, X2, Y2, X3, Y3, X4, Y4, Pen) + " " + centre + " l", Pen, Brush);
}

void TkmCustomPDFEngine::EncodeChord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4,
                                     double Y4, const TPen& Pen, const TBrush* Brush) {
  if (!PenVisible(&Pen) && !BrushVisible(Brush)) return;
  // Without the centre line, the closing draws the chord straight from the arc's end back to its
  // start.
  EncodeClosedArc(ArcText(X1, Y1, X2, Y2, X3, Y3, X4, Y4, Pen), Pen, Brush);
}

void TkmCustomPDFEngine::EncodePolyLine(std::span<const TkmPoint> Points, bool IsClosed, const TPen& Pen,
                                        const TBrush* Brush) {
  if (Points.empty()) return;
  // While recording, points join the current figure. IsClosed and the pen are not used until the
  // path is painted.
  if (FPathStatus == TkmPathStatus::psPathBegins) {
    std::size_t i = 0;
    if (PathStartsFigure(Points[0].X, Points[0].Y)) {
      AppendPoint(FPath, Points[0].X, Points[0].Y);
      FPath += " m ";
      i = 1;
    }
    for (; i < Points.size(); ++i) {
      AppendPoint(FPath, Points[i].X, Points[i].Y);
      FPath += " l ";
    }
    FPathEnd = Points.back();
    return;
  }
  std::string p;
  AppendPoint(p, Points[0].X, Points[0].Y);
  p += " m ";
  for (std::size_t i = 1; i < Points.size(); ++i) {
    AppendPoint(p, Points[i].X, Points[i].Y);
    p += " l ";
  }
  // An open polyline is only stroked, so a visible brush alone draws nothing.
  if (!IsClosed) {
    if (!PenVisible(&Pen)) return;
    std::string text;
    text.reserve(64 + p.size());
    AppendStrokeSettings(text, Pen);
    text += p;
    text += " S ";
    WriteShape(text, "Q ");
    return;
  }
  if (!PenVisible(&Pen) && !BrushVisible(Brush)) return;
  // A closed polyline adds a line back to its first point, so the outline closes even where "B" or
  // "B*" would not close it themselves.
  AppendPoint(p, Points[0].X, Points[0].Y);
  p += " l ";
  std::string text = OpacityState();
  const bool solid = BrushVisible(Brush) && Brush->GetStyle() == TBrushStyle::bsSolid;
  const bool hatch = BrushVisible(Brush) && IsHatchStyle(Brush->GetStyle());
  if (solid) text += GetCSForFill(ColorToPDFColor(Brush->GetColor())) + " ";
  if (hatch) text += HatchSelection(*Brush);
  if (PenVisible(&Pen)) {
    AppendStrokeSettings(text, Pen);
    text += p;
    // A solid fill with a pen uses even-odd "B*". A hatch uses "B". A clear brush uses "s".
    // Without a pen, " f " fills by the nonzero rule.
    text += solid ? "B* " : hatch ? " B" : " s";
  } else {
    text += p + " f ";
  }
  WriteShape(text, "Q ");
}

// Point 0 is the start and each following group of three is control, control, end. Leftover points
// are ignored. With 7 points there are two curves (1-3 and 4-6). With 5 points there is one curve,
// and FPathEnd is point 3.
void TkmCustomPDFEngine::EncodePolyBezier(std::span<const TkmPoint> Points, const TPen& Pen) {
  if (Points.empty()) return;
  const std::size_t last = Points.size() - 1;
  std::string curves;
  for (std::size_t i = 1; i + 2 <= last && i <= last / 3 * 3; i += 3) {
    for (std::size_t k = i; k < i + 3; ++k) curves += (k > i ? " " : "") + PointText(Points[k].X, Points[k].Y);
    curves += " c ";
  }
  if (FPathStatus == TkmPathStatus::psPathBegins) {
    if (PathStartsFigure(Points[0].X, Points[0].Y)) FPath += PointText(Points[0].X, Points[0].Y) + " m ";
    FPath += curves;
    FPathEnd = Points[last / 3 * 3];
    return;
  }
  // Fewer than four points make no curve, so nothing is drawn outside path recording.
  if (!PenVisible(&Pen) || Points.size() < 4) return;
  const std::string text = OpacityState() + StrokeSettings(Pen) + PointText(Points[0].X, Points[0].Y) + " m " + curves;
  // Inside a clip state, the curves go out without their own q/Q, as WriteShape does for other
  // shapes.
  if (FIsClipState) AppendContent("\r\n" + text + "S" + "\r\n");
  else AppendContent("\r\nq\r\n" + text + "S" + "\r\n" + "Q ");
  FPattern_Hatcy = false;
}

}  // namespace km
