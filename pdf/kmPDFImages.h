#pragma once
// The PDF engine's image bookkeeping and sample helpers: the settings under
// which each image XObject was written (so equal pictures under equal
// settings share one object), the source of a masked pair waiting for its
// mask, and the conversions of bitmaps into PDF image samples.

#include <cstdint>
#include <memory>
#include <string>

#include "kmBitmap.h"
#include "kmDocItems.h"
#include "kmDocSettings.h"
#include "kmGraphicsValues.h"
#include "kmStreams.h"

namespace km {

// What an image XObject holds.
enum class TkmPDFImageKind {
  ikImage,          // a picture written on its own
  ikMaskedSource,   // the colour half of a pair; MaskObjNo names its mask
  ikMask,           // a one-bit stencil mask of a pair
  ikPassThrough     // caller's JPEG bytes as they are
};

// The settings of one written image XObject: a copy of the item's image
// settings plus the sizes it was written for.
class TkmPDFImageSettings : public TkmImageSettings {
 public:
  int GetObjNo() const { return FObjNo; }
  void SetObjNo(int v) { FObjNo = v; }
  double GetImageWidth() const { return FImageWidth; }
  void SetImageWidth(double v) { FImageWidth = v; }
  double GetImageHeight() const { return FImageHeight; }
  void SetImageHeight(double v) { FImageHeight = v; }
  double GetDisplayWidth() const { return FDisplayWidth; }
  void SetDisplayWidth(double v) { FDisplayWidth = v; }
  double GetDisplayHeight() const { return FDisplayHeight; }
  void SetDisplayHeight(double v) { FDisplayHeight = v; }
  TkmPDFImageKind GetKind() const { return FKind; }
  void SetKind(TkmPDFImageKind v) { FKind = v; }
  // The mask object of a masked source; 0 for none.
  int GetMaskObjNo() const { return FMaskObjNo; }
  void SetMaskObjNo(int v) { FMaskObjNo = v; }
  // The item's brush, which fills what the picture leaves uncovered.
  const TBrush& GetBrush() const { return FBrush; }
  void SetBrush(const TBrush& v) { FBrush = v; }

  // Whether this object can stand for AObject (its picture OW x OH pixels):
  // the same output format, pixel format, source resolution, auto-size,
  // aspect-ratio switch, brush when ABrushShows (the brush fills the bitmap
  // behind the picture and shows where the picture leaves it uncovered),
  // and JPEG quality when the data is JPEG; then both stretched, or both
  // unstretched at equal sizes, or one stretched and the other drawn at
  // exactly the picture's size.
  bool IsEqual(const TkmImageItem& AObject, int OW, int OH, bool ABrushShows = true) const;

 private:
  int FObjNo = 0;
  double FImageWidth = 0;
  double FImageHeight = 0;
  double FDisplayWidth = 0;
  double FDisplayHeight = 0;
  TkmPDFImageKind FKind = TkmPDFImageKind::ikImage;
  int FMaskObjNo = 0;
  TBrush FBrush;
};

// The source of a masked pair, held until its mask item comes.
struct TkmMaskedImagetobeEncoded {
  int FIndex = 0;                           // its resource
  TkmImageItem* FImageItem = nullptr;       // not owned; lives while its page is encoded
};

// 24-bit samples: rows from the top, R G B per pixel, no row padding.
std::unique_ptr<TMemoryStream> GetPDFBitmapStream(const TBitmap& ABitmap);
// One bit per pixel from the bitmap's reduction to black and white (by
// luminance, 128 and up white): rows from the top, ceil(width / 8) bytes
// each, leftmost pixel in the high bit, 1 for white. Unused low bits of a
// row's last byte are 0.
std::unique_ptr<TMemoryStream> GetPDFBitmapStreamfor1BPC(const TBitmap& ABitmap);
// One bit per pixel as above, 1 exactly where the pixel is pure black (the
// pixels a mask of that colour leaves out), 0 everywhere else.
std::unique_ptr<TMemoryStream> GetPureBlackMaskStream(const TBitmap& ABitmap);
// Appends the whole input, zlib-compressed at the default level, to
// OutputStream; returns the number of bytes appended.
std::int64_t CompressMaskedStream(TMemoryStream& InputStream, TStream& OutputStream);

}  // namespace km
