#pragma once
// TkmMetafileProcessor: the interpreter that walks the records of an enhanced
// metafile ([MS-EMF]) in file order and turns them into document items of the
// engine's current page: shapes, poly-shapes, poly-polygons, poly-draw items,
// path operations, clip changes and an end-of-metafile marker.
//
// It keeps its own copy of the device-context state the records manipulate:
// the object table, the selected pen, brush, font and palette, colours and
// modes, the mapping mode with window and viewport, the world transform, the
// current position and a stack of saved states. One processor lives for one
// metafile: create it, Execute once, free it.
//
// Positions are mapped from logical units through the world transform and the
// window/viewport mapping into device pixels of the metafile (recorded at the
// engine's input resolution), taken relative to the top-left corner of the
// header's picture frame, then scaled by CPixelsPerInch / InputRes into
// native units and offset by the start position. Every value that reaches an
// item is finite and bounded.
//
// Untrusted input: every count in a record is checked against the record's
// size before anything is built from it; a record that lies is skipped, as is
// a record too short for its fields. Object handles are bounded by the
// header's handle count. Bitmaps are decoded through the checked DIB reader,
// and one run decodes at most kBitmapPixelBudget pixels.
//
// Bitmap records (kmMetafileBitmaps.cpp) become image items whose pictures go
// to the engine's image resources. Bitmaps drawn one after the other at the
// same place are composed by their raster operations (kmMetafileRaster.h)
// before they become items; bitmaps whose operation lets the destination
// show through become masked pairs (a source marked SRCINVERT followed by
// its mask marked SRCAND), as the image writers expect them.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kmCanvas.h"
#include "kmDocItems.h"
#include "kmEmfReader.h"
#include "kmEmfRecords.h"
#include "kmEngineTypes.h"
#include "kmGraphicsValues.h"
#include "kmMetafileRaster.h"
#include "kmSet.h"

namespace km {

class FontFace;
class TkmCustomDocumentEngine;
class TMetafile;

// A font as the metafile selects it: the platform font plus its escapement.
// A new font has size 0.
class TkmFont : public TFont {
 public:
  TkmFont();
  void Assign(const TkmFont& other) { *this = other; }
  // Escapement in tenths of a degree.
  int FRotateFont = 0;
};

// A logical palette: its header and room for its first entry.
class TkmPalette {
 public:
  struct TLogPalette {
    std::uint16_t palVersion = 0;
    std::uint16_t palNumEntries = 0;
    std::uint32_t palPalEntry = 0;  // the first entry (red, green, blue, flags)
  };
  TLogPalette FLogPalette;
};

// The members of a text-alignment set: one of the two update members, one
// horizontal (TA_LEFT, TA_RIGHT, TA_CENTER) and one vertical (TA_TOP,
// TA_BOTTOM, TA_BASELINE) member, and TA_RTLREADING for right-to-left reading.
enum class TkmEMFAlignment {
  TA_NOUPDATECP, TA_UPDATECP, TA_LEFT, TA_RIGHT, TA_CENTER, TA_TOP, TA_BOTTOM, TA_BASELINE, TA_RTLREADING, TA_MASK
};
using TkmEMFAlignments = Set<TkmEMFAlignment, 10>;
// The initial alignment: {TA_NOUPDATECP, TA_LEFT, TA_TOP}.
TkmEMFAlignments DefaultTextAlignment();
// The set of a recorded text-alignment flag word (EMR_SETTEXTALIGN).
TkmEMFAlignments SetAlignment(std::uint32_t flags);

enum class TkmGDIOBJType { goPen, goBrush, goFont, goPalette, goNone };

// One entry of the metafile's object table. Every entry carries a pen, a
// brush, a font and a palette; only the part matching its type is meaningful.
class TkmGDIOBJ {
 public:
  explicit TkmGDIOBJ(TkmGDIOBJType type) : FGDIOBJType(type) {}
  TkmPenJoinStyle FPenJoinStyle = TkmPenJoinStyle::pjsNone;
  TkmGDIOBJType FGDIOBJType;
  TPen FPen;
  TBrush FBrush;
  TkmFont FFont;
  TkmPalette FPalette;
  TkmPenCapStyle FPenCapStyle = TkmPenCapStyle::pcsNone;
};

// One saved device-context state (EMR_SAVEDC).
class TkmMetaState {
 public:
  TkmFont FFont;
  TBrush FBrush;
  TPen FPen;
  TkmPenJoinStyle FPenJoinStyle = TkmPenJoinStyle::pjsNone;
  TkmPenCapStyle FPenCapStyle = TkmPenCapStyle::pcsNone;
  std::uint32_t FCurrentTextColor = 0;
  std::uint8_t FBKMode = 2;
  std::uint32_t FMapMode = 0;
  TXForm FXForm;
  TSize FWinExtent{1, 1};
  TSize FViewExtent{1, 1};
  TPoint FWinOrg;
  TPoint FViewOrg;
  double FMapMXmul = 1.0;
  double FMapMYmul = 1.0;
  TkmEMFAlignments FTextAlign = DefaultTextAlignment();
};

// How a walk over a metafile ended.
struct TkmMetafileRunResult {
  TEmfReadStatus Status = TEmfReadStatus::rsNotEmf;
  std::string Error;        // why the walk stopped early; empty after a complete walk
  std::size_t Records = 0;  // records seen, header and EOF included
  std::size_t Skipped = 0;  // records whose counts or sizes were inconsistent
};

class TkmMetafileProcessor {
 public:
  // Sets up the initial state and reads the text, image and shape switches
  // (ItemsToRender and Capabilities) from the engine.
  explicit TkmMetafileProcessor(TkmCustomDocumentEngine& engine);
  ~TkmMetafileProcessor();
  TkmMetafileProcessor(const TkmMetafileProcessor&) = delete;
  TkmMetafileProcessor& operator=(const TkmMetafileProcessor&) = delete;

  // Interprets every record of the metafile with (X, Y) added to every mapped
  // position (native units). Never throws for bad data: damage ends the walk
  // and is reported in the result.
  TkmMetafileRunResult Execute(const TMetafile& metafile, double X, double Y);
  // The same for raw EMF bytes (no size is taken from a picture object).
  TkmMetafileRunResult Execute(std::span<const std::uint8_t> emf, double X, double Y);

  void SetCombineCharsToSentence(bool v) { FCombineCharsToSentence = v; }
  // Stretches the picture so that the header's frame (its bounds when the
  // frame is empty) fills `r`, in native units before the start offset: a
  // metafile played into a rectangle.
  void SetPlacement(const TkmRect& r) {
    FPlacement = r;
    FHasPlacement = true;
  }
  // Device pixels of the metafile per native unit are taken from the engine's
  // input resolution; a metafile already re-recorded in native units sets 1.
  void SetDeviceScale(double x, double y) {
    FResX = x;
    FResY = y;
  }
  bool GetCombineCharsToSentence() const { return FCombineCharsToSentence; }
  // Where the picture's frame (its bounds when the frame is empty) landed on
  // the page, native units with the start offset; known once the header was
  // read.
  const std::optional<TkmRect>& GetPictureRect() const { return FPictureRect; }

  // Pixels of bitmaps that one run decodes at most; bitmaps past it are skipped.
  static constexpr std::int64_t kBitmapPixelBudget = std::int64_t{1} << 26;
  // The fields of one bitmap record (kmMetafileBitmaps.cpp).
  struct TBlit;
  // One string of a text record: reference point, options, rectangle, its
  // code units (bytes of the ANSI code page, or UTF-16) and its advances.
  struct TTextRun {
    TPoint Reference;
    std::uint32_t Options = 0;
    TRect Rect{0, 0, -1, -1};
    bool Wide = true;
    std::vector<char16_t> Units;
    bool HasDx = false;
    std::vector<std::int32_t> Dx;
  };

  // ---- Mapping (also used by the text and bitmap records) -------------------
  TPointD WorldTransform(double x, double y) const;
  // A position: world transform, window/viewport mapping, scale to native.
  TPointD ApplyMMWithOrigin(double x, double y) const;
  // A size or offset: the same without the viewport origin.
  TPointD ApplyMM(double x, double y) const;
  TkmRect ApplyMMToRect(const TRect& r) const;
  // A pen width in input-resolution pixels (not scaled to native units).
  double ApplyMMToPenWidth(double w) const;
  void SetMapModeMultiplier();
  static std::uint32_t GetColorValue(std::uint32_t c);

  // ---- Text helpers (kmMetafileText.cpp) -------------------------------------
  // One level of substitution for the characters of wide strings: apostrophe
  // look-alikes become U+0027, U+066D an asterisk, U+2019 U+02BC; others stay.
  static char16_t DoCharMapping(char16_t u);
  // True for a character that text decoding drops: its low byte is 0x7F,
  // 0x81, 0x8D, 0x8F, 0x90 or 0x9D.
  static bool IsDroppedByDecoding(char16_t u);
  // The point size of a logical font height: -height * 72 / the screen's
  // vertical resolution.
  static double GetSizeFromHeight(double height);
  // The set EMR_SETTEXTALIGN made last.
  const TkmEMFAlignments& GetTextAlignment() const { return FTextAlignment; }

 private:
  void HandleRecord(const TEmfRecord& rec);
  void ReadHeader(const TEmfRecord& rec);
  // A mapped point plus the start offset, bounded.
  TkmPoint MapPoint(double x, double y) const;
  // Device pixels of the metafile to native units plus the start offset.
  TkmPoint DeviceToNative(double x, double y) const;
  // Native units per pixel of the input resolution, the unit of the lengths
  // items carry (pen widths, font heights, advances).
  double InputToNativeX() const { return FResX / FLenX; }
  double InputToNativeY() const { return FResY / FLenY; }
  void Skip() { ++FSkipped; }

  // ---- Objects -------------------------------------------------------------
  TkmGDIOBJ* CreateGDIRec(TkmGDIOBJType type, std::uint32_t index);
  TkmGDIOBJ* ObjectAt(std::uint32_t index) const;
  void SelectStockObject(std::uint32_t index);
  // A pen object; the width is in logical units and goes through the mapping.
  TkmGDIOBJ* CreatePenObject(std::uint32_t index, std::uint32_t style, double width, std::uint32_t color);
  void DoCreatePen(const TEmfRecord& rec);
  void DoExtCreatePen(const TEmfRecord& rec);
  void DoCreateBrush(const TEmfRecord& rec);
  void DoCreatePalette(const TEmfRecord& rec);
  void DoSelectObject(std::uint32_t index);
  void DoSelectPalette(std::uint32_t index);
  void DoDeleteObject(std::uint32_t index);

  // ---- States and mapping records -------------------------------------------
  void SaveMetaState();
  // Returns true when a state was restored.
  bool RestoreMetaState(std::int32_t n);
  void DoSetMapMode(std::uint32_t mode);
  void DoSetExtent(TSize& extent, const TSize& value);
  void DoScaleExtent(TSize& extent, const emf::TEmrScaleExtent& v);
  void DoModifyWorldTransform(const emf::TEmrXForm& v);

  // ---- Text records (kmMetafileText.cpp) -------------------------------------
  void DoExtCreateFont(const TEmfRecord& rec);
  // EMR_EXTTEXTOUTA and EMR_EXTTEXTOUTW: one text item.
  void DoExtTextOut(const TEmfRecord& rec);
  // EMR_POLYTEXTOUTA and EMR_POLYTEXTOUTW: one text item per string.
  void DoPolyTextOut(const TEmfRecord& rec);
  void DoSmallTextOut(const TEmfRecord& rec);
  // One string of a text record: its opaque rectangle, then its text item.
  void DoTextRun(const TTextRun& run);
  // The opaque background of a text record: its rectangle filled with the
  // background colour.
  void DoOpaqueTextRect(const TRect& rcl);
  // True when the family offers exactly one character set, the symbol set
  // (cached per name).
  bool IsSymbolCharset(const std::u16string& name);
  // The character the selected font's character map gives a glyph index; 0 when none.
  char16_t GetMarkAndUseGlyph(std::uint16_t glyph);
  // The text angle on the page, whole degrees in [0, 360), of an escapement
  // given in degrees in logical space.
  int TextAngleOnPage(double degrees) const;
  // The font's ascent and cell height in device pixels of the metafile.
  void FontCellMetrics(const TFont& font, double& ascent, double& height);

  // ---- Bitmap records (kmMetafileBitmaps.cpp) ---------------------------------
  // EMR_BITBLT, EMR_STRETCHBLT, EMR_MASKBLT, EMR_ALPHABLEND, EMR_STRETCHDIBITS.
  void DoBlit(const TEmfRecord& rec);
  void DoSetDIBitsToDevice(const TEmfRecord& rec);
  // EMR_CREATEMONOBRUSH (mono) and EMR_CREATEDIBPATTERNBRUSHPT.
  void DoCreatePatternBrush(const TEmfRecord& rec, bool mono);
  // A blit without a bitmap: a filled rectangle (and pattern tiles).
  void DoBlitWithoutBitmap(const TBlit& b);
  void DoPatternTiles(const TkmRect& area, const TBitmap& pattern);
  // Rectangle of a blit without a bitmap other than EMR_BITBLT, from its
  // device bounds; the text counter of the decoration rule is lowered first.
  void CheckUnderlinePattern(std::uint32_t rop);
  // Reads the bitmap the record keeps (nil when there is none or it does
  // not decode; the latter counts as a skipped record).
  std::unique_ptr<TBitmap> ReadRecordBitmap(const emf::TEmrView& rec, const emf::TEmrDib& dib, int rows = -1,
                                            TDibInfo* info = nullptr);
  // Native rectangle of a destination given in logical units, flips
  // reported when it runs right to left or bottom to top.
  TkmRect MapDestination(double x, double y, double cx, double cy, bool& flipX, bool& flipY) const;
  // A picture the interpreter makes itself (a 32-bit bitmap whose fourth
  // byte is coverage when `seeThrough`), placed over `dest` on its own.
  void DrawMadePicture(const TkmRect& dest, std::unique_ptr<TBitmap> picture, bool seeThrough);
  // EMR_GRADIENTFILL: one rectangle as a stretched colour ramp, several
  // rectangles or triangles as one picture with the page showing between.
  void DoGradientFill(const TEmfRecord& rec);
  // EMR_PLGBLT: the source mapped onto its parallelogram, through its mask.
  void DoPlgBlt(const TEmfRecord& rec);
  // Items for what the pending composite or bands leave on the page.
  void FlushBitmaps();
  void FlushRasterOps();
  void FlushBands();
  std::unique_ptr<TkmImageItem> CreateImageItem(const TkmRect& r, int index) const;
  TkmImageItem* AppendImage(std::unique_ptr<TkmImageItem> item);

  // ---- Shapes, paths and clips (kmMetafileShapes.cpp) ----------------------
  // Fresh items carrying the current pen and brush where their kind has them;
  // Append hands them to the engine and records them as the latest of their kind.
  std::unique_ptr<TkmShapeItem> CreateShapeItem(TkmShapeType type) const;
  std::unique_ptr<TkmPolyPolygonItem> CreatePolyPolygonItem() const;
  std::unique_ptr<TkmClipItem> CreateClipItem() const;
  std::unique_ptr<TkmPathItem> CreatePathItem(TkmPathOperation op) const;
  // Appends an item to the engine's current list; the pointer stays valid
  // while the list holds the item, nil when the engine had no list.
  template <typename T>
  T* Append(std::unique_ptr<T> item);

  // Logical points, mapped.
  std::vector<TkmPoint> MapPoints(std::span<const TPoint> points) const;
  void DoPoly(const TEmfRecord& rec, TkmShapeType type);
  void DoPolyTo(const TEmfRecord& rec, TkmShapeType type);
  void DoPolyPolyline(const TEmfRecord& rec);
  void DoPolyPolygon(const TEmfRecord& rec);
  void DoPolyDraw16(const TEmfRecord& rec);
  void DoSetPixel(const TEmfRecord& rec);
  void DoLineTo(const TEmfRecord& rec);
  void DoBoxShape(const TEmfRecord& rec, TkmShapeType type);
  void DoRectangle(const TEmfRecord& rec);
  void DoRoundRect(const TEmfRecord& rec);
  void DoArcShape(const TEmfRecord& rec, TkmShapeType type);
  void DoFillRgn(const TEmfRecord& rec);
  // EMR_ARCTO and EMR_ANGLEARC: a line from the current position to the
  // arc's start and the arc, as one Bezier chain; the arc's end becomes the
  // current position.
  void DoArcTo(const TEmfRecord& rec);
  void DoAngleArc(const TEmfRecord& rec);
  // The elliptic arc of centre (cx, cy) and radii (rx, ry) in logical units
  // from parametric angle t0 to t1 (radians, counter-clockwise as seen with
  // y down), as Bezier segments appended to `points` (which ends at the start).
  static void AppendArcBeziers(std::vector<TPointD>& points, double cx, double cy, double rx, double ry, double t0,
                               double t1);
  // A logical Bezier chain (start point and three points per segment) as a
  // shape item.
  void AppendBezierChain(const std::vector<TPointD>& logical);
  // EMR_PAINTRGN (the current brush) and EMR_INVERTRGN (black: what
  // inverting white paper gives) fill every rectangle of the region.
  void DoPaintRgn(const TEmfRecord& rec);
  // EMR_FRAMERGN: the region's border, as wide as the record's stroke, in the
  // brush's colour, drawn as a picture.
  void DoFrameRgn(const TEmfRecord& rec);
  void FillDeviceRects(const std::vector<TRect>& rects, const TBrush& brush);
  // EMR_EXCLUDECLIPRECT: the clip minus the rectangle, as an even-odd clip of
  // a rectangle around everything and the excluded one.
  void DoExcludeClipRect(const TEmfRecord& rec);
  // EMR_OFFSETCLIPRGN: a clip made of one rectangle moves with it.
  void DoOffsetClipRgn(const TEmfRecord& rec);
  // Paths widened (EMR_WIDENPATH) and then filled are the stroke of the pen
  // that widened them, in the fill's colour.
  void DoFillWidened(TkmPathOperation op);
  void DoPathOp(TkmPathOperation op);
  void DoSelectClipPath(std::uint32_t mode);
  void DoIntersectClipRect(const TEmfRecord& rec);
  // A rectangle of the interpreter's units as a clip item stores it: moved by
  // the start point, in clip coordinates, normalised.
  TkmIntRect ClipItemRect(const TkmRect& r) const;
  // A clip item of FClipRect alone, intersected with the clip in force.
  void AppendClipOfClipRect();
  void DoExtSelectClipRgn(const TEmfRecord& rec);
  void DoRestoreDC(std::int32_t relative);
  void DoEOF();
  TkmIntRect DeviceRectToNative(const TRect& r) const;
  bool FillAlternate() const { return FPolyFillMode == 0 || FPolyFillMode == 1; }

  TkmCustomDocumentEngine& FEngine;
  TkmItemList* FPTextList = nullptr;
  double FStartX = 0;
  double FStartY = 0;
  int FWidth = 0;
  int FHeight = 0;
  bool FProcessText = false;
  bool FProcessImage = false;
  bool FProcessShape = false;
  // Native units per device pixel of the metafile: P / InputXRes and
  // P / InputYRes, unless the picture is placed into a rectangle or comes
  // from a reference device of a printer's resolution.
  double FResX = 1.0;
  double FResY = 1.0;
  // Pixels of the input resolution per device pixel: 1 unless the header
  // changed the scale above.
  double FLenX = 1.0;
  double FLenY = 1.0;
  bool FHasPlacement = false;
  TkmRect FPlacement{};
  std::optional<TkmRect> FPictureRect;

  TkmFont FCurrentFont;
  TBrush FCurrentBrush;
  TPen FCurrentPen;
  TkmPenJoinStyle FCurrentPenJoin = TkmPenJoinStyle::pjsNone;
  TkmPenCapStyle FCurrentPenCap = TkmPenCapStyle::pcsNone;
  TkmPalette FCurrentPalette;
  // Object table: the object with handle index n is at position n - 1; an
  // empty slot is an unused or deleted handle.
  std::vector<std::unique_ptr<TkmGDIOBJ>> FGDIOBJList;
  // Handle indexes run from 1 to FHandleLimit - 1 (the header's count).
  std::uint32_t FHandleLimit = 0;
  TkmGDIOBJ* FGDIOBJ = nullptr;

  std::uint8_t FBKMode = 2;
  bool IsBackgrondTransprent = false;
  std::uint32_t FBKColor = 0xFFFFFF;
  std::uint32_t FTextColor = 0;
  TkmEMFAlignments FTextAlignment = DefaultTextAlignment();
  std::uint32_t FPolyFillMode = 0;
  std::uint32_t FROP2 = 0;
  std::uint32_t FStretchMode = 0;
  std::uint32_t FICMMode = 0;
  float FMiterLimit = 10.0f;
  std::uint32_t FMapMode = 0;
  TPoint FWindowOrigin;
  TPoint FViewPortOrigin;
  TSize FWindowExtent{1, 1};
  TSize FViewPortExtent{1, 1};
  double FMapMXmul = 1.0;
  double FMapMYmul = 1.0;
  // Device pixels per millimetre of the reference device (fixed mapping modes).
  double FDevicePxPerMMX = 96.0 / 25.4;
  double FDevicePxPerMMY = 96.0 / 25.4;
  // Top-left corner of the header's picture frame in device pixels.
  double FFrameX = 0;
  double FFrameY = 0;
  TXForm FXForm;
  bool FIsTransApplied = false;
  bool FIsWindowsExt = false;
  TPoint FCurrentPathPoint;
  double FUpdatePathX = 0;
  std::vector<std::unique_ptr<TkmMetaState>> FMetaState;
  TkmRect FClipRect{};
  bool FIsClipRect = false;
  bool FIsIntersectClipRect = false;
  bool FClipRecatangle = false;
  bool FAbortPath = false;
  // Arcs run counter-clockwise (1) or clockwise (2, EMR_SETARCDIRECTION).
  std::uint32_t FArcDirection = 1;
  // EMR_WIDENPATH was seen since the path began; the pen that widened it.
  bool FPathWidened = false;
  TPen FWidenPen;
  // The last clip rectangle made by EMR_INTERSECTCLIPRECT, while it is the
  // whole clip (native units before the start offset).
  bool FSingleClipRect = false;
  bool FSeenEOF = false;
  std::int32_t FCurrentRecord = 0;
  std::size_t FSkipped = 0;
  bool FCombineCharsToSentence = false;
  std::int32_t FSymbolCharsetFontIdx = -1;
  // Text state: the text item made last, the counter that blit records
  // without a bitmap lower (3 after every text item), the symbol test and
  // the glyph tables of the faces used by glyph-index text, per family, and
  // the last measured font.
  TkmTextItem* FTextItem = nullptr;
  std::int32_t FJustProcessedTextItem = 0;
  std::vector<std::pair<std::u16string, bool>> FSymbolFonts;
  std::vector<std::pair<std::u16string, std::shared_ptr<const FontFace>>> FGlyphFaces;
  TFont FMeasuredFont;
  double FMeasuredAscent = -1;
  double FMeasuredHeight = 0;

  // Bitmap state: bitmaps drawn at one place and not yet items, the bands of
  // a bitmap sent in scan lines, the pixels this run may still decode, and
  // the state of blits without a bitmap (their device rectangle and whether
  // a shape is still to be made of it).
  TkmRasterComposite FRasterOps;
  TkmRect FRasterOpsRect{};
  int FRasterOpsOpacity = 100;
  TkmDibBands FBands;
  TkmPoint FBandsOrigin{};
  std::int64_t FBitmapBudget = kBitmapPixelBudget;
  TkmRect FStretchBltRect{};
  bool FJustProcessedStretchBltShape = false;

  TkmShapeItem* FShapeItem = nullptr;
  TkmPolyShapeItem* FPolyShapeItem = nullptr;
  TkmPolyPolygonItem* FPolyPolygonItem = nullptr;
  TkmPolyDrawItem* FPolyDrawItem = nullptr;
  TkmPathItem* FPathItem = nullptr;
  TkmClipItem* FClipItem = nullptr;
  TkmEOFItem* FEOFItem = nullptr;
  TkmImageItem* FImageItem = nullptr;
};

}  // namespace km
