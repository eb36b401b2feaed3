#include "kmGlyphInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "kmMath.h"
#include "kmScreen.h"
#include "kmShaping.h"

namespace km {

namespace {

bool StartsWithAt(const std::u16string& s) { return !s.empty() && s[0] == u'@'; }

std::unique_ptr<TFont> CopyWithName(const TFont& font, const std::u16string& name) {
  auto copy = std::make_unique<TFont>(font);
  copy->SetName(name);
  return copy;
}

}  // namespace

bool InAnsiRange(std::u16string_view AText) {
  // Every line of text is checked several times on its way to the page:
  // four characters at a time, as the 16-bit lanes of one word. A lane is in
  // range when its high byte is zero and taking 0x20 from it (with its top
  // bit set, so that nothing borrows from the next lane) leaves the top bit.
  constexpr std::uint64_t kHighBytes = 0xFF00FF00FF00FF00u, kTopBits = 0x8000800080008000u,
                          kSpaces = 0x0020002000200020u;
  std::size_t i = 0;
  for (; i + 4 <= AText.size(); i += 4) {
    std::uint64_t lanes;
    std::memcpy(&lanes, AText.data() + i, sizeof lanes);
    if ((lanes & kHighBytes) != 0 || (((lanes | kTopBits) - kSpaces) & kTopBits) != kTopBits) return false;
  }
  for (; i < AText.size(); ++i) {
    if (AText[i] < 0x20 || AText[i] > 0xFF) return false;
  }
  return true;
}

namespace {

// Whether every code unit is printable ASCII, U+0020..U+007E: four at a time,
// as InAnsiRange, and a lane below 0x7F once its high byte is zero stays
// below 0x100 when 0x81 is added.
bool InPrintableAscii(std::u16string_view AText) {
  constexpr std::uint64_t kHighBytes = 0xFF00FF00FF00FF00u, kTopBits = 0x8000800080008000u,
                          kSpaces = 0x0020002000200020u, kPastTilde = 0x0081008100810081u;
  std::size_t i = 0;
  for (; i + 4 <= AText.size(); i += 4) {
    std::uint64_t lanes;
    std::memcpy(&lanes, AText.data() + i, sizeof lanes);
    if ((lanes & kHighBytes) != 0 || (((lanes | kTopBits) - kSpaces) & kTopBits) != kTopBits ||
        ((lanes + kPastTilde) & kHighBytes) != 0)
      return false;
  }
  for (; i < AText.size(); ++i) {
    if (AText[i] < 0x20 || AText[i] > 0x7E) return false;
  }
  return true;
}

}  // namespace

TFont FaceFont(const TFont& AFont) {
  if (!StartsWithAt(AFont.GetName())) return AFont;
  TFont face = AFont;
  face.SetName(AFont.GetName().substr(1));
  return face;
}

TkmGlyphInfo::TkmGlyphInfo(std::uint16_t AID, int /*AAdvWidth*/, TkmABC AABCWidth, int APos, std::u16string AFont)
    : id_(AID), adv_width_(AABCWidth.A + AABCWidth.B + AABCWidth.C), abc_(AABCWidth), position_(APos),
      font_name_(std::move(AFont)) {}

TkmMapFont::TkmMapFont() : TkmMapFont(FontCatalog::Default()) {}

TkmMapFont::TkmMapFont(const FontCatalog& catalog) : catalog_(catalog), sys_font_list_(catalog.GetFamilies()) {
  auto unicode_ms = std::find_if(sys_font_list_.begin(), sys_font_list_.end(),
                                 [](const std::u16string& f) { return SameFamilyName(f, u"Arial Unicode MS"); });
  if (unicode_ms != sys_font_list_.end()) std::rotate(unicode_ms, unicode_ms + 1, sys_font_list_.end());
  if (!catalog_.ResolveFamily(u"Courier New").empty()) mapped_fonts_.emplace_back(u"Courier", u"Courier New");
  if (!catalog_.ResolveFamily(u"Arial").empty()) mapped_fonts_.emplace_back(u"MS Sans Serif", u"Arial");
}

TFont& TkmMapFont::GetTrueTypeFont(const std::u16string& /*AText*/, TFont& AFont) {
  // Every line comes here with a family mapped before: that one is looked up
  // without a copy of the name, and the name is set only when it changes.
  for (const auto& [from, to] : mapped_fonts_) {
    if (SameFamilyName(from, AFont.GetName())) {
      if (AFont.GetName() != to) AFont.SetName(to);
      return AFont;
    }
  }
  const std::u16string name = AFont.GetName();
  // A vertical family ("@" + name) is available when its name is.
  const std::u16string_view face = StartsWithAt(name) ? std::u16string_view(name).substr(1) : std::u16string_view(name);
  if (!catalog_.ResolveFamily(face).empty() && IsTrueType(AFont)) {
    mapped_fonts_.emplace_back(name, name);
    return AFont;
  }
  AFont.SetName(u"Arial");
  mapped_fonts_.emplace_back(name, u"Arial");
  return AFont;
}

std::unique_ptr<TFont> TkmMapFont::GetMappedFont(const std::u16string& /*AText*/, const TFont& AFont) const {
  return CopyWithName(AFont, u"Arial");
}

// Names come from the end of the used list, the most recent first; AFont's own
// family is passed over. When only AFont's family is left, the candidate keeps
// that family at the default size (it will fail as AFont did).
std::unique_ptr<TFont> TkmMapFont::GetNextFontFromUsedList(const TFont& AFont, int& AUsedFontIndex) const {
  const int count = static_cast<int>(all_used_fonts_.size());
  std::u16string name;
  bool found = false;
  while (AUsedFontIndex < count) {
    name = all_used_fonts_[count - 1 - AUsedFontIndex];
    ++AUsedFontIndex;
    if (name != AFont.GetName()) {
      found = true;
      break;
    }
  }
  if (!found) {
    auto same = std::make_unique<TFont>();
    same->SetName(AFont.GetName());
    same->SetCharset(AFont.GetCharset());
    return same;
  }
  auto candidate = CopyWithName(AFont, name);
  return candidate;
}

std::unique_ptr<TFont> TkmMapFont::GetNextInstalledFont(const TFont& AFont, int& AIndex) const {
  const int count = static_cast<int>(sys_font_list_.size());
  if (AIndex < 0 || AIndex >= count) return std::make_unique<TFont>(AFont);
  for (; AIndex < count; ++AIndex) {
    const std::u16string& name = sys_font_list_[AIndex];
    if (std::find(all_used_fonts_.begin(), all_used_fonts_.end(), name) != all_used_fonts_.end()) continue;
    ++AIndex;
    return CopyWithName(AFont, name);
  }
  return nullptr;
}

bool TkmMapFont::IsLatinUnicodeRangePresent(const TFont& AFont) {
  for (const auto& [family, latin] : latin_ranges_) {
    if (family == AFont.GetName()) return latin;
  }
  std::unique_ptr<FontInstance> font = catalog_.CreateFont(AFont);
  bool latin = font && (font->Face().GetUnicodeRange(0) & 1u) != 0;
  latin_ranges_.emplace_back(AFont.GetName(), latin);
  return latin;
}

bool TkmMapFont::CoversText(const TFont& AFont, std::u16string_view AText) const {
  if (!InAnsiRange(AText)) {
    std::unique_ptr<FontInstance> font = catalog_.CreateFont(FaceFont(AFont));
    return font != nullptr && FaceCovers(font->Face(), AText);
  }
  return CoversInAnsiRange(AFont, AText);
}

bool TkmMapFont::CoversAnsiText(const TFont& AFont, std::u16string_view AText) const {
  // Printable ASCII lies in the range: the text is passed over once.
  if (InPrintableAscii(AText)) {
    const AnsiCoverage& known = CoverageOf(AFont);
    return known.printable_ascii || Covers(known, AText);
  }
  return InAnsiRange(AText) && CoversInAnsiRange(AFont, AText);
}

bool TkmMapFont::CoversInAnsiRange(const TFont& AFont, std::u16string_view AText) const {
  const AnsiCoverage& known = CoverageOf(AFont);
  // Most text is printable ASCII, which most faces hold whole.
  if (known.printable_ascii && InPrintableAscii(AText)) return true;
  return Covers(known, AText);
}

const TkmMapFont::AnsiCoverage& TkmMapFont::CoverageOf(const TFont& AFont) const {
  for (const AnsiCoverage& c : ansi_coverage_) {
    if (c.bold == AFont.IsBold() && c.italic == AFont.IsItalic() && c.family == AFont.GetName()) return c;
  }
  AnsiCoverage c{AFont.GetName(), AFont.IsBold(), AFont.IsItalic(), {}, false};
  if (std::unique_ptr<FontInstance> font = catalog_.CreateFont(FaceFont(AFont))) {
    for (char16_t ch = 0x20; ch <= 0xFF; ++ch) c.has[ch - 0x20] = FaceCovers(font->Face(), std::u16string_view(&ch, 1));
  }
  c.printable_ascii = true;
  for (char16_t ch = 0x20; ch <= 0x7E; ++ch) c.printable_ascii = c.printable_ascii && c.has[ch - 0x20];
  ansi_coverage_.push_back(c);
  return ansi_coverage_.back();
}

bool TkmMapFont::Covers(const AnsiCoverage& AKnown, std::u16string_view AText) {
  return std::all_of(AText.begin(), AText.end(), [&](char16_t ch) { return AKnown.has[ch - 0x20]; });
}

namespace {

// Words of family names that mark a decorative design or a style variant.
bool IsDecorativeWord(std::u16string_view word) {
  static const std::u16string_view kWords[] = {
      u"Looped", u"Rashi", u"Display", u"Mono", u"Math", u"Kufi", u"Nastaliq", u"Condensed", u"Narrow",
      u"Extra", u"Semi", u"Light", u"Thin", u"Black", u"Medium", u"Heavy", u"Bold", u"Italic", u"Oblique",
      u"Unjoined", u"Slanted", u"Music", u"Sharp", u"ExtraLight", u"SemiBold", u"ExtraBold", u"SemiCondensed"};
  for (std::u16string_view w : kWords) {
    if (SameFamilyName(w, word)) return true;
  }
  return false;
}

bool HasWord(std::u16string_view name, std::u16string_view word) {
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find(u' ', at);
    if (end == std::u16string_view::npos) end = name.size();
    if (SameFamilyName(name.substr(at, end - at), word)) return true;
    at = end + 1;
  }
  return false;
}

int DecorativeWords(std::u16string_view name) {
  int n = 0;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find(u' ', at);
    if (end == std::u16string_view::npos) end = name.size();
    if (IsDecorativeWord(name.substr(at, end - at))) ++n;
    at = end + 1;
  }
  return n;
}

}  // namespace

const std::vector<std::u16string>& TkmMapFont::GetFallbackOrder(const TFont& AFont) {
  const int weight = AFont.IsBold() ? 700 : 400;
  const bool italic = AFont.IsItalic();
  std::unique_ptr<FontInstance> asked = catalog_.CreateFont(FaceFont(AFont));
  const bool serif = asked && (asked->GetTextMetrics().tmPitchAndFamily & 0xF0) == FF_ROMAN;
  const int key = (AFont.IsBold() ? 1 : 0) | (italic ? 2 : 0) | (serif ? 4 : 0);
  for (const auto& [k, order] : fallback_orders_) {
    if (k == key) return order;
  }
  struct Ranked {
    int style;
    int design;
    const std::u16string* name;
  };
  std::vector<Ranked> ranked;
  for (const std::u16string& family : sys_font_list_) {
    int style = 1000;
    for (const FontFaceEntry& face : catalog_.GetFaces()) {
      if (!SameFamilyName(face.family, family)) continue;
      style = std::min(style, std::abs(face.weight - weight) / 100 + (face.italic != italic ? 1 : 0));
    }
    const int design = DecorativeWords(family) + (HasWord(family, serif ? u"Sans" : u"Serif") ? 1 : 0);
    ranked.push_back({style, design, &family});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return a.style != b.style ? a.style < b.style : a.design < b.design;
  });
  std::vector<std::u16string> order;
  for (const Ranked& r : ranked) order.push_back(*r.name);
  fallback_orders_.emplace_back(key, std::move(order));
  return fallback_orders_.back().second;
}

// A vertical family ("@" + name) is the face of the name written vertically.
bool TkmMapFont::IsTrueType(const TFont& AFont) const {
  const std::u16string& name = AFont.GetName();
  return catalog_.IsTrueTypeFamily(StartsWithAt(name) ? std::u16string_view(name).substr(1) : std::u16string_view(name));
}

int TkmMapFont::GetFontSize(const TFont& AFont) {
  for (const SizeMapping& m : size_mappings_) {
    if (m.family == AFont.GetName() && m.input_size == AFont.GetSize()) return m.size;
  }
  std::unique_ptr<FontInstance> font = catalog_.CreateFont(AFont);
  int leading = font ? font->GetTextMetrics().tmInternalLeading : 0;
  int size = static_cast<int>(Round((std::abs(AFont.GetHeight()) - leading) * 72.0 / CPixelsPerInch));
  size_mappings_.push_back({AFont.GetName(), AFont.GetSize(), size});
  return size;
}

void TkmMapFont::AddUsedFont(const std::u16string& family) {
  if (std::find(all_used_fonts_.begin(), all_used_fonts_.end(), family) == all_used_fonts_.end()) {
    all_used_fonts_.push_back(family);
  }
}

bool TkmStringAnalyzer::ZeroGlyphs(const std::uint16_t* AGlyphIDs, int ACount) {
  for (int i = 0; i < ACount; ++i) {
    if (AGlyphIDs[i] == 0) return true;
  }
  return false;
}

namespace {

// One part of a run shaped in one font: code units [Start, End) of the run.
struct Part {
  int Start = 0;
  int End = 0;
  std::unique_ptr<TFont> Font;
  std::unique_ptr<FontInstance> Instance;
  TShapedRun Shaped;
};

// Code units [first, last) of the run part that glyph g's cluster covers.
std::pair<int, int> ClusterRange(const TShapedRun& shaped, std::size_t g, int length) {
  const int first = shaped.Clusters[g];
  int last = length;
  for (int c : shaped.Clusters) {
    if (c > first && c < last) last = c;
  }
  return {first, last};
}

bool OnlyNotDrawn(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (!IsNotDrawn(c)) return false;
  }
  return true;
}

// Control characters take the face's space: they are not drawn, and a face
// without a glyph for them does not call for another font.
void BlankControls(Part& part, std::u16string_view text) {
  const FontFace& face = part.Instance->Face();
  const unsigned space = face.GetGlyphIndex(U' ');
  const int length = static_cast<int>(text.size());
  for (std::size_t g = 0; g < part.Shaped.Glyphs.size(); ++g) {
    if (part.Shaped.Glyphs[g] != 0) continue;
    const auto [first, last] = ClusterRange(part.Shaped, g, length);
    if (!OnlyNotDrawn(text.substr(first, last - first)) || space == 0) continue;
    part.Shaped.Glyphs[g] = static_cast<std::uint16_t>(space);
    part.Shaped.Placements[g] = {face.GetAdvanceUnits(space), 0, 0};
    part.Shaped.VisAttrs[g].ZeroWidth = face.GetAdvanceUnits(space) == 0;
  }
}

// The code-unit ranges (merged, ascending) of the clusters drawn with the
// missing glyph.
std::vector<std::pair<int, int>> MissingRanges(const Part& part, std::u16string_view text) {
  std::vector<std::pair<int, int>> ranges;
  const int length = static_cast<int>(text.size());
  for (std::size_t g = 0; g < part.Shaped.Glyphs.size(); ++g) {
    if (part.Shaped.Glyphs[g] != 0) continue;
    const auto range = ClusterRange(part.Shaped, g, length);
    if (OnlyNotDrawn(text.substr(range.first, range.second - range.first))) continue;
    ranges.push_back(range);
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

// Shapes the runs of one string with fallback per cluster range.
class RunShaper {
 public:
  RunShaper(TkmMapFont& map, const TScriptItem& item, bool vertical) : map_(map), item_(item), vertical_(vertical) {}

  // The parts of the run, in logical order.
  std::vector<Part> Shape(std::u16string_view run, const TFont& font) {
    std::vector<Part> parts;
    std::vector<std::u16string> tried;
    ShapeRange(run, 0, static_cast<int>(run.size()), font, 0, tried, parts);
    return parts;
  }

 private:
  static constexpr int kMaxDepth = 6;

  Part ShapeWith(std::u16string_view run, int start, int end, const TFont& font) const {
    Part p;
    p.Start = start;
    p.End = end;
    p.Font = std::make_unique<TFont>(font);
    p.Instance = map_.Catalog().CreateFont(FaceFont(font));
    if (p.Instance) p.Shaped = ScriptShape(*p.Instance, run.substr(start, end - start), item_, vertical_);
    if (!p.Shaped.Glyphs.empty()) BlankControls(p, run.substr(start, end - start));
    return p;
  }

  void ShapeRange(std::u16string_view run, int start, int end, const TFont& font, int depth,
                  std::vector<std::u16string>& tried, std::vector<Part>& out) {
    Part part = ShapeWith(run, start, end, font);
    const std::u16string_view text = run.substr(start, end - start);
    std::vector<std::pair<int, int>> missing;
    if (part.Shaped.Glyphs.empty()) missing.emplace_back(0, end - start);
    else missing = MissingRanges(part, text);
    if (missing.empty() || depth >= kMaxDepth) {
      if (!part.Shaped.Glyphs.empty()) out.push_back(std::move(part));
      return;
    }
    struct Cut {
      int first, last;
      std::unique_ptr<TFont> font;
    };
    std::vector<Cut> cuts;
    tried.push_back(font.GetName());
    for (const auto& [first, last] : missing) {
      if (std::unique_ptr<TFont> other = Fallback(text.substr(first, last - first), font, tried)) {
        cuts.push_back({first, last, std::move(other)});
      }
    }
    if (cuts.empty()) {
      tried.pop_back();
      if (!part.Shaped.Glyphs.empty()) out.push_back(std::move(part));
      return;
    }
    int at = 0;
    for (const Cut& cut : cuts) {
      if (at < cut.first) ShapeRange(run, start + at, start + cut.first, font, depth + 1, tried, out);
      ShapeRange(run, start + cut.first, start + cut.last, *cut.font, depth + 1, tried, out);
      at = cut.last;
    }
    tried.pop_back();
    if (at < end - start) ShapeRange(run, start + at, end, font, depth + 1, tried, out);
  }

  // The font for characters `font` lacks: fonts that served text before
  // (newest first), then the installed families in fallback order; the
  // first whose character map holds every character, else the one that
  // holds most of them. Families already tried for this text are passed over.
  std::unique_ptr<TFont> Fallback(std::u16string_view text, const TFont& font,
                                  const std::vector<std::u16string>& tried) const {
    std::vector<char32_t> chars;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
      }
      if (!IsNotDrawn(c)) chars.push_back(c);
    }
    if (chars.empty()) return nullptr;
    std::unique_ptr<TFont> best;
    std::size_t best_covered = 0;
    auto consider = [&](const std::u16string& family) {
      std::u16string name = family;
      if (StartsWithAt(name)) name.erase(0, 1);
      for (const std::u16string& t : tried) {
        if (SameFamilyName(StartsWithAt(t) ? std::u16string_view(t).substr(1) : std::u16string_view(t), name)) {
          return false;
        }
      }
      auto candidate = CopyWithName(font, StartsWithAt(font.GetName()) ? u"@" + name : name);
      if (!map_.IsTrueType(*candidate)) return false;
      std::unique_ptr<FontInstance> face = map_.Catalog().CreateFont(FaceFont(*candidate));
      if (!face) return false;
      std::size_t covered = 0;
      for (char32_t c : chars) covered += face->Face().GetGlyphIndex(c) != 0 ? 1 : 0;
      if (covered > best_covered) {
        best_covered = covered;
        best = std::move(candidate);
      }
      return covered == chars.size();
    };
    const std::vector<std::u16string>& used = map_.GetAllUsedFonts();
    for (auto it = used.rbegin(); it != used.rend(); ++it) {
      if (consider(*it)) return best;
    }
    for (const std::u16string& family : map_.GetFallbackOrder(FaceFont(font))) {
      if (consider(family)) return best;
    }
    return best;
  }

  TkmMapFont& map_;
  const TScriptItem& item_;
  bool vertical_;
};

// What one run hands to the callback.
struct RunResult {
  std::u16string Text;
  TkmRunInfo Info;
  std::unique_ptr<TkmGlyphInfoList> Glyphs;
  TkmWordArray Clusters;
};

}  // namespace

void TkmStringAnalyzer::StringAnalyze(const std::u16string& AText, TBiDiMode ABiDiMode, const TFont& AFont,
                                      const TkmScriptRunCallback& AScriptRunCallback, TkmMapFont& AMapFont) {
  map_font_ = &AMapFont;
  if (AText.empty() || !AScriptRunCallback) return;
  // Glyph indices are only meaningful in the face that is embedded for them,
  // and only TrueType faces are: a family without TrueType outlines (or not
  // installed) is analysed in the family that stands in for it.
  TFont font = AFont;
  const bool vertical = StartsWithAt(font.GetName());
  if (!AMapFont.IsTrueType(font)) {
    AMapFont.GetTrueTypeFont(AText, font);
    if (vertical && !StartsWithAt(font.GetName())) font.SetName(u"@" + font.GetName());
  }
  const bool rtl_mode = ABiDiMode != TBiDiMode::bdLeftToRight;
  std::vector<TScriptItem> items = ScriptItemize(AText, rtl_mode);
  if (items.empty()) return;
  std::vector<std::uint8_t> levels;
  for (const TScriptItem& it : items) levels.push_back(it.Level);
  std::vector<int> visual = ScriptLayout(levels);
  const int count = static_cast<int>(items.size());

  std::vector<RunResult> results;
  int sequence = 0;
  bool complex_seen = false;
  for (int i = 0; i < count; ++i) {
    const TScriptItem& item = items[visual[i]];
    const std::u16string run = AText.substr(item.StartPos, item.EndPos - item.StartPos);
    const bool complex = ScriptIsComplex(run);
    if (!rtl_mode && !complex && !complex_seen && AMapFont.CoversAnsiText(font, run)) {
      RunResult r;
      r.Text = run;
      r.Info.StartPos = item.StartPos;
      r.Info.EndPos = item.EndPos;
      r.Info.MappedFontName = font.GetName();
      r.Clusters.assign(run.size(), 0);
      results.push_back(std::move(r));
      continue;
    }
    // Shape with the font; the clusters it lacks with fallback fonts. Runs
    // of ideographs in a vertical family take their vertical forms.
    const bool down = vertical && run[0] >= 0x4E00 && run[0] <= 0x9FFF;
    RunShaper shaper(AMapFont, item, down);
    std::vector<Part> parts = shaper.Shape(run, font);
    if (item.IsRTL()) std::reverse(parts.begin(), parts.end());
    bool typed = false;
    for (Part& part : parts) {
      const std::u16string text = run.substr(part.Start, part.End - part.Start);
      RunResult r;
      r.Text = text;
      r.Info.StartPos = item.StartPos + part.Start;
      r.Info.EndPos = item.StartPos + part.End;
      r.Info.MappedFontName = part.Font->GetName();
      r.Info.IsFontMapped = !SameFamilyName(r.Info.MappedFontName, font.GetName());
      r.Info.ScriptProcessingRequired = true;
      const bool part_complex = ScriptIsComplex(text);
      const int glyph_count = static_cast<int>(part.Shaped.Glyphs.size());
      if (part_complex) r.Info.GlyphType.Include(TkmGlyphType::gdComplex);
      if (!part_complex && glyph_count < static_cast<int>(text.size())) r.Info.GlyphType.Include(TkmGlyphType::gdLigature);
      if (item.IsRTL()) r.Info.GlyphType.Include(TkmGlyphType::gdRTL);
      typed = typed || !r.Info.GlyphType.Empty();
      AMapFont.AddUsedFont(r.Info.MappedFontName);
      // Placements come in font units; the glyph records hold pixels of the
      // analysed size.
      const double scale = part.Instance->EmPixels() / part.Instance->Face().GetUnitsPerEm();
      r.Glyphs = std::make_unique<TkmGlyphInfoList>();
      for (int j = 0; j < glyph_count; ++j) {
        const std::uint16_t glyph = part.Shaped.Glyphs[j];
        const TABC abc = part.Instance->GetGlyphABC(glyph);
        auto info = std::make_unique<TkmGlyphInfo>(glyph, 0, TkmABC{abc.abcA, abc.abcB, abc.abcC}, sequence++,
                                                   r.Info.MappedFontName);
        const TGlyphPlacement& at = part.Shaped.Placements[j];
        info->SetPlacement(at.XAdvance * scale, at.XOffset * scale, at.YOffset * scale);
        r.Glyphs->Add(std::move(info));
        TkmScriptVisAttrs attrs;
        if (part.Shaped.VisAttrs[j].ClusterStart) attrs.Include(TkmScriptVisAttr::svClusterStart);
        if (part.Shaped.VisAttrs[j].Diacritic) attrs.Include(TkmScriptVisAttr::svDiacritic);
        if (part.Shaped.VisAttrs[j].ZeroWidth) attrs.Include(TkmScriptVisAttr::svZeroWidth);
        r.Info.VisAttr.push_back(attrs);
      }
      r.Clusters = part.Shaped.LogClust;
      results.push_back(std::move(r));
    }
    if (typed) complex_seen = true;
  }
  const int runs = static_cast<int>(results.size());
  std::unique_ptr<TkmGlyphInfoList> list;
  for (int i = 0; i < runs; ++i) {
    RunResult& r = results[static_cast<std::size_t>(i)];
    if (r.Glyphs) list = std::move(r.Glyphs);
    AScriptRunCallback(r.Text, i, runs, list, r.Info, r.Clusters);
  }
}

}  // namespace km
