/*
 * Evaluates ternary raster operations from the truth-table byte in bits 16-23 of an operation
 * code. It handles one byte at a time, a 0x00BBGGRR colour, and a whole 24- or 32-bit bitmap; the
 * last two use TRop3's precomputed masks.
 */
#include "kmRasterOp.h"

#include <algorithm>

#include "kmBitmap.h"
#include "kmException.h"

namespace km {

std::uint8_t Rop3(std::uint32_t rop, std::uint8_t p, std::uint8_t s, std::uint8_t d) {
  const std::uint8_t code = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
  std::uint8_t out = 0;
  // Each set table bit idx ORs in the bit positions where P, S and D match idx's pattern (bit 2
  // for P, bit 1 for S, bit 0 for D). With code 0xCC, bits 2, 3, 6 and 7 are set, and together
  // they give exactly S.
  for (int idx = 0; idx < 8; ++idx) {
    if (!((code >> idx) & 1)) continue;
    out |= static_cast<std::uint8_t>((idx & 4 ? p : ~p) & (idx & 2 ? s : ~s) & (idx & 1 ? d : ~d));
  }
  return out;
}

TColor Rop3Color(std::uint32_t rop, TColor p, TColor s, TColor d) { return TRop3(rop).Color(p, s, d); }

bool RopUsesSource(std::uint32_t rop) {
  // With code 0xCC, (0xCC >> 2) & 0x33 is 0x33 and 0xCC & 0x33 is 0, so the two halves differ and
  // the source is read.
  const std::uint8_t code = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
  // Results with S = 1 (bits 2, 3, 6, 7) against those with S = 0 (bits 0, 1, 4, 5).
  return ((code >> 2) & 0x33) != (code & 0x33);
}

bool RopUsesDestination(std::uint32_t rop) {
  // With code 0xCC, both sides come to 0x44, so the destination is not read.
  const std::uint8_t code = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
  // Results with D = 1 (odd bits) against those with D = 0 (even bits).
  return ((code >> 1) & 0x55) != (code & 0x55);
}

void ApplyRasterOp(TBitmap& dest, const TBitmap& source, TColor pattern, std::uint32_t rop) {
  const int bits = dest.GetBitCount();
  if (bits != 24 && bits != 32) throw EkmError("Raster operations need a 24- or 32-bit destination");
  const TColor p = ColorToRGB(pattern);
  const std::uint8_t pb = GetBValue(p), pg = GetGValue(p), pr = GetRValue(p);
  // Only the overlap of the two bitmaps is walked, so a larger source is cut at the destination's
  // edges.
  const int w = std::min(dest.GetWidth(), source.GetWidth()), h = std::min(dest.GetHeight(), source.GetHeight());
  const int step = bits / 8;
  const TRop3 op(rop);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = dest.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const TColor s = source.GetPixel(x, y);
      std::uint8_t* d = row + static_cast<std::size_t>(x) * step;
      d[0] = op(pb, GetBValue(s), d[0]);
      d[1] = op(pg, GetGValue(s), d[1]);
      d[2] = op(pr, GetRValue(s), d[2]);
    }
  }
}

}  // namespace km
