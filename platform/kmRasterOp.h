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
