// Measurement units, the band rectangle and the settings setters that convert.

#include "kmCstDocEng.h"
#include "kmDocSettingsShared.h"
#include "kmMath.h"
#include "kmScreen.h"

namespace km {

// The new factor is pushed into the page, text formatting and table settings so that all of them
// convert with the same factor as this engine.
void TkmCustomDocumentEngine::SetMeasurementUnit(TkmUnitType Value) {
  FMeasurementUnit = Value;
  const double factor = CalculateNativeUnitFactor(Value);
  FNativeConversionFactor = factor;
  FPage->SetNativeFactor(factor);
  FTextFormatting->SetNativeFactor(factor);
  FTableSettings->SetNativeFactor(factor);
}

// Every position and length a caller passes comes through here: absurd
// values (NaN, infinities, 1e300) are bounded once, so that no later sum or
// conversion to integer pixels can overflow.
double TkmCustomDocumentEngine::NativeXPos(double X) const {
  double result = X * FNativeConversionFactor;
  // A factor of exactly 1.0 means the input is in input-resolution pixels and is rescaled to
  // CPixelsPerInch; with FInputXRes equal to 2 × CPixelsPerInch, X = 100 becomes 50.
  if (FNativeConversionFactor == 1.0) result = result * CPixelsPerInch / FInputXRes;
  return BoundCoordinate(result);
}

double TkmCustomDocumentEngine::NativeYPos(double Y) const {
  double result = Y * FNativeConversionFactor;
  if (FNativeConversionFactor == 1.0) result = result * CPixelsPerInch / FInputYRes;
  return BoundCoordinate(result);
}

TkmRect TkmCustomDocumentEngine::NativeRect(const TkmRect& Rect) const {
  // Each edge is converted on its own and the corners are never reordered, so Left > Right stays
  // that way.
  return kmRect(NativeXPos(Rect.Left), NativeYPos(Rect.Top), NativeXPos(Rect.Right), NativeYPos(Rect.Bottom));
}

// Points are converted in place and shifted by the band rectangle's top-left; a second call on the
// same points converts them again.
void TkmCustomDocumentEngine::ClipShapeCoordinates(std::span<TkmPoint> Points) const {
  for (TkmPoint& p : Points) {
    p.X = NativeXPos(p.X) + FBandRect.Left;
    p.Y = NativeYPos(p.Y) + FBandRect.Top;
  }
}

void TkmCustomDocumentEngine::SetReferencePoint(TkmReferencePoint Value) {
  FReferencePoint = Value;
  // The band rectangle is recalculated at once; before the document starts, the old rectangle is
  // kept.
  CalculateBandRect();
}

void TkmCustomDocumentEngine::SetBandType(TkmBandType Value) {
  FBandType = Value;
  CalculateBandRect();
}

void TkmCustomDocumentEngine::CalculateBandRect() {
  // Without a started document or a current page, FBandRect is left unchanged.
  if (!FIsDocumentStarted) return;
  const TkmPageItem* page = CurrentPageItem();
  if (!page) return;
  const TkmPageSettings& s = page->GetSettings();
  const double W = s.NativeWidth(), H = s.NativeHeight();
  const double LM = s.NativeLeftMargin(), RM = s.NativeRightMargin();
  const double TM = s.NativeTopMargin(), BM = s.NativeBottomMargin();
  const double HH = s.NativeHeaderHeight(), FH = s.NativeFooterHeight();
  // rpPage and rpMargin ignore the band type and are not scaled by f; only rpBand goes on to the
  // per-band rows below.
  switch (FReferencePoint) {
    case TkmReferencePoint::rpPage:
      FBandRect = kmRect(0, 0, W, H);
      return;
    case TkmReferencePoint::rpMargin:
      FBandRect = kmRect(LM, TM, W - RM, H - BM);
      return;
    case TkmReferencePoint::rpBand:
      break;
  }
  // The vertical input resolution scales both axes.
  const double f = FInputYRes / CPixelsPerInch;
  double top = 0, bottom = 0;
  switch (FBandType) {
    case TkmBandType::btContent:
      top = TM + HH;
      bottom = H - FH - BM;
      break;
    case TkmBandType::btHeader:
      top = TM;
      bottom = TM + HH;
      break;
    case TkmBandType::btFooter:
      top = H - FH - BM;
      bottom = H - BM;
      break;
    case TkmBandType::btWatermark:
    case TkmBandType::btStamp:
      top = TM;
      bottom = H - BM;
      break;
  }
  // With f = 2, a header band with TM = 20 and HH = 30 gives top 40 and bottom 100; watermark and
  // stamp bands span the whole area between the margins.
  FBandRect = kmRect(LM * f, top * f, (W - RM) * f, bottom * f);
}

// Only render mode, rise and opacity are taken from Value.
void TkmCustomDocumentEngine::SetTextEffects(const TkmTextEffects& Value) {
  FTextEffects->SetTextRenderMode(Value.GetTextRenderMode());
  FTextEffects->SetTextRise(Value.GetTextRise());
  FTextEffects->SetOpacity(Value.GetOpacity());
}

void TkmCustomDocumentEngine::SetTextFormatting(const TkmTextFormatting& Value) {
  const double f = FNativeConversionFactor;
  TkmTextFormatting& own = *FTextFormatting;
  // Indents are lengths and are scaled into native units (factor 2: indent 5 becomes 10); spacing
  // and alignment are copied unscaled.
  own.FLeftIndent = Value.FLeftIndent * f;
  own.FRightIndent = Value.FRightIndent * f;
  own.FFirstLineIndent = Value.FFirstLineIndent * f;
  own.FBeforeSpace = Value.FBeforeSpace;
  own.FLineSpacing = Value.FLineSpacing;
  own.FAlignment = Value.FAlignment;
  own.FBorder.Assign(Value.FBorder);
}

void TkmCustomDocumentEngine::SetTableSettings(const TkmTableSettings& Value) {
  const double f = FNativeConversionFactor;
  TkmTableSettings& own = *FTableSettings;
  // Widths, heights and every edge of the internal margin are scaled by the factor; the three
  // flags are copied as they are.
  own.FColumnWidth = Value.FColumnWidth * f;
  own.FRowHeight = Value.FRowHeight * f;
  own.FTitleHeight = Value.FTitleHeight * f;
  own.FInternalMargin = kmRect(Value.FInternalMargin, f);
  own.FAutoAdjustColumnWidth = Value.FAutoAdjustColumnWidth;
  own.FEnableTitle = Value.FEnableTitle;
  own.FRepeatTitle = Value.FRepeatTitle;
}

void TkmCustomDocumentEngine::SetSettings(TkmDocSettings* Value) {
  // The engine is unregistered from the previous settings object, both from its engine list and
  // from free notification, before switching; a null Value just detaches it.
  if (FSettings) {
    FSettings->RemoveEngineFromList(this);
    RemoveFreeNotification(FSettings);
  }
  FSettings = Value;
  if (!Value) return;
  Value->AddEngineToList(this);
  FreeNotification(Value);
  FBackgroundColor = Value->GetBackgroundColor();
  SetBackgroundImage(Value->GetBackgroundImage());
  FBackgroundImageDisplayType = Value->GetBackgroundImageDisplayType();
  FDocInfo->Assign(Value->GetDocInfo());
  FPage->Assign(Value->GetPage());
  FPreferences->Assign(Value->GetPreferences());
  // The unit is set last, so its factor reaches the page object assigned just above.
  SetMeasurementUnit(Value->GetMeasurementUnit());
}

}  // namespace km
