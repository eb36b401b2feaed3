/*
 * Turns a bitmap into an encoded image stream, either JPEG through EncodeJPEG or a PNG file the
 * code assembles itself. The PNG path writes a signature, then IHDR, tRNS, IDAT and IEND chunks.
 * Each chunk goes through WriteChunk, which frames it with a big-endian length and a CRC-32 taken
 * from one table built on first use. The row data is deflated into one block first and only then
 * cut into IDAT chunks. Both functions return a new stream that the caller owns.
 */
#include "kmDocImages.h"

#include <array>
#include <vector>

#include "kmFilters3.h"
#include "kmJpegImage.h"

namespace km {

namespace {

// The CRC-32 of PNG chunks: polynomial 0xEDB88320 (reflected), start value
// all ones, final inversion.
class TPngCrc {
 public:
  // Entry n is the CRC register after shifting byte n through eight reflected polynomial steps, so
  // Of can consume a whole byte per lookup.
  TPngCrc() {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table_[n] = c;
    }
  }
  std::uint32_t Of(const std::uint8_t* data, std::size_t size) const {
    std::uint32_t c = 0xFFFFFFFFu;
    // The low byte of the register XOR the data byte picks the table entry, and the register
    // shifts right by one byte.
    for (std::size_t i = 0; i < size; ++i) c = table_[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
  }

 private:
  std::array<std::uint32_t, 256> table_{};
};

void PutBigEndian(TBytes& out, std::uint32_t v) {
  // The most significant byte comes first, as PNG lengths, dimensions and CRCs require.
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Length, type, data and the CRC over type and data.
void WriteChunk(TStream& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
  // The table is built once, on the first chunk written, and reused for every later chunk.
  static const TPngCrc crc;
  TBytes chunk;
  PutBigEndian(chunk, static_cast<std::uint32_t>(size));
  chunk.insert(chunk.end(), type, type + 4);
  // The guard lets IEND pass a null data pointer with size 0.
  if (size > 0) chunk.insert(chunk.end(), data, data + size);
  // The CRC skips the 4-byte length and covers type plus data, so a 13-byte IHDR gives a CRC over
  // 17 bytes.
  PutBigEndian(chunk, crc.Of(chunk.data() + 4, size + 4));
  out.WriteBuffer(chunk.data(), chunk.size());
}

void WriteChunk(TStream& out, const char (&type)[5], const TBytes& data) {
  WriteChunk(out, type, data.data(), data.size());
}

}  // namespace

std::unique_ptr<TMemoryStream> BitmapToJPEGStream(const TBitmap& ABitmap, int JPEGQuality) {
  // An empty bitmap is returned as an empty stream without calling the encoder.
  if (ABitmap.Empty()) return std::make_unique<TMemoryStream>();
  TBytes bytes;
  if (ABitmap.GetHeight() == 1) {
    // A copy two pixels high gets row 1 filled from row 0, so both encoded rows are identical.
    TBitmap taller(ABitmap);
    taller.SetHeight(2);
    for (int x = 0; x < taller.GetWidth(); ++x) taller.SetPixel(x, 1, taller.GetPixel(x, 0));
    bytes = EncodeJPEG(taller, JPEGQuality);
  } else {
    bytes = EncodeJPEG(ABitmap, JPEGQuality);
  }
  return std::make_unique<TMemoryStream>(std::move(bytes));
}

std::unique_ptr<TMemoryStream> BitmapToPNGStream(const TBitmap& ABitmap, TColor ATransColor) {
  constexpr std::size_t kIdatSize = 10240;
  auto out = std::make_unique<TMemoryStream>();
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out->WriteBuffer(signature, sizeof signature);

  const int w = ABitmap.GetWidth(), h = ABitmap.GetHeight();
  TBytes header;
  PutBigEndian(header, static_cast<std::uint32_t>(w));
  PutBigEndian(header, static_cast<std::uint32_t>(h));
  // These five bytes follow width and height: bit depth, colour type, compression, filter method
  // and interlace.
  header.insert(header.end(), {8, 2, 0, 0, 0});  // depth 8, truecolour, deflate, filter 0, no interlace
  WriteChunk(*out, "IHDR", header);

  const TColor t = ColorToRGB(ATransColor);
  // Truecolour tRNS holds three 16-bit samples, so each channel's high byte is 0.
  const TBytes trns = {0, GetRValue(t), 0, GetGValue(t), 0, GetBValue(t)};
  WriteChunk(*out, "tRNS", trns);

  TMemoryStream rows;
  // Each row is one filter byte plus three bytes per pixel; a width of 4 gives 13 bytes.
  TBytes row(static_cast<std::size_t>(w) * 3 + 1);
  std::vector<TColor> pixels(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    row[0] = 0;
    ABitmap.GetRowPixels(y, pixels.data());
    for (int x = 0; x < w; ++x) {
      const TColor c = pixels[static_cast<std::size_t>(x)];
      row[1 + 3 * static_cast<std::size_t>(x)] = GetRValue(c);
      row[2 + 3 * static_cast<std::size_t>(x)] = GetGValue(c);
      row[3 + 3 * static_cast<std::size_t>(x)] = GetBValue(c);
    }
    rows.WriteBuffer(row.data(), row.size());
  }
  TkmFlateFilter flate;
  std::unique_ptr<TMemoryStream> packed = flate.Encode(rows, TCompressionLevel::clMax);
  const std::uint8_t* data = packed->Memory();
  std::size_t left = static_cast<std::size_t>(packed->GetSize());
  // Because the loop runs while left >= kIdatSize, 20480 packed bytes give two full chunks and
  // then an empty final IDAT.
  while (left >= kIdatSize) {
    WriteChunk(*out, "IDAT", data, kIdatSize);
    data += kIdatSize;
    left -= kIdatSize;
  }
  WriteChunk(*out, "IDAT", data, left);
  WriteChunk(*out, "IEND", nullptr, 0);
  // The stream is rewound so the caller reads from the signature.
  out->SetPosition(0);
  return out;
}

}  // namespace km
