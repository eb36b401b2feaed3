#pragma once
// Bilevel image coding of ITU-T T.4 and T.6 for the "/CCITTFaxDecode" filter:
// one-dimensional Modified Huffman rows (T.4, the filter's /K 0) and the
// two-dimensional coding of Group 4 (T.6, /K -1) ending with the end of
// facsimile block. Rows follow each other without end-of-line codes or fill
// bits; the last byte is completed with 0 bits. Black pixels are those the
// decoder's default (BlackIs1 false) paints black.

#include <cstdint>
#include <span>
#include <vector>

namespace km {

class TBitmap;

enum class TkmCCITTCoding { ccOneDimensional, ccGroup4 };

// Encodes `height` rows of `width` pixels; black(x, y) tells whether a pixel
// is black. An image without pixels encodes as nothing (Group 4: the end of
// facsimile block alone).
class TkmCCITTEncoder {
 public:
  TkmCCITTEncoder(int width, int height) : width_(width), height_(height) {}

  // Each row is width bytes, non-zero for black.
  std::vector<std::uint8_t> Encode(TkmCCITTCoding coding, std::span<const std::uint8_t> pixels);

 private:
  void PutBits(std::uint32_t code, int length);
  void PutRun(int run, bool black);
  // The changing elements of a row (0-based positions whose colour differs
  // from the pixel before; the pixel before the first is white), then width
  // twice as the imaginary changes after the end.
  void Changes(const std::uint8_t* row, std::vector<int>& out) const;
  void EncodeRow1D(const std::uint8_t* row);
  void EncodeRow2D(const std::vector<int>& coding, const std::vector<int>& reference);
  void Flush();

  int width_;
  int height_;
  std::vector<std::uint8_t> out_;
  std::uint32_t bits_ = 0;
  int bit_count_ = 0;
};

// The black pixels of a bitmap after its reduction to one bit (luminance
// below 128), one byte per pixel, rows from the top.
std::vector<std::uint8_t> BlackPixelsOf(const TBitmap& ABitmap);

}  // namespace km
