#pragma once
// One face of an installed font file, opened with FreeType: its tables, its
// character map and its raw font data. Sizes and metrics live in kmFontMetrics.h.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kmFileBytes.h"

#include "kmFontHandles.h"
#include "kmGraphicsValues.h"

namespace km {

// A table tag as a 32-bit value, first character in the high byte ("glyf").
constexpr std::uint32_t TableTag(const char (&tag)[5]) {
  return (std::uint32_t(std::uint8_t(tag[0])) << 24) | (std::uint32_t(std::uint8_t(tag[1])) << 16) |
         (std::uint32_t(std::uint8_t(tag[2])) << 8) | std::uint32_t(std::uint8_t(tag[3]));
}

// Requests of GetFontData besides a table tag.
constexpr std::uint32_t kFontDataWholeFont = 0;
constexpr std::uint32_t kFontDataCollection = TableTag("ttcf");

// One step of a glyph outline in font units (y upwards): a move to (X3, Y3)
// ('m'), a line to it ('l'), a cubic curve to it through (X1, Y1) and
// (X2, Y2) ('c'), or the closing of the contour ('h').
struct TOutlineStep {
  char Op = 'h';
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0;
};

class FontFace {
 public:
  // Opens face `index` of the font file at `path`; nullptr when FreeType
  // cannot open it.
  static std::unique_ptr<FontFace> Open(const std::string& path, int index);

  const std::string& GetPath() const { return path_; }
  int GetIndex() const { return index_; }
  // The face's family and style names as FreeType reports them.
  std::u16string GetFamilyName() const;
  std::u16string GetStyleName() const;
  // True when the file is a TrueType collection ('ttcf' header).
  bool IsInCollection() const { return in_collection_; }
  int GetUnitsPerEm() const { return face_->units_per_EM > 0 ? face_->units_per_EM : 1000; }
  // True when the face has TrueType outlines: it has a 'glyf' table.
  bool IsTrueType() const { return HasTable(TableTag("glyf")); }
  bool HasTable(std::uint32_t tag) const;
  // True when the face maps characters through a symbol (3,0) character map.
  bool HasSymbolCharMap() const { return symbol_cmap_; }
  bool IsFixedPitch() const;
  bool IsBold() const;
  bool IsItalic() const;
  // OS/2 usWeightClass, or 700/400 from the style bits when there is no OS/2 table.
  int GetWeight() const;
  // OS/2 ulUnicodeRange1..4 (word 0..3); 0 without an OS/2 table.
  std::uint32_t GetUnicodeRange(int word) const;

  // Font data as the platform's GetFontData gives it:
  //  - a table tag: that table of this face;
  //  - kFontDataWholeFont: the whole file for a single font; for a face in a
  //    collection, the bytes from the face's table directory to the end of the
  //    file (the directory's offsets stay relative to the collection);
  //  - kFontDataCollection: the whole collection file, or nothing when the
  //    face is not in a collection.
  // Empty when the request cannot be served.
  std::vector<std::uint8_t> GetFontData(std::uint32_t request) const;

  // Glyph index of a Unicode code point, 0 when the face has none. A symbol
  // face also answers U+0020..U+00FF through its U+F020..U+F0FF range.
  // Answers for the Basic Multilingual Plane are kept with the face.
  unsigned GetGlyphIndex(char32_t ch) const;
  // The character the face's selected character map gives a glyph: the lowest
  // code mapped to it, 0 when no code is. The reverse map is built at the
  // first call (one walk over the character map) and kept with the face.
  char32_t GetCharOfGlyph(unsigned glyph) const;
  // The outline of a glyph in font units, unhinted, as closed contours
  // (quadratic curves raised to cubic ones); empty for a glyph without one.
  std::vector<TOutlineStep> GetGlyphOutline(unsigned glyph) const;
  // Advance width of a glyph in font units (unscaled, unhinted); kept with
  // the face once asked.
  int GetAdvanceUnits(unsigned glyph) const;
  // Advances in whole pixels (halves to even) at an em of `em_pixels`, as
  // round(advance units × em_pixels / units per em), kept per glyph for the
  // last few em sizes asked. The table stays valid until the next call of
  // AdvancesAt.
  class ScaledAdvances {
   public:
    int At(unsigned glyph) {
      if (glyph < pixels_.size() && pixels_[glyph] != kNoAdvance) return pixels_[glyph];
      return Keep(glyph);
    }
    // The advance of the glyph the face gives a character below U+0100, kept
    // by character as well: most text is made of them, and each line is
    // measured.
    int OfLatin(char16_t ch) {
      const std::int32_t kept = latin_[ch & 0xFF];
      return kept != kNoAdvance ? kept : KeepLatin(static_cast<char16_t>(ch & 0xFF));
    }

   private:
    friend class FontFace;
    int Keep(unsigned glyph);
    int KeepLatin(char16_t ch);
    const FontFace* face_ = nullptr;
    double em_ = 0;
    std::vector<std::int32_t> pixels_;  // by glyph, kNoAdvance until asked
    std::array<std::int32_t, 256> latin_;  // by character, kNoAdvance until asked
  };
  ScaledAdvances& AdvancesAt(double em_pixels) const;
  // The Windows cell in font units: the OS/2 Windows ascent and descent, or
  // the horizontal header's when OS/2 gives none (descent positive).
  int GetCellAscentUnits() const { return cell_ascent_; }
  int GetCellDescentUnits() const { return cell_descent_; }
  // The character sets the face offers, from the code page ranges of its OS/2
  // table (a face with a symbol character map offers only SYMBOL_CHARSET; a face
  // without code page ranges offers ANSI_CHARSET).
  std::vector<TFontCharset> GetCharsets() const;

  FT_Face Handle() const { return face_.get(); }

 private:
  FontFace(std::string path, int index, FtLibraryShared library, FtFacePtr face);

  std::string path_;
  int index_;
  FtLibraryShared library_;  // declared before face_: released after it
  FtFacePtr face_;
  bool in_collection_ = false;
  bool symbol_cmap_ = false;
  mutable std::vector<char32_t> glyph_chars_;  // by glyph index; built on first use
  mutable bool glyph_chars_built_ = false;
  int cell_ascent_ = 0;
  int cell_descent_ = 0;
  // Measuring asks the same few characters and glyphs again and again, and
  // FreeType's lookups are slow next to an array read. Glyph indices of BMP
  // characters in blocks of 256 made on first use (kUnknown until asked);
  // advances by glyph index, sized at first use.
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
  using GlyphBlock = std::array<std::uint32_t, 256>;
  mutable std::array<std::unique_ptr<GlyphBlock>, 256> glyph_blocks_;
  mutable std::vector<std::int32_t> advances_;  // kNoAdvance until asked
  static constexpr std::int32_t kNoAdvance = INT32_MIN;
  static constexpr std::size_t kScaledSizes = 8;
  mutable std::array<std::unique_ptr<ScaledAdvances>, kScaledSizes> scaled_;
  mutable std::size_t next_scaled_ = 0;  // the entry replaced when all are taken
  unsigned LookUpGlyphIndex(char32_t ch) const;
  unsigned KeepGlyphIndex(char32_t ch) const;
  int KeepAdvanceUnits(unsigned glyph) const;
};

// The kept answers are read inline: text measuring asks them per character.
inline unsigned FontFace::GetGlyphIndex(char32_t ch) const {
  if (ch <= 0xFFFF) {
    if (const GlyphBlock* block = glyph_blocks_[ch >> 8].get()) {
      const std::uint32_t glyph = (*block)[ch & 0xFF];
      if (glyph != kUnknown) return glyph;
    }
  }
  return KeepGlyphIndex(ch);
}

inline int FontFace::GetAdvanceUnits(unsigned glyph) const {
  if (glyph < advances_.size() && advances_[glyph] != kNoAdvance) return advances_[glyph];
  return KeepAdvanceUnits(glyph);
}

}  // namespace km
