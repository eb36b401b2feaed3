/*
 * Turns the viewer-preference and transition settings into catalog and page dictionary text, and
 * guards the encryption settings with the owner flag. CatalogEntries and PageEntries pass the
 * stored fields to the two static builders. Those builders look up each enumerator's PDF name in a
 * switch and join the pieces. Each encryption setter calls CheckOwner before it stores anything.
 */
#include "kmPDFSettings.h"

#include "kmException.h"

namespace km {

// The presentation mode is created here and never replaced by null, so PageEntries and
// GetPresentationMode dereference it without a check.
TkmViewerPreferences::TkmViewerPreferences()
    : FPresentationMode(std::make_unique<TkmPresentationMode>()) {}

TkmViewerPreferences::~TkmViewerPreferences() = default;

void TkmViewerPreferences::SetPresentationMode(std::unique_ptr<TkmPresentationMode> v) {
  if (v) FPresentationMode = std::move(v);
}

namespace {

// Each name lookup returns the PDF name of its enumerator. The default enumerator, and any value
// outside the enumeration, falls through to the default name after the switch.
const char* PageModeName(TkmPageMode m) {
  switch (m) {
    case TkmPageMode::pmUseOutlines: return "/UseOutlines";
    case TkmPageMode::pmUseThumbs: return "/UseThumbs";
    case TkmPageMode::pmFullScreen: return "/FullScreen";
    case TkmPageMode::pmUseNone: break;
  }
  return "/UseNone";
}

const char* PageLayoutName(TkmPageLayout l) {
  switch (l) {
    case TkmPageLayout::plSinglePage: return "/SinglePage";
    case TkmPageLayout::plTwoColumnLeft: return "/TwoColumnLeft";
    case TkmPageLayout::plTwoColumnRight: return "/TwoColumnRight";
    case TkmPageLayout::plOneColumn: break;
  }
  return "/OneColumn";
}

const char* NonFullScreenName(TkmNonFullScreenPageMode m) {
  switch (m) {
    case TkmNonFullScreenPageMode::nfspmUseOutlines: return "/UseOutlines";
    case TkmNonFullScreenPageMode::nfspmUseThumbs: return "/UseThumbs";
    case TkmNonFullScreenPageMode::nfspmUseNone: break;
  }
  return "/UseNone";
}

// The /S entry of a transition and the keys that refine it.
const char* EffectEntry(TkmTransitionEffect e) {
  using T = TkmTransitionEffect;
  switch (e) {
    // The text is appended after "/S": the style name, then for some styles a /Dm direction, an /M
    // motion or a /Di angle in degrees. teNone gives the plain /R style.
    case T::teNone: return "/R";
    case T::teSplitHorizontalInward: return "/Split/Dm/H/M/I";
    case T::teSplitHorizontalOutward: return "/Split/Dm/H/M/O";
    case T::teSplitVerticalInward: return "/Split/Dm/V/M/I";
    case T::teSplitVerticalOutward: return "/Split/Dm/V/M/O";
    case T::teBlindsHorizontal: return "/Blinds/Dm/H";
    case T::teBlindsVertical: return "/Blinds/Dm/V";
    case T::teBoxInward: return "/Box/M/I";
    case T::teBoxOutward: return "/Box/M/O";
    case T::teWipeLeftToRight: return "/Wipe/Di 0";
    case T::teWipeBottomToTop: return "/Wipe/Di 90";
    case T::teWipeRightToLeft: return "/Wipe/Di 180";
    case T::teWipeTopToBottom: return "/Wipe/Di 270";
    case T::teDissolve: return "/Dissolve";
    case T::teGlitterLeftToRight: return "/Glitter/Di 0";
    case T::teGlitterTopToBottom: return "/Glitter/Di 270";
    case T::teGlitterTopLeftToBottomRight: return "/Glitter/Di 315";
  }
  return "/R";
}

}  // namespace

std::string TkmViewerPreferences::GetViewerPreferences(
    TkmPageMode pageMode, TkmPageLayout pageLayout, bool centerWindow, bool fitWindow,
    bool hideWindowUI, bool hideMenuBar, bool hideToolBar,
    TkmNonFullScreenPageMode nonFullScreenPageMode) {
  // With all flags off and the default modes, the result is
  // "/PageMode/UseNone/PageLayout/OneColumn/ViewerPreferences << >>"; each flag that is set
  // inserts its key before " >>".
  std::string s = std::string("/PageMode") + PageModeName(pageMode) + "/PageLayout" +
                  PageLayoutName(pageLayout) + "/ViewerPreferences <<";
  if (centerWindow) s += "/CenterWindow true";
  if (fitWindow) s += "/FitWindow true";
  if (hideWindowUI) s += "/HideWindowUI true";
  // The PDF keys are spelled /HideMenubar and /HideToolbar, with a lower-case b.
  if (hideMenuBar) s += "/HideMenubar true";
  if (hideToolBar) s += "/HideToolbar true";
  // This key is written only in full-screen mode, since it names the mode used after leaving full
  // screen.
  if (pageMode == TkmPageMode::pmFullScreen)
    s += std::string("/NonFullScreenPageMode") + NonFullScreenName(nonFullScreenPageMode);
  return s + " >>";
}

std::string TkmViewerPreferences::GetTransitionEffectAndDuration(int duration,
                                                                 TkmTransitionEffect effect) {
  // One number serves as both the page's display duration and the transition's duration: duration
  // 1 with teNone gives "/Dur 1/Trans <</Type/Trans/D 1/S/R >>".
  const std::string d = std::to_string(duration);
  return "/Dur " + d + "/Trans <</Type/Trans/D " + d + "/S" + EffectEntry(effect) + " >>";
}

std::string TkmViewerPreferences::CatalogEntries() const {
  return GetViewerPreferences(FPageMode, FPageLayout, FCenterWindow, FFitWindow, FHideWindowUI,
                              FHideMenuBar, FHideToolBar, FNonFullScreenPageMode);
}

std::string TkmViewerPreferences::PageEntries() const {
  return GetTransitionEffectAndDuration(FPresentationMode->GetDuration(),
                                        FPresentationMode->GetTransitionEffect());
}

TkmPDFEncryptionSettings::TkmPDFEncryptionSettings() {
  // Includes all eight permissions, which relies on the enumerators of TkmUserPermissionsType
  // being 0 through 7.
  for (int i = 0; i < 8; ++i) FUserPermissions.Include(static_cast<TkmUserPermissionsType>(i));
}

void TkmPDFEncryptionSettings::CheckOwner() const {
  if (!FIsOwner) throw EkmError("User cannot change encryption settings");
}

void TkmPDFEncryptionSettings::SetEnabled(bool v) {
  CheckOwner();
  FEnabled = v;
}

void TkmPDFEncryptionSettings::SetLevel(TkmPDFEncryptionLevel v) {
  CheckOwner();
  FLevel = v;
}

const std::string& TkmPDFEncryptionSettings::GetOwnerPassword() const {
  // A function-local static gives a non-owner a reference that stays valid for the program's life;
  // the stored password is left in place.
  static const std::string empty;
  return FIsOwner ? FOwnerPassword : empty;
}

void TkmPDFEncryptionSettings::SetOwnerPassword(const std::string& v) {
  CheckOwner();
  FOwnerPassword = v;
}

// Unlike the owner password, the user password reads back whatever IsOwner is.
void TkmPDFEncryptionSettings::SetUserPassword(const std::string& v) {
  CheckOwner();
  FUserPassword = v;
}

void TkmPDFEncryptionSettings::SetUserPermissions(TkmUserPermissions v) {
  CheckOwner();
  FUserPermissions = v;
}

}  // namespace km
