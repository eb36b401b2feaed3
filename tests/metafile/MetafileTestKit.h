#pragma once
// Helpers for the interpreter's tests: a writer of raw metafile records (for
// records our canvas never writes, and for damaged ones), a recorder that
// runs a drawing on our canvas, and a compact text form of document items so
// that tests compare item lists as lists of lines.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "../engine/RecordingEngine.h"
#include "kmMetafileCanvas.h"
#include "kmMetafileProcessor.h"

namespace km::test {

// Builds an enhanced metafile record by record; Bytes() adds the header in
// front and, unless told otherwise, EMR_EOF at the end.
class EmfBuilder {
 public:
  explicit EmfBuilder(std::uint16_t handles = 16) : handles_(handles) {}
  // A record whose fields are the given 32-bit words.
  EmfBuilder& Rec(std::uint32_t type, std::initializer_list<std::int64_t> words);
  EmfBuilder& Rec(std::uint32_t type, const std::vector<std::int64_t>& words);
  // A record of 16-bit point pairs: bounds, count, then the points.
  EmfBuilder& Poly16(std::uint32_t type, std::initializer_list<std::int16_t> xy);
  // A record with an explicit size field (for damaged records); the body is padded with zeros.
  EmfBuilder& Lying(std::uint32_t type, std::uint32_t size, std::initializer_list<std::int64_t> words);
  // The header's picture frame in 0.01 mm (all zero unless set).
  EmfBuilder& Frame(const TRect& frame) {
    frame_ = frame;
    return *this;
  }
  std::vector<std::uint8_t> Bytes(bool eof = true) const;

 private:
  std::uint16_t handles_;
  TRect frame_;
  std::vector<std::uint8_t> body_;
  std::uint32_t records_ = 0;
};

// The bit pattern of a float as a record word.
std::int64_t F(float f);
// The words of a region of rectangles (RGNDATA): header, bounds, rectangles.
std::vector<std::int64_t> RegionWords(const std::vector<TRect>& rects);

// The words of an EMR_EXTCREATEFONTINDIRECTW record (LOGFONTW with the face name).
std::vector<std::int64_t> FontWords(std::uint32_t handle, std::int32_t height, const std::u16string& face,
                                    std::int32_t weight = 400, std::int32_t escapement = 0, bool italic = false,
                                    bool underline = false, bool strikeOut = false, std::uint8_t charset = 1);
// The words of an EMR_EXTTEXTOUTW (wide) or EMR_EXTTEXTOUTA record: reference
// point, options, rectangle, the string (UTF-16, or its low bytes) and the
// advances (none when empty; with ETO_PDY give x and y advances in turn).
std::vector<std::int64_t> TextWords(std::int32_t x, std::int32_t y, const std::u16string& text, bool wide = true,
                                    std::uint32_t options = 0, const std::vector<std::int32_t>& dx = {},
                                    const TRect& rect = TRect{});

// Runs a drawing on our recording canvas and returns the metafile's bytes;
// with a reference resolution (pixels per inch) other than 0, the canvas
// records for a device of that resolution instead of the screen.
std::vector<std::uint8_t> RecordOnCanvas(const std::function<void(TMetafileCanvas&)>& draw, int width = 400,
                                         int height = 300, int referencePpi = 0);

// An engine with a started document whose first page receives the items.
class ItemsFixture {
 public:
  explicit ItemsFixture(int inputRes = 96);
  ~ItemsFixture();
  // Interprets the metafile into the page and returns the new items as text.
  std::vector<std::string> Run(const std::vector<std::uint8_t>& emf, double x = 0, double y = 0);
  TkmMetafileRunResult LastResult;
  // As the engine's ProcessMetafile sets it: strings at the current position follow each other.
  bool CombineCharsToSentence = true;
  TRecordingEngine Engine;
  TkmItemList& Items() { return *Engine.GetCurrentDocumentItemList(); }

 private:
  TempDir dir_;
};

// One line per item: kind, points (two decimals at most) and attributes;
// "Image x,y wxh #index" for image items.
std::string Describe(const TkmDocumentItem& item);
// "P" colour "/" width and style, with the dash lengths of a user style.
std::string DescribePen(const TPen& pen);
// "Text 'line' at x,y font name/size[/b][/i][/u][/s] angle a align l|r|c" plus
// advances, clip, background and reading direction when set.
std::string DescribeText(const TkmTextItem& item);
std::string DescribeBrush(const TBrush& brush);

// ---- Bitmap records ---------------------------------------------------------
using ColorRows = std::vector<std::vector<TColor>>;
// A packed DIB: header with colour table, and the pixel rows.
struct Dib {
  TBytes info, bits;
};
// A 24-bit DIB of the rows (top row first), stored bottom-up or top-down.
Dib Dib24(const ColorRows& rows, bool topDown = false);
// A 32-bit DIB whose fourth byte is the given alpha (premultiplied colours).
Dib Dib32(const ColorRows& rows, const std::vector<std::vector<int>>& alpha);
// The words (after type and size) of EMR_STRETCHDIBITS; the source
// rectangle (x, y from the bottom, cx, cy) defaults to the whole bitmap.
std::vector<std::int64_t> StretchDIBits(int x, int y, int cx, int cy, const Dib& d, std::uint32_t rop = SRCCOPY,
                                        std::array<int, 4> src = {0, 0, -1, -1}, std::uint32_t usage = 0);
// EMR_BITBLT, or with stretch EMR_STRETCHBLT with a source of cxSrc x cySrc;
// without a DIB (nil) a blit without a bitmap.
std::vector<std::int64_t> Blt(int x, int y, int cx, int cy, const Dib* d, std::uint32_t rop, bool stretch = false,
                              int cxSrc = 0, int cySrc = 0);
// EMR_MASKBLT with a mask DIB and a quaternary operation.
std::vector<std::int64_t> MaskBlt(int x, int y, int cx, int cy, const Dib& d, const Dib& mask, std::uint32_t rop4);
// EMR_ALPHABLEND of the whole bitmap.
std::vector<std::int64_t> AlphaBlend(int x, int y, int cx, int cy, const Dib& d, int constantAlpha, bool perPixel);
// EMR_PLGBLT of the whole bitmap onto the parallelogram of three corners
// (upper-left, upper-right, lower-left), through a one-bit mask when given.
std::vector<std::int64_t> PlgBlt(const std::array<TPoint, 3>& corners, const Dib& d, const Dib* mask = nullptr);
// EMR_SETDIBITSTODEVICE of one band of scans rows starting at startScan.
std::vector<std::int64_t> SetDIBits(int x, int y, int cx, int cy, const Dib& band, int startScan, int scans);
// EMR_CREATEDIBPATTERNBRUSHPT or EMR_CREATEMONOBRUSH.
std::vector<std::int64_t> PatternBrush(int handle, const Dib& d);

}  // namespace km::test
