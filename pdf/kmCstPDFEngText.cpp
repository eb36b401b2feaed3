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
#include <new>
#include <numbers>
#include <optional>
#include <string_view>
#include <tuple>

#include "kmCodePage.h"
#include "kmCstPDFEng.h"
#include "kmFontCatalog.h"
#include "kmGlyphInfo.h"
#include "kmNumFormat.h"
#include "kmPDFFont3.h"
#include "kmPDFTextMetrics.h"
#include "kmPDFTextRun.h"
#include "kmScreen.h"
#include "kmUtils3.h"

namespace km {

// Literals appended to content strings carry their length: no strlen per piece.
using namespace std::string_view_literals;

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

bool StartsWithAt(const std::u16string& s) { return !s.empty() && s[0] == u'@'; }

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
  // A line with placeholders is written with their values and recorded
  // again as it was; most lines hold none and are written as they are.
  std::optional<TkmLineRestorer> restorer;
  if (std::u16string shown = ReplacePlaceHolders(lines.Get(0), true); !SameText(shown, lines.Get(0))) {
    restorer.emplace(AObject, lines.Get(0));
    lines.Put(0, shown);
  }
  const std::u16string& line = lines.Get(0);
  if (line.empty()) return;

  if (!FSysFontsCollected) {
    CollectSystemFonts();
    FSysFontsCollected = true;
  }
  // The line's font is worked out in place in the run font: assigning into
  // it keeps its name's buffer from line to line.
  FRunFont = AObject.GetFont();
  TFont& font = FRunFont;
  for (const std::u16string& family : FSysFonts) {
    if (SameFamilyName(family, font.GetName())) {
      if (font.GetName() != family) font.SetName(family);
      break;
    }
  }
  const bool vertical = StartsWithAt(font.GetName());
  GetMapFont().GetTrueTypeFont(line, font);
  if (vertical && !StartsWithAt(font.GetName())) font.SetName(u"@" + font.GetName());

  std::tie(FLineAscent, FLineDescent) = LineMetrics(FRunFont);
  FCurrentTextObj = &AObject;
  FRunTextX = AObject.GetX();
  FRunTextY = AObject.GetY();
  ReleaseRunStores();
  struct Done {
    TkmCustomPDFEngine& e;
    ~Done() {
      e.ReleaseRunStores();
      e.FCurrentTextObj = nullptr;
    }
  } done{*this};

  FAnalysedFont = font;
  FAnalysedFont.SetSize(1000);
  const TFont& analysed = FAnalysedFont;
  // A plain left-to-right line of Windows-1252 characters that the face has
  // glyphs for is one unshaped run: the analyser would find exactly that, so
  // its itemising is skipped.
  if (AObject.GetBiDiMode() == TBiDiMode::bdLeftToRight && GetMapFont().CoversAnsiText(analysed, line)) {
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
    std::unique_ptr<TkmRunStore> made;
    if (FSpareRunStores.empty()) {
      made = std::make_unique<TkmRunStore>();
    } else {
      made = std::move(FSpareRunStores.back());
      FSpareRunStores.pop_back();
      if (!made->FGlyphInfoList) made->FGlyphInfoList = std::make_unique<TkmGlyphInfoList>();
    }
    made->FFont = FRunFont;
    if (made->FFont.GetName() != family) made->FFont.SetName(family);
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
  // A run without indices (a plain line) is all its first cluster: one fill.
  store->FLogClust.resize(kept + AText.size(), static_cast<std::uint16_t>(std::clamp(offset, 0, 0xFFFF)));
  for (std::size_t i = 0; i < AText.size() && i < ALogClust.size(); ++i) {
    store->FLogClust[kept + i] = static_cast<std::uint16_t>(std::clamp(ALogClust[i] + offset, 0, 0xFFFF));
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

void TkmCustomPDFEngine::ReleaseRunStores() noexcept {
  for (std::unique_ptr<TkmRunStore>& store : FRunStoreList) {
    if (FSpareRunStores.size() >= kSpareRunStores) break;
    store->FRunText.clear();
    store->FLogClust.clear();
    if (store->FGlyphInfoList) store->FGlyphInfoList->Clear();
    try {
      FSpareRunStores.push_back(std::move(store));
    } catch (const std::bad_alloc&) {
      break;  // the store is freed with the list instead
    }
  }
  FRunStoreList.clear();
  FRunStore = nullptr;
  FFirstStoreWidth = {};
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

// Width of a character of an unshaped run in device pixels at `size` points:
// the resource's width table for U+0020..U+00FF, else the measured extent.
double SimpleWidth(const TkmPDFFontInfo& info, char16_t c, double size) {
  return info.Width(c) * CPointsToPixels * size / 1000.0;
}

// `start` plus the widths of an unshaped run's characters, added in their
// order; `widths` holds those of U+0020..U+00FF (SimpleWidths). Not inlined,
// so that the sum stays in a register: added up inside its callers, it was
// kept in memory across their calls, and each addition waited for a store.
[[gnu::noinline]] double AddSimpleWidths(double start, std::u16string_view text, const double* widths,
                                         const TkmPDFFontInfo& info, double size) {
  double sum = start;
  for (char16_t c : text) sum += c >= 32 && c <= 255 ? widths[c - 32] : SimpleWidth(info, c, size);
  return sum;
}

double GlyphsWidth(const TkmGlyphInfoList& glyphs, double size) {
  double w = 0;
  for (int j = 0; j < glyphs.Count(); ++j) w += glyphs.Items(j).GetAdvWidth();
  return w * size / 1000.0;
}

// Widens the blanks of a line so that its last visible glyph reaches
// `width` (device pixels); blanks that end the line stay beyond it, unseen.
// An unshaped store widens them with word spacing, a shaped one moves the
// glyphs right of each blank. `pt`: user units per device pixel.
void StretchBlanks(std::vector<TkmRunLayout>& layouts, double width, double pt) {
  double used = 0;
  int blanks = 0;
  for (const TkmRunLayout& l : layouts) {
    used += l.Width - l.TrailingBlanks;
    blanks += l.Vertical ? 0 : l.Blanks;
  }
  const double extra = width - used;
  if (blanks == 0 || extra <= 0) return;
  const double e = extra / blanks;
  for (TkmRunLayout& l : layouts) {
    if (l.Vertical || l.Blanks == 0) continue;
    l.Width += e * l.Blanks;
    if (!l.Shaped) {
      l.WordSpacing = e;
      continue;
    }
    // In thousandths of the em: each glyph moves by e per blank left of it.
    const double shift = e * pt / l.Size * 1000.0;
    std::vector<double> blanks_at;
    for (const TkmShownGlyph& g : l.Glyphs) {
      if (g.Space) blanks_at.push_back(g.X);
    }
    std::sort(blanks_at.begin(), blanks_at.end());
    auto move = [&](TkmShownGlyph& g) {
      const auto before = std::lower_bound(blanks_at.begin(), blanks_at.end(), g.X - 1e-6) - blanks_at.begin();
      g.X += shift * static_cast<double>(before);
    };
    for (TkmShownGlyph& g : l.Glyphs) move(g);
    for (TkmShownGlyph& g : l.Emitted) move(g);
  }
}

}  // namespace

// The advances are worked out as SimpleWidth works them out, so a sum of
// looked-up advances is the sum of computed ones, bit for bit.
const double* TkmCustomPDFEngine::SimpleWidths(int AFontIndex, double ASize) {
  if (AFontIndex != FSimpleWidthsFont || ASize != FSimpleWidthsSize) {
    const TkmPDFFontInfo& info = GetFontResource(AFontIndex).GetFontInfo();
    for (char16_t c = 32; c <= 255; ++c) FSimpleWidths[c - 32] = SimpleWidth(info, c, ASize);
    FSimpleWidthsFont = AFontIndex;
    FSimpleWidthsSize = ASize;
  }
  return FSimpleWidths.data();
}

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
    const bool first = store == FRunStoreList.front();
    S = AddSimpleWidths(S, store->FRunText, SimpleWidths(index, size), info, size);
    if (first) FFirstStoreWidth = {store.get(), index, size, S};
  }
  const TkmSize extent =
      StartsWithAt(FRunFont.GetName()) ? TextSizeW(line, FaceFont(FRunFont)) : TextSizeW(line, FRunFont);
  const double W = extent.cx * k;
  return (W - S) / static_cast<double>(line.size() - 1);
}

std::pair<double, double> TkmCustomPDFEngine::LineMetrics(const TFont& AFont) {
  // Every line asks: the faces measured so far are compared without a copy
  // of the name.
  for (const auto& [k, metrics] : FLineMetrics) {
    if (std::get<1>(k) == AFont.IsBold() && std::get<2>(k) == AFont.IsItalic() && std::get<0>(k) == AFont.GetName())
      return metrics;
  }
  const auto key = std::make_tuple(AFont.GetName(), AFont.IsBold(), AFont.IsItalic());
  // Measured as a font resource of the face measures it, so that a line in
  // one face stands where its resource's metrics put it.
  const TkmPDFFont measured(AFont, 0, true, false, true);
  const TkmPDFFontInfo& info = measured.GetFontInfo();
  const std::pair<double, double> metrics{info.FfiFontBBox.Top, info.FfiDescent};
  FLineMetrics.emplace_back(key, metrics);
  return metrics;
}

void TkmCustomPDFEngine::WriteTextItems() {
  if (FRunStoreList.empty()) return;
  TkmTextItem& item = *FCurrentTextObj;
  bool shaped = false;
  for (const auto& store : FRunStoreList) shaped = shaped || store->FRunInfo.ScriptProcessingRequired;
  const double a = shaped || item.GetIsFromMetafile() ? 0.0 : GetPDFCharSpacing();
  // Every store is laid out before any is written, in the order of the line
  // (which numbers new font resources in that order).
  std::vector<TkmRunLayout>& layouts = FLineLayouts;
  layouts.clear();
  const int last = static_cast<int>(FRunStoreList.size()) - 1;
  for (int i = 0; i <= last; ++i) layouts.push_back(LayoutTextPart(*FRunStoreList[static_cast<std::size_t>(i)], i == last, a));

  // A justified line of a box takes the rest of its width in its blanks.
  const double k = DeviceScale(item, GetInputXRes());
  if (item.GetJustifyWidth() > 0 && !item.GetIsFromMetafile()) {
    StretchBlanks(layouts, item.GetJustifyWidth() * k, FPixelToPointMultiplier);
  }

  // A right-to-left line recorded by a direct call ends at its X.
  if (item.GetBiDiMode() == TBiDiMode::bdRightToLeft && !item.GetIsFromMetafile()) {
    double width = 0;
    for (const TkmRunLayout& l : layouts) width += l.Width;
    FRunTextX -= width / k;
  }
  const double lineX = FRunTextX, lineY = FRunTextY;
  // Pen positions in the order of the line.
  const double xres = GetInputXRes() > 0 ? GetInputXRes() : CPixelsPerInch;
  const double yres = GetInputYRes() > 0 ? GetInputYRes() : CPixelsPerInch;
  std::vector<std::pair<double, double>>& pens = FLinePens;
  pens.clear();
  double x = FRunTextX, y = FRunTextY;
  for (const TkmRunLayout& l : layouts) {
    pens.emplace_back(x, y);
    // A vertical store turns its glyphs, not the line.
    const double along = (l.Vertical ? l.Angle - 90 : l.Angle) * kDegToRad;
    x += std::cos(along) * (CPixelsPerInch / xres * l.Width);
    y -= std::sin(along) * (CPixelsPerInch / yres * l.Width);
  }
  // Written in logical order, so that readers that take text in the order
  // of the content find it in reading order whatever its direction.
  std::vector<int>& order = FLineOrder;
  order.resize(layouts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  auto before = [&](int l, int r) {
    return FRunStoreList[static_cast<std::size_t>(l)]->FRunInfo.StartPos <
           FRunStoreList[static_cast<std::size_t>(r)]->FRunInfo.StartPos;
  };
  // Most lines are in logical order already; sorting them would only take
  // the sort's buffer.
  if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
  for (int i : order) {
    FRunTextX = pens[static_cast<std::size_t>(i)].first;
    FRunTextY = pens[static_cast<std::size_t>(i)].second;
    EncodeTextPart(*FRunStoreList[static_cast<std::size_t>(i)], layouts[static_cast<std::size_t>(i)], a);
  }
  FRunTextX = x;
  FRunTextY = y;
  const int angle = item.GetRotationAngle();
  if (GetPreferences().GetActiveHyperLinks() && angle % 360 == 0) WriteLineHyperLinks(lineX, lineY);
}

// ---------------------------------------------------------------------------
// Laying out one store

namespace {

// A TJ adjustment that moves the next glyph from its natural place (after an
// advance of `natural` device pixels) to the recorded one (`recorded`), in
// thousandths of the em of a font of `size` device points.
std::string Adjustment(double natural, double recorded, double size) {
  return NumToStr((natural - recorded) / size * 1000.0 * 72.0 / CPixelsPerInch);
}

// Thousandths of the em per pixel of the 1000-point analysis font.
double GlyphUnits(double pixels) { return pixels * 72.0 / CPixelsPerInch; }

// Offsets and deviations below a pixel of the 1000-point analysis font are
// rounding, not placement.
double Placed(double pixels) { return std::fabs(pixels) < 1.0 ? 0.0 : pixels; }

// The glyphs of a shaped store placed as the shaper placed them: each at the
// pen plus its offset, the pen moving by the code's own width plus the
// shaper's change to it (kerning, marks, cursive joins). Clusters are the
// glyph ranges from each distinct cluster start; with recorded advances
// (metafile text) each cluster starts where the recorded advances of the
// clusters before it put it.
std::vector<TkmShownGlyph> PlaceGlyphs(const TkmRunStore& store, const std::vector<TkmGlyphCode>& codes,
                                       const double* recorded, double size, double& width) {
  const TkmGlyphInfoList& list = *store.FGlyphInfoList;
  const int count = list.Count();
  std::vector<TkmShownGlyph> glyphs(static_cast<std::size_t>(count));
  std::vector<int> starts;
  for (std::uint16_t c : store.FLogClust) {
    if (c < count) starts.push_back(c);
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<double> cluster_at;  // recorded start of each cluster, thousandths
  const bool follow = recorded != nullptr && store.FLogClust.size() == store.FRunText.size() && !starts.empty();
  if (follow) {
    if (starts.front() != 0) starts.insert(starts.begin(), 0);
    std::vector<double> widths(starts.size(), 0.0);
    for (std::size_t i = 0; i < store.FRunText.size(); ++i) {
      const auto at = std::upper_bound(starts.begin(), starts.end(), static_cast<int>(store.FLogClust[i]));
      widths[static_cast<std::size_t>(at - starts.begin()) - 1] += recorded[i];
    }
    double pen = 0;
    width = 0;
    for (double w : widths) {
      cluster_at.push_back(pen);
      // Device pixels in thousandths of the em of a font of `size` device points.
      pen += w * 72.0 / CPixelsPerInch / size * 1000.0;
      width += w;
    }
  }
  double pen = 0;
  double advance = 0;  // pixels of the 1000-point font
  std::size_t cluster = 0;
  for (int j = 0; j < count; ++j) {
    const TkmGlyphInfo& g = list.Items(j);
    TkmShownGlyph& shown = glyphs[static_cast<std::size_t>(j)];
    shown.Glyph = g.GetID();
    shown.Code = j < static_cast<int>(codes.size()) ? codes[static_cast<std::size_t>(j)].Code : g.GetID();
    shown.Outline = j < static_cast<int>(codes.size()) && !codes[static_cast<std::size_t>(j)].HasText;
    shown.Width = static_cast<int>(std::nearbyint(GlyphUnits(g.GetAdvWidth())));
    if (follow) {
      while (cluster + 1 < starts.size() && starts[cluster + 1] <= j) {
        ++cluster;
        pen = cluster_at[cluster];
      }
    }
    shown.X = pen + GlyphUnits(Placed(g.GetXOffset()));
    shown.Y = GlyphUnits(Placed(g.GetYOffset()));
    pen += shown.Width + GlyphUnits(ShapedAdvance(g) - g.GetAdvWidth());
    advance += ShapedAdvance(g);
  }
  if (!follow) width = advance * size / 1000.0;
  // Blanks: the first glyph of a cluster of blanks.
  for (std::size_t i = 0; i < store.FRunText.size() && i < store.FLogClust.size(); ++i) {
    if (store.FRunText[i] == u' ' && store.FLogClust[i] < count) glyphs[store.FLogClust[i]].Space = true;
  }
  return glyphs;
}

// The showing operators of the glyphs a shaped store writes as text, in the
// order given: their codes in hexadecimal, with a TJ adjustment wherever the
// next glyph does not stand where the previous one's width leaves the pen,
// and a text rise wherever its rise changes. One string shown with Tj when no
// adjustment is needed.
std::string ShowGlyphs(const std::vector<TkmShownGlyph>& glyphs, double rise, double size) {
  std::vector<const TkmShownGlyph*> order;
  for (const TkmShownGlyph& g : glyphs) order.push_back(&g);
  std::vector<std::string> groups;  // TJ arrays between changes of the rise
  std::vector<std::string> rises;   // the rise before each group ("" for none)
  std::string group, hex;
  double pen = 0, y = 0;
  bool adjusted = false;
  auto flush_hex = [&] {
    if (!hex.empty()) group += "<" + hex + ">";
    hex.clear();
  };
  for (const TkmShownGlyph* g : order) {
    if (g->Y != y) {
      flush_hex();
      if (!group.empty()) {
        groups.push_back(group);
        group.clear();
      }
      rises.resize(groups.size() + 1);
      rises.back() = NumToStr(rise + g->Y / 1000.0 * size) + " Ts ";
      y = g->Y;
    }
    const double adjust = pen - g->X;
    if (std::fabs(adjust) >= 0.00005) {
      flush_hex();
      group += NumToStr(adjust) + " ";
      adjusted = true;
    }
    hex += Hex4(g->Code);
    pen = g->X + g->Width;
  }
  flush_hex();
  groups.push_back(group);
  rises.resize(groups.size());
  if (groups.size() == 1 && !adjusted && rises[0].empty()) return groups[0] + " Tj";
  std::string show;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) show += " ";
    show += rises[i] + "[" + groups[i] + "] TJ";
  }
  return show;
}

// The glyph of a face that draws nothing and advances by nothing (a joiner's),
// with its width in thousandths of the em; else the space glyph.
std::pair<std::uint16_t, int> CarrierGlyph(const FontFace& face) {
  const double em = face.GetUnitsPerEm();
  for (char32_t c : {U'\u200B', U'\u200C', U'\u200D', U'\u2060', U'\uFEFF'}) {
    const unsigned glyph = face.GetGlyphIndex(c);
    if (glyph != 0 && face.GetAdvanceUnits(glyph) == 0 && face.GetGlyphOutline(glyph).empty()) {
      return {static_cast<std::uint16_t>(glyph), 0};
    }
  }
  const unsigned space = face.GetGlyphIndex(U' ');
  return {static_cast<std::uint16_t>(space), static_cast<int>(std::nearbyint(face.GetAdvanceUnits(space) * 1000.0 / em))};
}

// A right-to-left store is written cluster by cluster in reading order, so
// that readers taking text in the order of the content find it in reading
// order, and readers ordering it by position (right to left) find each
// character where that order puts it: the cluster's base glyph stands for
// its first character, its marks are drawn as outlines, and each further
// character (of a ligature or a mark) is carried by a glyph that draws
// nothing, just left of the cluster. Returns the glyphs to write as text.
std::vector<TkmShownGlyph> RightToLeft(TkmPDFFont& font, const TkmRunStore& store, std::vector<TkmShownGlyph>& glyphs) {
  const int count = static_cast<int>(glyphs.size());
  const std::u16string& text = store.FRunText;
  std::vector<TkmShownGlyph> emitted;
  std::vector<int> starts;
  for (std::uint16_t c : store.FLogClust) starts.push_back(c);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  const FontFace* face = font.GetFace();
  if (face == nullptr || store.FLogClust.size() != text.size() || starts.empty() || starts.back() >= count) {
    for (auto it = glyphs.rbegin(); it != glyphs.rend(); ++it) {
      if (!it->Outline) emitted.push_back(*it);
    }
    return emitted;
  }
  const std::pair<std::uint16_t, int> carrier = CarrierGlyph(*face);
  const std::vector<TkmScriptVisAttrs>& vis = store.FRunInfo.VisAttr;
  std::vector<bool> done(static_cast<std::size_t>(count), false);
  constexpr double kStep = 1.0;  // thousandths of the em between carriers
  for (std::size_t i = 0; i < text.size();) {
    const int start = store.FLogClust[i];
    // The cluster's characters and its glyphs in logical order (right to left).
    std::size_t end = i;
    while (end < text.size() && store.FLogClust[end] == start) ++end;
    const auto at = std::lower_bound(starts.begin(), starts.end(), start);
    const int stop = at == starts.begin() ? -1 : *(at - 1);
    std::vector<int> members;
    for (int g = start; g > stop; --g) members.push_back(g);
    int base = members.front();
    for (int g : members) {
      const bool mark = static_cast<std::size_t>(g) < vis.size() &&
                        (vis[static_cast<std::size_t>(g)].Contains(TkmScriptVisAttr::svDiacritic) ||
                         vis[static_cast<std::size_t>(g)].Contains(TkmScriptVisAttr::svZeroWidth));
      if (!mark) {
        base = g;
        break;
      }
    }
    // The characters, whole (a surrogate pair stays one).
    std::vector<std::u16string> chars;
    for (std::size_t k = i; k < end; ++k) {
      const bool low = text[k] >= 0xDC00 && text[k] <= 0xDFFF;
      if (low && !chars.empty()) chars.back() += text[k];
      else chars.emplace_back(1, text[k]);
    }
    double left = glyphs[static_cast<std::size_t>(base)].X;
    for (int g : members) {
      TkmShownGlyph& glyph = glyphs[static_cast<std::size_t>(g)];
      left = std::min(left, glyph.X);
      if (done[static_cast<std::size_t>(g)]) continue;
      done[static_cast<std::size_t>(g)] = true;
      const TkmGlyphCode code = font.AddUsedGlyph(glyph.Glyph, g == base ? chars.front() : std::u16string(), glyph.Width);
      glyph.Code = code.Code;
      glyph.Outline = !code.HasText;
    }
    if (!glyphs[static_cast<std::size_t>(base)].Outline) emitted.push_back(glyphs[static_cast<std::size_t>(base)]);
    for (std::size_t k = 1; k < chars.size(); ++k) {
      TkmShownGlyph c;
      c.Glyph = carrier.first;
      c.Width = carrier.second;
      c.Code = font.AddUsedGlyph(carrier.first, chars[k], carrier.second).Code;
      c.X = left - kStep * static_cast<double>(k) - carrier.second;
      emitted.push_back(c);
    }
    i = end;
  }
  return emitted;
}

// The path of a glyph outline, in font units.
std::string OutlinePath(const std::vector<TOutlineStep>& steps) {
  std::string path;
  for (const TOutlineStep& s : steps) {
    switch (s.Op) {
      case 'm': path += Point(s.X3, s.Y3) + " m "; break;
      case 'l': path += Point(s.X3, s.Y3) + " l "; break;
      case 'c': path += Point(s.X1, s.Y1) + " " + Point(s.X2, s.Y2) + " " + Point(s.X3, s.Y3) + " c "; break;
      default: path += "h "; break;
    }
  }
  return path;
}

}  // namespace

TkmRunLayout TkmCustomPDFEngine::LayoutTextPart(TkmRunStore& AStore, bool ALast, double ACharSpace) {
  TkmTextItem& item = *FCurrentTextObj;
  const std::u16string& text = AStore.FRunText;
  TkmRunLayout l;
  l.Store = &AStore;
  l.Shaped = AStore.FRunInfo.ScriptProcessingRequired;
  l.Angle = AStore.FAngle;
  l.Vertical = l.Shaped && StartsWithAt(AStore.FFont.GetName()) && !text.empty() && text[0] >= 0x4E00 && text[0] <= 0x9FFF;
  if (l.Vertical) l.Angle += 90;
  std::vector<TkmGlyphCode> codes;
  // A right-to-left store records its glyphs cluster by cluster (RightToLeft).
  const bool rtl = l.Shaped && AStore.FRunInfo.GlyphType.Contains(TkmGlyphType::gdRTL) && !l.Vertical;
  l.FontIndex = AddFontRun(AStore.FFont, text, rtl ? nullptr : AStore.FGlyphInfoList.get(), AStore.FRunInfo,
                           &AStore.FLogClust, &codes);
  const TkmPDFFontInfo& info = GetFontResource(l.FontIndex).GetFontInfo();
  const double k = DeviceScale(item, GetInputXRes());
  l.Size = EmPoints(GetMapFont(), FRunFont) * k;  // device points: user units
  // Blanks before the line's trailing ones widen when the line is justified.
  const std::u16string& line = item.GetLines().Get(0);
  const std::size_t trailing = line.find_last_not_of(u' ') == std::u16string::npos ? 0 : line.find_last_not_of(u' ') + 1;
  auto is_trailing = [&](std::size_t i) { return static_cast<std::size_t>(AStore.FRunInfo.StartPos) + i >= trailing; };
  // Where the line's trailing blanks begin in the store's text (`tail`): the
  // blanks before it are counted in one pass, and only those from it on are
  // tested one by one. A store without a start in the line is tested whole.
  const bool placed = AStore.FRunInfo.StartPos >= 0;
  const std::size_t first = static_cast<std::size_t>(std::max(AStore.FRunInfo.StartPos, 0));
  const std::size_t tail = trailing > first ? std::min(text.size(), trailing - first) : 0;
  if (placed) {
    l.Blanks = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(tail), u' '));
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) l.Blanks += text[i] == u' ' && !is_trailing(i) ? 1 : 0;
  }

  const std::vector<double>& advances = item.GetCharSpaceArray();
  const int start = AStore.FRunInfo.StartPos;
  const bool metafileSpacing = GetPreferences().GetApplyEmfCharSpacing() && item.GetIsFromMetafile() &&
                               l.Size > 0 && start >= 0 &&
                               advances.size() >= static_cast<std::size_t>(start) + text.size();
  const double* recorded = metafileSpacing ? advances.data() + start : nullptr;
  if (l.Vertical) {
    // Identity-V advances every glyph by one em down the column.
    for (const TkmGlyphCode& c : codes) {
      l.Glyphs.push_back({c.Code, 0, false, false, 1000, 1000.0 * static_cast<double>(l.Glyphs.size()), 0});
    }
    l.Emitted = l.Glyphs;
    l.Width = static_cast<double>(codes.size()) * l.Size / FPixelToPointMultiplier;
    return l;
  }
  if (l.Shaped) {
    l.Glyphs = PlaceGlyphs(AStore, codes, recorded, l.Size, l.Width);
    // The line's trailing blanks do not widen, and their advance is known.
    for (std::size_t i = 0; i < text.size() && i < AStore.FLogClust.size(); ++i) {
      const std::uint16_t at = AStore.FLogClust[i];
      if (text[i] != u' ' || !is_trailing(i) || at >= l.Glyphs.size() || !l.Glyphs[at].Space) continue;
      l.Glyphs[at].Space = false;
      l.TrailingBlanks += l.Glyphs[at].Width / 1000.0 * l.Size / FPixelToPointMultiplier;
    }
    if (rtl) {
      l.Emitted = RightToLeft(GetFontResource(l.FontIndex), AStore, l.Glyphs);
    } else {
      for (const TkmShownGlyph& g : l.Glyphs) {
        if (!g.Outline) l.Emitted.push_back(g);
      }
    }
    return l;
  }
  if (recorded != nullptr) {
    l.Show = "[";
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i > 0) {
        const char16_t p = text[i - 1];
        double natural = SimpleWidth(info, p, l.Size);
        if (info.Width(p) == 0) natural = TextSizeW(std::u16string(1, p), FaceFont(AStore.FFont)).cx * k;
        l.Show += Adjustment(natural, recorded[i - 1], l.Size);
      }
      l.Show += "(" + LiteralChar(text[i]) + ")";
      l.Width += recorded[i];
    }
    l.Show += "] TJ";
    return l;
  }
  const TFirstStoreWidth& known = FFirstStoreWidth;
  l.Width = known.Store == &AStore && known.FontIndex == l.FontIndex && known.Size == l.Size
                ? known.Width
                : AddSimpleWidths(l.Width, text, SimpleWidths(l.FontIndex, l.Size), info, l.Size);
  // Converted before it is escaped: no character outside ASCII becomes one
  // that is escaped, so the order does not change the bytes.
  std::string& ansi = FAnsiText;
  WideToAnsi(text, ansi);
  l.Show.reserve(ansi.size() + ansi.size() / 8 + 6);
  l.Show = '(';
  AppendEscapeString(l.Show, ansi);
  l.Show += ") Tj"sv;
  // Character spacing follows every character; the line's last one ends the line.
  if (!text.empty()) l.Width += ACharSpace * static_cast<double>(text.size() - (ALast ? 1 : 0));
  for (std::size_t i = placed ? tail : 0; i < text.size(); ++i) {
    if (text[i] == u' ' && is_trailing(i)) l.TrailingBlanks += SimpleWidth(info, u' ', l.Size) + ACharSpace;
  }
  return l;
}

// ---------------------------------------------------------------------------
// Writing one store

void TkmCustomPDFEngine::EncodeTextPart(TkmRunStore& /*AStore*/, const TkmRunLayout& ALayout, double ACharSpace) {
  FtextHit = true;
  TkmTextItem& item = *FCurrentTextObj;
  const TkmPDFFont& resource = GetFontResource(ALayout.FontIndex);
  const TkmPDFFontInfo& info = resource.GetFontInfo();
  const double size = ALayout.Size;
  const double pt = FPixelToPointMultiplier;  // user units per device pixel
  const double T = ALayout.Width;

  // ---- Geometry (user units). The text matrix turns by `angle`; the line
  // (its box, its baseline) runs along `along`, which differs for a store
  // written top to bottom: its glyphs are turned, centred on the line.
  const double angle = ALayout.Angle;
  const double alpha = angle * kDegToRad;
  const double ca = std::cos(alpha), sa = std::sin(alpha);
  const double beta = (ALayout.Vertical ? angle - 90 : angle) * kDegToRad;
  const double cb = std::cos(beta), sb = std::sin(beta);
  const int page = GetCurrentPage();
  const double xres = GetInputXRes() > 0 ? GetInputXRes() : CPixelsPerInch;
  const double yres = GetInputYRes() > 0 ? GetInputYRes() : CPixelsPerInch;
  const double X1 = GetNativeXPos(FRunTextX);
  const double Ytop = GetNativeYPos(page, FRunTextY);
  const double ascent = size * FLineAscent / 1000.0;  // user units
  const double g = ascent / pt * CPixelsPerInch / yres;  // engine pixels
  const double h = size * (FLineAscent - FLineDescent) / 1000.0;
  // The baseline below the top, or for a column the middle of the line.
  const double d = ALayout.Vertical ? h / 2 : Ytop - GetNativeYPos(page, FRunTextY + g);
  const double ox = X1 + sb * d, oy = Ytop - cb * d;
  const double w = T * pt;
  const double s2x = X1 + h * sb, s2y = Ytop - h * cb;
  const double s4x = X1 + cb * w, s4y = Ytop + sb * w;
  const double s3x = s2x + cb * w, s3y = s2y + sb * w;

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
    double rise = 0;
    if (effects.GetTextRise() == TkmTextRise::trSuperscript) rise = size / 2;
    if (effects.GetTextRise() == TkmTextRise::trSubscript) rise = -size / 2;
    // The text object is appended piece by piece to one string: head,
    // position, spacing, the shown text, then its end.
    std::string& text = FTextObject;
    text.clear();
    text += "\r\n q "sv;
    text += clip;
    text += "BT\r\n"sv;
    text += std::to_string(static_cast<int>(effects.GetTextRenderMode()));
    text += " Tr"sv;
    if (rise != 0) {
      text += ' ';
      AppendFixed(text, rise, 4);
      text += " Ts"sv;
    }
    text += "\r\n"sv;
    AppendPDFColor(text, item.GetFont().GetColor());
    text += " rg\r\n/F"sv;
    text += std::to_string(ALayout.FontIndex);
    text += ' ';
    text += SizeText(size);
    text += " Tf\r\n"sv;
    if (effects.GetOpacity() < 100) {
      text += SetGState(effects.GetOpacity());
      text += "\r\n"sv;
    }
    const std::string glyphs = ALayout.Shaped ? ShowGlyphs(ALayout.Emitted, rise, size) : std::string();
    const std::string& show = ALayout.Shaped ? glyphs : ALayout.Show;
    const long long whole = std::llround(angle);
    if (angle != std::nearbyint(angle) || whole % 360 != 0) {
      for (const double v : {ca, sa, -sa, ca, ox}) {
        AppendFixed(text, v, 4);
        text += ' ';
      }
      AppendFixed(text, oy, 4);
      text += " Tm "sv;
    } else {
      AppendFixed(text, ox, 4);
      text += ' ';
      AppendFixed(text, oy, 4);
      text += " Td "sv;
    }
    // Every store sets the spacing: each text object has its own q/Q bracket.
    text += ' ';
    if (ALayout.WordSpacing == 0) text += '0';
    else AppendFixed(text, ALayout.WordSpacing * pt, 4);
    text += " Tw\r\n"sv;
    AppendFixed(text, ACharSpace * pt, 4);
    text += " Tc\r\n"sv;
    text += show;
    // Glyphs that stand for no text are drawn as their outlines, in the
    // text object's place, size and colour.
    std::string outlines;
    const FontFace* face = resource.GetFace();
    const int mode = static_cast<int>(effects.GetTextRenderMode());
    if (ALayout.Shaped && face != nullptr && mode != 3) {
      const double scale = size / face->GetUnitsPerEm();
      const char* paint = mode == 1 ? "S" : mode == 2 ? "B" : "f";
      for (const TkmShownGlyph& glyph : ALayout.Glyphs) {
        if (!glyph.Outline) continue;
        const std::string path = OutlinePath(face->GetGlyphOutline(glyph.Glyph));
        if (path.empty()) continue;
        const double gx = glyph.X / 1000.0 * size, gy = glyph.Y / 1000.0 * size + rise;
        outlines += "q " + NumToStr(ca * scale) + " " + NumToStr(sa * scale) + " " + NumToStr(-sa * scale) + " " +
                    NumToStr(ca * scale) + " " + NumToStr(ox + ca * gx - sa * gy) + " " +
                    NumToStr(oy + sa * gx + ca * gy) + " cm " + path + paint + " Q\r\n";
      }
    }
    text += "\r\n"sv;
    if (outlines.empty()) {
      text += "ET Q "sv;
    } else {
      text += "ET\r\n"sv;
      text += outlines;
      text += "Q "sv;
    }
    text += "\r\n"sv;
    AppendContent(text);
  }

  // ---- Underline and strike-out, as lines below the text object.
  const TFont& font = item.GetFont();
  auto decoration = [&](double thickness, double position) {
    const std::string colour = GetCSForStroke(ColorToPDFColor(font.GetColor()));
    // The line's centre lies `position` above the baseline, which lies
    // `ascent` below the top.
    const double e = ascent - size * position / 1000.0;
    const double sx = X1 + sb * e, sy = Ytop - cb * e;
    const std::string line = NumToStr(size * thickness / 1000.0) + " w " + Point(sx, sy) + " m " +
                             Point(sx + cb * w, sy + sb * w) + " l S";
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
