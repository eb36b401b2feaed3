#pragma once
// Ternary raster operations (the dwRop codes of the bitmap calls): how a
// pattern P (the brush), a source S and a destination D combine, bit by bit.
// Bits 16-23 of an operation code are its truth table: bit (P << 2 | S << 1 | D)
// of that byte is the result for those three input bits.

#include <cstdint>

#include "kmColors.h"

namespace km {

class TBitmap;

// One raster operation over the eight bits of a byte.
std::uint8_t Rop3(std::uint32_t rop, std::uint8_t p, std::uint8_t s, std::uint8_t d);

// The same as an object made once per operation code, for loops over many
// pixels: the truth table is kept as eight byte masks, so that a byte is
// combined with a few bitwise operations and no branch.
class TRop3 {
 public:
  explicit TRop3(std::uint32_t rop) {
    const std::uint32_t code = (rop >> 16) & 0xFF;
    for (int i = 0; i < 8; ++i) masks_[i] = (code >> i) & 1 ? 0xFFFFFFFFu : 0;
  }
  std::uint8_t operator()(std::uint8_t p, std::uint8_t s, std::uint8_t d) const {
    const std::uint32_t np = ~p & 0xFFu, ns = ~s & 0xFFu;
    const std::uint32_t t00 = np & ns, t01 = np & s, t10 = p & ns, t11 = p & s;
    // The results for D = 0 (even table bits) and D = 1 (odd ones).
    const std::uint32_t d0 = (masks_[0] & t00) | (masks_[2] & t01) | (masks_[4] & t10) | (masks_[6] & t11);
    const std::uint32_t d1 = (masks_[1] & t00) | (masks_[3] & t01) | (masks_[5] & t10) | (masks_[7] & t11);
    return static_cast<std::uint8_t>((d0 & ~static_cast<std::uint32_t>(d)) | (d1 & d));
  }
  // The same over the three channels of 0x00BBGGRR colours at once (the
  // operation works bit by bit, so the channels do not mix); the fourth byte
  // of the result is zero.
  TColor Color(TColor p, TColor s, TColor d) const {
    const std::uint32_t np = ~p, ns = ~s;
    const std::uint32_t t00 = np & ns, t01 = np & s, t10 = p & ns, t11 = p & s;
    const std::uint32_t d0 = (masks_[0] & t00) | (masks_[2] & t01) | (masks_[4] & t10) | (masks_[6] & t11);
    const std::uint32_t d1 = (masks_[1] & t00) | (masks_[3] & t01) | (masks_[5] & t10) | (masks_[7] & t11);
    return ((d0 & ~d) | (d1 & d)) & 0x00FFFFFFu;
  }

 private:
  std::uint32_t masks_[8];
};

// The same over the three channels of 0x00BBGGRR colours.
TColor Rop3Color(std::uint32_t rop, TColor p, TColor s, TColor d);

// True when the operation reads the source (its result can differ for S = 0
// and S = 1), resp. the destination.
bool RopUsesSource(std::uint32_t rop);
bool RopUsesDestination(std::uint32_t rop);

// Draws `source` onto `dest` with the operation: every pixel of the source is
// combined with the destination pixel at the same position and the pattern
// colour, and the result stored in `dest`. Only the part both bitmaps cover
// changes. `dest` must have 24 or 32 bits per pixel (a 32-bit destination
// keeps its fourth byte).
void ApplyRasterOp(TBitmap& dest, const TBitmap& source, TColor pattern, std::uint32_t rop);

}  // namespace km
