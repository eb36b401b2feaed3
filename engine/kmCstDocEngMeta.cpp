// The page canvas and the hand-off of metafiles to the interpreter.

#include <algorithm>
#include <cmath>
#include <optional>

#include "kmCstDocEng.h"
#include "kmMath.h"
#include "kmMetafileProcessor.h"
#include "kmScreen.h"

namespace km {

namespace {

// A rounded device coordinate that fits a canvas call.
int DeviceCoordinate(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(Round(std::clamp(v, -1.0e8, 1.0e8)));
}

// Plays `source` scaled into `dest` on a new metafile of the given size.
std::unique_ptr<TMetafile> Rerecord(const TMetafile& source, int width, int height, const TRect& dest) {
  auto copy = std::make_unique<TMetafile>();
  copy->SetWidth(width);
  copy->SetHeight(height);
  {
    TMetafileCanvas canvas(*copy);
    canvas.StretchDraw(dest, source);
  }
  return copy;
}

}  // namespace

void TkmCustomDocumentEngine::PlayMetafile(TMetafile& Metafile) {
  if (!FIsDocumentStarted) return;
  ProcessMetafile(0, 0, Metafile);
}

void TkmCustomDocumentEngine::PlayMetafile(double X, double Y, TMetafile& Metafile) {
  if (!FIsDocumentStarted) return;
  ProcessMetafile(NativeXPos(X), NativeYPos(Y), Metafile);
}

void TkmCustomDocumentEngine::PlayMetafile(const TkmRect& DestRect, TMetafile& Metafile) {
  if (!FIsDocumentStarted) return;
  // The interpreter stretches the picture's frame into the rectangle itself,
  // so every record keeps what the interpreter makes of it and pictures of
  // any reference resolution land alike. A rectangle given right to left or
  // bottom to top is taken the usual way round.
  const double l = NativeXPos(DestRect.Left), t = NativeYPos(DestRect.Top);
  const double r = NativeXPos(DestRect.Right), b = NativeYPos(DestRect.Bottom);
  FMetafileRect = kmRect(std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b));
  FMetafileIntoRect = true;
  ProcessMetafile(0, 0, Metafile);
  FMetafileIntoRect = false;
}

void TkmCustomDocumentEngine::ProcessMetafile(double AX, double AY, TMetafile& AMetafile) {
  TkmItemList* list = FCurrentDocumentItemList;
  const std::size_t before = list ? list->size() : 0;
  const std::size_t resourcesBefore = FImageResourceList.size(), hashesBefore = FHashValueList.size();
  const double x = AX + FBandRect.Left, y = AY + FBandRect.Top;
  const bool intoRect = FMetafileIntoRect;
  const TkmRect rect = FMetafileRect;
  FMetafileIntoRect = false;
  std::optional<TkmRect> picture;  // where the metafile's frame landed
  {
    TkmMetafileProcessor processor(*this);
    processor.SetCombineCharsToSentence(true);
    const bool inputRes = FCapabilities.Contains(TkmCapabilityKind::ckInputRes) ||
                          (FInputXRes == CPixelsPerInch && FInputYRes == CPixelsPerInch);
    if (inputRes) {
      if (intoRect) processor.SetPlacement(rect);
      processor.Execute(AMetafile, x, y);
      picture = processor.GetPictureRect();
    } else {
      // An engine that does not take the input resolution gets the metafile
      // stretched over the page (or into its rectangle) in native units.
      const TkmPageItem* current = CurrentPageItem();
      const TkmPageSettings& ps = current ? current->GetSettings() : *FPage;
      const TRect page{0, 0, DeviceCoordinate(ps.NativeWidth()), DeviceCoordinate(ps.NativeHeight())};
      const TRect dest = intoRect ? TRect{DeviceCoordinate(rect.Left), DeviceCoordinate(rect.Top),
                                          DeviceCoordinate(rect.Right), DeviceCoordinate(rect.Bottom)}
                                  : page;
      auto copy = Rerecord(AMetafile, page.Right, page.Bottom, dest);
      processor.SetDeviceScale(1.0, 1.0);  // the copy is in native units already
      processor.Execute(*copy, x, y);
    }
  }
  if (!FMetafileAsImage) return;
  // The metafile is placed as one picture instead of its items. Only what
  // this metafile added is dropped; earlier drawing on the page stays.
  if (list && list->size() > before) list->erase(list->begin() + static_cast<std::ptrdiff_t>(before), list->end());
  // So are the pictures its bitmap records stored: no item names them any
  // more. Resources and their hash entries are appended together, so both
  // go back to where they were.
  if (FImageResourceList.size() > resourcesBefore) {
    FImageResourceList.resize(resourcesBefore);
    FImageResourceHashList.resize(resourcesBefore);
  }
  if (FHashValueList.size() > hashesBefore) FHashValueList.resize(hashesBefore);
  const double unitX = NativeXPos(1.0), unitY = NativeYPos(1.0);
  // The picture covers what its items would have covered: the frame where
  // the interpreter placed it, stretched over it whatever its reference
  // resolution.
  if (!picture && intoRect) picture = kmRect(rect.Left + FBandRect.Left, rect.Top + FBandRect.Top,
                                             rect.Right + FBandRect.Left, rect.Bottom + FBandRect.Top);
  // A picture at its own size already covers its frame there.
  const double f = CPixelsPerInch / FInputXRes;
  const bool ownSize = !intoRect && picture &&
                       std::fabs(picture->Right - picture->Left - AMetafile.GetWidth() * f) <= 1.0 &&
                       std::fabs(picture->Bottom - picture->Top - AMetafile.GetHeight() * f) <= 1.0;
  if (picture && !ownSize && unitX != 0 && unitY != 0) {
    const TkmRect r = kmRect(picture->Left - FBandRect.Left, picture->Top - FBandRect.Top,
                             picture->Right - FBandRect.Left, picture->Bottom - FBandRect.Top);
    const std::size_t count = list ? list->size() : 0;
    DrawImage(kmRect(r.Left / unitX, r.Top / unitY, r.Right / unitX, r.Bottom / unitY), AMetafile);
    if (list && list->size() > count) {
      if (auto* image = dynamic_cast<TkmImageItem*>(list->back().get())) {
        image->SetX(picture->Left);
        image->SetY(picture->Top);
        image->SetWidth(picture->Right - picture->Left);
        image->SetHeight(picture->Bottom - picture->Top);
        image->SetDisplayRect(*picture);
        TkmImageSettings& s = image->GetSettings();
        s.SetStretch(true);
        s.SetAutoSize(false);
        s.SetCenter(false);
        s.SetKeepAspectRatio(false);
      }
    }
  } else {
    DrawImage(unitX != 0 ? AX / unitX : 0.0, unitY != 0 ? AY / unitY : 0.0, AMetafile);
  }
  FMetafileAsImage = false;
}

void TkmCustomDocumentEngine::OpenCanvas(int Width, int Height) {
  FCanvas.reset();
  if (!FMetafile) return;
  FMetafile->SetWidth(Width);
  FMetafile->SetHeight(Height);
  FCanvas = std::make_unique<TMetafileCanvas>(*FMetafile);
}

bool TkmCustomDocumentEngine::CloseCanvas() {
  if (!FCanvas) return false;
  FCanvas.reset();
  return true;
}

void TkmCustomDocumentEngine::FlushCanvas() {
  if (CloseCanvas() && FMetafile) ProcessMetafile(0, 0, *FMetafile);
}

}  // namespace km
