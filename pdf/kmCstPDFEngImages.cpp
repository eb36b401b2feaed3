// TkmCustomPDFEngine: image XObjects, their reuse, placement and frames,
// pass-through JPEG and the page background picture.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "kmCstPDFEng.h"
#include "kmFilters3.h"
#include "kmJpegImage.h"
#include "kmPngImage.h"
#include "kmScreen.h"
#include "kmUtils3.h"

namespace km {

// ---- Samples ----------------------------------------------------------------------

std::unique_ptr<TMemoryStream> GetPDFBitmapStream(const TBitmap& ABitmap) {
  // Red, green, blue rows without padding. A bitmap of 24 or 32 bits is read
  // where its rows are (or its canvas's: a picture drawn at print resolution
  // is not stored back first); a palette bitmap is converted first.
  std::optional<TBitmap> converted;
  // Starts at the caller's bitmap; only a bitmap under 24 bits is replaced by a converted copy, so
  // the caller's bitmap is not reformatted.
  const TBitmap* source = &ABitmap;
  if (ABitmap.GetBitCount() < 24) {
    converted.emplace(ABitmap);
    converted->SetPixelFormat(TPixelFormat::pf24bit);
    source = &*converted;
  }
  // A negative width or height counts as zero, so the size product cannot wrap; with either at
  // zero the buffer is empty and the loop is skipped. A 5 by 2 bitmap gives 5 * 3 * 2 = 30 bytes.
  const std::size_t w = static_cast<std::size_t>(std::max(source->GetWidth(), 0));
  const int h = source->GetHeight();
  TBytes samples(w * 3 * static_cast<std::size_t>(std::max(h, 0)));
  if (!samples.empty()) {
    // bgr moves by rows.Step per pixel, so the same loop walks rows whose pixels take more than
    // three bytes; only the first three are read.
    const TPixelRows rows = source->BgrRows();
    std::uint8_t* out = samples.data();
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* bgr = rows.Row(y);
      for (std::size_t x = 0; x < w; ++x, bgr += rows.Step, out += 3) {
        // Source pixels are blue, green, red in memory; the output order is red, green, blue.
        out[0] = bgr[2];
        out[1] = bgr[1];
        out[2] = bgr[0];
      }
    }
  }
  return std::make_unique<TMemoryStream>(std::move(samples));
}

namespace {

// Packs one bit per pixel, rows from the top, the leftmost pixel highest.
template <typename BitOf>
std::unique_ptr<TMemoryStream> PackBits(int w, int h, BitOf bitOf) {
  auto out = std::make_unique<TMemoryStream>();
  // One byte per eight pixels, rounded up: a width of 10 needs 2 bytes, and pixels 8 and 9 take
  // the top two bits of the second byte.
  std::vector<std::uint8_t> row((static_cast<std::size_t>(w) + 7) / 8);
  for (int y = 0; y < h; ++y) {
    // Bits are only ever ORed in, so each row starts from zero and unset pixels and padding bits
    // stay 0.
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < w; ++x)
      if (bitOf(x, y)) row[static_cast<std::size_t>(x) >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    // A zero width gives an empty row, and no bytes are written for any row.
    if (!row.empty()) out->WriteBuffer(row.data(), row.size());
  }
  // Rewound so that the caller reads the bits from the start.
  out->SetPosition(0);
  return out;
}

}  // namespace

std::unique_ptr<TMemoryStream> GetPDFBitmapStreamfor1BPC(const TBitmap& ABitmap) {
  std::optional<TBitmap> converted;
  // Other formats are converted on a copy; a one-bit bitmap is read as it is.
  if (ABitmap.GetPixelFormat() != TPixelFormat::pf1bit) {
    converted.emplace(ABitmap);
    converted->SetPixelFormat(TPixelFormat::pf1bit);
  }
  const TBitmap& mono = converted ? *converted : ABitmap;
  // Read through the palette: a loaded one-bit bitmap may list white first,
  // or list one colour twice. Each stored byte becomes its eight bits of
  // light: the stored bits where index 1 is light, their inverse where index
  // 0 is, all set where both are.
  const std::vector<TColor>& palette = mono.GetPalette();
  // An index past the end of the palette counts as black, so a short palette reads as dark.
  auto light = [&](std::size_t i) { return Luminance(i < palette.size() ? palette[i] : clBlack) >= 128; };
  // With palette {black, white}, keep is 0xFF and invert 0, so stored bits pass unchanged; with
  // {white, black}, keep is 0 and invert 0xFF, so every bit flips; with two whites both are 0xFF
  // and every bit is set.
  const std::uint8_t keep = light(1) ? 0xFF : 0x00, invert = light(0) ? 0xFF : 0x00;
  const int w = mono.GetWidth();
  const std::size_t bytes = (static_cast<std::size_t>(w) + 7) / 8;
  // The bits of the last byte that hold pixels; the rest stay zero.
  const std::uint8_t last = static_cast<std::uint8_t>(0xFF00 >> (w % 8 == 0 ? 8 : w % 8));
  auto out = std::make_unique<TMemoryStream>();
  std::vector<std::uint8_t> row(bytes);
  // A zero width gives zero bytes, so the loop stops before row[bytes - 1] could index below the
  // buffer.
  for (int y = 0; y < mono.GetHeight() && bytes != 0; ++y) {
    const std::uint8_t* stored = mono.ScanLine(y);
    for (std::size_t i = 0; i < bytes; ++i)
      row[i] = static_cast<std::uint8_t>((stored[i] & keep) | (~stored[i] & invert));
    // Padding bits would be set after inverting, so they are cleared here.
    row[bytes - 1] &= last;
    out->WriteBuffer(row.data(), bytes);
  }
  out->SetPosition(0);
  return out;
}

// Bit 1 marks a pixel whose red, green and blue are all zero; the top byte is ignored. In a PDF
// stencil mask with the default decode, a 1 leaves the pixel unpainted.
std::unique_ptr<TMemoryStream> GetPureBlackMaskStream(const TBitmap& ABitmap) {
  return PackBits(ABitmap.GetWidth(), ABitmap.GetHeight(),
                  [&](int x, int y) { return (ABitmap.GetPixel(x, y) & 0xFFFFFF) == 0; });
}

// The whole input is Flate-encoded at the default level and appended after anything the output
// already holds; the result is what CopyFrom reports.
std::int64_t CompressMaskedStream(TMemoryStream& InputStream, TStream& OutputStream) {
  TkmFlateFilter flate;
  std::unique_ptr<TMemoryStream> packed = flate.Encode(InputStream, TCompressionLevel::clDefault);
  OutputStream.Seek(0, TSeekOrigin::soEnd);
  return OutputStream.CopyFrom(*packed, 0);
}

// ---- Reuse ------------------------------------------------------------------------------

bool TkmPDFImageSettings::IsEqual(const TkmImageItem& AObject, int OW, int OH, bool ABrushShows) const {
  using F = TkmOutputImageFormat;
  // The entry's stored settings are compared with the item's current settings.
  const TkmImageSettings& T = AObject.GetSettings();
  // A difference in format, pixel format, source resolution, auto size or aspect ratio means
  // different pixels. The brush counts only when the caller says it shows.
  if (GetOutputImageFormat() != T.GetOutputImageFormat() || GetImagePixelFormat() != T.GetImagePixelFormat() ||
      GetSourceDPI() != T.GetSourceDPI() || GetAutoSize() != T.GetAutoSize() ||
      GetKeepAspectRatio() != T.GetKeepAspectRatio() || (ABrushShows && !(FBrush == AObject.GetBrush())))
    return false;
  // JPEG, PNG output and masked sources all write JPEG colour data, so only for them must the
  // quality match; BMP and CCITT ignore it.
  const bool jpegData = GetOutputImageFormat() == F::ifJPEG || GetOutputImageFormat() == F::ifPNG ||
                        FKind == TkmPDFImageKind::ikMaskedSource;
  if (jpegData && GetJPEGQuality() != T.GetJPEGQuality()) return false;
  const double W = AObject.GetWidth(), H = AObject.GetHeight();
  // Both stretched: the picture fills the item whatever its size, so the pixels match. Both
  // unstretched: the item's size must match, and the centring too, unless the picture is exactly
  // the stored size. A 100 by 50 picture in a 100 by 50 item looks the same centred or not.
  if (GetStretch() == T.GetStretch()) {
    if (GetStretch()) return true;
    if (FImageWidth != W || FImageHeight != H) return false;
    return GetCenter() == T.GetCenter() || (OW == FImageWidth && OH == FImageHeight);
  }
  // One stretched (the picture as it is), one not: the same pixels only when
  // the unstretched one shows the picture at exactly its own size.
  if (GetStretch()) return OW == W && OH == H;
  return OW == FImageWidth && OH == FImageHeight;
}

// Drops every reusable entry and any source still waiting for its mask; afterwards no lookup finds
// an earlier object.
void TkmCustomPDFEngine::ResetImages() {
  FPDFImageSettings.clear();
  FSourceMaskedImagetobeEncoded.reset();
}

// at() throws std::out_of_range for an index or entry that was never added.
TkmPDFImageSettings& TkmCustomPDFEngine::ImageEntry(int AIndex, int AEntry) {
  return *FPDFImageSettings.at(static_cast<std::size_t>(AIndex)).at(static_cast<std::size_t>(AEntry));
}

int TkmCustomPDFEngine::FindImageEntry(int AIndex, const TkmImageItem& AObject, const TGraphic& APicture,
                                       TkmPDFImageKind AKind, int AMaskObjNo) const {
  // A resource index with no entries yet, or out of range, finds nothing.
  if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FPDFImageSettings.size()) return -1;
  const auto& list = FPDFImageSettings[static_cast<std::size_t>(AIndex)];
  for (std::size_t j = 0; j < list.size(); ++j) {
    const TkmPDFImageSettings& e = *list[j];
    if (e.GetKind() != AKind) continue;
    // Masks are the resource's own pixels and pass-through data the caller's
    // bytes: neither depends on the item.
    if (AKind == TkmPDFImageKind::ikMask || AKind == TkmPDFImageKind::ikPassThrough) return static_cast<int>(j);
    // A negative AMaskObjNo accepts any mask; otherwise only a source paired with that mask object
    // matches.
    if (AMaskObjNo >= 0 && e.GetMaskObjNo() != AMaskObjNo) continue;
    // The brush fills the bitmap behind the picture: it only matters where it shows.
    if (e.IsEqual(AObject, APicture.GetWidth(), APicture.GetHeight(), ImageFillShows(AObject, APicture))) {
      return static_cast<int>(j);
    }
  }
  return -1;
}

int TkmCustomPDFEngine::AddImageEntry(int AIndex, const TkmImageItem& AObject, int AObjNo, TkmPDFImageKind AKind,
                                      int AMaskObjNo) {
  const auto i = static_cast<std::size_t>(AIndex);
  // Growing both lists leaves empty lists for any lower indexes not yet seen.
  if (FPDFImageSettings.size() <= i) FPDFImageSettings.resize(i + 1);
  if (FImageObjects.size() <= i) FImageObjects.resize(i + 1);
  auto e = std::make_unique<TkmPDFImageSettings>();
  e->Assign(AObject.GetSettings());
  e->SetObjNo(AObjNo);
  const TkmRect& dr = AObject.GetDisplayRect();
  e->SetDisplayWidth(dr.Right - dr.Left);
  e->SetDisplayHeight(dr.Bottom - dr.Top);
  e->SetImageWidth(AObject.GetWidth());
  e->SetImageHeight(AObject.GetHeight());
  e->SetKind(AKind);
  e->SetMaskObjNo(AMaskObjNo);
  e->SetBrush(AObject.GetBrush());
  FPDFImageSettings[i].push_back(std::move(e));
  FImageObjects[i].push_back(AObjNo);
  // The returned entry number is what ImageResourceName and ImageEntry take with this index.
  return static_cast<int>(FImageObjects[i].size()) - 1;
}

// ---- Objects ----------------------------------------------------------------------------

std::string TkmCustomPDFEngine::GetImageFilter(TkmOutputImageFormat AFormat) const {
  using F = TkmOutputImageFormat;
  switch (AFormat) {
    // BMP samples are Flate-compressed only when compression is enabled, so no filter is named
    // otherwise; PNG and unknown formats get no filter here.
    case F::ifBMP: return FCompression->GetEnabled() ? "/Filter/FlateDecode" : "";
    case F::ifJPEG: return "/Filter/DCTDecode";
    case F::ifCCITT3:
    case F::ifCCITT4: return "/Filter[/CCITTFaxDecode]";
    default: return "";
  }
}

void TkmCustomPDFEngine::WriteImageObject(int AObjNo, const std::string& ADict, TMemoryStream& AData) {
  TkmPDFStreamOptions options;
  // Deferred: the dictionary is built in the callback once the data length is known.
  options.Deferred = true;
  FWriter.WriteStreamObj(AObjNo, AData, options, [&](TkmPDFValues& dict, std::int64_t length) {
    // ADict tokens come first, then /Length with the byte count of the written data.
    dict.Tokens("<< ").Tokens(ADict).Key("Length").Int(length).EndDict();
  });
}

namespace {

// "/Width w/Height h" of JPEG data made from a bitmap (one-row bitmaps are
// encoded two rows high).
std::string JPEGSize(const TBitmap& B) {
  return "/Width " + std::to_string(B.GetWidth()) + "/Height " + std::to_string(B.GetHeight() == 1 ? 2 : B.GetHeight());
}

std::string BitmapSize(const TBitmap& B) {
  return "/Width " + std::to_string(B.GetWidth()) + "/Height " + std::to_string(B.GetHeight());
}

}  // namespace

void TkmCustomPDFEngine::EncodeOrdinaryImage(TkmImageItem& AObject, const TGraphic& APicture) {
  using F = TkmOutputImageFormat;
  const int index = AObject.GetIndexNo();
  TkmImageSettings& settings = AObject.GetSettings();
  const F format = settings.GetOutputImageFormat();
  const bool ccitt = format == F::ifCCITT3 || format == F::ifCCITT4;
  // Set before the lookup, so that a later equal item finds this object.
  if (ccitt) settings.SetImagePixelFormat(TPixelFormat::pf1bit);
  if (AObject.GetIsFromMetafile() && GetPreferences().GetUseImagesAsResources())
    if (TkmHashValue* hash = GetImageResourceHash(index)) hash->FFirstTime = true;

  // An equal earlier item of the same resource reuses its object; only the placement is written
  // again.
  int entry = FindImageEntry(index, AObject, APicture, TkmPDFImageKind::ikImage);
  if (entry < 0) {
    std::unique_ptr<TBitmap> B = GetImageAsBitmap(AObject);
    // Without a bitmap nothing is written or placed.
    if (!B) return;
    std::unique_ptr<TMemoryStream> data;
    std::string dict;
    if (ccitt) {
      // The CCITT stream may be null; the BMP branch below then writes RGB samples instead.
      data = GetBitmapAsCCITTStream(*B, format);
      if (data)
        dict = BitmapSize(*B) + "/BitsPerComponent 1" + GetImageFilter(format) + "/ColorSpace/DeviceGray" +
               " /DecodeParms [<</K " + (format == F::ifCCITT3 ? "0" : "-1") + " /Columns " +
               std::to_string(B->GetWidth()) + " /Rows " + std::to_string(B->GetHeight()) + " >>]";
    }
    if (format == F::ifJPEG) {
      data = GetBitmapAsJPGGIFStream(*B, true, settings.GetJPEGQuality());
      dict = JPEGSize(*B) + "/BitsPerComponent 8" + GetImageFilter(format) + "/ColorSpace/DeviceRGB";
    } else if (!data) {
      // BMP, and CCITT on an engine without the encoder: RGB samples.
      std::unique_ptr<TMemoryStream> samples = GetPDFBitmapStream(*B);
      data = std::make_unique<TMemoryStream>();
      CompressStream(*samples, *data, GetCompression().GetEnabled(), GetCompression().GetLevel());
      dict = BitmapSize(*B) + "/BitsPerComponent 8" + GetImageFilter(F::ifBMP) + "/ColorSpace/DeviceRGB";
    }
    // The entry is recorded before the object is written because the resource name includes the
    // entry number.
    const int n = GetNewObjNo();
    entry = AddImageEntry(index, AObject, n, TkmPDFImageKind::ikImage);
    WriteImageObject(n, "/Type/XObject/Subtype/Image/Name" + ImageResourceName(index, entry) + dict, *data);
  }
  PlaceImage(index, entry, AObject);
}

void TkmCustomPDFEngine::EncodeImage(TkmImageItem& AObject) {
  if (!GetItemsToRender().Contains(TkmItemsToRenderKind::irImage)) return;
  // The picture's size and kind choose the path; the item itself carries only settings and
  // geometry.
  const TGraphic* picture = GetGraphicResource(AObject.GetIndexNo());
  // Nothing can be written for a picture without pixels.
  if (picture == nullptr || picture->Empty() || picture->GetWidth() <= 0 || picture->GetHeight() <= 0) return;
  const auto* png = dynamic_cast<const TPngImage*>(picture);
  // A transparent PNG first tries the alpha path; when that returns false (no alpha, or the split
  // fails) the later checks still apply.
  if (png != nullptr && png->GetTransparent() && EncodeImagePNG(AObject)) return;
  if (AObject.GetSettings().GetOutputImageFormat() == TkmOutputImageFormat::ifPNG) {
    EncodePNGFormatImage(AObject, *picture);
    return;
  }
  // Metafile bitmaps drawn with SRCINVERT or SRCAND are halves of a source and mask pair and are
  // joined in EncodeImageMasked.
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(picture); bitmap != nullptr && AObject.GetIsFromMetafile() &&
      (bitmap->GetCopyMode() == SRCINVERT || bitmap->GetCopyMode() == SRCAND)) {
    EncodeImageMasked(AObject);
    return;
  }
  EncodeOrdinaryImage(AObject, *picture);
}

// ---- Placement ------------------------------------------------------------------------

void TkmCustomPDFEngine::PlaceImage(int AIndex, int AEntry, TkmImageItem& AObject) {
  AppendContent(EncodeImageObjectRef(ImageResourceName(AIndex, AEntry), AObject));
}

std::string TkmCustomPDFEngine::EncodeImageObjectRef(const std::string& AName, TkmImageItem& AObject) {
  // A zero size becomes 1 so the scale factors below are never zero.
  if (AObject.GetWidth() == 0) AObject.SetWidth(1);
  if (AObject.GetHeight() == 0) AObject.SetHeight(1);
  const double X = AObject.GetX(), Y = AObject.GetY(), W = AObject.GetWidth(), H = AObject.GetHeight();
  // Pixels become points, scaled by the input resolution over CPixelsPerInch: at twice that
  // resolution the width in points doubles. fabs keeps a negative width from mirroring the
  // picture.
  const double SX = (GetInputXRes() / CPixelsPerInch) * (std::fabs(W) * FPixelToPointMultiplier);
  const double SY = (GetInputYRes() / CPixelsPerInch) * (std::fabs(H) * FPixelToPointMultiplier);
  const TkmImageSettings& s = AObject.GetSettings();
  const int angle = s.GetInclination();
  std::string text;
  // 0 and 360 degrees take the unrotated path.
  if (angle != 0 && angle != 360) {
    // The picture turns about the top-left corner of its display rectangle:
    // its bottom-left corner is turned there, then the axes.
    const TkmRect& dr = AObject.GetDisplayRect();
    const double a = angle * std::numbers::pi / 180;
    // At angle 0, phi is atan2(dx, dy), so sin(phi) * e is dx and cos(phi) * e is dy: left becomes
    // X and bottom Y + H, the unrotated corner.
    const double dx = X - dr.Left, dy = Y + H - dr.Top, e = std::hypot(dx, dy);
    const double phi = a + std::atan2(dx, dy);
    const double left = std::sin(phi) * e + dr.Left, bottom = std::cos(phi) * e + dr.Top;
    // Three matrices in order: move to the turned corner, rotate, then scale the unit image square
    // to the picture's size.
    text = "\r\nq 1 0 0 1 " + NumToStr(GetNativeXPos(left)) + " " + NumToStr(GetNativeYPos(GetCurrentPage(), bottom)) +
           " cm" + "\r" + NumToStr(std::cos(a)) + " " + NumToStr(std::sin(a)) + " " + NumToStr(-std::sin(a)) + " " +
           NumToStr(std::cos(a)) + " " + "0 0" + " cm" + "\r" + NumToStr(SX) + " " + NumToStr(0) + " " + NumToStr(0) +
           " " + NumToStr(SY) + " " + "0 0 cm" + "\r";
  } else {
    // One matrix scales the unit image square and moves its origin, the bottom-left corner in PDF
    // image space, to X and Y + |H|.
    text = "\r\nq\r\n" + NumToStr(SX) + " 0 0 " + NumToStr(SY) + " " + NumToStr(GetNativeXPos(X)) + " " +
           NumToStr(GetNativeYPos(GetCurrentPage(), std::fabs(H) + Y)) + " cm" + "\r\n";
  }
  // Only opacity below 100 adds a graphics state; it lies inside q and Q, so later drawing is not
  // affected.
  if (s.GetOpacity() < 100) text += SetGState(s.GetOpacity()) + "\r\n";
  text += AName + " Do" + "\r\n" + "Q";
  // The frame and its fill come before the picture, so the picture paints over the fill.
  if (s.GetIsFrame()) text = DrawBorder(AObject) + "\r\n" + text;
  return text;
}

std::string TkmCustomPDFEngine::DrawBorder(const TkmImageItem& AObject) {
  const TkmRect& dr = AObject.GetDisplayRect();
  const double a = AObject.GetSettings().GetInclination() * std::numbers::pi / 180;
  const double DSin = std::sin(a), DCos = std::cos(a);
  const double X1 = GetNativeXPos(dr.Left), Y1 = GetNativeYPos(GetCurrentPage(), dr.Top);
  // The sizes scale with the input resolution like every other length of
  // the page, so the frame fits the picture at any resolution.
  const double w = (GetInputXRes() / CPixelsPerInch) * (dr.Right - dr.Left) * FPixelToPointMultiplier;
  const double h = (GetInputYRes() / CPixelsPerInch) * (dr.Bottom - dr.Top) * FPixelToPointMultiplier;
  // Corners are turned by the inclination: at angle 0, X4 equals X1 and Y4 is Y1 - h.
  const double X4 = X1 + h * DSin, Y4 = Y1 - h * DCos;  // bottom-left
  const double X2 = X1 + w * DCos, Y2 = Y1 + w * DSin;  // top-right
  // The fourth corner completes the parallelogram from the other three.
  const double X3 = X2 + X4 - X1, Y3 = Y2 + Y4 - Y1;    // bottom-right
  auto pt = [](double x, double y) { return NumToStr(x) + " " + NumToStr(y); };
  const std::string path =
      pt(X1, Y1) + " m " + pt(X4, Y4) + " l " + pt(X3, Y3) + " l " + pt(X2, Y2) + " l " + pt(X1, Y1) + " l ";
  std::string text;
  // FillText may return an empty string, and then no fill block is written.
  const std::string fill = FillText(&AObject.GetBrush(), path, "h f");
  FPattern_Hatcy = false;
  if (!fill.empty()) text += "\r\nq\r\n" + fill + "\r\n" + "Q";
  const TPen& pen = AObject.GetPen();
  // The fill is kept even when no frame or visible pen is drawn.
  if (!AObject.GetSettings().GetIsFrame() || !PenVisible(&pen)) return text;
  text += "\r\n" + std::string("q") + "\r\n" + StrokeSettings(pen);
  const TkmFrame& f = AObject.GetFrame();
  // With all four sides, the closed path is stroked once with s; otherwise each chosen side is a
  // separate segment stroked together by S.
  if (f.GetIsLeft() && f.GetIsTop() && f.GetIsRight() && f.GetIsBottom()) return text + "\r\n" + path + "\r\n" + " s Q";
  auto segment = [&](double xa, double ya, double xb, double yb) {
    return "\r\n" + pt(xa, ya) + " m " + "\r\n" + pt(xb, yb) + " l ";
  };
  if (f.GetIsLeft()) text += segment(X4, Y4, X1, Y1);
  if (f.GetIsTop()) text += segment(X1, Y1, X2, Y2);
  if (f.GetIsRight()) text += segment(X2, Y2, X3, Y3);
  if (f.GetIsBottom()) text += segment(X3, Y3, X4, Y4);
  return text + "\r\n" + "S" + "\r\n" + "Q";
}

// ---- Pass-through JPEG ---------------------------------------------------------------

void TkmCustomPDFEngine::EncodeImageStream(TkmImageStream& ImgStream) {
  if (!GetItemsToRender().Contains(TkmItemsToRenderKind::irImage)) return;
  // A graphic resource is needed for the lookup even though the written bytes come from the item's
  // stream.
  const TGraphic* picture = GetGraphicResource(ImgStream.GetIndexNo());
  if (picture == nullptr) return;
  const int index = ImgStream.GetIndexNo();
  // Pass-through entries match any item of the same index, so the bytes are written once per
  // resource.
  int entry = FindImageEntry(index, ImgStream, *picture, TkmPDFImageKind::ikPassThrough);
  if (entry < 0) {
    TMemoryStream& bytes = ImgStream.GetStream();
    TJPEGInfo info;
    try {
      // Only the JPEG header is parsed here; data that fails to parse is neither written nor
      // placed.
      info = ReadJPEGInfo(std::span<const std::uint8_t>(bytes.Memory(), static_cast<std::size_t>(bytes.GetSize())));
    } catch (const EInvalidGraphic&) {
      return;  // recording accepts JPEG files only; nothing else can pass through
    }
    // The colour space and the size come from the data itself, whatever the
    // caller said: a reader decodes by them.
    std::string space = "/DeviceRGB";
    if (info.ColorSpace == TJPEGColorSpace::jcsGray) space = "/DeviceGray";
    if (info.ColorSpace == TJPEGColorSpace::jcsCMYK)
      space = std::string("/DeviceCMYK") + (info.AdobeInverted ? "/Decode [1 0 1 0 1 0 1 0]" : "");
    const int n = GetNewObjNo();
    entry = AddImageEntry(index, ImgStream, n, TkmPDFImageKind::ikPassThrough);
    TMemoryStream copy;
    copy.LoadFromStream(bytes);
    WriteImageObject(n,
                     "/Type/XObject/Subtype/Image/Name" + ImageResourceName(index, entry) + "/Width " +
                         std::to_string(info.Width) + "/Height " + std::to_string(info.Height) +
                         "/BitsPerComponent 8/ColorSpace" + space + GetImageFilter(TkmOutputImageFormat::ifJPEG),
                     copy);
  }
  // Placed with the new entry or with the one found above.
  PlaceImage(index, entry, ImgStream);
}

// ---- Page background --------------------------------------------------------------------

int TkmCustomPDFEngine::WriteBackgroundImageObject(const TGraphic& APicture) {
  // An empty picture gets no object; -1 tells the caller.
  if (APicture.GetWidth() <= 0 || APicture.GetHeight() <= 0) return -1;
  TBitmap bitmap(APicture.GetWidth(), APicture.GetHeight(), TPixelFormat::pf24bit);
  // White underneath, so parts the picture leaves undrawn come out white.
  bitmap.Fill(clWhite);
  bitmap.Canvas().Draw(0, 0, APicture);
  return SaveImageContents(bitmap);
}

int TkmCustomPDFEngine::SaveImageContents(const TBitmap& ABitmap) {
  using F = TkmOutputImageFormat;
  // Uses the engine's own image settings rather than an item's, and records no reuse entry: each
  // call writes a new object.
  const TkmImageSettings& settings = GetImageSettings();
  std::unique_ptr<TMemoryStream> data;
  std::string dict;
  // Samples for BMP; JPEG for every other format, with the filter that
  // matches the data (PNG and CCITT cannot describe JPEG bytes).
  if (settings.GetOutputImageFormat() == F::ifBMP) {
    std::unique_ptr<TMemoryStream> samples = GetPDFBitmapStream(ABitmap);
    data = std::make_unique<TMemoryStream>();
    CompressStream(*samples, *data, GetCompression().GetEnabled(), GetCompression().GetLevel());
    dict = BitmapSize(ABitmap) + "/BitsPerComponent 8/ColorSpace/DeviceRGB" + GetImageFilter(F::ifBMP);
  } else {
    data = GetBitmapAsJPGGIFStream(ABitmap, true, settings.GetJPEGQuality());
    dict = JPEGSize(ABitmap) + "/BitsPerComponent 8/ColorSpace/DeviceRGB" + GetImageFilter(F::ifJPEG);
  }
  const int n = GetNewObjNo();
  // Every background image carries the same fixed resource name.
  WriteImageObject(n, std::string("/Type/XObject/Subtype/Image/Name") + kBackgroundImageName + dict, *data);
  return n;
}

}  // namespace km
