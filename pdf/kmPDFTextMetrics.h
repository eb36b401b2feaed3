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
  std::function<TkmMapFont&()> FMap;
  TkmFontServiceMetrics FPlain;
};

}  // namespace km
