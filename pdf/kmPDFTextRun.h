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

}  // namespace km
