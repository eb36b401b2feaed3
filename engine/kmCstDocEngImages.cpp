// Pictures: the image resource list with its digests, image recording and
// sizing, the bitmap an output engine writes for an image item, and masked
// bitmap pairs.

#include <algorithm>
#include <cmath>

#include "kmCstDocEng.h"
#include "kmBitmap.h"
#include "kmJpegImage.h"
#include "kmMetafile.h"
#include "kmScreen.h"

namespace km {

namespace {

int RoundSize(double v) { return static_cast<int>(std::nearbyint(v)); }

// The whole of a stream from its start.
TBytes ReadAll(TStream& stream) {
  TBytes bytes(static_cast<std::size_t>(std::max<std::int64_t>(0, stream.GetSize())));
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

std::unique_ptr<TBitmap> LoadBitmap(TStream& stream) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->LoadFromBytes(ReadAll(stream));
  return bitmap;
}

}  // namespace

// ---- The resource list --------------------------------------------------------

void TkmCustomDocumentEngine::InitializeImageResources() { ReleaseImageResources(); }

void TkmCustomDocumentEngine::ReleaseImageResources() {
  // The list owns copies of everything registered (pass-through JPEG bytes
  // included), so every resource is freed whatever was registered.
  FreeImageResourceList();
  FreeImageResourceHas();
  FHashValueList.clear();
}

void TkmCustomDocumentEngine::FreeImageResourceList() { FImageResourceList.clear(); }

void TkmCustomDocumentEngine::FreeImageResourceHas() { FImageResourceHashList.clear(); }

TGraphic* TkmCustomDocumentEngine::GetGraphicResource(int Index) const {
  if (Index < 0 || static_cast<std::size_t>(Index) >= FImageResourceList.size()) return nullptr;
  return FImageResourceList[static_cast<std::size_t>(Index)].get();
}

TkmHashValue* TkmCustomDocumentEngine::GetImageResourceHash(int Index) const {
  if (Index < 0 || static_cast<std::size_t>(Index) >= FImageResourceHashList.size()) return nullptr;
  return FImageResourceHashList[static_cast<std::size_t>(Index)];
}

int TkmCustomDocumentEngine::FindImageResourceIndex(TStream& AInput, TkmHashValue& HashValue) {
  if (!FCapabilities.Contains(TkmCapabilityKind::ckImageReusable) || !FPreferences->GetUseImagesAsResources())
    return -1;
  HashValue.SetHashValue(FMD5ImageHash.GetHash(AInput));
  for (std::size_t i = 0; i < FImageResourceHashList.size(); ++i) {
    const TkmHashValue& entry = *FImageResourceHashList[i];
    if (entry.GetHasDigest() && TkmMD5::CompareHash(entry.GetHashValue(), HashValue.GetHashValue()))
      return static_cast<int>(i);
  }
  return -1;
}

int TkmCustomDocumentEngine::AppendImageResource(std::unique_ptr<TGraphic> AGraphic) {
  FHashValueList.push_back(std::make_unique<TkmHashValue>());
  FImageResourceHashList.push_back(FHashValueList.back().get());
  FImageResourceList.push_back(std::move(AGraphic));
  return static_cast<int>(FImageResourceList.size()) - 1;
}

int TkmCustomDocumentEngine::GetImageResourceIndex(std::unique_ptr<TGraphic> AGraphic) {
  TkmHashValue hash;
  int found = -1;
  // Without sharing no digest is computed, so the picture need not be saved.
  if (FCapabilities.Contains(TkmCapabilityKind::ckImageReusable) && FPreferences->GetUseImagesAsResources()) {
    TMemoryStream saved;
    TBytes bytes = AGraphic->SaveToBytes();
    // The raster operation recorded on a bitmap decides how it is written
    // (an ordinary picture, the colours or the mask of a masked pair), so it
    // is part of what makes two resources the same.
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(AGraphic.get()); bitmap && bitmap->GetCopyMode() != SRCCOPY)
      ByteWriter(bytes).U32(bitmap->GetCopyMode());
    if (!bytes.empty()) saved.WriteBuffer(bytes.data(), bytes.size());
    found = FindImageResourceIndex(saved, hash);
  }
  if (found < 0) {
    const int index = AppendImageResource(std::move(AGraphic));
    *FImageResourceHashList.back() = hash;
    return index;
  }
  TkmHashValue& entry = *FImageResourceHashList[static_cast<std::size_t>(found)];
  entry.FEqual = true;
  entry.FObjectnumber = std::to_string(found) + "0";
  return found;
}

int TkmCustomDocumentEngine::GetImageResourceIndex(TStream& AStream) {
  auto jpeg = std::make_unique<TJPEGImage>();
  try {
    jpeg->LoadFromBytes(ReadAll(AStream));
  } catch (const EInvalidGraphic&) {
    throw EUnsupportedGraphics();
  }
  return GetImageResourceIndex(std::move(jpeg));
}

int TkmCustomDocumentEngine::AddImageAsResource(const TGraphic& AGraphic) {
  return AddImageAsResource(AGraphic, true);
}

int TkmCustomDocumentEngine::AddImageAsResource(const TGraphic& AGraphic, bool AResource) {
  if (!FIsDocumentStarted || !FCapabilities.Contains(TkmCapabilityKind::ckImage)) return -1;
  FPreferences->SetUseImagesAsResources(AResource);
  std::unique_ptr<TGraphic> copy = AGraphic.Clone();
  if (!copy) {
    ReportError(EUnsupportedGraphics());
    return -1;
  }
  return GetImageResourceIndex(std::move(copy));
}

// ---- Recording ------------------------------------------------------------------

bool TkmCustomDocumentEngine::CanRecordImage() const {
  return FIsDocumentStarted && FCapabilities.Contains(TkmCapabilityKind::ckImage) &&
         FItemsToRender.Contains(TkmItemsToRenderKind::irImage);
}

std::unique_ptr<TkmImageItem> TkmCustomDocumentEngine::NewImageItem(const TkmRect& Rect) const {
  auto item = std::make_unique<TkmImageItem>(Rect);
  item->SetSettings(*FImageSettings);
  if (FImageSettings->GetIsFrame()) {
    item->SetFrame(*FFrame);
    item->SetPen(FPen);
  }
  return item;
}

void TkmCustomDocumentEngine::DrawImage(const TkmRect& ImageRect, const TGraphic& AGraphic) {
  if (!CanRecordImage()) return;
  const TkmRect r = NativeRect(ImageRect);
  CreateImageItem(r, AddImageAsResource(AGraphic, FPreferences->GetUseImagesAsResources()));
}

void TkmCustomDocumentEngine::DrawImage(double X, double Y, const TGraphic& AGraphic) {
  if (!CanRecordImage()) return;
  const int index = AddImageAsResource(AGraphic, FPreferences->GetUseImagesAsResources());
  // Picture pixels are taken at the input resolution, the horizontal one for
  // both sizes, so that a picture's pixels stay square.
  const double x = NativeXPos(X), y = NativeYPos(Y), f = CPixelsPerInch / FInputXRes;
  CreateImageItem(kmRect(x, y, x + AGraphic.GetWidth() * f, y + AGraphic.GetHeight() * f), index);
}

void TkmCustomDocumentEngine::DrawImage(const TkmRect& ImageRect, int Index) {
  if (!CanRecordImage()) return;
  CreateImageItem(NativeRect(ImageRect), Index);
}

// A picture in a table cell: tables are recorded by the paragraph and table
// layout, which does not exist yet, so no table is ever open to take it.
void TkmCustomDocumentEngine::DrawImage(int, double, double, const TGraphic&) {}

void TkmCustomDocumentEngine::CreateImageItem(const TkmRect& ImageRect, int Index) {
  const TGraphic* picture = GetGraphicResource(Index);
  if (picture == nullptr) return;
  const TkmRect r = kmRect(ImageRect.Left + FBandRect.Left, ImageRect.Top + FBandRect.Top,
                           ImageRect.Right + FBandRect.Left, ImageRect.Bottom + FBandRect.Top);
  std::unique_ptr<TkmImageItem> item = NewImageItem(r);
  const TkmImageSettings& s = *FImageSettings;
  const double gw = picture->GetWidth(), gh = picture->GetHeight();
  const double X = item->GetX(), Y = item->GetY();
  if (s.GetAutoSize()) {
    double w = gw, h = gh;
    if (s.GetSourceDPI() != -1) {
      // A resolution of 0 (or below) means "as the screen": never a division by zero.
      const double dpi = s.GetSourceDPI() > 0 ? s.GetSourceDPI() : CPixelsPerInch;
      w = gw * CPixelsPerInch / dpi;
      h = gh * CPixelsPerInch / dpi;
    }
    item->SetWidth(w);
    item->SetHeight(h);
    item->SetDisplayRect(kmRect(X, Y, X + w, Y + h));
  } else {
    const double c = item->GetWidth(), d = item->GetHeight();
    const bool larger = gw > c || gh > d;
    double e = gw, g = gh;
    if (s.GetStretch() || (s.GetKeepAspectRatio() && larger)) {
      e = c;
      g = d;
      if (s.GetKeepAspectRatio() && gw > 0 && gh > 0) {
        const double ratio = gw / gh, g1 = c / ratio, e1 = d * ratio;
        const bool byHeight = gw > gh ? g1 > d : !(e1 > c);
        e = byHeight ? e1 : c;
        g = byHeight ? d : g1;
      }
    } else if (larger) {
      // Clipped to the box: one picture pixel per native unit, never more
      // than the picture has, so the clipped part is not stretched.
      e = std::min(gw, c);
      g = std::min(gh, d);
    }
    item->SetWidth(RoundSize(e));
    item->SetHeight(RoundSize(g));
    if (s.GetCenter()) {
      item->SetX(X + (c - e) / 2);
      item->SetY(Y + (d - g) / 2);
    }
  }
  // A copied bitmap has a fresh canvas, whose brush is the default one.
  if (dynamic_cast<const TBitmap*>(picture) != nullptr) item->SetBrush(TBrush());
  else item->SetBrush(FBrush);
  item->SetIndexNo(Index);
  AddDocumentItem(std::move(item));
}

void TkmCustomDocumentEngine::DrawJPEGDirect(const TkmRect& ARect, int AImagePixelWidth, int AImagePixelHeight,
                                             TStream& AStream) {
  if (!CanRecordImage()) return;
  // The caller's bytes are copied at once: the item and the resource list
  // keep their own, so the caller may free or reuse the stream.
  TMemoryStream copy;
  copy.LoadFromStream(AStream);
  int index = -1;
  try {
    index = GetImageResourceIndex(copy);
  } catch (const EUnsupportedGraphics& error) {
    ReportError(error);
    return;
  }
  FIsImageStream = true;
  // Placed with the band origin like every other drawing call.
  const TkmRect n = NativeRect(ARect);
  const TkmRect r = kmRect(n.Left + FBandRect.Left, n.Top + FBandRect.Top, n.Right + FBandRect.Left,
                           n.Bottom + FBandRect.Top);
  auto item = std::make_unique<TkmImageStream>(r);
  item->SetSettings(*FImageSettings);
  if (FImageSettings->GetIsFrame()) {
    item->SetFrame(*FFrame);
    item->SetPen(FPen);
  }
  item->SetBrush(FBrush);
  item->GetStream().LoadFromStream(copy);
  item->SetImageWidth(AImagePixelWidth);
  item->SetImageHeight(AImagePixelHeight);
  item->SetIndexNo(index);
  AddDocumentItem(std::move(item));
}

void TkmCustomDocumentEngine::DrawJPEGDirect(const TkmRect& ImageRect, const TGraphic& AGraphic) {
  if (!CanRecordImage()) return;
  const auto* jpeg = dynamic_cast<const TJPEGImage*>(&AGraphic);
  if (jpeg == nullptr || jpeg->Empty()) {
    // Only JPEG data can pass through as it is.
    ReportError(EUnsupportedGraphics());
    return;
  }
  TMemoryStream bytes;
  bytes.WriteBuffer(jpeg->Data().data(), jpeg->Data().size());
  DrawJPEGDirect(ImageRect, jpeg->GetWidth(), jpeg->GetHeight(), bytes);
}

void TkmCustomDocumentEngine::EncodeImagewithImageMask(double X, double Y, TStream& ASourceImage,
                                                       TStream& AMaskImage) {
  if (!CanRecordImage() || FCurrentDocumentItemList == nullptr) return;
  std::unique_ptr<TBitmap> source = LoadBitmap(ASourceImage);
  std::unique_ptr<TBitmap> mask = LoadBitmap(AMaskImage);
  mask->SetPixelFormat(TPixelFormat::pf1bit);
  source->SetCopyMode(SRCINVERT);
  mask->SetCopyMode(SRCAND);
  auto sourceItem = std::make_unique<TkmImageItem>(kmRect(X, Y, X + source->GetWidth(), Y + source->GetHeight()));
  auto maskItem = std::make_unique<TkmImageItem>(kmRect(X, Y, X + mask->GetWidth(), Y + mask->GetHeight()));
  sourceItem->SetIsFromMetafile(true);
  maskItem->SetIsFromMetafile(true);
  sourceItem->SetIndexNo(AppendImageResource(std::move(source)));
  maskItem->SetIndexNo(AppendImageResource(std::move(mask)));
  FCurrentDocumentItemList->push_back(std::move(sourceItem));
  FCurrentDocumentItemList->push_back(std::move(maskItem));
}

// ---- Bitmaps for output engines ---------------------------------------------------

std::unique_ptr<TBitmap> TkmCustomDocumentEngine::GetImageAsBitmap(const TkmImageItem& AImageObject) const {
  const TGraphic* picture = GetGraphicResource(AImageObject.GetIndexNo());
  if (picture == nullptr) return nullptr;
  return GetImageAsBitmap(AImageObject, *picture, AImageObject.GetBrush(),
                          AImageObject.GetSettings().GetImagePixelFormat());
}

TkmCustomDocumentEngine::TkmItemBitmapLayout TkmCustomDocumentEngine::ItemBitmapLayout(
    const TkmImageItem& AImageObject, const TGraphic& APicture) const {
  const TkmImageSettings& s = AImageObject.GetSettings();
  const bool canStretch = FCapabilities.Contains(TkmCapabilityKind::ckImageStretch);
  const bool canFrame = FCapabilities.Contains(TkmCapabilityKind::ckImageFrame);
  const int pw = APicture.GetWidth(), ph = APicture.GetHeight();
  const int W = std::max(1, RoundSize(AImageObject.GetWidth())), H = std::max(1, RoundSize(AImageObject.GetHeight()));
  const TkmRect& box = AImageObject.GetDisplayRect();
  const bool wider = pw > box.Right - box.Left, taller = ph > box.Bottom - box.Top;
  const int cx = RoundSize((W - pw) / 2.0), cy = RoundSize((H - ph) / 2.0);

  // The bitmap's size and where the picture goes: stretched over the whole
  // bitmap, or unscaled at (x, y) and clipped by the bitmap's edges.
  int bw = pw, bh = ph, x = 0, y = 0;
  bool stretch = false;
  const bool scaled = s.GetStretch() || s.GetAutoSize() || (s.GetKeepAspectRatio() && (wider || taller));
  if (scaled) {
    // An engine that scales pictures itself gets them at their own resolution.
    if (!canStretch) {
      bw = W;
      bh = H;
      stretch = true;
    }
  } else if (!s.GetCenter()) {
    bw = canFrame && !wider ? pw : W;
    bh = canFrame && !taller ? ph : H;
  } else if (!canFrame || (wider && taller)) {
    bw = W;
    bh = H;
    x = cx;
    y = cy;
  } else if (wider) {
    bw = W;
    x = cx;
  } else if (taller) {
    bh = H;
    y = cy;
  }

  // Where the picture is drawn when it is stretched.
  TRect target{0, 0, bw, bh};
  // An engine that scales pictures itself places the bitmap over the item,
  // whatever its pixel count. A bitmap that would need more pixels than
  // kMaxItemBitmapPixels (a metafile with a huge frame, a page placed as one
  // picture) is made smaller by one factor in both directions and the picture
  // stretched into it: the same drawing at a lower resolution instead of
  // gigabytes of pixels.
  const double pixels = static_cast<double>(std::max(1, bw)) * std::max(1, bh);
  if (canStretch && pixels > kMaxItemBitmapPixels) {
    const double k = std::sqrt(kMaxItemBitmapPixels / pixels);
    auto scaled = [k](int v) { return static_cast<int>(std::floor(v * k)); };
    target = stretch ? TRect{0, 0, scaled(bw), scaled(bh)} : TRect{scaled(x), scaled(y), scaled(x + pw), scaled(y + ph)};
    bw = scaled(bw);
    bh = scaled(bh);
    stretch = true;
  }
  if (!stretch) target = TRect{x, y, x + pw, y + ph};
  return {std::max(1, bw), std::max(1, bh), target, stretch};
}

bool TkmCustomDocumentEngine::ImageFillShows(const TkmImageItem& AImageObject, const TGraphic& APicture) const {
  // The fill is the transparent colour of a transparent item.
  if (AImageObject.GetSettings().GetTransparent()) return true;
  // A metafile paints only what it draws; a picture with transparent
  // pixels lets the fill through them.
  if (dynamic_cast<const TMetafile*>(&APicture) != nullptr || APicture.GetTransparent()) return true;
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(&APicture);
      bitmap != nullptr && bitmap->GetBitCount() == 32 && bitmap->GetAlphaFormat() == TAlphaFormat::afDefined) {
    return true;
  }
  // An opaque picture hides the fill wherever it covers the bitmap.
  const TkmItemBitmapLayout l = ItemBitmapLayout(AImageObject, APicture);
  const TRect& t = l.Target;
  return !(t.Left <= 0 && t.Top <= 0 && t.Right >= l.Width && t.Bottom >= l.Height);
}

std::unique_ptr<TBitmap> TkmCustomDocumentEngine::GetImageAsBitmap(const TkmImageItem& AImageObject,
                                                                   const TGraphic& APicture,
                                                                   const TBrush& Fill,
                                                                   TPixelFormat APixelFormat) const {
  const TkmImageSettings& s = AImageObject.GetSettings();
  const TkmItemBitmapLayout l = ItemBitmapLayout(AImageObject, APicture);
  const int bw = l.Width, bh = l.Height;
  const TRect target = l.Target;
  const bool stretch = l.Stretch;
  auto bitmap = std::make_unique<TBitmap>(std::max(1, bw), std::max(1, bh), APixelFormat);
  bitmap->Fill(clWhite);
  TCanvas& canvas = bitmap->Canvas();
  canvas.SetBrush(Fill);
  canvas.FillRect(TRect{0, 0, bitmap->GetWidth(), bitmap->GetHeight()});
  if (stretch) canvas.StretchDraw(target, APicture);
  else canvas.Draw(target.Left, target.Top, APicture);
  if (s.GetTransparent()) {
    bitmap->SetCopyMode(SRCAND);
    bitmap->SetTransparent(true);
    bitmap->SetTransparentColor(Fill.GetColor());
  }
  return bitmap;
}

std::unique_ptr<TMemoryStream> TkmCustomDocumentEngine::GetBitmapAsJPGGIFStream(const TBitmap& ABitmap, bool,
                                                                                 int JPEGQuality) {
  return BitmapToJPEGStream(ABitmap, JPEGQuality);
}

std::unique_ptr<TMemoryStream> TkmCustomDocumentEngine::GetBitmapAsPNGStream(const TBitmap& ABitmap,
                                                                              TColor ATransColor) {
  return BitmapToPNGStream(ABitmap, ATransColor);
}

void TkmCustomDocumentEngine::EncodeImage(TkmImageItem&) {}
void TkmCustomDocumentEngine::EncodeImageStream(TkmImageStream&) {}

void TkmCustomDocumentEngine::SetBackgroundImage(const TGraphic* Value) {
  FBackgroundImage = Value ? Value->Clone() : nullptr;
}

}  // namespace km
