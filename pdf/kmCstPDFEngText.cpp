// TkmCustomPDFEngine: text items as PDF text objects.
//
// A line is split by the string analyser into runs; runs that can share a font
// resource are merged into run stores, and each store becomes one text object
// in its own q/Q bracket. Lengths are handled in input-resolution pixels
// ("device pixels": the content stream's user space is scaled by
// CPixelsPerInch / InputRes, so a device pixel is FPixelToPointMultiplier user
// units). Text from metafiles already has its font sizes and advances at the
// input resolution; text recorded by direct calls is measured in engine
// pixels and scaled up by InputRes / CPixelsPerInch.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kmCodePage.h"
#include "kmCstPDFEng.h"
#include "kmFontCatalog.h"
#include "kmGlyphInfo.h"
#include "kmPDFFont3.h"
#include "kmPDFTextRun.h"
#include "kmScreen.h"
#include "kmUtils3.h"

namespace km {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

bool StartsWithAt(const std::u16string& s) { return !s.empty() && s[0] == u'@'; }

bool InAnsiRange(const std::u16string& s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= 0x20 && c <= 0xFF; });
}

// The font that measures a family written vertically ("@" + name): the name's.
TFont MeasuringFont(const TFont& font) {
  if (!StartsWithAt(font.GetName())) return font;
  TFont f = font;
  f.SetName(font.GetName().substr(1));
  return f;
}

// A size for "Tf": a whole number where it is one, else four decimals.
std::string SizeText(double size) {
  const double r = std::nearbyint(size);
  if (std::fabs(size - r) < 1e-9) return std::to_string(static_cast<long long>(r));
  return NumToStr(size);
}

std::string Hex4(std::uint16_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = digits[v & 0xF];
    v = static_cast<std::uint16_t>(v >> 4);
  }
  return s;
}

// One character of a simple run inside a literal string.
std::string LiteralChar(char16_t c) {
  const std::string b = WideToAnsi(std::u16string(1, c));
  if (b == "(" || b == ")" || b == "\\") return "\\" + b;
  return b;
}

std::string Point(double x, double y) { return NumToStr(x) + " " + NumToStr(y); }

// The geometry of one store in PDF user units: the top-left corner, the
// baseline origin and the corners of the box the run covers.
struct TkmTextBox {
  double X1 = 0, Ytop = 0;
  double OriginX = 0, OriginY = 0;
  double S1x = 0, S1y = 0, S2x = 0, S2y = 0, S3x = 0, S3y = 0, S4x = 0, S4y = 0;
};

}  // namespace

void TkmCustomPDFEngine::CollectSystemFonts() { FSysFonts = GetMapFont().GetSysFontList(); }

// ---------------------------------------------------------------------------
// Preparing a line

namespace {

// Puts the recorded line 0 back however the encoding ends.
class TkmLineRestorer {
 public:
  TkmLineRestorer(TkmTextItem& item, std::u16string recorded) : item_(item), recorded_(std::move(recorded)) {}
  ~TkmLineRestorer() { item_.GetLines().Put(0, recorded_); }
  TkmLineRestorer(const TkmLineRestorer&) = delete;
  TkmLineRestorer& operator=(const TkmLineRestorer&) = delete;

 private:
  TkmTextItem& item_;
  std::u16string recorded_;
};

}  // namespace

void TkmCustomPDFEngine::EncodeText(TkmTextItem& AObject) {
  TWideStrings& lines = AObject.GetLines();
  if (lines.Count() == 0) return;
  TkmLineRestorer restorer(AObject, lines.Get(0));
  const std::u16string line = ReplacePlaceHolders(lines.Get(0), true);
  lines.Put(0, line);
  if (line.empty()) return;

  TFont font = AObject.GetFont();
  for (const std::u16string& family : FSysFonts) {
    if (SameFamilyName(family, font.GetName())) {
      font.SetName(family);
      break;
    }
  }
  const bool vertical = StartsWithAt(font.GetName());
  GetMapFont().GetTrueTypeFont(line, font);
  if (vertical && !StartsWithAt(font.GetName())) font.SetName(u"@" + font.GetName());

  FRunFont = font;
  FCurrentTextObj = &AObject;
  FRunTextX = AObject.GetX();
  FRunTextY = AObject.GetY();
  FRunStoreList.clear();
  FRunStore = nullptr;
  struct Done {
    TkmCustomPDFEngine& e;
    ~Done() {
      e.FRunStoreList.clear();
      e.FRunStore = nullptr;
      e.FCurrentTextObj = nullptr;
    }
  } done{*this};

  TFont analysed = font;
  analysed.SetSize(1000);
  // A plain left-to-right line of Windows-1252 characters in a face that
  // covers Latin is one unshaped run: the analyser would find exactly that,
  // so its itemising is skipped.
  if (AObject.GetBiDiMode() == TBiDiMode::bdLeftToRight && InAnsiRange(line) &&
      GetMapFont().IsLatinUnicodeRangePresent(analysed)) {
    TkmRunInfo info;
    info.StartPos = 0;
    info.EndPos = static_cast<int>(line.size());
    info.MappedFontName = font.GetName();
    std::unique_ptr<TkmGlyphInfoList> none;
    // Without cluster indices every character counts as cluster 0.
    ScriptRunProc(line, 0, 1, none, info, TkmWordArray());
  } else {
    TkmStringAnalyzer analyzer;
    analyzer.StringAnalyze(
        line, AObject.GetBiDiMode(), analysed,
        [this](const std::u16string& text, int index, int count, std::unique_ptr<TkmGlyphInfoList>& glyphs,
               const TkmRunInfo& info, const TkmWordArray& clust) {
          ScriptRunProc(text, index, count, glyphs, info, clust);
        },
        GetMapFont());
  }
  // The stores are written once the analyser is done, whether or not its
  // last run reached the callback (a run no font could shape does not).
  WriteTextItems();
}

void TkmCustomPDFEngine::ScriptRunProc(const std::u16string& AText, int /*ARunIndex*/, int /*ARunCount*/,
                                       std::unique_ptr<TkmGlyphInfoList>& AGlyphInfoList,
                                       const TkmRunInfo& ARunInfo, const std::vector<std::uint16_t>& ALogClust) {
  const bool shaped = ARunInfo.ScriptProcessingRequired;
  if (shaped && (!AGlyphInfoList || AGlyphInfoList->Count() == 0)) {
    AGlyphInfoList.reset();
    return;
  }
  const std::u16string& family = ARunInfo.MappedFontName.empty() ? FRunFont.GetName() : ARunInfo.MappedFontName;
  TkmRunStore* store = FRunStore;
  const bool fresh = store == nullptr || store->FFont.GetName() != family ||
                     !(store->FRunInfo.GlyphType == ARunInfo.GlyphType) ||
                     store->FRunInfo.ScriptProcessingRequired != shaped ||
                     store->FRunInfo.EndPos != ARunInfo.StartPos;
  if (fresh) {
    auto made = std::make_unique<TkmRunStore>();
    made->FFont = FRunFont;
    made->FFont.SetName(family);
    made->FRunInfo = ARunInfo;
    made->FRunInfo.VisAttr.clear();
    made->FAngle = FCurrentTextObj->GetRotationAngle();
    FRunStoreList.push_back(std::move(made));
    store = FRunStore = FRunStoreList.back().get();
  } else {
    store->FRunInfo.EndPos = ARunInfo.EndPos;
  }
  store->FRunText += AText;
  // Cluster indices of a merged run count on from the glyphs already stored.
  const int offset = store->FGlyphInfoList->Count();
  // One growth of the store's indices per run (geometric when runs merge).
  const std::size_t kept = store->FLogClust.size();
  store->FLogClust.resize(kept + AText.size());
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const int c = i < ALogClust.size() ? ALogClust[i] : 0;
    store->FLogClust[kept + i] = static_cast<std::uint16_t>(std::clamp(c + offset, 0, 0xFFFF));
  }
  if (shaped) {
    for (int j = 0; j < AGlyphInfoList->Count(); ++j) {
      store->FGlyphInfoList->Add(std::make_unique<TkmGlyphInfo>(AGlyphInfoList->Items(j)));
    }
    store->FRunInfo.VisAttr.insert(store->FRunInfo.VisAttr.end(), ARunInfo.VisAttr.begin(),
                                   ARunInfo.VisAttr.end());
    AGlyphInfoList.reset();
  }
}

// ---------------------------------------------------------------------------
// Measuring

namespace {

// Input-resolution pixels per engine pixel for an item's measured lengths.
double DeviceScale(const TkmTextItem& item, int inputXRes) {
  if (item.GetIsFromMetafile() || inputXRes < 1) return 1.0;
  return inputXRes / CPixelsPerInch;
}

}  // namespace

namespace {

// The em size of the item's font in points (a cell height is reduced by the
// face's internal leading).
double EmPoints(TkmMapFont& map, const TFont& font) {
  if (font.GetHeight() > 0) return std::abs(map.GetFontSize(MeasuringFont(font)));
  return std::abs(font.GetSize());
}

// Width of a character of an unshaped run in device pixels at `size` points:
// the resource's width table for U+0020..U+00FF, else the measured extent.
double SimpleWidth(const TkmPDFFontInfo& info, char16_t c, double size) {
  return info.Width(c) * CPointsToPixels * size / 1000.0;
}

double GlyphsWidth(const TkmGlyphInfoList& glyphs, double size) {
  double w = 0;
  for (int j = 0; j < glyphs.Count(); ++j) w += glyphs.Items(j).GetAdvWidth();
  return w * size / 1000.0;
}

}  // namespace

double TkmCustomPDFEngine::GetPDFCharSpacing() {
  const std::u16string& line = FCurrentTextObj->GetLines().Get(0);
  if (line.size() < 2) return 0;
  const double k = DeviceScale(*FCurrentTextObj, GetInputXRes());
  const double size = EmPoints(GetMapFont(), FRunFont) * k;
  double S = 0;
  for (const auto& store : FRunStoreList) {
    if (store->FRunInfo.ScriptProcessingRequired) {
      S += GlyphsWidth(*store->FGlyphInfoList, size);
      continue;
    }
    const int index = GetPDFFont(store->FFont, false, true);
    const TkmPDFFontInfo& info = GetFontResource(index).GetFontInfo();
    for (char16_t c : store->FRunText) S += SimpleWidth(info, c, size);
  }
  const double W = TextSizeW(line, MeasuringFont(FRunFont)).cx * k;
  return (W - S) / static_cast<double>(line.size() - 1);
}

void TkmCustomPDFEngine::WriteTextItems() {
  if (FRunStoreList.empty()) return;
  TkmTextItem& item = *FCurrentTextObj;
  bool shaped = false;
  for (const auto& store : FRunStoreList) shaped = shaped || store->FRunInfo.ScriptProcessingRequired;
  const double a = shaped || item.GetIsFromMetafile() ? 0.0 : GetPDFCharSpacing();
  // A right-to-left line recorded by a direct call ends at its X.
  if (item.GetBiDiMode() == TBiDiMode::bdRightToLeft && !item.GetIsFromMetafile()) {
    const double k = DeviceScale(item, GetInputXRes());
    const double size = EmPoints(GetMapFont(), FRunFont) * k;
    double width = 0;
    std::size_t chars = 0;
    for (const auto& store : FRunStoreList) {
      chars += store->FRunText.size();
      if (store->FRunInfo.ScriptProcessingRequired) {
        width += GlyphsWidth(*store->FGlyphInfoList, size);
      } else {
        const TkmPDFFontInfo& info = GetFontResource(GetPDFFont(store->FFont, false, true)).GetFontInfo();
        for (char16_t c : store->FRunText) width += SimpleWidth(info, c, size);
      }
    }
    if (chars > 1) width += a * static_cast<double>(chars - 1);
    FRunTextX -= width / k;
  }
  const double lineX = FRunTextX, lineY = FRunTextY;
  const int last = static_cast<int>(FRunStoreList.size()) - 1;
  for (int i = 0; i <= last; ++i) EncodeTextPart(*FRunStoreList[static_cast<std::size_t>(i)], i, i == last, a);
  const int angle = item.GetRotationAngle();
  if (GetPreferences().GetActiveHyperLinks() && angle % 360 == 0) WriteLineHyperLinks(lineX, lineY);
}

// ---------------------------------------------------------------------------
// Writing one store

namespace {

// A TJ adjustment that moves the next glyph from its natural place (after an
// advance of `natural` device pixels) to the recorded one (`recorded`), in
// thousandths of the em of a font of `size` device points.
std::string Adjustment(double natural, double recorded, double size) {
  return NumToStr((natural - recorded) / size * 1000.0 * 72.0 / CPixelsPerInch);
}

// The showing text and advance of a run.
struct TkmShownRun {
  std::string Show;
  double Width = 0;  // device pixels
};

// A shaped run: its glyph indices, as one string or, following the metafile
// advances, with an adjustment after every glyph cluster but the last.
// Clusters are the glyph ranges from each distinct cluster start on; a
// cluster takes the recorded advances of the characters that map to it.
TkmShownRun ShapedRun(const TkmRunStore& store, const double* recorded, double size) {
  const TkmGlyphInfoList& glyphs = *store.FGlyphInfoList;
  const int count = glyphs.Count();
  const std::size_t chars = store.FRunText.size();
  TkmShownRun run;
  if (recorded == nullptr || store.FLogClust.size() != chars) {
    run.Show = "<";
    for (int j = 0; j < count; ++j) run.Show += Hex4(glyphs.Items(j).GetID());
    run.Show += "> Tj";
    run.Width = GlyphsWidth(glyphs, size);
    return run;
  }
  std::vector<int> starts{0};
  for (std::uint16_t c : store.FLogClust) {
    if (c < count) starts.push_back(c);
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<double> cluster(starts.size(), 0.0);
  for (std::size_t i = 0; i < chars; ++i) {
    run.Width += recorded[i];
    const auto at = std::upper_bound(starts.begin(), starts.end(), static_cast<int>(store.FLogClust[i]));
    cluster[static_cast<std::size_t>(at - starts.begin()) - 1] += recorded[i];
  }
  run.Show = "[";
  for (std::size_t c = 0; c < starts.size(); ++c) {
    const int end = c + 1 < starts.size() ? starts[c + 1] : count;
    double natural = 0;
    for (int j = starts[c]; j < end; ++j) {
      run.Show += "<" + Hex4(glyphs.Items(j).GetID()) + ">";
      natural += glyphs.Items(j).GetAdvWidth() * size / 1000.0;
    }
    if (c + 1 < starts.size()) run.Show += Adjustment(natural, cluster[c], size);
  }
  run.Show += "] TJ";
  return run;
}

}  // namespace

void TkmCustomPDFEngine::EncodeTextPart(TkmRunStore& AStore, int ARunIndex, bool ALast, double ACharSpace) {
  (void)ARunIndex;
  FtextHit = true;
  TkmTextItem& item = *FCurrentTextObj;
  const std::u16string& text = AStore.FRunText;
  const bool shaped = AStore.FRunInfo.ScriptProcessingRequired;
  double angle = AStore.FAngle;
  if (StartsWithAt(AStore.FFont.GetName()) && !text.empty() && text[0] >= 0x4E00 && text[0] <= 0x9FFF) angle += 90;

  const int fontIndex =
      AddFontRun(AStore.FFont, text, AStore.FGlyphInfoList.get(), AStore.FRunInfo, &AStore.FLogClust);
  const TkmPDFFontInfo& info = GetFontResource(fontIndex).GetFontInfo();
  const double k = DeviceScale(item, GetInputXRes());
  const double size = EmPoints(GetMapFont(), FRunFont) * k;  // device points: user units
  const double pt = FPixelToPointMultiplier;                   // user units per device pixel

  // ---- The showing text and the run's advance T (device pixels).
  const std::vector<double>& advances = item.GetCharSpaceArray();
  const int start = AStore.FRunInfo.StartPos;
  const bool metafileSpacing = GetPreferences().GetApplyEmfCharSpacing() && item.GetIsFromMetafile() &&
                               size > 0 && start >= 0 &&
                               advances.size() >= static_cast<std::size_t>(start) + text.size();
  const double* recorded = metafileSpacing ? advances.data() + start : nullptr;
  TkmShownRun run;
  if (shaped) {
    run = ShapedRun(AStore, recorded, size);
  } else if (recorded != nullptr) {
    run.Show = "[";
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i > 0) {
        const char16_t p = text[i - 1];
        double natural = SimpleWidth(info, p, size);
        if (info.Width(p) == 0) natural = TextSizeW(std::u16string(1, p), MeasuringFont(AStore.FFont)).cx * k;
        run.Show += Adjustment(natural, recorded[i - 1], size);
      }
      run.Show += "(" + LiteralChar(text[i]) + ")";
      run.Width += recorded[i];
    }
    run.Show += "] TJ";
  } else {
    for (char16_t c : text) run.Width += SimpleWidth(info, c, size);
    run.Show = "(" + WideToAnsi(StringToEscapeString(text)) + ") Tj";
  }
  double T = run.Width;
  if (!shaped && recorded == nullptr && !text.empty()) {
    // Character spacing follows every character; the line's last one ends the line.
    T += ACharSpace * static_cast<double>(text.size() - (ALast ? 1 : 0));
  }

  // ---- Geometry (user units).
  const double alpha = angle * kDegToRad;
  const double ca = std::cos(alpha), sa = std::sin(alpha);
  const int page = GetCurrentPage();
  const double xres = GetInputXRes() > 0 ? GetInputXRes() : CPixelsPerInch;
  const double yres = GetInputYRes() > 0 ? GetInputYRes() : CPixelsPerInch;
  const double X1 = GetNativeXPos(FRunTextX);
  const double Ytop = GetNativeYPos(page, FRunTextY);
  const double ascent = size * info.FfiFontBBox.Top / 1000.0;  // user units
  const double g = ascent / pt * CPixelsPerInch / yres;          // engine pixels
  const double d = Ytop - GetNativeYPos(page, FRunTextY + g);
  const double ox = X1 + sa * d, oy = Ytop - ca * d;
  const double w = T * pt;
  const double h = size * (info.FfiAscent - info.FfiDescent) / 1000.0;
  const double s2x = X1 + h * sa, s2y = Ytop - h * ca;
  const double s4x = X1 + ca * w, s4y = Ytop + sa * w;
  const double s3x = s2x + ca * w, s3y = s2y + sa * w;

  // ---- Background behind the run.
  std::string background;
  TBrush brush = item.GetBrush();
  TColor fill = brush.GetColor();
  CheckSysColor(fill);
  if (brush.GetStyle() != TBrushStyle::bsClear && (fill & 0xFFFFFF) != 0xFFFFFF) {
    const std::string path = Point(s2x, s2y) + " m " + Point(s3x, s3y) + " l " + Point(s4x, s4y) + " l " +
                             Point(X1, Ytop) + " l";
    if (brush.GetStyle() == TBrushStyle::bsSolid) {
      background = "\r\nq\r\n" + ColorToPDFColor(fill) + " rg " + path + " f" + "\r\n" + "Q";
    } else {
      background = "\r\nq\r\n/CSP cs " + ColorToPDFColor(fill) + " /" + GetPattern(brush.GetStyle()) + " scn n " +
                   path + " f" + "\r\n" + "Q";
    }
  }
  AppendContent("\r\n" + background + "\r\n");

  // ---- The text object.
  if (info.FfiType == TkmFontType::ftTrueType) {
    const TkmTextEffects& effects = item.GetTextEffects();
    std::string clip;
    if (item.GetIsClipRect()) {
      const TkmRect& r = item.GetClipRect();
      const double left = std::min(r.Left, r.Right), right = std::max(r.Left, r.Right);
      const double top = std::min(r.Top, r.Bottom), bottom = std::max(r.Top, r.Bottom);
      clip = NumToStr(GetNativeXPos(left)) + " " + NumToStr(GetNativeYPos(page, bottom)) + " " +
             NumToStr((right - left) * pt * xres / CPixelsPerInch) + " " +
             NumToStr((bottom - top) * pt * yres / CPixelsPerInch) + " re W n" + "\r\n";
    }
    std::string effect = std::to_string(static_cast<int>(effects.GetTextRenderMode())) + " Tr";
    if (effects.GetTextRise() == TkmTextRise::trSuperscript) effect += " " + NumToStr(size / 2) + " Ts";
    if (effects.GetTextRise() == TkmTextRise::trSubscript) effect += " " + NumToStr(-size / 2) + " Ts";
    std::string head = "\r\n q " + clip + "BT" + "\r\n" + effect + "\r\n" +
                       ColorToPDFColor(item.GetFont().GetColor()) + " rg" + "\r\n" + "/F" +
                       std::to_string(fontIndex) + " " + SizeText(size) + " Tf" + "\r\n";
    if (effects.GetOpacity() < 100) head += SetGState(effects.GetOpacity()) + "\r\n";
    // Every store sets the spacing: each text object has its own q/Q bracket.
    const std::string showing = " 0 Tw\r\n" + NumToStr(ACharSpace * pt) + " Tc" + "\r\n" + run.Show;
    std::string position;
    const long long whole = std::llround(angle);
    if (angle != std::nearbyint(angle) || whole % 360 != 0) {
      position = NumToStr(ca) + " " + NumToStr(sa) + " " + NumToStr(-sa) + " " + NumToStr(ca) + " " +
                 NumToStr(ox) + " " + NumToStr(oy) + " Tm ";
    } else {
      position = NumToStr(ox) + " " + NumToStr(oy) + " Td ";
    }
    AppendContent(head + position + showing + "\r\n" + "ET Q " + "\r\n");
  }

  // ---- The pen moves along the text direction.
  FRunTextX += ca * (CPixelsPerInch / xres * T);
  FRunTextY -= sa * (CPixelsPerInch / yres * T);

  // ---- Underline and strike-out, as lines below the text object.
  const TFont& font = item.GetFont();
  auto decoration = [&](double thickness, double position) {
    const std::string colour = GetCSForStroke(ColorToPDFColor(font.GetColor()));
    // The line's centre lies `position` above the baseline, which lies
    // `ascent` below the top.
    const double e = ascent - size * position / 1000.0;
    const double sx = X1 + sa * e, sy = Ytop - ca * e;
    const std::string line = NumToStr(size * thickness / 1000.0) + " w " + Point(sx, sy) + " m " +
                             Point(sx + ca * w, sy + sa * w) + " l S";
    return "\r\n" + std::string("q") + "\r\n" + colour + " " + line + "\r\n" + "Q";
  };
  std::string decorations;
  if (font.GetStyle().Contains(TFontStyle::fsUnderline))
    decorations += decoration(info.FfiUnderscoreSize, info.FfiUnderscorePosition);
  if (font.GetStyle().Contains(TFontStyle::fsStrikeOut))
    decorations += decoration(info.FfiStrikeoutSize, info.FfiStrikeoutPosition);
  if (!decorations.empty()) AppendContent(decorations + "\r\n");

  if (FIsInsertClipState) {
    AppendContent(" Q \r\n");
    FIsInsertClipState = false;
  }
}

}  // namespace km
