#pragma once
// Text set in the classic symbol fonts. Programs write it as the font's own
// codes: 0x20 to 0xFF, or the same codes moved to U+F020..U+F0FF (as Windows
// passes symbol-font text in Unicode). Where the font itself is not
// installed, those codes say nothing to another face; this table gives each
// the Unicode character the font draws for it (Greek letters, mathematical
// signs, arrows, bullets, dingbats), so that a face that has those
// characters shows the intended glyphs.

#include <string_view>

namespace km {

enum class TSymbolFont { sfNone, sfSymbol, sfWingdings };

// Which symbol font a family name names ("Symbol", "Wingdings", in any case).
TSymbolFont SymbolFontOf(std::u16string_view family);

// The Unicode character of a code of the font (0x20..0xFF or U+F020..U+F0FF);
// 0 when the code has none (the font draws nothing for it). Every character
// given lies in the Basic Multilingual Plane.
char16_t SymbolToUnicode(TSymbolFont font, char16_t code);

// The face whose characters stand in for the symbol fonts.
constexpr std::u16string_view kSymbolStandIn = u"DejaVu Sans";

}  // namespace km
