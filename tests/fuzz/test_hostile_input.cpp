// Hostile input for every reader of outside bytes: truncated data, counts
// far beyond the data, zero and negative denominators, cyclic composite
// glyphs, sizes of gigabytes claimed by a few bytes. Each reader answers with
// a clear error (an exception of the system's with a message) or with its
// documented empty result; it never crashes, never reads outside the bytes
// (the sanitizer tree checks that) and never asks for memory beyond a bound.
// Then every input kept from fuzzing is replayed through its target.

#include <gtest/gtest.h>

#include <zlib.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../metafile/MetafileTestKit.h"
#include "AllocationWatch.h"
#include "ReplayTargets.h"
#include "kmBitmap.h"
#include "kmClasses3.h"
#include "kmEmfReader.h"
#include "kmEmfTypes.h"
#include "kmErrors.h"
#include "kmFilters3.h"
#include "kmFontCatalog.h"
#include "kmJpegImage.h"
#include "kmMetafile.h"
#include "kmPngImage.h"
#include "kmReport.h"
#include "kmReportErrors.h"
#include "kmRichText.h"
#include "kmTrueType.h"
#include "kmTrueTypeSubset.h"

namespace km::test {
namespace {

using namespace km::emf;

// No case may ask for more than this at once: the inputs are a few hundred
// bytes, and what they claim is gigabytes.
constexpr std::size_t kAllocationBound = 64u << 20;

// Little- and big-endian byte building.
struct Bytes {
  std::vector<std::uint8_t> b;
  Bytes& U8(std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); return *this; }
  // Low byte first, so U16(0x1234) pushes 0x34 then 0x12; U8 keeps only the low eight bits of
  // whatever it is given, which is how the shifted values drop their high bytes.
  Bytes& U16(std::uint32_t v) { return U8(v).U8(v >> 8); }
  // Two little-endian halves, low half first: U32(0x11223344) yields 44 33 22 11.
  Bytes& U32(std::uint32_t v) { return U16(v).U16(v >> 16); }
  // Big-endian for the PNG, JPEG and TrueType fields: BE16(0x1234) pushes 0x12 then 0x34.
  Bytes& BE16(std::uint32_t v) { return U8(v >> 8).U8(v); }
  Bytes& BE32(std::uint32_t v) { return BE16(v >> 16).BE16(v); }
  // Copies the string's characters with no terminator; an embedded NUL is copied only if the
  // std::string was built with its length.
  Bytes& Raw(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
  Bytes& Zeros(std::size_t n) { b.insert(b.end(), n, 0); return *this; }
};

// The reader must refuse with an error of the system that says something.
template <typename Error = EkmError>
void ExpectError(const std::function<void()>& read) {
  // Every case that calls this expects a refusal, so a normal return from the reader is itself the
  // failure.
  try {
    read();
    // A non-fatal failure, so the test body still goes on to check the allocation bound.
    ADD_FAILURE() << "the input was accepted";
  } catch (const Error& e) {
    // Only Error and its subclasses are caught here; any other exception leaves this function and
    // reaches the caller's own handler.
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

// ---- Bitmaps --------------------------------------------------------------

// A BMP file: file header, BITMAPINFOHEADER, then `pixels` bytes of data.
Bytes Bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression = 0,
          std::uint32_t colorsUsed = 0, std::uint32_t offBits = 54, std::size_t pixels = 16,
          std::int32_t pelsPerMeter = 3780) {
  Bytes d;
  // The file-size field counts the 54 header bytes plus the pixel bytes; offBits defaults to 54,
  // so the pixels follow the headers directly.
  d.Raw("BM").U32(static_cast<std::uint32_t>(54 + pixels)).U32(0).U32(offBits);
  // Info-header size 40, then width and height cast to unsigned, so -4 and INT_MIN are written as
  // their two's-complement bits; planes is always 1.
  d.U32(40).U32(static_cast<std::uint32_t>(width)).U32(static_cast<std::uint32_t>(height)).U16(1).U16(bits);
  // Compression, a zero image size, then the same pelsPerMeter for both axes.
  d.U32(compression).U32(0).U32(static_cast<std::uint32_t>(pelsPerMeter)).U32(static_cast<std::uint32_t>(pelsPerMeter));
  // Colours used and a zero important-colour count, then `pixels` zero bytes of data.
  d.U32(colorsUsed).U32(0).Zeros(pixels);
  return d;
}

void LoadBmp(const Bytes& d) {
  TBitmap b;
  // A throwaway bitmap: only whether the load throws matters to the cases.
  b.LoadFromBytes(d.b);
}

// A PNG with an IHDR of the given size and nothing after it but a truncated IDAT.
Bytes Png(std::uint32_t width, std::uint32_t height, std::uint32_t idatLength = 10) {
  Bytes d;
  d.U8(0x89).Raw("PNG\r\n\x1a\n");
  Bytes ihdr;
  // The IHDR body: bit depth 8, colour type 2, then compression, filter and interlace all zero;
  // BE32(13) below is the length of the data after the four-byte type.
  ihdr.Raw("IHDR").BE32(width).BE32(height).U8(8).U8(2).U8(0).U8(0).U8(0);
  d.BE32(13);
  d.b.insert(d.b.end(), ihdr.b.begin(), ihdr.b.end());
  // The CRC covers the type and the data, so the header passes its checksum and only the sizes it
  // states are hostile.
  d.BE32(static_cast<std::uint32_t>(crc32(0, ihdr.b.data(), static_cast<uInt>(ihdr.b.size()))));
  // IDAT claims idatLength bytes, but only eight zero bytes follow and no CRC, so every decode
  // runs out of data.
  d.BE32(idatLength).Raw("IDAT").Zeros(8);
  return d;
}

// A baseline JPEG start: SOI and a frame header of the given size, then nothing.
Bytes Jpeg(std::uint16_t width, std::uint16_t height, std::uint8_t components = 3) {
  Bytes d;
  // SOI, then SOF0. The segment length counts itself: 2 + precision 1 + height 2 + width 2 + count
  // 1 = 8, plus 3 per component, so 17 for three components. Height comes before width, as the
  // frame header orders them.
  d.U8(0xFF).U8(0xD8).U8(0xFF).U8(0xC0).BE16(8 + 3 * components).U8(8).BE16(height).BE16(width).U8(components);
  // Each component gets an id from 1, sampling 0x11 and table 0; no tables, scan or EOI follow,
  // and with zero components the loop adds nothing.
  for (std::uint8_t c = 1; c <= components; ++c) d.U8(c).U8(0x11).U8(0);
  return d;
}

// ---- Fonts ----------------------------------------------------------------

// A TrueType font of `glyphs` outlines (each a byte string of the 'glyf'
// table), short 'loca' offsets, and the tables a subset needs.
std::vector<std::uint8_t> Font(const std::vector<std::vector<std::uint8_t>>& glyphs, std::uint16_t unitsPerEm = 1000,
                               std::uint16_t glyphCount = 0) {
  std::vector<std::uint8_t> glyf;
  Bytes loca;
  for (const auto& g : glyphs) {
    // Short loca stores offsets halved, which is why each glyph is padded to an even length below:
    // two Simple glyphs of 17 bytes become 18 each, giving loca 0, 9, 18.
    loca.BE16(static_cast<std::uint32_t>(glyf.size() / 2));
    glyf.insert(glyf.end(), g.begin(), g.end());
    if (glyf.size() % 2) glyf.push_back(0);
  }
  // A closing entry ends the last glyph, so loca always has glyphs.size() + 1 entries.
  loca.BE16(static_cast<std::uint32_t>(glyf.size() / 2));
  // A non-zero glyphCount is written into maxp, hhea and hmtx in place of the real count, letting
  // a font claim more glyphs than loca has offsets for.
  const std::uint16_t count = glyphCount ? glyphCount : static_cast<std::uint16_t>(glyphs.size());
  Bytes head;
  head.BE32(0x00010000).BE32(0x00010000).BE32(0).BE32(0x5F0F3CF5).BE16(0).BE16(unitsPerEm).Zeros(16);
  head.BE16(0).BE16(0).BE16(1000).BE16(1000).BE16(0).BE16(8).BE16(2).BE16(0).BE16(0);  // short loca
  Bytes maxp;
  maxp.BE32(0x00005000).BE16(count);
  Bytes hhea;
  // Thirty zero bytes put numberOfHMetrics at offset 34 of the 36-byte hhea, equal to count.
  hhea.BE32(0x00010000).Zeros(30).BE16(count);
  Bytes hmtx;
  // One metric (advance 500, bearing 0) per counted glyph, so hmtx grows with glyphCount even when
  // loca does not.
  for (std::uint16_t i = 0; i < count; ++i) hmtx.BE16(500).BE16(0);
  Bytes cmap;  // format 4, one segment mapping 'A' to glyph 1, and the final one
  // Version 0 and one encoding record, platform 3 encoding 1, whose subtable starts at offset 12.
  cmap.BE16(0).BE16(1).BE16(3).BE16(1).BE32(12);
  // Format 4, length 32, language 0, segCountX2 4 for two segments, then searchRange 4,
  // entrySelector 1 and rangeShift 0.
  cmap.BE16(4).BE16(32).BE16(0).BE16(4).BE16(4).BE16(1).BE16(0);
  // End codes, pad, start codes, deltas, range offsets. 1 - 'A' is written as its low 16 bits,
  // 0xFFC0, so 'A' (65) + 0xFFC0 wraps to glyph 1, and 0xFFFF + 1 wraps to glyph 0.
  cmap.BE16('A').BE16(0xFFFF).BE16(0).BE16('A').BE16(0xFFFF).BE16(1 - 'A').BE16(1).BE16(0).BE16(0);
  // The tables are passed in ascending tag order, as an sfnt table directory lists them.
  return WriteSfnt(0x00010000, {{TkmTag("cmap"), cmap.b},
                                {TkmTag("glyf"), glyf},
                                {TkmTag("head"), head.b},
                                {TkmTag("hhea"), hhea.b},
                                {TkmTag("hmtx"), hmtx.b},
                                {TkmTag("loca"), loca.b},
                                {TkmTag("maxp"), maxp.b}});
}

// A composite glyph whose components are the given glyphs.
std::vector<std::uint8_t> Composite(const std::vector<std::uint16_t>& parts) {
  Bytes g;
  // A numberOfContours of -1 marks a composite glyph; its box runs from 0,0 to 10,10.
  g.BE16(0xFFFF).BE16(0).BE16(0).BE16(10).BE16(10);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // MORE_COMPONENTS goes on every part but the last, so a reader stops after the final
    // component.
    const std::uint16_t more = i + 1 < parts.size() ? 0x0020 : 0;
    g.BE16(0x0002 | more).BE16(parts[i]).U8(0).U8(0);  // ARGS_ARE_XY_VALUES, byte offsets
  }
  return g.b;
}

// A simple glyph: one contour of one point.
std::vector<std::uint8_t> Simple() {
  Bytes g;
  // One contour ending at point 0, no instructions, one flag byte and two coordinate bytes: 17
  // bytes in all, which Font pads to 18.
  g.BE16(1).BE16(0).BE16(0).BE16(10).BE16(10).BE16(0).BE16(0).U8(1).U8(0).U8(0);
  return g.b;
}

// ---- Metafiles --------------------------------------------------------------

// Interprets the metafile into a page: no exception reaches the caller, no
// item gets a coordinate that is not a finite number within the page's reach.
TkmMetafileRunResult Interpret(const std::vector<std::uint8_t>& emf, std::vector<std::string>* lines = nullptr) {
  ItemsFixture f;
  // Run gives the items as text lines, which are handed back only when the caller asks for them.
  std::vector<std::string> items = f.Run(emf);
  for (const auto& item : f.Items()) {
    // Only shape items are checked here; the points of other item kinds pass unchecked.
    if (auto* shape = dynamic_cast<TkmShapeItem*>(item.get())) {
      for (const TkmPoint& p : shape->GetPoints())
        EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y) && std::fabs(p.X) < 1e9 && std::fabs(p.Y) < 1e9);
    }
  }
  if (lines) *lines = items;
  // LastResult carries the read status and the count of skipped records that the cases assert on.
  return f.LastResult;
}

std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> bytes, std::size_t size) {
  // The vector is taken by value and cut; a size past the end leaves it unchanged rather than
  // padding it.
  bytes.resize(std::min(size, bytes.size()));
  return bytes;
}

// A header record of 88 bytes claiming the given byte and record counts.
std::vector<std::uint8_t> EmfClaiming(std::uint32_t bytes, std::uint32_t records) {
  // A valid one-record metafile from the test kit, patched in place below.
  std::vector<std::uint8_t> d = EmfBuilder().Rec(EMR_LINETO, {10, 10}).Bytes();
  auto put = [&d](std::size_t at, std::uint32_t v) {
    // Writes v little-endian over four bytes that already exist; at + 3 must lie inside d.
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // In the EMF header record, offset 48 holds nBytes and offset 52 holds nRecords; the records
  // themselves stay untouched.
  put(48, bytes);
  put(52, records);
  return d;
}

// ---- The table --------------------------------------------------------------

struct HostileCase {
  const char* reader;
  // Together with reader, this forms the test's name once non-alphanumeric characters become
  // underscores.
  const char* input;
  // Holds its own expectations; the test body wraps it with the allocation and stray-exception
  // checks.
  std::function<void()> read;
};

std::vector<HostileCase> Cases() {
  std::vector<HostileCase> c;
  // Bitmaps (BMP files and packed DIBs).
  c.push_back({"bmp", "truncated_file_header", [] { ExpectError<EInvalidGraphic>([] { LoadBmp(Bytes().Raw("BM\x10")); }); }});
  c.push_back({"bmp", "truncated_pixels", [] {
                 // 64 by 64 pixels at 3 bytes each need 12288 bytes of data, but Bmp gives 16 by
                 // default.
                 Bytes d = Bmp(64, 64, 24);
                 ExpectError<EInvalidGraphic>([&] { LoadBmp(d); });
               }});
  // A row of 0x7FFFFFFF pixels at 3 bytes each is about 6 GB, which the reader must refuse before
  // allocating.
  c.push_back({"bmp", "width_claims_2GB", [] { ExpectError<EInvalidGraphic>([] { LoadBmp(Bmp(0x7FFFFFFF, 1, 24)); }); }});
  // 65536 × 65536 is 2^32 pixels, which wraps to 0 in 32-bit arithmetic; at 4 bytes each it is 16
  // GiB.
  c.push_back({"bmp", "size_claims_4G_pixels", [] { ExpectError<EInvalidGraphic>([] { LoadBmp(Bmp(65536, 65536, 32)); }); }});
  // A negative height marks a top-down BMP, and negating INT_MIN in int arithmetic overflows.
  c.push_back({"bmp", "height_INT_MIN", [] { ExpectError<EInvalidGraphic>([] { LoadBmp(Bmp(4, INT_MIN, 24)); }); }});
  c.push_back({"bmp", "negative_width", [] { ExpectError<EInvalidGraphic>([] { LoadBmp(Bmp(-4, 4, 24)); }); }});
  c.push_back({"bmp", "colour_count_oversized", [] {
                 // A palette of 0x7FFFFFFF entries of 4 bytes claims about 8 GB.
                 ExpectError<EInvalidGraphic>([] { LoadBmp(Bmp(2, 2, 8, 0, 0x7FFFFFFF)); });
               }});
  c.push_back({"bmp", "pixel_offset_past_the_end", [] {
                 // The file is 70 bytes long, and the pixels are said to start near 2 GB.
                 ExpectError<EInvalidGraphic>([] { LoadBmp(Bmp(2, 2, 24, 0, 0, 0x7FFFFFF0)); });
               }});
  c.push_back({"bmp", "bit_count_zero", [] { ExpectError<EInvalidGraphic>([] { LoadBmp(Bmp(2, 2, 0)); }); }});
  c.push_back({"bmp", "rle8_run_past_the_end", [] {
                 // Compression 1 is RLE8. With no pixel bytes from Bmp, the 1024 zeros appended
                 // next fill the palette up to offBits, 54 + 1024, where the run data begins.
                 Bytes d = Bmp(4, 4, 8, 1, 0, 54 + 1024, 0);
                 // Two runs of 255 pixels of index 7 in a 16-pixel image, then escape 0,2, a delta
                 // that moves 200 right and 200 down.
                 d.Zeros(1024).U8(255).U8(7).U8(255).U8(7).U8(0).U8(2).U8(200).U8(200);
                 try {
                   LoadBmp(d);  // runs are cut at the bitmap's edge, or the file is refused
                 } catch (const EInvalidGraphic&) {
                 }
               }});
  c.push_back({"bmp", "zero_and_negative_resolution", [] {
                 // A resolution is a denominator wherever a physical size is
                 // derived; both load as plain bitmaps.
                 for (std::int32_t ppm : {0, -3780}) {
                   TBitmap b;
                   b.LoadFromBytes(Bmp(2, 2, 24, 0, 0, 54, 16, ppm).b);
                   // A width of 2 shows the header was read, not replaced by an empty bitmap.
                   EXPECT_EQ(b.GetWidth(), 2);
                 }
               }});
  c.push_back({"dib", "header_size_claims_2GB", [] {
                 Bytes info;
                 // A packed DIB has no file header; its first field says the info header alone is
                 // 0x7FFFFFFF bytes, while only 40 are given.
                 info.U32(0x7FFFFFFF).U32(2).U32(2).U16(1).U16(24).Zeros(24);
                 ExpectError<EInvalidGraphic>([&] {
                   TBitmap b;
                   b.LoadFromDib(info.b, std::vector<std::uint8_t>(16, 0));
                 });
               }});
  // PNG and JPEG (through their libraries, behind our size checks).
  c.push_back({"png", "truncated_signature", [] {
                 ExpectError<EInvalidGraphic>([] {
                   TPngImage p;
                   p.LoadFromBytes(std::vector<std::uint8_t>{0x89, 'P'});
                 });
               }});
  c.push_back({"png", "size_claims_2G_pixels", [] {
                 ExpectError<EInvalidGraphic>([] { TPngImage p; p.LoadFromBytes(Png(0x7FFFFFFF, 0x7FFFFFFF).b); });
               }});
  c.push_back({"png", "size_claims_256M_pixels", [] {
                 // 16384 × 16384 is 268,435,456 pixels, or 768 MiB at 3 bytes each, far over the
                 // 64 MiB bound, so it has to be refused from the header.
                 ExpectError<EInvalidGraphic>([] { TPngImage p; p.LoadFromBytes(Png(16384, 16384).b); });
               }});
  c.push_back({"png", "chunk_claims_4GB", [] {
                 // The IDAT length claims nearly 4 GB; only eight bytes follow.
                 ExpectError<EInvalidGraphic>([] { TPngImage p; p.LoadFromBytes(Png(4, 4, 0xFFFFFFF0).b); });
               }});
  c.push_back({"jpeg", "truncated_after_frame", [] {
                 // Only the frame header is present: no Huffman tables, no scan.
                 ExpectError<EInvalidGraphic>([] { TJPEGImage j; j.LoadFromBytes(Jpeg(16, 16).b); });
               }});
  c.push_back({"jpeg", "size_claims_4G_pixels", [] {
                 // 65500 squared is 4,290,250,000 pixels.
                 ExpectError<EInvalidGraphic>([] { TJPEGImage j; j.LoadFromBytes(Jpeg(65500, 65500).b); });
               }});
  c.push_back({"jpeg", "zero_height_no_components", [] {
                 // With no components the frame segment is 8 bytes long, and the height is zero.
                 ExpectError<EInvalidGraphic>([] { TJPEGImage j; j.LoadFromBytes(Jpeg(16, 0, 0).b); });
               }});
  // Enhanced metafiles: the record reader, the picture class, the interpreter.
  c.push_back({"emf", "truncated_header", [] {
                 // Fifty bytes end inside the header record, halfway through its byte-count field
                 // at offset 48; the record reader, the picture class and the interpreter must all
                 // refuse it.
                 const auto d = Truncated(EmfBuilder().Rec(EMR_LINETO, {5, 5}).Bytes(), 50);
                 const TEmfReadResult r = ReadEmfRecords(d);
                 EXPECT_EQ(r.Status, TEmfReadStatus::rsNotEmf);
                 EXPECT_FALSE(r.Error.empty());
                 ExpectError<EInvalidGraphic>([&] { TMetafile m; m.LoadFromBytes(d); });
                 EXPECT_EQ(Interpret(d).Status, TEmfReadStatus::rsNotEmf);
               }});
  c.push_back({"emf", "header_claims_2GB_and_2G_records", [] {
                 // The header claims 2 GB and 2G records while the bytes hold a single line; the
                 // reader must go by the bytes present and still finish.
                 const auto d = EmfClaiming(0x80000000u, 0x7FFFFFFF);
                 EXPECT_TRUE(ReadEmfRecords(d).Complete());
                 std::vector<std::string> lines;
                 EXPECT_EQ(Interpret(d, &lines).Status, TEmfReadStatus::rsComplete);
               }});
  c.push_back({"emf", "record_claims_2GB", [] {
                 auto d = EmfBuilder().Rec(EMR_MOVETOEX, {1, 1}).Rec(EMR_LINETO, {9, 9}).Bytes();
                 // d[4] is only the low byte of the header's nSize, which is enough while the
                 // header is under 256 bytes.
                 const std::size_t lineTo = d[4] + 16;  // after the header and the 16-byte move
                 // The LINETO's own size field, at offset 4 of the record, becomes 0x7FFFFFF8.
                 // That is a multiple of four, so only comparing it with the bytes left can catch
                 // it.
                 d[lineTo + 4] = 0xF8, d[lineTo + 5] = 0xFF, d[lineTo + 6] = 0xFF, d[lineTo + 7] = 0x7F;
                 const TEmfReadResult r = ReadEmfRecords(d);
                 EXPECT_EQ(r.Status, TEmfReadStatus::rsDamaged);
                 EXPECT_FALSE(r.Error.empty());
                 EXPECT_EQ(Interpret(d).Status, TEmfReadStatus::rsDamaged);
               }});
  c.push_back({"emf", "record_size_not_a_multiple_of_four", [] {
                 // A size of 18 is not a multiple of four, and the reader must call the file
                 // damaged rather than realign.
                 const auto d = EmfBuilder().Lying(EMR_LINETO, 18, {9, 9}).Bytes();
                 EXPECT_EQ(ReadEmfRecords(d).Status, TEmfReadStatus::rsDamaged);
               }});
  c.push_back({"emf", "point_count_oversized", [] {
                 // bounds, then a count of a billion points in a record of three.
                 const auto d = EmfBuilder().Rec(EMR_POLYLINE16, {0, 0, 10, 10, 0x3FFFFFFF, 0x00010001, 0x00050005, 0x00090009}).Bytes();
                 const TkmMetafileRunResult r = Interpret(d);
                 // The run still completes; only the lying record is dropped, and it is counted in
                 // Skipped.
                 EXPECT_EQ(r.Status, TEmfReadStatus::rsComplete);
                 EXPECT_GE(r.Skipped, 1u);
               }});
  c.push_back({"emf", "polygon_count_oversized", [] {
                 // After the bounds come a polygon count of 0x7FFFFFFF and a total of 0xFFFFFFFF
                 // points, with one count and one point actually present.
                 const auto d = EmfBuilder().Rec(EMR_POLYPOLYGON16, {0, 0, 10, 10, 0x7FFFFFFF, 0xFFFFFFFF, 3, 0x00010001}).Bytes();
                 EXPECT_GE(Interpret(d).Skipped, 1u);
               }});
  c.push_back({"emf", "zero_and_negative_scale_denominators", [] {
                 const auto d = EmfBuilder()
                                    .Rec(EMR_SETMAPMODE, {8})  // MM_ANISOTROPIC
                                    .Rec(EMR_SETWINDOWEXTEX, {100, 100})
                                    .Rec(EMR_SETVIEWPORTEXTEX, {100, 100})
                                    .Rec(EMR_SCALEWINDOWEXTEX, {1, 0, 1, 0})
                                    .Rec(EMR_SCALEVIEWPORTEXTEX, {5, -1, 0, -7})
                                    .Rec(EMR_MOVETOEX, {1, 1})
                                    .Rec(EMR_LINETO, {50, 50})
                                    .Rec(EMR_SETWINDOWEXTEX, {0, 0})
                                    .Rec(EMR_LINETO, {60, 60})
                                    .Bytes();
                 EXPECT_EQ(Interpret(d).Status, TEmfReadStatus::rsComplete);
               }});
  c.push_back({"emf", "singular_and_non_finite_world_transform", [] {
                 // First a singular all-zero matrix, then NaN and ±1e38 entries; Interpret
                 // requires any shape points drawn under them to be finite and below 1e9.
                 const float nan = std::nanf("");
                 const auto d = EmfBuilder()
                                    .Rec(EMR_SETWORLDTRANSFORM, {F(0), F(0), F(0), F(0), F(0), F(0)})
                                    .Rec(EMR_LINETO, {50, 50})
                                    .Rec(EMR_SETWORLDTRANSFORM, {F(nan), F(1e38f), F(-1e38f), F(nan), F(1e38f), F(1)})
                                    .Rec(EMR_LINETO, {60, 60})
                                    .Bytes();
                 EXPECT_EQ(Interpret(d).Status, TEmfReadStatus::rsComplete);
               }});
  c.push_back({"emf", "bitmap_claims_2GB", [] {
                 Dib dib = Dib24({{clRed, clBlue}, {clGreen, clWhite}});
                 // Bytes 4–7 and 8–11 of the info header are width and height; each becomes FF FF
                 // FF 7F (0x7FFFFFFF), while the pixel data stays 2 by 2.
                 for (int i = 0; i < 4; ++i) dib.info[4 + i] = dib.info[8 + i] = i == 3 ? 0x7F : 0xFF;
                 const auto d = EmfBuilder().Rec(EMR_STRETCHDIBITS, StretchDIBits(0, 0, 20, 20, dib, SRCCOPY, {0, 0, 2, 2})).Bytes();
                 std::vector<std::string> lines;
                 EXPECT_EQ(Interpret(d, &lines).Status, TEmfReadStatus::rsComplete);
               }});
  c.push_back({"emf", "text_length_claims_2G_characters", [] {
                 std::vector<std::int64_t> words = TextWords(10, 10, u"abc");
                 words[9] = 0x7FFFFFFF;  // nChars of the EMRTEXT
                 const auto d = EmfBuilder().Rec(EMR_EXTTEXTOUTW, words).Bytes();
                 EXPECT_EQ(Interpret(d).Status, TEmfReadStatus::rsComplete);
               }});
  c.push_back({"emf", "object_handles_out_of_range", [] {
                 // The pen handle 0xFFFFFFFF, the selection of 0x7FFFFFFF and the restore of
                 // -0x7FFFFFFF levels must not index the handle table or the saved states out of
                 // range, and the run must still complete.
                 const auto d = EmfBuilder(4)
                                    .Rec(EMR_CREATEPEN, {0xFFFFFFFF, 0, 1, 0, 0})
                                    .Rec(EMR_SELECTOBJECT, {0x7FFFFFFF})
                                    .Rec(EMR_RESTOREDC, {-0x7FFFFFFF})
                                    .Rec(EMR_LINETO, {5, 5})
                                    .Bytes();
                 EXPECT_EQ(Interpret(d).Status, TEmfReadStatus::rsComplete);
               }});
  // TrueType fonts and collections.
  c.push_back({"truetype", "truncated", [] {
                 const auto font = Font({Simple(), Simple()});
                 // Cuts at no bytes, inside the 12-byte offset table, just after it, halfway and
                 // one byte short.
                 for (std::size_t n : {std::size_t{0}, std::size_t{5}, std::size_t{12}, font.size() / 2, font.size() - 1}) {
                   const auto part = Truncated(font, n);
                   const auto face = ReadFace(part, 0);
                   const auto file = FontFileForEmbedding(part, 0, std::vector<std::uint16_t>{1}, true, nullptr);
                   // A refused face or an empty subset is an accepted answer; but if both come
                   // out, the subset must read back as a face.
                   EXPECT_TRUE(!face || file.empty() || ReadFace(file, 0)) << n;
                 }
               }});
  c.push_back({"truetype", "table_count_oversized", [] {
                 Bytes d;
                 // numTables 0xFFFF promises 65535 directory entries of 16 bytes, 1,048,560 bytes,
                 // in a file of 12.
                 d.BE32(0x00010000).BE16(0xFFFF).BE16(0).BE16(0).BE16(0);
                 EXPECT_FALSE(ReadFace(d.b, 0).has_value());
               }});
  c.push_back({"truetype", "table_claims_2GB", [] {
                 Bytes d;
                 d.BE32(0x00010000).BE16(1).BE16(16).BE16(0).BE16(0);
                 // The only entry puts glyf at offset 0x7FFFFFF0 with the same length; each of the
                 // three lookups below must answer empty rather than copy.
                 d.Raw("glyf").BE32(0).BE32(0x7FFFFFF0).BE32(0x7FFFFFF0);
                 EXPECT_FALSE(ReadFace(d.b, 0).has_value());
                 EXPECT_TRUE(ReadTable(d.b, 0, TkmTag("glyf")).empty());
                 EXPECT_TRUE(WholeFontFile(d.b, 0).empty());
               }});
  c.push_back({"truetype", "collection_claims_2G_faces", [] {
                 Bytes d;
                 // numFonts 0x7FFFFFFF, then one offset. Face 5's entry would sit at 12 + 5 × 4 =
                 // 32, past the 16 bytes given.
                 d.Raw("ttcf").BE32(0x00010000).BE32(0x7FFFFFFF).BE32(12);
                 EXPECT_FALSE(FaceDirectoryOffset(d.b, 5).has_value());
                 EXPECT_TRUE(ExtractFace(d.b, 5).empty());
               }});
  c.push_back({"truetype", "cyclic_composite_glyphs", [] {
                 // Glyph 1 uses 2, glyph 2 uses 1, glyph 3 uses itself.
                 const auto font = Font({Simple(), Composite({2}), Composite({1}), Composite({3, 4}), Simple()});
                 // Asking for 1 and 3 must close over the cycle once: 1 pulls in 2, 2 pulls in 1
                 // (already kept), 3 pulls in itself and 4. Glyph 0 is kept though not asked for.
                 const auto kept = GlyphsToKeep(font, 0, std::vector<std::uint16_t>{1, 3});
                 ASSERT_TRUE(kept.has_value());
                 EXPECT_EQ(*kept, (std::vector<std::uint16_t>{0, 1, 2, 3, 4}));
                 const auto subset = SubsetTrueType(font, 0, std::vector<std::uint16_t>{1, 3});
                 ASSERT_FALSE(subset.empty());
                 EXPECT_TRUE(ReadFace(subset, 0).has_value());
               }});
  c.push_back({"truetype", "component_past_the_glyph_count", [] {
                 // A component index of 0xFFF0 in a two-glyph font: the closure is refused and the
                 // subset is empty.
                 const auto font = Font({Simple(), Composite({0xFFF0})});
                 EXPECT_FALSE(GlyphsToKeep(font, 0, std::vector<std::uint16_t>{1}).has_value());
                 EXPECT_TRUE(SubsetTrueType(font, 0, std::vector<std::uint16_t>{1}).empty());
               }});
  c.push_back({"truetype", "glyph_count_beyond_the_offsets", [] {
                 // maxp and hmtx claim 65535 glyphs, but loca has three entries, so glyph 0xFFFE
                 // has no offsets.
                 const auto font = Font({Simple(), Simple()}, 1000, 0xFFFF);
                 EXPECT_FALSE(GlyphsToKeep(font, 0, std::vector<std::uint16_t>{0xFFFE}).has_value());
               }});
  c.push_back({"truetype", "zero_units_per_em", [] {
                 // unitsPerEm is a divisor wherever font units are scaled; the face still reads
                 // and the character map stays non-empty.
                 const auto font = Font({Simple(), Simple()}, 0);
                 EXPECT_TRUE(ReadFace(font, 0).has_value());
                 EXPECT_FALSE(ReadUnicodeCharMap(font, 0).empty());
               }});
  // Rich text.
  c.push_back({"rtf", "truncated", [] {
                 // Unclosed groups end the input; the check only asks that a result comes back.
                 const TRichText t = TRichText::FromRtf("{\\rtf1 {\\b bold {\\i");
                 EXPECT_GE(t.Length(), 0);
               }});
  c.push_back({"rtf", "nested_a_hundred_thousand_deep", [] {
                 // A hundred thousand open groups must be refused with an error, not followed one
                 // level per brace.
                 ExpectError<ERichTextError>([] { TRichText::FromRtf("{\\rtf1 " + std::string(100000, '{')); });
               }});
  c.push_back({"rtf", "binary_claims_2GB", [] {
                 // \bin claims 2147483647 bytes of data, but three follow; the text before it must
                 // survive.
                 const TRichText t = TRichText::FromRtf("{\\rtf1 a\\bin2147483647 xyz}");
                 EXPECT_GE(t.Length(), 1);
               }});
  c.push_back({"rtf", "numbers_beyond_their_range", [] {
                 const TRichText t = TRichText::FromRtf(
                     "{\\rtf1{\\fonttbl{\\f2147483647 A;}}{\\colortbl;\\red99999\\green-5\\blue2147483648;}"
                     "\\fs-2147483648 a\\fs2147483647 b\\fs0 c\\u-99999? d\\u99999999999? e\\uc2147483647 f\\'zz\\cf2147483647 g}");
                 EXPECT_GE(t.Length(), 1);
               }});
  // Report templates.
  c.push_back({"template", "truncated", [] {
                 ExpectError<EfrxTemplateError>([] {
                   TfrxReport r;
                   r.LoadFromString("<TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"21", "t.fr3");
                 });
               }});
  for (const char* value : {"1e308", "NaN", "-inf", "0", "-5"}) {
    // The lambda captures a pointer to a string literal, which lives for the whole program. Each
    // of the five values, used as the page width, must be refused.
    c.push_back({"template", value, [value] {
                   ExpectError<EfrxTemplateError>([value] {
                     TfrxReport r;
                     r.LoadFromString(std::string("<TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"") + value +
                                          "\" PaperHeight=\"297\"/></TfrxReport>",
                                      "t.fr3");
                   });
                 }});
  }
  c.push_back({"template", "nested_a_hundred_thousand_deep", [] {
                 std::string xml = "<TfrxReport>";
                 for (int i = 0; i < 100000; ++i) xml += "<a>";
                 // Deep nesting may load or be refused; only a refusal's message is checked, and
                 // the allocation bound still applies.
                 try {
                   TfrxReport r;
                   r.LoadFromString(xml, "t.fr3");
                 } catch (const EfrxTemplateError& e) {
                   EXPECT_FALSE(std::string(e.what()).empty());
                 }
               }});
  c.push_back({"template", "picture_claims_2GB", [] {
                 std::string hex;
                 // The 70-byte BMP is written as hex, high nibble first, giving 140 digits that
                 // claim 0x7FFFFFFF square pixels.
                 for (std::uint8_t byte : Bmp(0x7FFFFFFF, 0x7FFFFFFF, 24).b) {
                   static const char* digits = "0123456789ABCDEF";
                   hex += digits[byte >> 4];
                   hex += digits[byte & 15];
                 }
                 TfrxReport r;
                 // Loading or preparing may refuse the picture, but only with a message, and any
                 // allocation must stay under the bound.
                 try {
                   r.LoadFromString("<TfrxReport><TfrxReportPage Name=\"P\"><TfrxPictureView Name=\"p\" Left=\"0\" "
                                    "Top=\"0\" Width=\"10\" Height=\"10\" Picture=\"" + hex + "\"/></TfrxReportPage></TfrxReport>",
                                    "t.fr3");
                   r.PrepareReport();
                 } catch (const EkmError& e) {
                   EXPECT_FALSE(std::string(e.what()).empty());
                 }
               }});
  // Compressed data and big-endian streams.
  c.push_back({"flate", "truncated", [] {
                 ExpectError<EkmFilterError>([] {
                   TMemoryStream s;
                   // 78 9C is a zlib header, followed by two bytes of a deflate stream cut before
                   // its end.
                   s.WriteString(std::string("\x78\x9c\xcb\x48", 4));
                   TkmFlateFilter().Decode(s);
                 });
               }});
  c.push_back({"flate", "bad_header", [] {
                 ExpectError<EkmFilterError>([] {
                   TMemoryStream s;
                   s.WriteString("not zlib data at all");
                   TkmFlateFilter().Decode(s);
                 });
               }});
  c.push_back({"stream", "string_claims_2GB", [] {
                 TkmExtMemStream s;
                 s.WriteString("abcd");
                 s.SetPosition(0);
                 // 0x7FFFFFFF bytes from a 4-byte stream must be refused, and the position must
                 // stay where it was.
                 ExpectError<EkmStreamError>([&] { s.ReadString(0x7FFFFFFF); });
                 EXPECT_EQ(s.GetPosition(), 0);
               }});
  c.push_back({"stream", "skips_beyond_either_end", [] {
                 // A skip is held within the stream, whatever the count.
                 TkmExtMemStream s;
                 s.WriteString("abcd");
                 s.SetPosition(2);
                 // INT64_MAX stops at the end (4) and INT64_MIN at the start (0); adding either to
                 // a position in int64 arithmetic would overflow.
                 s.SkipBytes(INT64_MAX);
                 EXPECT_EQ(s.GetPosition(), 4);
                 s.SkipBytes(INT64_MIN);
                 EXPECT_EQ(s.GetPosition(), 0);
                 // From position 0, five bytes of a four-byte stream cannot be read.
                 ExpectError<EkmStreamError>([&] { s.ReadString(5); });
               }});
  return c;
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, IsRefusedOrReadWithinBounds) {
  // The watch is made with the bound before the case runs and queried afterwards, so every
  // allocation in read() falls within its lifetime.
  AllocationWatch watch(kAllocationBound);
  try {
    // Exceptions a case expects are caught inside it; anything that reaches here counts as a
    // failure.
    GetParam().read();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception: " << e.what();
  }
  EXPECT_LE(watch.Largest(), kAllocationBound);
}

INSTANTIATE_TEST_SUITE_P(Readers, HostileInput, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           // Test names may hold only letters, digits and underscores: "template"
                           // with "-inf" becomes template__inf.
                           std::string name = std::string(info.param.reader) + "_" + info.param.input;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Every input a fuzzing run found and that was fixed stays fixed: it goes
// through its target's checks again, in both build trees.
TEST(FuzzFindings, EveryKeptInputPassesItsTarget) {
  // KM_SOURCE_DIR comes from the build; kept inputs live under tests/data/fuzz, one directory per
  // target name.
  const std::filesystem::path root = std::filesystem::path(KM_SOURCE_DIR) / "tests" / "data" / "fuzz";
  int replayed = 0;
  for (const ReplayTarget& target : ReplayTargets()) {
    const std::filesystem::path dir = root / target.name;
    // A target without a directory has no kept inputs and is passed over.
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      std::ifstream in(entry.path(), std::ios::binary);
      // Reads the whole file as raw bytes.
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Zero is what the entry points in this document return for every input they finish.
      EXPECT_EQ(target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
      ++replayed;
    }
  }
  // Fails if a wrong root or an empty tree would otherwise replay nothing and pass.
  EXPECT_GT(replayed, 0);
  // The engine interface target narrows the process's font catalogue to a
  // few faces; the tests after this one get the system's back.
  FontCatalog::SetDefault(FontCatalog::FromSystem());
}

}  // namespace
}  // namespace km::test
