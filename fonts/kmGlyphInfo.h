#pragma once
// Glyph analysis and font mapping: which installed TrueType family draws a
// font (TkmMapFont), and how a string splits into runs of one script and one
// direction with the glyphs, widths and cluster maps of each shaped run
// (TkmStringAnalyzer), with font fallback across the installed families.

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kmFontCatalog.h"
#include "kmGraphicsValues.h"
#include "kmSet.h"

namespace km {

enum class TkmGlyphType { gdComplex, gdLigature, gdRTL };
using TkmGlyphTypes = Set<TkmGlyphType, 3>;

enum class TkmScriptVisAttr { svClusterStart, svDiacritic, svZeroWidth };
using TkmScriptVisAttrs = Set<TkmScriptVisAttr, 3>;

struct TkmABC {
  int A = 0;
  int B = 0;
  int C = 0;
  friend bool operator==(const TkmABC&, const TkmABC&) = default;
};

using TkmWordArray = std::vector<std::uint16_t>;

// One shaped glyph.
class TkmGlyphInfo {
 public:
  TkmGlyphInfo() = default;
  // AdvWidth becomes A + B + C of AABCWidth; AAdvWidth is accepted and not kept.
  TkmGlyphInfo(std::uint16_t AID, int AAdvWidth, TkmABC AABCWidth, int APos, std::u16string AFont);

  std::uint16_t GetID() const { return id_; }
  int GetAdvWidth() const { return adv_width_; }
  TkmABC GetABCWidth() const { return abc_; }
  int GetPosition() const { return position_; }
  const std::u16string& GetFontName() const { return font_name_; }
  void Assign(const TkmGlyphInfo& other) { *this = other; }

  // Where the shaper places the glyph, in the pixels of AdvWidth: the pen's
  // advance after the glyph (kerning, marks and cursive joins included) and
  // the glyph's offset from the pen (y upwards). A glyph given no placement
  // advances by AdvWidth and sits at the pen.
  void SetPlacement(double AAdvance, double AXOffset, double AYOffset) {
    placed_advance_ = AAdvance;
    x_offset_ = AXOffset;
    y_offset_ = AYOffset;
    placed_ = true;
  }
  double GetPlacedAdvance() const { return placed_ ? placed_advance_ : adv_width_; }
  double GetXOffset() const { return x_offset_; }
  double GetYOffset() const { return y_offset_; }

 private:
  std::uint16_t id_ = 0;
  int adv_width_ = 0;
  TkmABC abc_;
  int position_ = 0;
  std::u16string font_name_;
  bool placed_ = false;
  double placed_advance_ = 0;
  double x_offset_ = 0;
  double y_offset_ = 0;
};

// A list that owns its glyph records. Where the analyzer hands a list to its
// callback, ownership of the list (and so of the records) passes with it.
class TkmGlyphInfoList {
 public:
  void Add(std::unique_ptr<TkmGlyphInfo> info) { items_.push_back(std::move(info)); }
  int Count() const { return static_cast<int>(items_.size()); }
  const TkmGlyphInfo& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  void Delete(int index) { items_.erase(items_.begin() + index); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TkmGlyphInfo>> items_;
};

// What is known of one run.
struct TkmRunInfo {
  TkmGlyphTypes GlyphType;
  int StartPos = 0;  // first code unit of the run in the analysed string
  int EndPos = 0;    // one past its last code unit
  bool IsFontMapped = false;
  std::vector<TkmScriptVisAttrs> VisAttr;  // one per glyph of a shaped run
  bool ScriptProcessingRequired = false;
  std::u16string MappedFontName;
};

// Called once per run with a result, in visual order. For a shaped run
// AGlyphInfoList holds a new list of the run's glyphs, which the callback may
// take (move out); an unshaped run passes the reference as the previous call
// left it. ALogClust gives, per code unit of the run, the index of the first
// glyph of its cluster (all zeros for an unshaped run).
using TkmScriptRunCallback =
    std::function<void(const std::u16string& AText, int ARunIndex, int ARunCount,
                       std::unique_ptr<TkmGlyphInfoList>& AGlyphInfoList, const TkmRunInfo& AGlyphDetail,
                       const TkmWordArray& ALogClust)>;

// The font whose face draws AFont: for a vertical family ("@" + name), the
// name's; AFont itself otherwise.
TFont FaceFont(const TFont& AFont);

// Whether every character lies in U+0020..U+00FF, the characters a simple
// font resource's width table covers.
bool InAnsiRange(std::u16string_view AText);

// The font-mapping state of one PDF engine; its caches grow for its lifetime.
class TkmMapFont {
 public:
  // Lists the installed families of `catalog` (the process-wide catalogue by
  // default) once, sorted, with "Arial Unicode MS" moved to the end, and seeds
  // the mappings "Courier" -> "Courier New" and "MS Sans Serif" -> "Arial"
  // when the targets are available. The catalogue must outlive the map.
  TkmMapFont();
  explicit TkmMapFont(const FontCatalog& catalog);

  // Sets AFont's family, in place, to the family that shall draw it: a
  // remembered mapping; else the family itself when it is available and
  // TrueType; else "Arial". A family counts as available when the catalogue
  // resolves it (installed, or a usual Windows family with an installed twin).
  // AText takes no part.
  TFont& GetTrueTypeFont(const std::u16string& AText, TFont& AFont);
  // A copy of AFont named "Arial".
  std::unique_ptr<TFont> GetMappedFont(const std::u16string& AText, const TFont& AFont) const;
  // The next fallback from the fonts used so far, newest first: entry
  // [count - 1 - AUsedFontIndex] of AllUsedFonts, passing over AFont's own
  // family, as a copy of AFont with that family; AUsedFontIndex moves past it.
  // When only AFont's family is left, a font of that family at the default
  // size (it fails as AFont did, and the search goes on).
  std::unique_ptr<TFont> GetNextFontFromUsedList(const TFont& AFont, int& AUsedFontIndex) const;
  // The next installed family from AIndex on that has not served text yet, or
  // null when none is left; a copy of AFont for an index outside the list.
  std::unique_ptr<TFont> GetNextInstalledFont(const TFont& AFont, int& AIndex) const;
  // Whether the face of AFont covers Basic Latin (OS/2 Unicode range bit 0); cached per family.
  bool IsLatinUnicodeRangePresent(const TFont& AFont);
  // Whether the face that draws AFont has a glyph for every drawn character
  // of AText, by its character map (the OS/2 range bits of many faces claim
  // ranges they only partly hold). A vertical family is its name's face.
  bool CoversText(const TFont& AFont, std::u16string_view AText) const;
  // Whether every character of AText lies in U+0020..U+00FF and AFont's face
  // has a glyph for each: InAnsiRange and CoversText in one pass over the range.
  bool CoversAnsiText(const TFont& AFont, std::u16string_view AText) const;
  // The installed families in the order fallback tries them for AFont:
  // families with a face of AFont's weight and slant first, then plain
  // designs before decorative or styled ones ("Looped", "Condensed", "Bold",
  // ...), sans-serif before serif designs for a sans-serif font and the
  // other way round, then by name. Kept per weight, slant and design.
  const std::vector<std::u16string>& GetFallbackOrder(const TFont& AFont);
  // Whether the family has TrueType outlines.
  bool IsTrueType(const TFont& AFont) const;
  // The point size of AFont: round((|Height| - internal leading) * 72 / pixels per inch); cached.
  int GetFontSize(const TFont& AFont);

  const std::vector<std::u16string>& GetAllUsedFonts() const { return all_used_fonts_; }
  const std::vector<std::u16string>& GetSysFontList() const { return sys_font_list_; }
  const FontCatalog& Catalog() const { return catalog_; }
  // Records a family that has shaped text (once).
  void AddUsedFont(const std::u16string& family);

 private:
  const FontCatalog& catalog_;
  std::vector<std::u16string> sys_font_list_;
  std::vector<std::u16string> all_used_fonts_;
  std::vector<std::pair<std::u16string, std::u16string>> mapped_fonts_;  // case-insensitive keys
  std::vector<std::pair<std::u16string, bool>> latin_ranges_;
  struct SizeMapping { std::u16string family; int input_size; int size; };
  std::vector<SizeMapping> size_mappings_;
  std::vector<std::pair<int, std::vector<std::u16string>>> fallback_orders_;  // by request key
  // U+0020..U+00FF a face has, by family, bold and italic: layout asks for
  // plain text again and again.
  struct AnsiCoverage {
    std::u16string family;
    bool bold, italic;
    std::bitset<224> has;
    bool printable_ascii;  // has U+0020..U+007E, all of them
  };
  mutable std::vector<AnsiCoverage> ansi_coverage_;
  // CoversText for text that lies in U+0020..U+00FF, from the face's kept coverage.
  bool CoversInAnsiRange(const TFont& AFont, std::u16string_view AText) const;
  // The kept coverage of AFont's face, worked out at the first call.
  const AnsiCoverage& CoverageOf(const TFont& AFont) const;
  // Whether the coverage holds every character of AText (all in U+0020..U+00FF).
  static bool Covers(const AnsiCoverage& AKnown, std::u16string_view AText);
};

// Splits a string into runs and shapes them. A run is left unshaped (written
// as one-byte WinAnsi text) only when the mode is left to right, AFont's face
// has a glyph for every character of the run (by its character map), every
// code unit lies in U+0020..U+00FF, the run is not complex and no earlier run
// of the string was complex, a ligature or right to left. "Complex" is the
// rule of ScriptIsComplex (kmShaping.h): the run holds a right-to-left
// character or a character of a script that is shaped in context or reordered
// (Arabic, Hebrew, the Indic scripts, Thai, ...); digits, Latin, Greek,
// Cyrillic and CJK are not complex.
//
// Every other run is shaped with AFont. The clusters AFont has no glyph for
// are shaped again with a fallback font, cluster range by cluster range, so
// a run splits into parts of different fonts (each its own callback) and the
// characters AFont has keep AFont: fallback fonts are those that served text
// before (newest first), then the installed families in their fallback order
// (TkmMapFont::GetFallbackOrder), the first whose character map holds the
// range (else the one holding most of it). Characters no installed face has
// stay in the part around them and draw the missing glyph, so no text is
// dropped. Control characters (tabs, line breaks) are drawn as the face's
// space and never call for a fallback. A vertical family ("@" + name) shapes
// with vertical glyph forms and falls back to vertical families.
class TkmStringAnalyzer {
 public:
  // Analyses AText measured in AFont (callers pass the item's font at 1000
  // points) and calls AScriptRunCallback once per run in visual order.
  void StringAnalyze(const std::u16string& AText, TBiDiMode ABiDiMode, const TFont& AFont,
                     const TkmScriptRunCallback& AScriptRunCallback, TkmMapFont& AMapFont);
  // True when any of the first ACount glyph indices is 0 (the missing glyph).
  static bool ZeroGlyphs(const std::uint16_t* AGlyphIDs, int ACount);

 private:
  TkmMapFont* map_font_ = nullptr;  // not owned; set by each StringAnalyze
};

}  // namespace km
