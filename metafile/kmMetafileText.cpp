// Text records of the metafile interpreter: fonts, the text alignment and the
// strings of EMR_EXTTEXTOUTA and EMR_EXTTEXTOUTW, which become text items.
//
// Lengths: a text item's position is in native units like every item; its
// font size and its advances (the character spacing array) are in pixels of
// the input resolution, which the PDF text writer expects (its page content
// is scaled by CPixelsPerInch / InputRes). They are the metafile's device
// pixels unless the picture is scaled to a rectangle or by its reference
// device (FLenX, FLenY).

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kmCodePage.h"
#include "kmCstDocEng.h"
#include "kmEmfRecords.h"
#include "kmEmfTypes.h"
#include "kmFontCatalog.h"
#include "kmMath.h"
#include "kmMetafileProcessor.h"
#include "kmScreen.h"
#include "kmSymbolFonts.h"
#include "kmUtilsFonts.h"

namespace km {

using namespace km::emf;

namespace {

constexpr double kMaxCoordinate = 1.0e7;

double Bound(double v) { return std::isfinite(v) ? std::clamp(v, -kMaxCoordinate, kMaxCoordinate) : 0.0; }

bool IsScalingMode(std::uint32_t mode) { return mode >= MM_LOMETRIC && mode <= MM_ANISOTROPIC; }

}  // namespace

// ---------------------------------------------------------------------------
// Alignment

TkmEMFAlignments DefaultTextAlignment() {
  return {TkmEMFAlignment::TA_NOUPDATECP, TkmEMFAlignment::TA_LEFT, TkmEMFAlignment::TA_TOP};
}

TkmEMFAlignments SetAlignment(std::uint32_t flags) {
  using A = TkmEMFAlignment;
  TkmEMFAlignments set = DefaultTextAlignment();
  if ((flags & 0x18) == 0x18) {
    set.Exclude(A::TA_TOP).Include(A::TA_BASELINE);
    flags -= 0x18;
  } else if (flags & 0x08) {
    set.Exclude(A::TA_TOP).Include(A::TA_BOTTOM);
    flags -= 0x08;
  }
  if ((flags & 0x06) == 0x06) {
    set.Exclude(A::TA_LEFT).Include(A::TA_CENTER);
    flags -= 0x06;
  } else if (flags & 0x02) {
    set.Exclude(A::TA_LEFT).Include(A::TA_RIGHT);
    flags -= 0x02;
  }
  if (flags & 0x01) set.Exclude(A::TA_NOUPDATECP).Include(A::TA_UPDATECP);
  if (flags & 0x100) set.Include(A::TA_RTLREADING);
  return set;
}

// ---------------------------------------------------------------------------
// Character clean-up

char16_t TkmMetafileProcessor::DoCharMapping(char16_t u) {
  switch (u) {
    case 0x02B9: case 0x02BC: case 0x02C8: case 0x0301: case 0x2032: case 0xA78C: return u'\'';
    case 0x066D: return u'*';
    case 0x2019: return 0x02BC;
    default: return u;
  }
}

bool TkmMetafileProcessor::IsDroppedByDecoding(char16_t u) {
  switch (u & 0xFF) {
    case 0x7F: case 0x81: case 0x8D: case 0x8F: case 0x90: case 0x9D: return true;
    default: return false;
  }
}

double TkmMetafileProcessor::GetSizeFromHeight(double height) { return -height * 72.0 / Screen::PixelsPerInchY(); }

// ---------------------------------------------------------------------------
// Fonts

// The em height in device pixels follows the same mapping as positions: the
// world transform's scale along y and, in the scaling mapping modes, the
// window-to-viewport scale. A positive height asks for the cell height,
// from which the face's internal leading is taken away; 0 is the default
// font of 12 points.
void TkmMetafileProcessor::DoExtCreateFont(const TEmfRecord& rec) {
  const TEmrFont v(rec);
  const std::uint32_t index = v.Handle();
  const std::int32_t lfHeight = v.Height();
  const std::int32_t lfEscapement = v.Escapement();
  const std::int32_t lfWeight = v.Weight();
  const std::uint8_t lfItalic = v.Italic(), lfUnderline = v.Underline(), lfStrikeOut = v.StrikeOut();
  const std::uint8_t lfCharSet = v.Charset(), lfPitchAndFamily = v.PitchAndFamily();
  const std::u16string name = v.FaceName();
  TkmGDIOBJ* obj = CreateGDIRec(TkmGDIOBJType::goFont, index);
  if (!obj) return;
  TkmFont& font = obj->FFont;
  font.SetName(name);
  font.SetCharset(lfCharSet);
  switch (lfPitchAndFamily & 3) {
    case 1: font.SetPitch(TFontPitch::fpFixed); break;
    case 2: font.SetPitch(TFontPitch::fpVariable); break;
    default: font.SetPitch(TFontPitch::fpDefault); break;
  }
  TFontStyles style;
  if (lfItalic != 0) style.Include(TFontStyle::fsItalic);
  if (lfWeight == 700) style.Include(TFontStyle::fsBold);
  if (lfUnderline != 0) style.Include(TFontStyle::fsUnderline);
  if (lfStrikeOut != 0) style.Include(TFontStyle::fsStrikeOut);
  font.SetStyle(style);

  double scale = std::hypot(static_cast<double>(FXForm.eM21), static_cast<double>(FXForm.eM22));
  if (IsScalingMode(FMapMode)) scale *= std::fabs(FMapMYmul);
  double em = std::fabs(static_cast<double>(lfHeight)) * scale;
  if (lfHeight == 0) em = 12.0 * 96.0 / 72.0 / FResY;
  em *= FLenY;  // device pixels to pixels of the input resolution
  // Heights beyond a million pixels are held there, before rounding: a
  // transform read from a file can make the height too large for an integer.
  constexpr double kMaxEm = 1000000;
  if (lfHeight > 0 && em >= 1) {
    TFont cell = font;
    cell.SetHeight(static_cast<int>(Round(std::min(em, kMaxEm))));
    if (std::unique_ptr<FontInstance> measured = FontCatalog::Default().CreateFont(cell)) {
      const TTextMetric tm = measured->GetTextMetrics();
      if (tm.tmHeight > 0) em = em * (tm.tmHeight - tm.tmInternalLeading) / tm.tmHeight;
    }
  }
  if (!std::isfinite(em)) em = 0;
  font.SetHeight(-static_cast<int>(Round(std::clamp(em, 1.0, kMaxEm))));
  font.FRotateFont = lfEscapement;
}

bool TkmMetafileProcessor::IsSymbolCharset(const std::u16string& name) {
  for (const auto& [family, symbol] : FSymbolFonts) {
    if (family == name) return symbol;
  }
  std::vector<int> sets;
  GetSupportedCharSets(name, sets);
  const bool symbol = sets.size() == 1 && sets[0] == SYMBOL_CHARSET;
  FSymbolFonts.emplace_back(name, symbol);
  return symbol;
}

// The face is the one the font catalogue selects for the current font, so
// every glyph-index string is read with the character map of its own font.
char16_t TkmMetafileProcessor::GetMarkAndUseGlyph(std::uint16_t glyph) {
  std::shared_ptr<const FontFace> face;
  const std::u16string key = FCurrentFont.GetName() + (FCurrentFont.IsBold() ? u"/b" : u"/") +
                             (FCurrentFont.IsItalic() ? u"i" : u"");
  for (const auto& [name, known] : FGlyphFaces) {
    if (name == key) face = known;
  }
  if (!face && std::none_of(FGlyphFaces.begin(), FGlyphFaces.end(), [&](const auto& e) { return e.first == key; })) {
    TFont request = FCurrentFont;
    request.SetHeight(-100);
    if (std::unique_ptr<FontInstance> selected = FontCatalog::Default().CreateFont(request))
      face = selected->SharedFace();
    FGlyphFaces.emplace_back(key, face);
  }
  if (!face) return 0;
  const char32_t c = face->GetCharOfGlyph(glyph);
  return c <= 0xFFFF ? static_cast<char16_t>(c) : 0;
}

void TkmMetafileProcessor::FontCellMetrics(const TFont& font, double& ascent, double& height) {
  if (FMeasuredAscent < 0 || !(FMeasuredFont == font)) {
    FMeasuredFont = font;
    FMeasuredAscent = 0;
    FMeasuredHeight = 0;
    if (std::unique_ptr<FontInstance> measured = FontCatalog::Default().CreateFont(font)) {
      const TTextMetric tm = measured->GetTextMetrics();
      FMeasuredAscent = tm.tmAscent;
      FMeasuredHeight = tm.tmHeight;
    }
  }
  ascent = FMeasuredAscent;
  height = FMeasuredHeight;
}

// ---------------------------------------------------------------------------
// Strings

// The escapement is a direction in logical space, counter-clockwise from the
// x axis as the text appears when y points down; the world transform and the
// window-to-viewport mapping carry that direction to the page. A mapping
// whose y axis points up (a negative extent, the fixed metric modes) thus
// turns it the other way: the usual axis title of a chart, recorded at 2700
// under such a mapping, reads bottom to top as it does on the platform.
int TkmMetafileProcessor::TextAngleOnPage(double degrees) const {
  const double t = degrees * std::numbers::pi / 180.0;
  const double lx = std::cos(t), ly = -std::sin(t);
  double dx = lx * FXForm.eM11 + ly * FXForm.eM21, dy = lx * FXForm.eM12 + ly * FXForm.eM22;
  if (IsScalingMode(FMapMode)) {
    dx *= FMapMXmul;
    dy *= FMapMYmul;
  }
  double onPage = degrees;
  if (std::isfinite(dx) && std::isfinite(dy) && (dx != 0 || dy != 0))
    onPage = std::atan2(-dy, dx) * 180.0 / std::numbers::pi;
  if (!std::isfinite(onPage)) return 0;
  const std::int64_t whole = Round(std::fmod(onPage, 360.0));
  return static_cast<int>(whole < 0 ? whole + 360 : whole % 360);
}

void TkmMetafileProcessor::DoOpaqueTextRect(const TRect& rcl) {
  const TkmPoint a = MapPoint(rcl.Left, rcl.Top);
  const TkmPoint b = MapPoint(rcl.Right, rcl.Bottom);
  // An empty rectangle fills nothing.
  if (a.X == b.X || a.Y == b.Y) return;
  auto shape = CreateShapeItem(TkmShapeType::stRectangle);
  const std::vector<TkmPoint> corners{a, b};
  shape->SetPoints(corners);
  TBrush brush;
  brush.SetColor(static_cast<TColor>(FBKColor));
  brush.SetStyle(TBrushStyle::bsSolid);
  shape->SetBrush(brush);
  TPen pen = FCurrentPen;
  pen.SetStyle(TPenStyle::psClear);
  shape->SetPen(pen);
  FShapeItem = Append(std::move(shape));
}

namespace {

// The text of an EMRTEXT as one run.
TkmMetafileProcessor::TTextRun RunOf(const TEmrText& t) {
  TkmMetafileProcessor::TTextRun run;
  run.Reference = t.Reference();
  run.Options = t.Options();
  run.Rect = t.Rect();
  run.Wide = t.Wide();
  run.Units = t.Units();
  run.HasDx = t.HasDx();
  run.Dx = t.Advances();
  return run;
}

}  // namespace

void TkmMetafileProcessor::DoExtTextOut(const TEmfRecord& rec) {
  if (!FProcessText) return;
  DoTextRun(RunOf(TEmrExtTextOut(rec).Text()));
}

void TkmMetafileProcessor::DoPolyTextOut(const TEmfRecord& rec) {
  if (!FProcessText) return;
  const TEmrPolyTextOut record(rec);
  for (const TEmrText& t : record.Texts()) DoTextRun(RunOf(t));
}

// A string without advances: its characters are UTF-16 units, or their low
// bytes (ETO_SMALL_CHARS); without a rectangle (ETO_NO_RECT) it neither
// fills nor clips.
void TkmMetafileProcessor::DoSmallTextOut(const TEmfRecord& rec) {
  if (!FProcessText) return;
  const TEmrSmallTextOut record(rec);
  TTextRun run;
  run.Reference = record.Reference();
  run.Options = record.Options() & ~(ETO_NO_RECT | ETO_SMALL_CHARS);
  if (!record.HasRect()) run.Options &= ~(ETO_OPAQUE | ETO_CLIPPED);
  run.Rect = record.HasRect() ? record.Rect() : TRect{0, 0, -1, -1};
  run.Wide = true;
  run.Units = record.Units();
  DoTextRun(run);
}

void TkmMetafileProcessor::DoTextRun(const TTextRun& run) {
  const bool wide = run.Wide;
  const std::int32_t refX = run.Reference.X, refY = run.Reference.Y;
  const auto nChars = static_cast<std::uint32_t>(run.Units.size());
  const std::uint32_t options = run.Options;
  const TRect rcl = run.Rect;

  // The opaque rectangle is filled even for an empty string: programs fill
  // rectangles this way.
  if ((options & ETO_OPAQUE) && FProcessShape && !(rcl.Left == 0 && rcl.Top == 0 && rcl.Right == -1 && rcl.Bottom == -1))
    DoOpaqueTextRect(rcl);
  if (nChars == 0) return;

  const bool hasDx = run.HasDx && run.Dx.size() == run.Units.size();

  // Advances in pixels of the input resolution: logical units through the
  // world transform's scale along x and, in the scaling modes, the
  // window-to-viewport scale, to device pixels.
  double dxScale = std::hypot(static_cast<double>(FXForm.eM11), static_cast<double>(FXForm.eM12)) * FLenX;
  if (IsScalingMode(FMapMode)) dxScale *= std::fabs(FMapMXmul);

  // Decoding. Characters that are dropped hand their advance on to the
  // character before them (or move the start), so the others keep their places.
  std::u16string text;
  std::vector<double> advances;
  double lead = 0;
  const bool glyphs = wide && (options & ETO_GLYPH_INDEX);
  // Text in a symbol font that is not installed: its codes become the
  // characters that font draws, shown by a face that has them.
  const TSymbolFont symbol = SymbolFontOf(FCurrentFont.GetName());
  const bool mapSymbols =
      symbol != TSymbolFont::sfNone && !glyphs && !FontCatalog::Default().IsInstalled(FCurrentFont.GetName());
  const bool unicode = wide || mapSymbols;
  std::string ansi;
  for (std::uint32_t k = 0; k < nChars; ++k) {
    const double adv = hasDx ? Bound(run.Dx[k] * dxScale) : 0.0;
    char16_t c = run.Units[k];
    if (mapSymbols) {
      c = SymbolToUnicode(symbol, c);
    } else if (wide) {
      if (glyphs) c = GetMarkAndUseGlyph(c);
      c = DoCharMapping(c);
    }
    if (c == 0) {
      if (advances.empty()) lead += adv; else advances.back() += adv;
      continue;
    }
    if (!unicode) ansi += static_cast<char>(c);
    else text += c;
    advances.push_back(adv);
  }
  if (!unicode) text = AnsiToWide(ansi);
  TFont font = FCurrentFont;
  if (mapSymbols) {
    font.SetName(std::u16string(kSymbolStandIn));
    font.SetCharset(DEFAULT_CHARSET);
  }
  if (text.size() != advances.size()) advances.assign(text.size(), 0.0);  // a code page that is not one byte per character

  bool isWide = false;
  if (unicode) {
    FSymbolCharsetFontIdx = IsSymbolCharset(font.GetName()) ? -1 : 1;
    isWide = FSymbolCharsetFontIdx == 1 && std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 255; });
  }
  if (!isWide) {
    std::u16string kept;
    std::vector<double> keptAdvances;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (IsDroppedByDecoding(text[i])) {
        if (keptAdvances.empty()) lead += advances[i]; else keptAdvances.back() += advances[i];
        continue;
      }
      kept += text[i];
      keptAdvances.push_back(advances[i]);
    }
    text = std::move(kept);
    advances = std::move(keptAdvances);
  }

  auto item = std::make_unique<TkmTextItem>();
  item->SetIsFromMetafile(true);
  item->SetIsWideString(isWide);
  font.SetColor(static_cast<TColor>(FTextColor));
  item->SetFont(font);
  const int angle = TextAngleOnPage(FCurrentFont.FRotateFont / 10.0);
  item->SetRotationAngle(angle);
  using A = TkmEMFAlignment;
  const TkmEMFAlignments& align = FTextAlignment;
  item->SetAlignment(align.Contains(A::TA_RIGHT)    ? TkmHAlignment::haRight
                     : align.Contains(A::TA_CENTER) ? TkmHAlignment::haCenter
                                                    : TkmHAlignment::haLeft);
  // The advance of the whole string in native units: the recorded advances,
  // or the measured width when the record has none.
  double advance = 0;
  for (double a : advances) advance += a;
  if (!hasDx) advance = FEngine.TextSizeW(text, font).cx;
  const double advanceNative = advance * InputToNativeX();
  item->SetWidthOfTheText(advanceNative);
  if (hasDx) item->SetCharSpaceArray(advances);

  // The reference point: the record's, or the current position followed by
  // what earlier strings at that position took.
  const bool updateCP = align.Contains(A::TA_UPDATECP) && FCombineCharsToSentence;
  TPointD p = updateCP ? ApplyMMWithOrigin(FCurrentPathPoint.X, FCurrentPathPoint.Y) : ApplyMMWithOrigin(refX, refY);
  if (updateCP) {
    p.X += FUpdatePathX;
    FUpdatePathX += align.Contains(A::TA_RIGHT) ? -advanceNative : advanceNative;
    if (!std::isfinite(FUpdatePathX)) FUpdatePathX = 0;
  }
  const double theta = angle * std::numbers::pi / 180.0;
  double x = p.X + FStartX + lead * InputToNativeX() * std::cos(theta);
  double y = p.Y + FStartY - lead * InputToNativeY() * std::sin(theta);

  if (options & ETO_CLIPPED) {
    const TkmRect c = ApplyMMToRect(rcl);
    item->SetIsClipRect(true);
    item->SetClipRect(kmRect(Bound(std::min(c.Left, c.Right) + FStartX), Bound(std::min(c.Top, c.Bottom) + FStartY),
                             Bound(std::max(c.Left, c.Right) + FStartX), Bound(std::max(c.Top, c.Bottom) + FStartY)));
  }
  if (align.Contains(A::TA_RTLREADING)) item->SetBiDiMode(TBiDiMode::bdRightToLeft);

  // Top-left corner: back from the reference point along the baseline by
  // the part of the advance the horizontal alignment puts before it, and
  // up by the ascent (baseline) or the cell height (bottom), turned by the
  // text's angle.
  double u = 0, v = 0;
  if (align.Contains(A::TA_CENTER)) u = advanceNative / 2;
  if (align.Contains(A::TA_RIGHT)) u = advanceNative;
  if (align.Contains(A::TA_BASELINE) || align.Contains(A::TA_BOTTOM)) {
    double ascent = 0, height = 0;
    FontCellMetrics(font, ascent, height);
    v = (align.Contains(A::TA_BASELINE) ? ascent : height) * InputToNativeY();
  }
  x -= u * std::cos(theta) + v * std::sin(theta);
  y += u * std::sin(theta) - v * std::cos(theta);
  item->SetX(Bound(x));
  item->SetY(Bound(y));

  TBrush brush;
  brush.SetColor(static_cast<TColor>(FBKColor));
  brush.SetStyle(FBKMode == TRANSPARENT ? TBrushStyle::bsClear : TBrushStyle::bsSolid);
  item->SetBrush(brush);
  item->GetLines().Add(text);
  FTextItem = Append(std::move(item));
  FJustProcessedTextItem = 3;
  FIsClipRect = false;
}

}  // namespace km
