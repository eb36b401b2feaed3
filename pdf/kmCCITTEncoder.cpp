/*
 * Turns a row-major pixel buffer (non-zero for black) into a CCITT bit stream. Encode resets the
 * bit accumulator, then either writes each row as alternating white and black run codes
 * (EncodeRow1D), or, for Group 4, reduces each row to its changing elements (Changes) and codes
 * them against the previous row's list (EncodeRow2D), closing with kEndOfBlock. Every code passes
 * through PutText and PutBits, which pack bits most significant first into out_, and Flush pads
 * the last byte with zeros. BlackPixelsOf builds such a buffer from a bitmap.
 */
#include "kmCCITTEncoder.h"

#include <algorithm>
#include <cstdlib>

#include "kmBitmap.h"

namespace km {

namespace {

// ITU-T T.4 code tables, as bit texts.
constexpr const char* kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

// Indexed by run length 0..63, like the white table; PutRun picks one of the two by colour.
constexpr const char* kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Make-up codes for 64, 128, ... 1728.
constexpr const char* kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

// Index i holds the code for (i + 1) * 64; PutRun uses index blocks - 1 for blocks below 28.
constexpr const char* kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};

// Extended make-up codes for 1792, 1856, ... 2560, the same for both colours.
constexpr const char* kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011", "000000010100", "000000010101",
    "000000010110", "000000010111", "000000011100", "000000011101", "000000011110", "000000011111"};

// Two-dimensional mode codes.
constexpr const char* kPass = "0001";
constexpr const char* kHorizontal = "001";
// Vertical codes for a1 - b1 = -3 .. 3.
constexpr const char* kVertical[7] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
// Written once, after the last Group 4 row, by Encode.
constexpr const char* kEndOfBlock = "000000000001000000000001";

}  // namespace

// Callers keep code within length bits, and length is at most 16 (PutText's pieces); bit_count_ is
// below 8 on entry, so bits_ never holds more than 23 bits.
void TkmCCITTEncoder::PutBits(std::uint32_t code, int length) {
  bits_ = (bits_ << length) | code;
  bit_count_ += length;
  while (bit_count_ >= 8) {
    bit_count_ -= 8;
    // Emits the oldest 8 pending bits; e.g. 5 pending bits 10110 plus code 0111 give 9 bits, byte
    // 10110011 goes out and 1 bit stays.
    out_.push_back(static_cast<std::uint8_t>(bits_ >> bit_count_));
  }
  // Keeps only the bit_count_ bits not yet emitted.
  bits_ &= (1u << bit_count_) - 1;
}

namespace {

// Appends a bit text through put(code, length), in pieces of at most 16 bits.
template <typename Put>
void PutText(const char* text, Put put) {
  std::uint32_t code = 0;
  int length = 0;
  for (const char* p = text; *p; ++p) {
    code = (code << 1) | static_cast<std::uint32_t>(*p == '1');
    // Pieces of 16 bits keep each code within what PutBits accepts; the 24-bit end-of-block text
    // goes out as 16 + 8.
    if (++length == 16) {
      put(code, length);
      code = 0;
      length = 0;
    }
  }
  if (length > 0) put(code, length);
}

}  // namespace

void TkmCCITTEncoder::PutRun(int run, bool black) {
  auto put = [this](std::uint32_t code, int length) { PutBits(code, length); };
  // Each full 2560 is its own extended make-up code; a run of exactly 2560 ends with the
  // terminating code for 0.
  while (run >= 2560) {
    PutText(kExtendedMakeUp[12], put);
    run -= 2560;
  }
  if (run >= 64) {
    const int blocks = run / 64;
    // From 28 blocks (1792) on, the shared extended codes apply, starting at 1792; e.g. a run of
    // 1800 gives blocks 28, index 0, then terminating 8.
    if (blocks >= 28) PutText(kExtendedMakeUp[blocks - 28], put);
    else PutText((black ? kBlackMakeUp : kWhiteMakeUp)[blocks - 1], put);
    run -= blocks * 64;
  }
  // The remainder is 0..63; e.g. 3000 gives 2560, the make-up for 384 (index 5), then terminating
  // 56.
  PutText((black ? kBlackTerminating : kWhiteTerminating)[run], put);
}

void TkmCCITTEncoder::Changes(const std::uint8_t* row, std::vector<int>& out) const {
  out.clear();
  bool black = false;
  // Compares against the previous pixel's colour, beginning with white, so entries at even places
  // are changes to black and those at odd places changes to white: 00111000 gives {2, 5, 8, 8}.
  for (int x = 0; x < width_; ++x) {
    const bool b = row[x] != 0;
    if (b != black) {
      out.push_back(x);
      black = b;
    }
  }
  out.push_back(width_);
  out.push_back(width_);
}

void TkmCCITTEncoder::EncodeRow1D(const std::uint8_t* row) {
  int x = 0;
  bool black = false;
  // Runs alternate starting with white; a row that begins black therefore starts with a white run
  // of length 0.
  while (x < width_) {
    int end = x;
    while (end < width_ && (row[end] != 0) == black) ++end;
    PutRun(end - x, black);
    x = end;
    black = !black;
  }
}

void TkmCCITTEncoder::EncodeRow2D(const std::vector<int>& coding, const std::vector<int>& reference) {
  auto put = [this](std::uint32_t code, int length) { PutBits(code, length); };
  // The first change after position a0 (a0 = -1 before the line).
  auto nextChange = [&](const std::vector<int>& list, int a0) {
    // upper_bound finds the first change strictly after a0; the trailing width entries make the
    // result width once the row's changes are used up.
    const auto it = std::upper_bound(list.begin(), list.end(), a0);
    return it == list.end() ? width_ : *it;
  };
  int a0 = -1;
  bool black = false;  // the colour of a0
  while (a0 < width_) {
    const int a1 = nextChange(coding, a0);
    // b1: the first change on the reference line after a0 to the colour
    // opposite a0's; changes to black sit at even places of the list.
    std::size_t k = static_cast<std::size_t>(std::upper_bound(reference.begin(), reference.end(), a0) - reference.begin());
    // A white a0 needs a change to black (even place) and a black a0 a change to white (odd
    // place); the other parity moves one step on.
    if ((k % 2 == 1) != black) ++k;
    const int b1 = k < reference.size() ? reference[k] : width_;
    const int b2 = k + 1 < reference.size() ? reference[k + 1] : width_;
    // Pass mode: the reference pair b1..b2 lies wholly before a1, so a0 skips to b2 and keeps its
    // colour.
    if (b2 < a1) {
      PutText(kPass, put);
      a0 = b2;
    } else if (std::abs(a1 - b1) <= 3) {
      // Maps a1 - b1 = -3..3 to places 0..6.
      PutText(kVertical[a1 - b1 + 3], put);
      a0 = a1;
      black = !black;
    } else {
      const int a2 = nextChange(coding, a1);
      PutText(kHorizontal, put);
      // a0 is -1 only at the start of the line, where the first run counts from pixel 0. Trace:
      // width 8, white reference {8, 8}, coding {2, 5, 8, 8}: a1 = 2, b1 = 8, so horizontal with
      // white 2 and black 3, a0 = 5; then a1 = 8, b1 = 8 gives vertical 0 and the loop ends.
      PutRun(a1 - std::max(a0, 0), black);
      PutRun(a2 - a1, !black);
      // Two changes are consumed, so a0's colour stays the same.
      a0 = a2;
    }
  }
}

void TkmCCITTEncoder::Flush() {
  // Pads the last partial byte with 0 bits; nothing is added when the output is already
  // byte-aligned.
  if (bit_count_ > 0) PutBits(0, 8 - bit_count_);
}

std::vector<std::uint8_t> TkmCCITTEncoder::Encode(TkmCCITTCoding coding, std::span<const std::uint8_t> pixels) {
  out_.clear();
  bits_ = 0;
  bit_count_ = 0;
  // Negative sizes count as 0; a buffer shorter than width * height encodes no rows at all.
  const int width = std::max(0, width_), height = std::max(0, height_);
  const std::size_t need = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const int rows = pixels.size() >= need ? height : 0;
  if (coding == TkmCCITTCoding::ccOneDimensional) {
    for (int y = 0; y < rows && width > 0; ++y) EncodeRow1D(pixels.data() + static_cast<std::size_t>(y) * width);
  } else {
    // The line above the first is white.
    std::vector<int> reference = {width, width}, current;
    for (int y = 0; y < rows && width > 0; ++y) {
      Changes(pixels.data() + static_cast<std::size_t>(y) * width, current);
      EncodeRow2D(current, reference);
      // The row just coded becomes the reference for the next; Changes clears the other vector
      // before refilling it.
      std::swap(current, reference);
    }
    PutText(kEndOfBlock, [this](std::uint32_t code, int length) { PutBits(code, length); });
  }
  Flush();
  // The moved-from out_ is cleared again at the start of the next Encode.
  return std::move(out_);
}

std::vector<std::uint8_t> BlackPixelsOf(const TBitmap& ABitmap) {
  TBitmap mono(ABitmap);
  mono.SetPixelFormat(TPixelFormat::pf1bit);
  const int w = mono.GetWidth(), h = mono.GetHeight();
  // The two palette entries decide which index is black.
  const std::vector<TColor>& palette = mono.GetPalette();
  // With no palette index 0 counts as black; index 1 counts black only when a second dark entry
  // exists.
  const bool zeroBlack = palette.empty() || Luminance(palette[0]) < 128;
  const bool oneBlack = palette.size() > 1 && Luminance(palette[1]) < 128;
  std::vector<std::uint8_t> black(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = static_cast<const TBitmap&>(mono).ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // Pixel x is bit 7 - (x & 7) of byte x >> 3, leftmost pixel in the high bit; e.g. x = 10 is
      // byte 1 shifted right by 5.
      const bool one = (row[x >> 3] >> (7 - (x & 7))) & 1;
      black[static_cast<std::size_t>(y) * w + x] = (one ? oneBlack : zeroBlack) ? 1 : 0;
    }
  }
  return black;
}

}  // namespace km
