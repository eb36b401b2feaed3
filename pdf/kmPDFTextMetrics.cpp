/*
 * Measures a line for PDF layout at the width the writer will draw it. TextExtent first checks a
 * table of slots indexed by the text's hash, then gets the platform extent through PlainExtent,
 * which keeps one font instance for the last font asked. If the engine's font map finds the mapped
 * face covers the text as ANSI, that extent is stored in the slot and returned. Otherwise the
 * string analyser splits the line into runs and sums the width of each: shaped runs from their
 * glyph advances scaled to the em, unshaped runs from their plain extent in the mapped face. Only
 * the width differs from the plain extent; the height stays the plain height.
 */
#include "kmPDFTextMetrics.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "kmFontCatalog.h"
#include "kmScreen.h"
#include "kmUtils3.h"

namespace km {

double EmPoints(TkmMapFont& AMap, const TFont& AFont) {
  // Both branches drop the sign, so a negative size or height gives the same em as its positive
  // value.
  if (AFont.GetHeight() > 0) return std::abs(AMap.GetFontSize(FaceFont(AFont)));
  return std::abs(AFont.GetSize());
}

double ShapedAdvance(const TkmGlyphInfo& AGlyph) {
  const double change = AGlyph.GetPlacedAdvance() - AGlyph.GetAdvWidth();
  // Placements that differ from AdvWidth by less than one pixel are ignored: with AdvWidth 500, a
  // placed advance of 500.6 gives 500, while 480 gives 480.
  return AGlyph.GetAdvWidth() + (std::fabs(change) < 1.0 ? 0.0 : change);
}

TkmSize TkmShapedTextMetrics::PlainExtent(const std::u16string& Text, const TFont& Font) const {
  // The instance is rebuilt only when the font differs from the one it was made for. A failed
  // creation leaves FInstance null, so this call returns a zero extent and the next call tries
  // again.
  if (!FInstance || !(FInstanceFont == Font)) {
    FInstance = FontCatalog::Default().CreateFont(Font);
    FInstanceFont = Font;
  }
  if (!FInstance) return {};
  const TSize size = FInstance->GetTextExtent(Text);
  return TkmSize{size.cx, size.cy};
}

TkmSize TkmShapedTextMetrics::TextExtent(const std::u16string& Text, const TFont& Font) const {
  // The slots are allocated on first use, so a metrics object that is never asked costs nothing.
  if (FPlainExtents.empty()) FPlainExtents.resize(kPlainExtentSlots);
  const std::size_t hash = std::hash<std::u16string_view>{}(Text);
  TPlainExtent& slot = FPlainExtents[hash % kPlainExtentSlots];
  // A hit needs every key to match: the slot is used, and its hash, text and font are the same.
  // Another line that falls into the same slot goes on to be measured.
  if (slot.Used && slot.Hash == hash && SameText(slot.Text, Text) && slot.Font == Font) return slot.Size;
  TkmSize plain = PlainExtent(Text, Font);
  // Empty text returns the plain extent without being stored or analysed.
  if (Text.empty()) return plain;
  TkmMapFont& map = FMap();
  // The family the writer draws with, as the text writer maps it; worked out
  // in a kept font, whose name's buffer serves every line.
  TFont& font = FMappedFont;
  font = Font;
  const bool vertical = !font.GetName().empty() && font.GetName()[0] == u'@';
  map.GetTrueTypeFont(Text, font);
  // The mapping may replace the family name. The '@' prefix of a vertical font is put back when
  // the mapped name has lost it.
  if (vertical && (font.GetName().empty() || font.GetName()[0] != u'@')) font.SetName(u"@" + font.GetName());
  // The slot is keyed by the font the caller passed, not by the mapped one, because later calls
  // pass the caller's font again.
  if (map.CoversAnsiText(font, Text)) {
    slot.Hash = hash;
    slot.Used = true;
    slot.Text = Text;
    slot.Font = Font;
    slot.Size = plain;
    return plain;
  }

  TFont analysed = font;
  // The analysis runs at size 1000, so the glyph advances are summed and then scaled by the em
  // over 1000: an advance sum of 1500 with a 12-point em adds 18.
  analysed.SetSize(1000);
  const double size = EmPoints(map, font);
  double width = 0;  // screen pixels
  TkmStringAnalyzer analyzer;
  analyzer.StringAnalyze(
      Text, TBiDiMode::bdLeftToRight, analysed,
      [&](const std::u16string& run, int, int, std::unique_ptr<TkmGlyphInfoList>& glyphs, const TkmRunInfo& info,
          const TkmWordArray&) {
        if (info.ScriptProcessingRequired && glyphs) {
          double advance = 0;
          for (int j = 0; j < glyphs->Count(); ++j) advance += ShapedAdvance(glyphs->Items(j));
          width += advance * size / 1000.0;
        } else {
          TFont part = Font;
          // Unshaped runs are measured in the caller's font with the run's mapped family, or with
          // the line's mapped family when the analyser names none.
          part.SetName(info.MappedFontName.empty() ? font.GetName() : info.MappedFontName);
          width += PlainExtent(run, FaceFont(part)).cx;
        }
        // Each run's glyph list is released once it is measured, so at most one run's glyphs are
        // held at a time.
        glyphs.reset();
      },
      map);
  // The summed width is rounded to the nearest pixel; the height is the one the plain extent gave.
  plain.cx = static_cast<int>(std::nearbyint(width));
  return plain;
}

}  // namespace km
