#pragma once
// Device-independent bitmaps (DIBs) as metafile records and BMP files carry
// them: a header (BITMAPCOREHEADER, BITMAPINFOHEADER, its V2/V3 extensions,
// BITMAPV4HEADER or BITMAPV5HEADER) followed by a colour table or colour
// masks, and the pixel data, rows bottom-up or top-down.
//
// Decoding is TBitmap::LoadFromDib (kmDib.cpp). Every size, count and offset
// is checked against the bytes given; a DIB that does not fit them, or that
// uses a form this reader does not know, is an EInvalidGraphic, never a read
// outside the data.

#include <cstdint>
#include <span>

namespace km {

// The compression field of a DIB header.
constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5,
                        BI_ALPHABITFIELDS = 6;

// Header sizes of the DIB header kinds.
constexpr std::uint32_t kBitmapCoreHeaderSize = 12, kBitmapInfoHeaderSize = 40, kBitmapV2HeaderSize = 52,
                        kBitmapV3HeaderSize = 56, kBitmapV4HeaderSize = 108, kBitmapV5HeaderSize = 124;

// What a DIB header says about its pixels.
struct TDibInfo {
  std::uint32_t HeaderSize = 0;
  int Width = 0;
  int Height = 0;        // number of rows, always positive
  bool TopDown = false;  // rows stored from the top (negative height in the header)
  int BitCount = 0;      // 1, 4, 8, 16, 24 or 32; 0 for embedded JPEG and PNG data
  std::uint32_t Compression = BI_RGB;
  // Colour masks of 16- and 32-bit pixels (red, green, blue, alpha); zero
  // where a channel has none.
  std::uint32_t Masks[4] = {0, 0, 0, 0};
  // Colour table: where it starts in the header bytes, how many entries it
  // has and how long one entry is (3 for core headers, 4 otherwise).
  std::size_t TableOffset = 0;
  std::size_t TableEntries = 0;
  std::size_t EntrySize = 4;
};

// Reads and checks a DIB header and its colour table or masks: a known header
// kind and depth, a compression that fits the depth, a size inside the pixel
// limit and a colour table inside `info`. Throws EInvalidGraphic otherwise.
TDibInfo ReadDibInfo(std::span<const std::uint8_t> info);

// Bytes of one uncompressed row of `width` pixels at `bits` bits per pixel,
// padded to four bytes.
std::int64_t DibStride(std::int64_t width, int bits);

}  // namespace km
