// TkmCustomPDFEngine: pictures with transparency, written as a colour image
// (JPEG) whose /Mask names a one-bit stencil mask: source-and-mask pairs of
// bitmaps, PNG pictures with alpha, and the PNG output format.

#include "kmCstPDFEng.h"
#include "kmDocUtils.h"
#include "kmPngImage.h"

namespace km {

namespace {

constexpr const char* kImageHead = "/Type/XObject/Subtype/Image";

// A one-bit stencil mask; a mask of a metafile pair also has a name.
std::string MaskDictionary(const std::string& name, int w, int h) {
  return std::string(kImageHead) + (name.empty() ? std::string() : "/Name" + name) + "/Width " + std::to_string(w) + "/Height " + std::to_string(h) +
         "/BitsPerComponent 1/ImageMask true/Filter/FlateDecode";
}

// The colour half: JPEG samples, naming its mask when it has one.
std::string SourceDictionary(const std::string& name, const TBitmap& colour, int maskObjNo) {
  std::string dict = std::string(kImageHead) + "/Name" + name + "/Width " + std::to_string(colour.GetWidth()) +
                     "/Height " + std::to_string(colour.GetHeight() == 1 ? 2 : colour.GetHeight()) +
                     "/BitsPerComponent 8/ColorSpace/DeviceRGB/Filter/DCTDecode";
  if (maskObjNo > 0) dict += "/Mask " + TkmPDFObjectWriter::MakeObjRef(maskObjNo);
  return dict;
}

std::unique_ptr<TBitmap> BitmapFrom(TStream& stream) {
  stream.SetPosition(0);
  TBytes bytes(static_cast<std::size_t>(stream.GetSize()));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), bytes.size());
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->LoadFromBytes(bytes);
  return bitmap;
}

}  // namespace

void TkmCustomPDFEngine::WriteMaskedPair(int AIndex, TkmImageItem& AObject, const TBitmap& AColour,
                                         TMemoryStream& AMaskBits) {
  TMemoryStream maskData;
  CompressMaskedStream(AMaskBits, maskData);
  const int maskObj = GetNewObjNo();
  WriteImageObject(maskObj, MaskDictionary({}, AColour.GetWidth(), AColour.GetHeight()), maskData);
  std::unique_ptr<TMemoryStream> jpeg = GetBitmapAsJPGGIFStream(AColour, true, AObject.GetSettings().GetJPEGQuality());
  const int n = GetNewObjNo();
  const int entry = AddImageEntry(AIndex, AObject, n, TkmPDFImageKind::ikMaskedSource, maskObj);
  WriteImageObject(n, SourceDictionary(ImageResourceName(AIndex, entry), AColour, maskObj), *jpeg);
  PlaceImage(AIndex, entry, AObject);
}

bool TkmCustomPDFEngine::EncodeImagePNG(TkmImageItem& AObject) {
  const int index = AObject.GetIndexNo();
  const auto* png = dynamic_cast<const TPngImage*>(GetGraphicResource(index));
  if (png == nullptr || !png->HasAlpha()) return false;
  const int entry = FindImageEntry(index, AObject, *png, TkmPDFImageKind::ikMaskedSource, -1);
  if (entry >= 0) {
    PlaceImage(index, entry, AObject);
    return true;
  }
  TMemoryStream sourceStream, maskStream;
  if (!GetSourceandMaskStreamfromPNGStream(*png, sourceStream, maskStream)) return false;
  std::unique_ptr<TBitmap> colourPlane = BitmapFrom(sourceStream);
  std::unique_ptr<TBitmap> alphaPlane = BitmapFrom(maskStream);
  // Both planes go through the item's own geometry, so the mask covers the
  // colours pixel for pixel; what the picture leaves uncovered is see-through.
  std::unique_ptr<TBitmap> colour = GetImageAsBitmap(AObject, *colourPlane, AObject.GetBrush(),
                                                     AObject.GetSettings().GetImagePixelFormat());
  std::unique_ptr<TBitmap> mask = GetImageAsBitmap(AObject, *alphaPlane, TBrush(), TPixelFormat::pf24bit);
  // The alpha plane holds 255 - alpha: at alpha 127 and below a pixel is left out.
  std::unique_ptr<TMemoryStream> bits = GetPDFBitmapStreamfor1BPC(*mask);
  WriteMaskedPair(index, AObject, *colour, *bits);
  return true;
}

void TkmCustomPDFEngine::EncodePNGFormatImage(TkmImageItem& AObject, const TGraphic& APicture) {
  const int index = AObject.GetIndexNo();
  const int entry = FindImageEntry(index, AObject, APicture, TkmPDFImageKind::ikMaskedSource, -1);
  if (entry >= 0) {
    PlaceImage(index, entry, AObject);
    return;
  }
  std::unique_ptr<TBitmap> colour = GetImageAsBitmap(AObject);
  if (!colour) return;
  // Decided pixel by pixel: only pure black is left out, every other colour
  // (pure red, blue or green included) is painted.
  std::unique_ptr<TMemoryStream> bits = GetPureBlackMaskStream(*colour);
  WriteMaskedPair(index, AObject, *colour, *bits);
}

void TkmCustomPDFEngine::EncodeImageMasked(TkmImageItem& AObject) {
  if (!GetItemsToRender().Contains(TkmItemsToRenderKind::irImage)) return;
  const int index = AObject.GetIndexNo();
  const auto* picture = dynamic_cast<const TBitmap*>(GetGraphicResource(index));
  if (picture == nullptr || picture->Empty()) return;
  if (picture->GetCopyMode() == SRCINVERT) {
    // A source still waiting lost its mask: it shows on its own.
    FlushWaitingMaskedSource();
    FSourceMaskedImagetobeEncoded = std::make_unique<TkmMaskedImagetobeEncoded>();
    FSourceMaskedImagetobeEncoded->FIndex = index;
    FSourceMaskedImagetobeEncoded->FImageItem = &AObject;
    return;
  }
  int entry = FindImageEntry(index, AObject, *picture, TkmPDFImageKind::ikMask);
  int maskObj = 0;
  if (entry >= 0) {
    maskObj = ImageEntry(index, entry).GetObjNo();
  } else {
    std::unique_ptr<TMemoryStream> bits = GetPDFBitmapStreamfor1BPC(*picture);
    TMemoryStream data;
    CompressMaskedStream(*bits, data);
    maskObj = GetNewObjNo();
    entry = AddImageEntry(index, AObject, maskObj, TkmPDFImageKind::ikMask);
    WriteImageObject(maskObj, MaskDictionary(ImageResourceName(index, entry), picture->GetWidth(), picture->GetHeight()),
                     data);
  }
  if (FSourceMaskedImagetobeEncoded) WriteWaitingSource(maskObj);
}

void TkmCustomPDFEngine::WriteWaitingSource(int AMaskObjNo) {
  const std::unique_ptr<TkmMaskedImagetobeEncoded> waiting = std::move(FSourceMaskedImagetobeEncoded);
  TkmImageItem& item = *waiting->FImageItem;
  const TGraphic* picture = GetGraphicResource(waiting->FIndex);
  if (picture == nullptr) return;
  // A repeated pair is placed with the objects written the first time.
  int entry = FindImageEntry(waiting->FIndex, item, *picture, TkmPDFImageKind::ikMaskedSource, AMaskObjNo);
  if (entry < 0) {
    std::unique_ptr<TBitmap> colour = GetImageAsBitmap(item);
    if (!colour) return;
    std::unique_ptr<TMemoryStream> jpeg = GetBitmapAsJPGGIFStream(*colour, true, item.GetSettings().GetJPEGQuality());
    const int n = GetNewObjNo();
    entry = AddImageEntry(waiting->FIndex, item, n, TkmPDFImageKind::ikMaskedSource, AMaskObjNo);
    WriteImageObject(n, SourceDictionary(ImageResourceName(waiting->FIndex, entry), *colour, AMaskObjNo), *jpeg);
  }
  PlaceImage(waiting->FIndex, entry, item);
}

void TkmCustomPDFEngine::FlushWaitingMaskedSource() {
  if (FSourceMaskedImagetobeEncoded) WriteWaitingSource(0);
}

}  // namespace km
