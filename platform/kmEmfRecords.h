#pragma once
// One checked view per record type of an enhanced metafile ([MS-EMF]). A
// view reads its record's fields by their documented offsets through
// ByteReader. Its constructor checks that the record holds the fixed fields
// and every array its counts announce (points, counts, strings, advances,
// region rectangles, vertices); a record that does not throws EReadError, so
// a reader of a view never meets a field outside its record. The metafile
// player and the interpreter read records only through these views.
//
// Bitmaps inside a record are described by TEmrDib (offsets and sizes as
// recorded); whether they lie inside the record is asked of the view
// (DibFits), because readers treat a record with a broken bitmap as one
// without a picture rather than as a damaged record.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kmByteReader.h"
#include "kmCanvas.h"
#include "kmEmfReader.h"

namespace km::emf {

// Options of the text records.
constexpr std::uint32_t ETO_GLYPH_INDEX = 0x10, ETO_PDY = 0x2000, ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200;
// Pen styles of EMR_EXTCREATEPEN.
constexpr std::uint32_t PS_STYLE_MASK = 0xF, PS_USERSTYLE = 7, PS_ALTERNATE = 8, PS_TYPE_MASK = 0xF0000,
                        PS_GEOMETRIC = 0x10000;
// Modes of EMR_GRADIENTFILL.
constexpr std::uint32_t GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1, GRADIENT_FILL_TRIANGLE = 2;

// Where a record keeps a bitmap: colour usage, header and pixels.
struct TEmrDib {
  std::uint32_t Usage = 0, OffBmi = 0, CbBmi = 0, OffBits = 0, CbBits = 0;
  bool Present() const { return CbBmi != 0 && CbBits != 0; }
};

class TEmrView {
 public:
  std::uint32_t Type() const { return type_; }
  // True when the bitmap's header and pixels lie inside the record.
  bool DibFits(const TEmrDib& d) const { return r_.Has(d.OffBmi, d.CbBmi) && r_.Has(d.OffBits, d.CbBits); }
  // The bitmap's header and pixels; throws EReadError outside the record.
  std::span<const std::uint8_t> DibInfo(const TEmrDib& d) const { return r_.Slice(d.OffBmi, d.CbBmi); }
  std::span<const std::uint8_t> DibBits(const TEmrDib& d) const { return r_.Slice(d.OffBits, d.CbBits); }

 protected:
  // Checks that the record holds `fixedSize` bytes.
  TEmrView(const TEmfRecord& rec, std::size_t fixedSize);
  TPoint Point32(std::size_t off) const { return {r_.I32(off), r_.I32(off + 4)}; }
  TPoint Point16(std::size_t off) const { return {r_.I16(off), r_.I16(off + 2)}; }
  TSize Size32(std::size_t off) const { return {r_.I32(off), r_.I32(off + 4)}; }
  TEmrDib Dib(std::size_t usage, std::size_t offBmi) const;
  // Throws EReadError unless `count` elements of `elem` bytes lie at `off`.
  void RequireArray(std::uint64_t off, std::uint64_t count, std::uint64_t elem, const char* what) const;
  ByteReader r_;
  std::uint32_t type_;
};

// EMR_POLYBEZIER, EMR_POLYGON, EMR_POLYLINE, EMR_POLYBEZIERTO, EMR_POLYLINETO
// and their 16-bit forms: bounds and a point array.
class TEmrPoly : public TEmrView {
 public:
  explicit TEmrPoly(const TEmfRecord& rec);
  TRect Bounds() const { return ReadEmfRect(r_, 8); }
  std::uint32_t Count() const { return count_; }
  TPoint Point(std::uint32_t i) const { return small_ ? Point16(28 + 4 * std::size_t{i}) : Point32(28 + 8 * std::size_t{i}); }
  std::vector<TPoint> Points() const;

 private:
  bool small_;
  std::uint32_t count_;
};

// EMR_POLYPOLYLINE, EMR_POLYPOLYGON and their 16-bit forms: the per-figure
// counts (adding up to the point total) and the points.
class TEmrPolyPoly : public TEmrView {
 public:
  explicit TEmrPolyPoly(const TEmfRecord& rec);
  TRect Bounds() const { return ReadEmfRect(r_, 8); }
  std::uint32_t Figures() const { return figures_; }
  std::uint32_t Total() const { return total_; }
  std::uint32_t FigureCount(std::uint32_t i) const { return r_.U32(32 + 4 * std::size_t{i}); }
  std::vector<std::uint32_t> FigureCounts() const;
  TPoint Point(std::uint32_t i) const {
    return small_ ? Point16(points_ + 4 * std::size_t{i}) : Point32(points_ + 8 * std::size_t{i});
  }
  std::vector<TPoint> Points() const;

 private:
  bool small_;
  std::uint32_t figures_, total_;
  std::size_t points_;
};

// EMR_POLYDRAW and EMR_POLYDRAW16: points and one point type byte each.
class TEmrPolyDraw : public TEmrView {
 public:
  explicit TEmrPolyDraw(const TEmfRecord& rec);
  std::uint32_t Count() const { return count_; }
  TPoint Point(std::uint32_t i) const { return small_ ? Point16(28 + 4 * std::size_t{i}) : Point32(28 + 8 * std::size_t{i}); }
  std::uint8_t PointType(std::uint32_t i) const { return r_.U8(types_ + i); }

 private:
  bool small_;
  std::uint32_t count_;
  std::size_t types_;
};

// One point: EMR_SETWINDOWORGEX, EMR_SETVIEWPORTORGEX, EMR_SETBRUSHORGEX,
// EMR_MOVETOEX, EMR_LINETO, EMR_OFFSETCLIPRGN.
class TEmrPointRecord : public TEmrView {
 public:
  explicit TEmrPointRecord(const TEmfRecord& rec) : TEmrView(rec, 16) {}
  TPoint Point() const { return Point32(8); }
};

// One size: EMR_SETWINDOWEXTEX, EMR_SETVIEWPORTEXTEX.
class TEmrSizeRecord : public TEmrView {
 public:
  explicit TEmrSizeRecord(const TEmfRecord& rec) : TEmrView(rec, 16) {}
  TSize Size() const { return Size32(8); }
};

// One 32-bit value: the mode, colour, handle and index records
// (EMR_SETMAPMODE, EMR_SETBKMODE, EMR_SETTEXTCOLOR, EMR_SELECTOBJECT,
// EMR_RESTOREDC, EMR_SETMITERLIMIT, EMR_SELECTCLIPPATH, ...).
class TEmrValue : public TEmrView {
 public:
  explicit TEmrValue(const TEmfRecord& rec) : TEmrView(rec, 12) {}
  std::uint32_t Value() const { return r_.U32(8); }
  std::int32_t Signed() const { return r_.I32(8); }
  float Float() const { return r_.F32(8); }
};

// EMR_SCALEVIEWPORTEXTEX, EMR_SCALEWINDOWEXTEX.
class TEmrScaleExtent : public TEmrView {
 public:
  explicit TEmrScaleExtent(const TEmfRecord& rec) : TEmrView(rec, 24) {}
  std::int32_t XNum() const { return r_.I32(8); }
  std::int32_t XDenom() const { return r_.I32(12); }
  std::int32_t YNum() const { return r_.I32(16); }
  std::int32_t YDenom() const { return r_.I32(20); }
};

// EMR_SETWORLDTRANSFORM and EMR_MODIFYWORLDTRANSFORM (which adds a mode).
class TEmrXForm : public TEmrView {
 public:
  explicit TEmrXForm(const TEmfRecord& rec);
  TXForm XForm() const { return ReadEmfXForm(r_, 8); }
  std::uint32_t Mode() const { return r_.U32(32); }
};

// One rectangle: EMR_ELLIPSE, EMR_RECTANGLE, EMR_INTERSECTCLIPRECT,
// EMR_EXCLUDECLIPRECT; also the bounds of EMR_FILLPATH and its kin.
class TEmrBox : public TEmrView {
 public:
  explicit TEmrBox(const TEmfRecord& rec) : TEmrView(rec, 24) {}
  TRect Box() const { return ReadEmfRect(r_, 8); }
};

class TEmrRoundRect : public TEmrView {
 public:
  explicit TEmrRoundRect(const TEmfRecord& rec) : TEmrView(rec, 32) {}
  TRect Box() const { return ReadEmfRect(r_, 8); }
  TSize Corner() const { return Size32(24); }
};

// EMR_ARC, EMR_CHORD, EMR_PIE, EMR_ARCTO: the box and two radial points.
class TEmrArc : public TEmrView {
 public:
  explicit TEmrArc(const TEmfRecord& rec) : TEmrView(rec, 40) {}
  TRect Box() const { return ReadEmfRect(r_, 8); }
  TPoint Start() const { return Point32(24); }
  TPoint End() const { return Point32(32); }
};

class TEmrAngleArc : public TEmrView {
 public:
  explicit TEmrAngleArc(const TEmfRecord& rec) : TEmrView(rec, 28) {}
  TPoint Center() const { return Point32(8); }
  std::uint32_t Radius() const { return r_.U32(16); }
  float StartAngle() const { return r_.F32(20); }
  float SweepAngle() const { return r_.F32(24); }
};

class TEmrSetPixel : public TEmrView {
 public:
  explicit TEmrSetPixel(const TEmfRecord& rec) : TEmrView(rec, 20) {}
  TPoint Point() const { return Point32(8); }
  std::uint32_t Color() const { return r_.U32(16); }
};

class TEmrCreatePen : public TEmrView {
 public:
  explicit TEmrCreatePen(const TEmfRecord& rec) : TEmrView(rec, 28) {}
  std::uint32_t Handle() const { return r_.U32(8); }
  std::uint32_t Style() const { return r_.U32(12); }
  std::int32_t Width() const { return r_.I32(16); }  // lopnWidth.x; .y is unused
  std::uint32_t Color() const { return r_.U32(24); }
};

// EMR_EXTCREATEPEN: a LOGPENEX with the style entries of a user-styled pen
// (checked only for PS_USERSTYLE, the one style that reads them).
class TEmrExtCreatePen : public TEmrView {
 public:
  explicit TEmrExtCreatePen(const TEmfRecord& rec);
  std::uint32_t Handle() const { return r_.U32(8); }
  TEmrDib Bitmap() const;
  std::uint32_t Style() const { return r_.U32(28); }
  std::uint32_t Width() const { return r_.U32(32); }
  std::uint32_t BrushStyle() const { return r_.U32(36); }
  std::uint32_t Color() const { return r_.U32(40); }
  std::uint32_t Hatch() const { return r_.U32(44); }
  // The dash and gap lengths of a PS_USERSTYLE pen; none for other styles.
  std::vector<std::uint32_t> StyleEntries() const;

 private:
  std::uint32_t entries_ = 0;
};

class TEmrCreateBrush : public TEmrView {
 public:
  explicit TEmrCreateBrush(const TEmfRecord& rec) : TEmrView(rec, 24) {}
  std::uint32_t Handle() const { return r_.U32(8); }
  std::uint32_t Style() const { return r_.U32(12); }
  std::uint32_t Color() const { return r_.U32(16); }
  std::uint32_t Hatch() const { return r_.U32(20); }
};

// EMR_CREATEMONOBRUSH and EMR_CREATEDIBPATTERNBRUSHPT.
class TEmrPatternBrush : public TEmrView {
 public:
  explicit TEmrPatternBrush(const TEmfRecord& rec) : TEmrView(rec, 32) {}
  std::uint32_t Handle() const { return r_.U32(8); }
  TEmrDib Bitmap() const { return Dib(12, 16); }
};

class TEmrCreatePalette : public TEmrView {
 public:
  explicit TEmrCreatePalette(const TEmfRecord& rec);
  std::uint32_t Handle() const { return r_.U32(8); }
  std::uint16_t Version() const { return r_.U16(12); }
  std::uint16_t Count() const { return r_.U16(14); }
  std::uint32_t Entry(std::uint16_t i) const { return r_.U32(16 + 4 * std::size_t{i}); }
};

// EMR_EXTCREATEFONTINDIRECTW: the LOGFONTW part.
class TEmrFont : public TEmrView {
 public:
  explicit TEmrFont(const TEmfRecord& rec) : TEmrView(rec, 104) {}
  std::uint32_t Handle() const { return r_.U32(8); }
  std::int32_t Height() const { return r_.I32(12); }
  std::int32_t Width() const { return r_.I32(16); }
  std::int32_t Escapement() const { return r_.I32(20); }
  std::int32_t Orientation() const { return r_.I32(24); }
  std::int32_t Weight() const { return r_.I32(28); }
  std::uint8_t Italic() const { return r_.U8(32); }
  std::uint8_t Underline() const { return r_.U8(33); }
  std::uint8_t StrikeOut() const { return r_.U8(34); }
  std::uint8_t Charset() const { return r_.U8(35); }
  std::uint8_t PitchAndFamily() const { return r_.U8(39); }
  // Up to 32 UTF-16 units, ending at the first NUL.
  std::u16string FaceName() const;
};

// The EMRTEXT of a text record at `at` in the record: reference point,
// string, options, rectangle and the advances. The string (one or two bytes
// per character) and the advances (one, or an x and a y with ETO_PDY, per
// character; the offset taken down to a multiple of 4) are checked.
class TEmrText {
 public:
  TEmrText(const ByteReader& record, std::size_t at, bool wide);
  TPoint Reference() const { return ref_; }
  std::uint32_t Chars() const { return chars_; }
  std::uint32_t Options() const { return options_; }
  TRect Rect() const { return rect_; }
  bool Wide() const { return wide_; }
  // The k-th code unit (a byte of the ANSI form widened, or a UTF-16 unit).
  char16_t Char(std::uint32_t k) const {
    return wide_ ? r_.U16(offString_ + 2 * std::size_t{k}) : static_cast<char16_t>(r_.U8(offString_ + k));
  }
  std::vector<char16_t> Units() const;
  bool HasDx() const { return hasDx_; }
  // The advance after the k-th character along the baseline.
  std::int32_t Dx(std::uint32_t k) const { return r_.I32(offDx_ + dxStep_ * std::size_t{k}); }
  std::vector<std::int32_t> Advances() const;

 private:
  ByteReader r_;
  TPoint ref_;
  std::uint32_t chars_, offString_, options_;
  TRect rect_;
  bool wide_, hasDx_;
  std::size_t offDx_, dxStep_;
};

// EMR_EXTTEXTOUTA and EMR_EXTTEXTOUTW.
class TEmrExtTextOut : public TEmrView {
 public:
  explicit TEmrExtTextOut(const TEmfRecord& rec);
  TRect Bounds() const { return ReadEmfRect(r_, 8); }
  std::uint32_t GraphicsMode() const { return r_.U32(24); }
  const TEmrText& Text() const { return text_; }

 private:
  TEmrText text_;
};

// EMR_POLYTEXTOUTA and EMR_POLYTEXTOUTW: several EMRTEXTs.
class TEmrPolyTextOut : public TEmrView {
 public:
  explicit TEmrPolyTextOut(const TEmfRecord& rec);
  TRect Bounds() const { return ReadEmfRect(r_, 8); }
  std::uint32_t GraphicsMode() const { return r_.U32(24); }
  const std::vector<TEmrText>& Texts() const { return texts_; }

 private:
  std::vector<TEmrText> texts_;
};

// EMR_SMALLTEXTOUT: a string without advances; its rectangle only without
// ETO_NO_RECT, its characters single bytes with ETO_SMALL_CHARS.
class TEmrSmallTextOut : public TEmrView {
 public:
  explicit TEmrSmallTextOut(const TEmfRecord& rec);
  TPoint Reference() const { return Point32(8); }
  std::uint32_t Chars() const { return chars_; }
  std::uint32_t Options() const { return r_.U32(20); }
  std::uint32_t GraphicsMode() const { return r_.U32(24); }
  bool HasRect() const { return !(Options() & ETO_NO_RECT); }
  TRect Rect() const { return HasRect() ? ReadEmfRect(r_, 36) : TRect{}; }
  char16_t Char(std::uint32_t k) const {
    return small_ ? static_cast<char16_t>(r_.U8(string_ + k)) : r_.U16(string_ + 2 * std::size_t{k});
  }
  std::vector<char16_t> Units() const;

 private:
  std::uint32_t chars_;
  bool small_;
  std::size_t string_;
};

// A region (RGNDATA) inside a record: its bounds and rectangles, in device
// units; the rectangle count is checked against the data's size.
class TEmrRegion {
 public:
  TEmrRegion(const ByteReader& record, std::size_t offset, std::size_t length);
  TRect Bound() const { return ReadEmfRect(r_, 16); }
  std::uint32_t Count() const { return count_; }
  TRect Rect(std::uint32_t i) const { return ReadEmfRect(r_, 32 + 16 * std::size_t{i}); }
  std::vector<TRect> Rects() const;

 private:
  ByteReader r_;
  std::uint32_t count_;
};

// EMR_FILLRGN, EMR_FRAMERGN, EMR_INVERTRGN and EMR_PAINTRGN: bounds, the
// brush (fill and frame), the frame's stroke size and the region.
class TEmrRegionRecord : public TEmrView {
 public:
  explicit TEmrRegionRecord(const TEmfRecord& rec);
  TRect Bounds() const { return ReadEmfRect(r_, 8); }
  std::uint32_t Brush() const;  // 0 for EMR_INVERTRGN and EMR_PAINTRGN
  TSize Stroke() const;         // EMR_FRAMERGN only; else (0, 0)
  const TEmrRegion& Region() const { return region_; }

 private:
  static std::size_t RegionOffset(std::uint32_t type);
  TEmrRegion region_;
};

// EMR_EXTSELECTCLIPRGN: the mode and, unless it resets the clip, a region.
class TEmrExtSelectClipRgn : public TEmrView {
 public:
  explicit TEmrExtSelectClipRgn(const TEmfRecord& rec);
  std::uint32_t Mode() const { return r_.U32(12); }
  bool HasRegion() const { return r_.U32(8) != 0; }
  // Only when HasRegion().
  const TEmrRegion& Region() const { return region_; }

 private:
  TEmrRegion region_;
};

// EMR_BITBLT, EMR_STRETCHBLT, EMR_MASKBLT, EMR_ALPHABLEND, EMR_TRANSPARENTBLT:
// a destination, a source bitmap placed by its own transform, and what each
// record adds (source size; mask; blend function; transparent colour).
class TEmrBlt : public TEmrView {
 public:
  explicit TEmrBlt(const TEmfRecord& rec);
  TRect Bounds() const { return ReadEmfRect(r_, 8); }
  std::int32_t XDest() const { return r_.I32(24); }
  std::int32_t YDest() const { return r_.I32(28); }
  std::int32_t CxDest() const { return r_.I32(32); }
  std::int32_t CyDest() const { return r_.I32(36); }
  // The raster operation; EMR_ALPHABLEND keeps its BLENDFUNCTION here and
  // EMR_TRANSPARENTBLT its transparent colour.
  std::uint32_t Rop() const { return r_.U32(40); }
  std::int32_t XSrc() const { return r_.I32(44); }
  std::int32_t YSrc() const { return r_.I32(48); }
  TXForm XFormSrc() const { return ReadEmfXForm(r_, 52); }
  std::uint32_t BkColorSrc() const { return r_.U32(76); }
  TEmrDib Source() const { return Dib(80, 84); }
  // The source's extent: recorded by the stretching records, the
  // destination's for EMR_BITBLT and EMR_MASKBLT.
  std::int32_t CxSrc() const;
  std::int32_t CySrc() const;
  // EMR_MASKBLT.
  std::int32_t XMask() const { return r_.I32(100); }
  std::int32_t YMask() const { return r_.I32(104); }
  TEmrDib Mask() const { return Dib(108, 112); }
  // EMR_ALPHABLEND: constant alpha, and whether the source has per-pixel alpha.
  std::uint8_t ConstantAlpha() const { return r_.U8(42); }
  bool SourceAlpha() const { return (r_.U8(43) & 1) != 0; }

 private:
  bool stretches_;
};

// EMR_PLGBLT: a source rectangle mapped onto a parallelogram, with a mask.
class TEmrPlgBlt : public TEmrView {
 public:
  explicit TEmrPlgBlt(const TEmfRecord& rec) : TEmrView(rec, 140) {}
  TRect Bounds() const { return ReadEmfRect(r_, 8); }
  // The destination's upper-left, upper-right and lower-left corners.
  TPoint Corner(int i) const { return Point32(24 + 8 * static_cast<std::size_t>(i)); }
  std::int32_t XSrc() const { return r_.I32(48); }
  std::int32_t YSrc() const { return r_.I32(52); }
  std::int32_t CxSrc() const { return r_.I32(56); }
  std::int32_t CySrc() const { return r_.I32(60); }
  TXForm XFormSrc() const { return ReadEmfXForm(r_, 64); }
  TEmrDib Source() const { return Dib(92, 96); }
  std::int32_t XMask() const { return r_.I32(112); }
  std::int32_t YMask() const { return r_.I32(116); }
  TEmrDib Mask() const { return Dib(120, 124); }
};

// The fields EMR_STRETCHDIBITS and EMR_SETDIBITSTODEVICE share.
class TEmrDibRecord : public TEmrView {
 public:
  TRect Bounds() const { return ReadEmfRect(r_, 8); }
  std::int32_t XDest() const { return r_.I32(24); }
  std::int32_t YDest() const { return r_.I32(28); }
  std::int32_t XSrc() const { return r_.I32(32); }
  // Rows counted from the bottom row of the bitmap.
  std::int32_t YSrc() const { return r_.I32(36); }
  std::int32_t CxSrc() const { return r_.I32(40); }
  std::int32_t CySrc() const { return r_.I32(44); }
  TEmrDib Source() const;

 protected:
  using TEmrView::TEmrView;
};

class TEmrStretchDIBits : public TEmrDibRecord {
 public:
  explicit TEmrStretchDIBits(const TEmfRecord& rec) : TEmrDibRecord(rec, 80) {}
  std::uint32_t Rop() const { return r_.U32(68); }
  std::int32_t CxDest() const { return r_.I32(72); }
  std::int32_t CyDest() const { return r_.I32(76); }
};

class TEmrSetDIBitsToDevice : public TEmrDibRecord {
 public:
  explicit TEmrSetDIBitsToDevice(const TEmfRecord& rec) : TEmrDibRecord(rec, 76) {}
  std::uint32_t StartScan() const { return r_.U32(68); }
  std::uint32_t Scans() const { return r_.U32(72); }
};

// EMR_GRADIENTFILL: vertices with 16-bit colours, then rectangles (two
// vertex indexes) or triangles (three); every index names a vertex.
class TEmrGradientFill : public TEmrView {
 public:
  struct TVertex {
    std::int32_t X, Y;
    std::uint16_t Red, Green, Blue, Alpha;
    TColor Color() const { return static_cast<TColor>((Red >> 8) | ((Green >> 8) << 8) | ((Blue >> 8) << 16)); }
  };
  explicit TEmrGradientFill(const TEmfRecord& rec);
  TRect Bounds() const { return ReadEmfRect(r_, 8); }
  std::uint32_t Mode() const { return r_.U32(32); }
  std::uint32_t VertexCount() const { return vertices_; }
  std::uint32_t ShapeCount() const { return shapes_; }
  TVertex Vertex(std::uint32_t i) const;
  // The vertex indexes of shape i: two for rectangles, three for triangles.
  std::uint32_t Index(std::uint32_t shape, int corner) const {
    return r_.U32(indexes_ + (std::size_t{shape} * Corners() + static_cast<std::size_t>(corner)) * 4);
  }
  int Corners() const { return Mode() == GRADIENT_FILL_TRIANGLE ? 3 : 2; }

 private:
  std::uint32_t vertices_, shapes_;
  std::size_t indexes_;
};

}  // namespace km::emf
