/*
 * Implements the engine's settings objects: a paper-size lookup in inches, page settings,
 * preferences, document info, image, frame, border, text-formatting and table settings. Setters
 * take lengths in the owner's unit, multiply them by a native factor and mostly pass them through
 * BoundCoordinate, and getters divide by the same factor. Page, preference and doc-info setters
 * with a shared owner first pass the new value to linked objects through the owner's PassOn
 * callbacks. Those callbacks change only objects still holding this object's old value, and the
 * object's own field is stored afterwards. The Assign methods copy stored values field by field
 * and never propagate.
 */
#include "kmDocSettings.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "kmCstDocEng.h"
#include "kmDocSettingsShared.h"
#include "kmEngineErrors.h"
#include "kmMath.h"
#include "kmScreen.h"

namespace km {

namespace {

// Paper sizes in inches, width x height, indexed by TkmPaperSize. The table
// keeps its historical values: ps11X17 is 10 x 17, Ledger, FanfoldUS and EnvB6
// are stored wider than tall.
constexpr std::array<TkmPaperDimensions, 44> kPaperSizes = {{
    {8.5, 11},          {8.5, 11},          {11, 17},           {17, 11},
    {8.5, 14},          {5.5, 8.5},         {7.25, 10.5},       {11.6929, 16.5354},
    {8.2677, 11.6929},  {8.2677, 11.6929},  {5.8267, 8.2677},   {9.8425, 13.8976},
    {6.9291, 9.8425},   {8.5, 13},          {8.4645, 10.8267},  {10, 14},
    {10, 17},           {8.5, 11},          {4.125, 9.5},       {4.5, 10.375},
    {4.75, 11},         {5, 11.5},          {17, 22},           {22, 34},
    {34, 44},           {4.3307, 8.6614},   {6.3779, 9.0157},   {12.7559, 18.0314},
    {9.1057, 12.7559},  {4.4881, 6.3779},   {4.4881, 9.0157},   {9.8425, 13.8976},
    {6.9291, 9.8425},   {6.9291, 4.9212},   {4.3307, 9.0551},   {3.875, 7.5},
    {3.625, 6.5},       {14.875, 11},       {8.5, 12},          {9.8425, 13.8976},
    {0, 0},             {33.11, 46.81},     {23.39, 33.11},     {16.54, 23.39},
}};

}  // namespace

// Indexes the table by the enum's ordinal. Any ordinal past the 44 entries yields {0, 0} instead
// of reading beyond the array.
TkmPaperDimensions PaperSizeInches(TkmPaperSize size) {
  auto i = static_cast<std::size_t>(size);
  return i < kPaperSizes.size() ? kPaperSizes[i] : TkmPaperDimensions{0, 0};
}

// ---------------------------------------------------------------------------
// TkmPageSettings

TkmPageSettings::TkmPageSettings() {
  // The default page is portrait A4. Inches times 72 points times CPointsToPixels gives native
  // units, so an 8.5-inch side becomes 612 * CPointsToPixels.
  const TkmPaperDimensions a4 = PaperSizeInches(TkmPaperSize::A4);
  FWidth = a4.Width * 72 * CPointsToPixels;
  FHeight = a4.Height * 72 * CPointsToPixels;
}

void TkmPageSettings::SetPaperSize(TkmPaperSize value) {
  // The old size is captured before this page changes. Only linked pages still showing that old
  // size follow, so a page with its own deviating size keeps it.
  if (FShared) {
    const TkmPaperSize old = FPaperSize;
    FShared->PassOnPage([&](TkmPageSettings& page) {
      // Recursing through SetPaperSize instead of assigning the field lets each linked page
      // recompute width and height for its own orientation.
      if (page.FPaperSize == old) page.SetPaperSize(value);
    });
  }
  FPaperSize = value;
  // Custom keeps the current width and height, which only SetWidth and SetHeight can change from
  // here on.
  if (value == TkmPaperSize::Custom) return;
  TkmPaperDimensions d = PaperSizeInches(value);
  // Table entries are stored as in the table; landscape swaps them, so 8.5 x 11 becomes 11 x 8.5
  // before scaling.
  if (FOrientation == TPrinterOrientation::poLandscape) std::swap(d.Width, d.Height);
  FWidth = d.Width * 72 * CPointsToPixels;
  FHeight = d.Height * 72 * CPointsToPixels;
}

// Used through a member pointer by all six margin and band setters. With factor 2, a value of 10
// is stored as 20 (after bounding) and reads back as 20 / 2 = 10.
void TkmPageSettings::SetNativeLength(double TkmPageSettings::*field, double value) {
  const double native = BoundCoordinate(value * FNativeFactor);
  if (FShared) {
    const double old = this->*field;
    FShared->PassOnPage([&](TkmPageSettings& page) {
      // Linked pages receive this page's native value, not the caller's value scaled by their own
      // factor.
      if (page.*field == old) page.*field = native;
    });
  }
  this->*field = native;
}

void TkmPageSettings::SetWidth(double value) {
  // Outside Custom the width comes from the paper table, so the call does nothing.
  if (FPaperSize != TkmPaperSize::Custom) return;
  const double native = BoundCoordinate(value * FNativeFactor);
  if (FShared) {
    const double old = FWidth;
    FShared->PassOnPage([&](TkmPageSettings& page) {
      // A linked page follows only if it is also Custom and still has the same old width.
      if (page.FPaperSize == TkmPaperSize::Custom && page.FWidth == old) page.FWidth = native;
    });
  }
  FWidth = native;
}

void TkmPageSettings::SetHeight(double value) {
  // As in SetWidth, a non-Custom page ignores the call, and linked pages follow only if Custom
  // with the same old height.
  if (FPaperSize != TkmPaperSize::Custom) return;
  const double native = BoundCoordinate(value * FNativeFactor);
  if (FShared) {
    const double old = FHeight;
    FShared->PassOnPage([&](TkmPageSettings& page) {
      if (page.FPaperSize == TkmPaperSize::Custom && page.FHeight == old) page.FHeight = native;
    });
  }
  FHeight = native;
}

void TkmPageSettings::SetOrientation(TPrinterOrientation value) {
  // The early return matters: without it the unconditional swap below would exchange width and
  // height again on a repeated call.
  if (value == FOrientation) return;
  if (FShared) {
    const TPrinterOrientation old = FOrientation;
    FShared->PassOnPage([&](TkmPageSettings& page) {
      if (page.FOrientation == old) page.SetOrientation(value);
    });
  }
  // For example, native 612 x 792 becomes 792 x 612. The paper size itself is unchanged.
  std::swap(FWidth, FHeight);
  FOrientation = value;
}

void TkmPageSettings::SetLeftMargin(double v) { SetNativeLength(&TkmPageSettings::FLeftMargin, v); }
void TkmPageSettings::SetRightMargin(double v) { SetNativeLength(&TkmPageSettings::FRightMargin, v); }
void TkmPageSettings::SetTopMargin(double v) { SetNativeLength(&TkmPageSettings::FTopMargin, v); }
void TkmPageSettings::SetBottomMargin(double v) { SetNativeLength(&TkmPageSettings::FBottomMargin, v); }
void TkmPageSettings::SetHeaderHeight(double v) { SetNativeLength(&TkmPageSettings::FHeaderHeight, v); }
void TkmPageSettings::SetFooterHeight(double v) { SetNativeLength(&TkmPageSettings::FFooterHeight, v); }

// The bin number is not a length, so it is propagated as given, with no factor or bounding.
void TkmPageSettings::SetBinNumber(int value) {
  if (FShared) {
    const int old = FBinNumber;
    FShared->PassOnPage([&](TkmPageSettings& page) {
      if (page.FBinNumber == old) page.FBinNumber = value;
    });
  }
  FBinNumber = value;
}

// Copies stored values directly, with no factor conversion, no recalculation from the paper size
// and no propagation to linked pages.
void TkmPageSettings::Assign(const TkmPageSettings& s) {
  FFooterHeight = s.FFooterHeight;
  FWidth = s.FWidth;
  FBottomMargin = s.FBottomMargin;
  FTopMargin = s.FTopMargin;
  FHeight = s.FHeight;
  FRightMargin = s.FRightMargin;
  FLeftMargin = s.FLeftMargin;
  FHeaderHeight = s.FHeaderHeight;
  FPaperSize = s.FPaperSize;
  FBinNumber = s.FBinNumber;
  FOrientation = s.FOrientation;
}

// ---------------------------------------------------------------------------
// TkmPreferences

void TkmPreferences::SetSwitch(bool TkmPreferences::*field, bool value) {
  // The same pattern as the page setters: linked preferences holding this object's old switch
  // value take the new one, then this object is set.
  if (FShared) {
    const bool old = this->*field;
    FShared->PassOnPreferences([&](TkmPreferences& p) {
      if (p.*field == old) p.*field = value;
    });
  }
  this->*field = value;
}

void TkmPreferences::SetProcessAfterEachPage(bool v) { SetSwitch(&TkmPreferences::FProcessAfterEachPage, v); }
void TkmPreferences::SetOutputToUserStream(bool v) { SetSwitch(&TkmPreferences::FOutputToUserStream, v); }
void TkmPreferences::SetOpenAfterCreate(bool v) { SetSwitch(&TkmPreferences::FOpenAfterCreate, v); }
void TkmPreferences::SetEmailAfterCreate(bool v) { SetSwitch(&TkmPreferences::FEmailAfterCreate, v); }
void TkmPreferences::SetShowSetupDialog(bool v) { SetSwitch(&TkmPreferences::FShowSetupDialog, v); }
void TkmPreferences::SetUseImagesAsResources(bool v) { SetSwitch(&TkmPreferences::FUseImagesAsResources, v); }

// CalculateVariables is copied here as well, although its own setter never propagates.
void TkmPreferences::Assign(const TkmPreferences& s) {
  FProcessAfterEachPage = s.FProcessAfterEachPage;
  FOutputToUserStream = s.FOutputToUserStream;
  FOpenAfterCreate = s.FOpenAfterCreate;
  FEmailAfterCreate = s.FEmailAfterCreate;
  FShowSetupDialog = s.FShowSetupDialog;
  FCalculateVariables = s.FCalculateVariables;
  FUseImagesAsResources = s.FUseImagesAsResources;
}

// ---------------------------------------------------------------------------
// TkmDocInfo

void TkmDocInfo::SetText(std::u16string TkmDocInfo::*field, const std::u16string& value) {
  // The old text is copied, not referenced, so the comparison inside the callback keeps the value
  // from before the change.
  if (FShared) {
    const std::u16string old = this->*field;
    FShared->PassOnDocInfo([&](TkmDocInfo& info) {
      if (info.*field == old) info.*field = value;
    });
  }
  this->*field = value;
}

void TkmDocInfo::Assign(const TkmDocInfo& s) {
  FAuthor = s.FAuthor;
  FCreator = s.FCreator;
  FKeywords = s.FKeywords;
  FSubject = s.FSubject;
  FTitle = s.FTitle;
}

// ---------------------------------------------------------------------------
// TkmImageSettings

TkmImageSettings::TkmImageSettings(TkmCustomDocumentEngine* owner)
    : FSourceDPI(static_cast<int>(CPixelsPerInch)), FOwner(owner) {}

void TkmImageSettings::SetOutputImageFormat(TkmOutputImageFormat v) {
  // Without an owner any format is accepted. With one, a rejected format throws before the field
  // is written, so the old value stays.
  if (FOwner) {
    std::u16string message;
    if (!FOwner->CheckOutputImageFormat(v, message)) throw ExInvalidImageFormat();
  }
  FOutputImageFormat = v;
}

void TkmImageSettings::Assign(const TkmImageSettings& s) {
  // Setting the format first means a rejection throws before any other field is copied, leaving
  // this object as it was.
  SetOutputImageFormat(s.FOutputImageFormat);
  FCenter = s.FCenter;
  FAutoSize = s.FAutoSize;
  FStretch = s.FStretch;
  FTransparent = s.FTransparent;
  FKeepAspectRatio = s.FKeepAspectRatio;
  FInclination = s.FInclination;
  FIsFrame = s.FIsFrame;
  FSourceDPI = s.FSourceDPI;
  FImagePixelFormat = s.FImagePixelFormat;
  FJPEGQuality = s.FJPEGQuality;
  FOpacity = s.FOpacity;
}

// ---------------------------------------------------------------------------
// TkmFrame

double TkmFrame::Factor() const { return FOwner ? FOwner->GetNativeConversionFactor() : 1.0; }

// Divides stored values by the owner's factor, or by 1 without an owner. For example, native 20
// with factor 2 reads as 10.
TkmRect TkmFrame::GetInternalMargin() const {
  const double f = Factor();
  return kmRect(FInternalMargin.Left / f, FInternalMargin.Top / f, FInternalMargin.Right / f,
                FInternalMargin.Bottom / f);
}

// Converts the caller's rectangle into native units with the same factor the getter divides by, so
// a set followed by a get returns the input.
void TkmFrame::SetInternalMargin(const TkmRect& v) { FInternalMargin = kmRect(v, Factor()); }

void TkmFrame::Assign(const TkmFrame& s) {
  FIsLeft = s.FIsLeft;
  FIsRight = s.FIsRight;
  FIsTop = s.FIsTop;
  FIsBottom = s.FIsBottom;
  FInternalMargin = s.FInternalMargin;
}

// ---------------------------------------------------------------------------
// Borders, text formatting, table settings

void TkmBorder::Assign(const TkmBorder& s) {
  FDrawLeft = s.FDrawLeft;
  FDrawRight = s.FDrawRight;
  FDrawTop = s.FDrawTop;
  FDrawBottom = s.FDrawBottom;
  FWidth = s.FWidth;
  FColor = s.FColor;
  FStyle = s.FStyle;
}

void TkmParaBorder::Assign(const TkmParaBorder& s) {
  // The base fields are copied first, then the spacing that only the paragraph border has.
  TkmBorder::Assign(s);
  FSpaceFromText = s.FSpaceFromText;
}

void TkmTextFormatting::Assign(const TkmTextFormatting& s) {
  FBeforeSpace = s.FBeforeSpace;
  FLeftIndent = s.FLeftIndent;
  FRightIndent = s.FRightIndent;
  FFirstLineIndent = s.FFirstLineIndent;
  FLineSpacing = s.FLineSpacing;
  FAlignment = s.FAlignment;
  // Copying is deleted for the border, so it is copied member-wise through its own Assign.
  FBorder.Assign(s.FBorder);
}

// Uses this object's own factor, which defaults to 1, instead of asking an owner as TkmFrame does.
TkmRect TkmTableSettings::GetInternalMargin() const {
  const double f = FNativeFactor;
  return kmRect(FInternalMargin.Left / f, FInternalMargin.Top / f, FInternalMargin.Right / f,
                FInternalMargin.Bottom / f);
}

// Lengths from a caller are bounded as positions are (BoundCoordinate).
void TkmTextFormatting::SetLeftIndent(double v) { FLeftIndent = BoundCoordinate(v * FNativeFactor); }
void TkmTextFormatting::SetRightIndent(double v) { FRightIndent = BoundCoordinate(v * FNativeFactor); }
void TkmTextFormatting::SetFirstLineIndent(double v) { FFirstLineIndent = BoundCoordinate(v * FNativeFactor); }
void TkmTableSettings::SetColumnWidth(double v) { FColumnWidth = BoundCoordinate(v * FNativeFactor); }
void TkmTableSettings::SetRowHeight(double v) { FRowHeight = BoundCoordinate(v * FNativeFactor); }
void TkmTableSettings::SetTitleHeight(double v) { FTitleHeight = BoundCoordinate(v * FNativeFactor); }

void TkmTableSettings::SetInternalMargin(const TkmRect& v) {
  // Converts with the factor first, then bounds each side on its own, so one out-of-range side
  // does not affect the others.
  const TkmRect r = kmRect(v, FNativeFactor);
  FInternalMargin = kmRect(BoundCoordinate(r.Left), BoundCoordinate(r.Top), BoundCoordinate(r.Right),
                           BoundCoordinate(r.Bottom));
}

// Copies native values; the target's own factor decides how they read back through the getters.
void TkmTableSettings::Assign(const TkmTableSettings& s) {
  FColumnWidth = s.FColumnWidth;
  FRowHeight = s.FRowHeight;
  FTitleHeight = s.FTitleHeight;
  FInternalMargin = s.FInternalMargin;
  FAutoAdjustColumnWidth = s.FAutoAdjustColumnWidth;
  FEnableTitle = s.FEnableTitle;
  FRepeatTitle = s.FRepeatTitle;
}

}  // namespace km
