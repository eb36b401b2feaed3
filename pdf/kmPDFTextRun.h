#pragma once
// TkmRunStore: the runs of one text line that share a font resource, as the
// PDF text writer collects them from the string analyser before writing them
// one text object each.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kmGlyphInfo.h"
#include "kmGraphicsValues.h"

namespace km {

struct TkmRunStore {
  // The characters of the merged runs.
  std::u16string FRunText;
  // The item's font with the runs' mapped family.
  TFont FFont;
  // Shaped glyphs of the merged runs in order (empty for unshaped runs).
  std::unique_ptr<TkmGlyphInfoList> FGlyphInfoList = std::make_unique<TkmGlyphInfoList>();
  // The first run's information; EndPos and VisAttr grow with every merged run.
  TkmRunInfo FRunInfo;
  // Per character, the index of the first glyph of its cluster in FGlyphInfoList.
  TkmWordArray FLogClust;
  // The item's rotation in degrees.
  int FAngle = 0;
};

// One glyph of a shaped store as it is written.
struct TkmShownGlyph {
  std::uint16_t Code = 0;   // its code in the font resource
  std::uint16_t Glyph = 0;  // its glyph index in the face
  bool Outline = false;     // drawn as its outline: it stands for no text
  bool Space = false;       // it shows a blank (justification widens it)
  int Width = 0;            // the code's advance, thousandths of the em
  double X = 0;             // origin from the store's origin, thousandths of the em
  double Y = 0;             // rise, thousandths of the em
};

// How one store is written, worked out for every store of a line before any
// is written: its font resource, its glyphs or characters and its advance.
struct TkmRunLayout {
  int FontIndex = 0;
  const TkmRunStore* Store = nullptr;
  bool Shaped = false;
  bool Vertical = false;         // written top to bottom (Identity-V)
  double Angle = 0;              // the text matrix's angle, degrees
  double Size = 0;               // em size in device points
  std::vector<TkmShownGlyph> Glyphs;  // a shaped store's glyphs, left to right
  std::vector<TkmShownGlyph> Emitted; // the glyphs written as text, in the order written
  std::string Show;              // an unshaped store's showing operators
  double Width = 0;              // the advance along the line, device pixels
  double WordSpacing = 0;        // added after every blank of an unshaped store, device pixels
  int Blanks = 0;                // blanks of the store before the line's trailing blanks
  double TrailingBlanks = 0;     // the advance of the line's trailing blanks in the store, device pixels
};

}  // namespace km
