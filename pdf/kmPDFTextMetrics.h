#pragma once
// How the PDF engine measures text for layout: the way it writes it. A line
// of Windows-1252 characters that its face has glyphs for is measured
// character by character, as the platform measures text; any other line is
// analysed and shaped as the text writer shapes it (fallback faces, ligatures,
// contextual forms, the shaper's placements), so that a right-aligned or
// wrapped line of Arabic or Devanagari is as wide as it is drawn.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kmFontMetrics.h"
#include "kmGlyphInfo.h"
#include "kmGraphicsValues.h"
#include "kmTextMetrics.h"

namespace km {

// The em size in points of a font: its size, or for a font asked by cell
// height (a positive height) the size of the em that height holds.
double EmPoints(TkmMapFont& AMap, const TFont& AFont);

// The advance the text writer gives a shaped glyph, in the pixels of its
// AdvWidth: AdvWidth, changed by the shaper's placement where that differs
// by a pixel or more.
double ShapedAdvance(const TkmGlyphInfo& AGlyph);

class TkmShapedTextMetrics final : public IkmTextMetrics {
 public:
  // AMap gives the engine's font mapping when text is measured (made at first
  // use, as the engine makes it).
  explicit TkmShapedTextMetrics(std::function<TkmMapFont&()> AMap) : FMap(std::move(AMap)) {}
  TkmSize TextExtent(const std::u16string& Text, const TFont& Font) const override;

 private:
  // The extent the platform measures, character by character, as
  // km::TextSize does, with the font instance of the last font kept: a
  // document asks for one font again and again.
  TkmSize PlainExtent(const std::u16string& Text, const TFont& Font) const;

  std::function<TkmMapFont&()> FMap;
  mutable TFont FInstanceFont;
  mutable TFont FMappedFont;
  mutable std::unique_ptr<FontInstance> FInstance;
  // Extents of lines measured character by character, with the text and the
  // font they were measured in: a line is measured when it is recorded and
  // again when it is written. Only these are kept, for they depend on nothing
  // but the text, the font and the installed faces; a shaped line's width may
  // depend on the fallback fonts used so far. A line has one slot, chosen by
  // the hash of its text, and takes it over from the line it held: a page's
  // lines are asked for again before many others come, and a slot's buffers
  // are reused, so keeping them costs no allocation.
  struct TPlainExtent {
    std::size_t Hash = 0;
    bool Used = false;
    std::u16string Text;
    TFont Font;
    TkmSize Size;
  };
  static constexpr std::size_t kPlainExtentSlots = 1024;
  mutable std::vector<TPlainExtent> FPlainExtents;
};

}  // namespace km
