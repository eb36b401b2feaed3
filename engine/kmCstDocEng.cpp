// Construction, the document lifecycle, page processing and engine states.

#include "kmCstDocEng.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <typeinfo>
#include <utility>

#include "kmDocSettingsShared.h"
#include "kmMath.h"
#include "kmScreen.h"
#include "kmShell.h"

namespace km {

namespace {

// The factory of the base preferences class; GetPreferencesClassName hands it out, so
// CreatePreferencesObject can also build the base class.
std::unique_ptr<TkmPreferences> CreateBasePreferences() { return std::make_unique<TkmPreferences>(); }

// Splits a PagesToRender value into entries: commas and spaces separate,
// double quotes group (an entry in quotes may contain spaces).
std::vector<std::string> SplitPageEntries(const std::string& text) {
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false;
  // pending records that a quote pair was seen, so "" yields an empty entry that a bare separator
  // does not: a,"",b gives a, (empty), b, while a,,b gives a, b.
  bool pending = false;
  for (char c : text) {
    if (c == '"') {
      // Quotes only toggle grouping and are never kept: ab"c d" gives the single entry "abc d".
      quoted = !quoted;
      pending = true;
    } else if (!quoted && (c == ',' || c == ' ')) {
      if (pending || !current.empty()) entries.push_back(current);
      current.clear();
      pending = false;
    } else {
      current += c;
    }
  }
  if (pending || !current.empty()) entries.push_back(current);
  return entries;
}

// A non-empty run of decimal digits that fits an int.
bool ParsePageNumber(std::string_view text, long long& value) {
  if (text.empty()) return false;
  // Only a parse that consumes every character succeeds: "12x" and "" are refused, and so is a
  // value outside long long. A leading '-' is accepted by from_chars for a signed type.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool AsciiEqualIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only ASCII letters; every other byte, including UTF-8 bytes, must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An output file name needs a name of its own before the engine's
// extension: FileName "" gives ".pdf" and FileName "out/" gives "out/.pdf",
// neither of which is a file the caller asked for.
void CheckOutputFileName(const std::string& name, const std::string& extension) {
  // The last path component: "a/report.pdf" gives "report.pdf" and "out/" gives "". A trailing
  // ".pdf" (the engine's extension) is then stripped before the checks.
  std::string file = std::filesystem::path(name).filename().string();
  const std::string suffix = "." + extension;
  if (!extension.empty() && file.size() >= suffix.size() &&
      file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
    file.resize(file.size() - suffix.size());
  }
  // An empty name, or one that is only the suffix (".pdf" with extension "pdf"), has no file name
  // at all.
  if (name.empty() || name == suffix) throw EkmFileNameError("No file name was given");
  // "out/" leaves "", "dir/.." leaves "..", and "x/..pdf" leaves "." once the suffix is stripped;
  // each of these names a folder.
  if (file.empty() || file == "." || file == "..") {
    throw EkmFileNameError("The file name \"" + name + "\" names a folder, not a file");
  }
}

// Deletes an earlier file of the output's name (never a folder).
void RemoveOldFile(const std::string& name) {
  // unlink removes no folders; ENOENT only means that there was no earlier file, so that case is
  // not an error.
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
    throw EkmStreamError("Cannot delete file \"" + name + "\". " + std::strerror(errno));
  }
}

// Copies the eight parts of a state one by one; FinalizeEngine and InitializeEngine use this to
// keep and restore the document's starting state.
void CopyState(const TkmEngineState& from, TkmEngineState& to) {
  to.FFont.Assign(from.FFont);
  to.FPen.Assign(from.FPen);
  to.FBrush.Assign(from.FBrush);
  to.FImageSettings.Assign(from.FImageSettings);
  to.FTextFormatting.Assign(from.FTextFormatting);
  to.FTableSettings.Assign(from.FTableSettings);
  to.FPage.Assign(from.FPage);
  to.FTextEffects.Assign(from.FTextEffects);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TkmCustomDocumentEngine::TkmCustomDocumentEngine() {
  // The input resolution starts as the screen's resolution; NewPage and SetWorkingPage use it to
  // size each page's canvas.
  RefreshScreenValues();
  FInputXRes = Screen::PixelsPerInchX();
  FInputYRes = Screen::PixelsPerInchY();
  FPreferences = CreateBasePreferences();
  FTextEffects = std::make_unique<TkmTextEffects>();
  FLineArtSettings = std::make_unique<TkmLineArtSettings>();
  FFrame = std::make_unique<TkmFrame>(this);
  FPage = std::make_unique<TkmPageSettings>();
  FPageBorder = std::make_unique<TkmBorder>();
  FImageSettings = std::make_unique<TkmImageSettings>(this);
  FTextFormatting = std::make_unique<TkmTextFormatting>();
  FTableSettings = std::make_unique<TkmTableSettings>();
  FDocInfo = std::make_unique<TkmDocInfo>();
  FEmailSettings = std::make_unique<TkmEmailSettings>();
  SetMeasurementUnit(TkmUnitType::muInches);
  FIsAutoPaginate = true;
  FItemsToRender = {TkmItemsToRenderKind::irText, TkmItemsToRenderKind::irImage, TkmItemsToRenderKind::irShape};
  FCapabilities = {TkmCapabilityKind::ckText, TkmCapabilityKind::ckImage, TkmCapabilityKind::ckShape};
  FBackgroundImageDisplayType = TkmBackgroundDisplayType::dtCenter;
  FBackgroundColor = clWhite;
  FReferencePoint = TkmReferencePoint::rpBand;
}

TkmCustomDocumentEngine::~TkmCustomDocumentEngine() {
  // A shared-settings component must not keep a pointer to a destroyed engine.
  if (FSettings) FSettings->RemoveEngineFromList(this);
  // The page-list pointers are cleared before the canvas is freed, so nothing points into freed
  // pages while the remaining members are destroyed.
  FCurrentDocumentItemList = nullptr;
  FCurrentTextItemList = nullptr;
  FCanvas.reset();
}

void TkmCustomDocumentEngine::CreatePreferencesObject() {
  // Builds the class named by GetPreferencesClassName; Assign carries over the current values, so
  // settings made before the switch survive it.
  auto preferences = GetPreferencesClassName().Create();
  preferences->Assign(*FPreferences);
  FPreferences = std::move(preferences);
}

void TkmCustomDocumentEngine::Notification(TkmBaseComponent* component) {
  // Clears each pointer whose component is being destroyed, so the engine never uses a freed
  // dialog, adapter or shared-settings component.
  if (component == FSettings) FSettings = nullptr;
  if (component == FSetupDialog) FSetupDialog = nullptr;
  if (component == FEmailAdapter) FEmailAdapter = nullptr;
}

void TkmCustomDocumentEngine::SetSetupDialog(TkmSetupDialogComponent* Value) {
  // The free notification moves from the old component to the new one, so only the component now
  // held is watched.
  if (FSetupDialog) RemoveFreeNotification(FSetupDialog);
  FSetupDialog = Value;
  if (Value) FreeNotification(Value);
}

void TkmCustomDocumentEngine::SetEmailAdapter(TkmEmailAdapter* Value) {
  if (FEmailAdapter) RemoveFreeNotification(FEmailAdapter);
  FEmailAdapter = Value;
  if (Value) FreeNotification(Value);
}

// ---------------------------------------------------------------------------
// Lifecycle

void TkmCustomDocumentEngine::FireLifecycleEvent(const TkmNotifyEvent& event) {
  // An empty handler is skipped without touching the nesting depth.
  if (!event) return;
  // FEventHandlerDepth counts the handlers now running and is decreased even when a handler
  // throws. While it is above zero, BeginDoc, NewPage, EndDoc and SetWorkingPage return at once
  // through InEventHandler.
  struct Nesting {
    int& depth;
    explicit Nesting(int& d) : depth(d) { ++depth; }
    ~Nesting() { --depth; }
  } nesting(FEventHandlerDepth);
  event(*this);
}

void TkmCustomDocumentEngine::BeginDoc() {
  // A second BeginDoc on a started document, or one called from a lifecycle handler, is ignored.
  if (FIsDocumentStarted || InEventHandler()) return;
  FireLifecycleEvent(OnBeforeBeginDoc);
  int result = mrOk;
  // The dialog is shown only when the preferences ask for it: an attached dialog component first,
  // otherwise the engine's own ShowSetupModal, which returns mrOk in this class.
  if (FPreferences->GetShowSetupDialog()) {
    if (FSetupDialog) {
      FSetupDialog->AttachEngine(this);
      result = FSetupDialog->ShowModal();
      FSetupDialog->DetachEngine();
    } else {
      result = ShowSetupModal();
    }
  }
  // Cancelling leaves the document unstarted with status esCancelled, and no output is begun.
  if (result == mrCancel) {
    FEngineStatus = TkmEngineStatus::esCancelled;
    return;
  }
  AbandonOnError([&] {
    // The order matters: InitializeEngine resets everything and marks the document started,
    // NewPage then creates page 1 and its canvas, and the Start hook runs last. The status becomes
    // esStarted only after all three.
    InitializeEngine();
    NewPage();
    Start();
    FEngineStatus = TkmEngineStatus::esStarted;
    FTablenumber = -1;
    if (OnAfterBeginDoc) OnAfterBeginDoc(*this);
  });
}

void TkmCustomDocumentEngine::InitializeEngine() {
  FIsDocumentStarted = true;
  // An abort request belongs to the document it was made in. One left over
  // (made after the last NewPage, or from an end-of-document event) would
  // otherwise end the new document inside BeginDoc, before its output exists.
  FAbortCreation = false;
  FPages.clear();
  FMetafile = std::make_unique<TMetafile>();
  FHeaderItem = std::make_unique<TkmBandItem>();
  FFooterItem = std::make_unique<TkmBandItem>();
  FWatermarkItem = std::make_unique<TkmBandItem>();
  FStampItem = std::make_unique<TkmBandItem>();
  InitializeImageResources();
  FreeParagraphsAndTables();
  FEngineStateList.clear();
  // FIsDocumentStarted is set above, so SaveEngineState does record here; after the clear, the
  // default state sits at index 0 of the list.
  FDefaultState = SaveEngineState();
  // A private copy of the default state: FinalizeEngine restores it even when a
  // caller has cleared the state list in between.
  FDocumentStartState = std::make_unique<TkmEngineState>();
  CopyState(*FEngineStateList.back(), *FDocumentStartState);
  FEngineFileNames.clear();
  // Both counters restart at zero; the NewPage that BeginDoc calls next raises them to page 1.
  FCurrentPage = 0;
  FPageCount = 0;
}

void TkmCustomDocumentEngine::NewPage() {
  if (!FIsDocumentStarted || InEventHandler()) return;
  // FAbortCreation stays set through EndDoc, so FinalizeEngine deletes the files the engine wrote;
  // it is reset only after the document has ended.
  if (FAbortCreation) {
    FPreferences->SetOpenAfterCreate(false);
    EndDoc();
    FAbortCreation = false;
    return;
  }
  AbandonOnError([&] {
    const bool eachPage = FPreferences->GetProcessAfterEachPage();
    // Before the previous page is left, its vertical offset is stored. With ProcessAfterEachPage
    // it is encoded and freed now; otherwise only the canvas is flushed, and the page waits for
    // EndDoc.
    if (FCurrentPage > 0) {
      if (TkmPageItem* page = CurrentPageItem()) page->SetOffsetY(FCurrentOffsetY);
      if (!eachPage) FlushCanvas();
      if (eachPage) ProcessPage();
    }
    // An event handler may have ended the document while the page was processed.
    if (!FIsDocumentStarted) return;
    ++FPageCount;
    // Page numbers start at 1, and page n is FPages[n - 1].
    FCurrentPage = FPageCount;
    auto page = std::make_unique<TkmPageItem>(this);
    // Each page keeps its own copy of the current page settings, so later changes to FPage do not
    // alter pages made before.
    page->GetSettings().Assign(*FPage);
    FCurrentDocumentItemList = &page->GetDocumentItems();
    FCurrentTextItemList = &page->GetTextItems();
    FCurrentOffsetY = page->GetOffsetY();
    // Taken before the push_back: moving the unique_ptr keeps the page object where it is, so ps
    // stays valid for the canvas size below.
    const TkmPageSettings& ps = page->GetSettings();
    FPages.push_back(std::move(page));
    // The canvas has the page's native size scaled by the input resolution over CPixelsPerInch; an
    // input resolution of twice CPixelsPerInch doubles both pixel counts.
    OpenCanvas(static_cast<int>(Round(ps.NativeWidth() * FInputXRes / CPixelsPerInch)),
               static_cast<int>(Round(ps.NativeHeight() * FInputYRes / CPixelsPerInch)));
    SetBandType(TkmBandType::btContent);
  });
}

void TkmCustomDocumentEngine::EndDoc() {
  // Returns when there is no document, when called from an event handler, or when the current page
  // number lies past the page list.
  if (!FIsDocumentStarted || InEventHandler() || FCurrentPage > static_cast<int>(FPages.size())) return;
  AbandonOnError([&] {
    const bool eachPage = FPreferences->GetProcessAfterEachPage();
    // When all pages are kept, the canvas is flushed, and then every page from 1 is made current
    // and encoded in order. With ProcessAfterEachPage, only the last page is still waiting.
    if (!eachPage) FlushCanvas();
    if (eachPage) {
      ProcessPage();
    } else {
      for (int n = 1; n <= static_cast<int>(FPages.size()); ++n) {
        FCurrentPage = n;
        ProcessPage();
      }
    }
    FireLifecycleEvent(OnBeforeEndDoc);
    // ProcessPage has already freed the pages; this clears the empty slots it left.
    FPages.clear();
    FCurrentDocumentItemList = nullptr;
    FCurrentTextItemList = nullptr;
    Finish();
  });
  // The output is complete: an exception from here on (an event handler)
  // still leaves the finished document and an idle engine.
  try {
    FireLifecycleEvent(OnAfterEndDoc);
    // Only the first file the engine wrote is opened.
    if (FPreferences->GetOpenAfterCreate() && !FEngineFileNames.empty()) OpenShell(FEngineFileNames.front());
    if (FPreferences->GetEmailAfterCreate()) {
      CreateEMailSettingsObj();
      SendMail();
    }
  } catch (...) {
    // The engine is finalized and marked esFinished on both paths, so the finished document is
    // never left started; the handler's exception is then passed on.
    FinalizeEngine();
    FEngineStatus = TkmEngineStatus::esFinished;
    throw;
  }
  FinalizeEngine();
  FEngineStatus = TkmEngineStatus::esFinished;
}

void TkmCustomDocumentEngine::AbandonDocument() noexcept {
  if (!FIsDocumentStarted) return;
  // The status is set first, so it reads esError even when CancelCreate throws.
  FEngineStatus = TkmEngineStatus::esError;
  try {
    CancelCreate();
  } catch (...) {
    // Freeing must not replace the exception on its way out; what is left
    // is at least no started document.
    FCurrentDocumentItemList = nullptr;
    FCurrentTextItemList = nullptr;
    FCanvas.reset();
    FPages.clear();
    FIsDocumentStarted = false;
  }
}

// FCurrentPage 0 (no page yet) gives index -1, which GetPages turns into nullptr.
TkmPageItem* TkmCustomDocumentEngine::CurrentPageItem() const { return GetPages(FCurrentPage - 1); }

TkmPageItem* TkmCustomDocumentEngine::GetPages(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FPages.size())) return nullptr;
  return FPages[static_cast<std::size_t>(Index)].get();
}

void TkmCustomDocumentEngine::ProcessPage() {
  const int index = FCurrentPage - 1;
  TkmPageItem* page = GetPages(index);
  if (!page) return;  // processed (and freed) already
  // The page is freed whatever happens while it is encoded, and nothing keeps
  // pointing at it: a later EndDoc, Pages[] or the destructor never see it.
  struct FreePage {
    TkmCustomDocumentEngine& engine;
    int index;
    ~FreePage() {
      // The slot is reset, not erased, so FPages keeps its size and the indices of later pages
      // stay valid.
      if (index >= static_cast<int>(engine.FPages.size())) return;
      auto& slot = engine.FPages[static_cast<std::size_t>(index)];
      if (!slot) return;
      // With these pointers cleared, AddDocumentItem drops new items instead of adding them to a
      // freed page.
      if (engine.FCurrentDocumentItemList == &slot->GetDocumentItems()) engine.FCurrentDocumentItemList = nullptr;
      if (engine.FCurrentTextItemList == &slot->GetTextItems()) engine.FCurrentTextItemList = nullptr;
      engine.FreeItemsList(slot->GetTextItems());
      engine.FreeItemsList(slot->GetDocumentItems());
      slot.reset();
    }
  } freePage{*this, index};

  const bool eachPage = FPreferences->GetProcessAfterEachPage();
  // A page outside PagesToRender is still freed by freePage. With ProcessAfterEachPage its canvas
  // is closed without being flushed.
  if (!IsPageInRange(FCurrentPage)) {
    if (eachPage) CloseCanvas();  // that page's drawing is discarded
    return;
  }
  FireLifecycleEvent(OnBeforeBeginPage);
  if (eachPage) FlushCanvas();
  SetBandType(TkmBandType::btContent);
  BeginPage();
  FireLifecycleEvent(OnAfterBeginPage);
  EncodePageBorder();
  const bool firstPage = FCurrentPage == 1;
  // A band whose capability is in FCapabilities is encoded only on page 1, and one whose
  // capability is missing is encoded on every page. The defaults hold only text, image and shape,
  // so all four bands repeat.
  auto repeated = [&](TkmCapabilityKind kind) { return !FCapabilities.Contains(kind) || firstPage; };
  // Order on a page: border, header, watermark, the page's own items and text, footer, stamp. Only
  // the watermark and stamp bands have their text lists adjusted.
  if (repeated(TkmCapabilityKind::ckHeader)) ProcessBand(*FHeaderItem, TkmBandType::btHeader, false);
  if (repeated(TkmCapabilityKind::ckWatermark)) ProcessBand(*FWatermarkItem, TkmBandType::btWatermark, true);
  SetBandType(TkmBandType::btContent);
  AdjustTextItemList(page->GetTextItems());
  // While FMetafileAsImage is set, the page's own items and text are skipped; the base EndPage
  // clears it after every page.
  if (!FMetafileAsImage) {
    ProcessItemsList(page->GetDocumentItems());
    ProcessTextList(page->GetTextItems());
  }
  if (repeated(TkmCapabilityKind::ckFooter)) ProcessBand(*FFooterItem, TkmBandType::btFooter, false);
  if (repeated(TkmCapabilityKind::ckStamp)) ProcessBand(*FStampItem, TkmBandType::btStamp, true);
  SetBandType(TkmBandType::btContent);
  FireLifecycleEvent(OnBeforeEndPage);
  EndPage();
  FireLifecycleEvent(OnAfterEndPage);
}

void TkmCustomDocumentEngine::ProcessBand(TkmBandItem& band, TkmBandType type, bool adjustText) {
  SetBandType(type);
  if (adjustText) AdjustTextItemList(band.GetTextItems());
  ProcessItemsList(band.GetDocumentItems());
  ProcessTextList(band.GetTextItems());
}

namespace {

// The encoder an item goes to: the first of these classes the item is one of,
// in this order (a text box is also a text item, an image stream an image).
enum class TItemKind {
  TextBox, Text, ImageStream, Image, Shape, PolyShape, Table, TablePage, Paragraph, Clip, Path, PolyPolygon, EOF_,
  PolyDraw, Custom
};

// The order of the tests matters: a text box also passes the text-item test, and an image stream
// the image test, so each is matched by its own test first.
TItemKind KindOf(TkmDocumentItem& item) {
  if (dynamic_cast<TkmTextBoxItem*>(&item)) return TItemKind::TextBox;
  if (dynamic_cast<TkmTextItem*>(&item)) return TItemKind::Text;
  if (dynamic_cast<TkmImageStream*>(&item)) return TItemKind::ImageStream;
  if (dynamic_cast<TkmImageItem*>(&item)) return TItemKind::Image;
  if (dynamic_cast<TkmShapeItem*>(&item)) return TItemKind::Shape;
  if (dynamic_cast<TkmPolyShapeItem*>(&item)) return TItemKind::PolyShape;
  if (dynamic_cast<TkmTableItem*>(&item)) return TItemKind::Table;
  if (dynamic_cast<TkmTablePageItem*>(&item)) return TItemKind::TablePage;
  if (dynamic_cast<TkmParagraphItem*>(&item)) return TItemKind::Paragraph;
  if (dynamic_cast<TkmClipItem*>(&item)) return TItemKind::Clip;
  if (dynamic_cast<TkmPathItem*>(&item)) return TItemKind::Path;
  if (dynamic_cast<TkmPolyPolygonItem*>(&item)) return TItemKind::PolyPolygon;
  if (dynamic_cast<TkmEOFItem*>(&item)) return TItemKind::EOF_;
  if (dynamic_cast<TkmPolyDrawItem*>(&item)) return TItemKind::PolyDraw;
  return TItemKind::Custom;
}

}  // namespace

void TkmCustomDocumentEngine::ProcessItemsList(TkmItemList& AList) {
  // A page holds long runs of items of one class: the class tests are made
  // once per run of the same dynamic type, not for every item.
  const std::type_info* lastType = nullptr;
  // kind is recomputed only when the dynamic type differs from the previous item's type.
  TItemKind kind = TItemKind::Custom;
  for (std::size_t i = 0; i < AList.size(); ++i) {
    TkmDocumentItem* item = AList[i].get();
    // Empty slots are skipped.
    if (item == nullptr) continue;
    if (&typeid(*item) != lastType) {
      lastType = &typeid(*item);
      kind = KindOf(*item);
    }
    switch (kind) {
      case TItemKind::TextBox: EncodeTextBox(static_cast<TkmTextBoxItem&>(*item)); break;
      case TItemKind::Text: EncodeText(static_cast<TkmTextItem&>(*item)); break;
      case TItemKind::ImageStream: EncodeImageStream(static_cast<TkmImageStream&>(*item)); break;
      case TItemKind::Image: EncodeImage(static_cast<TkmImageItem&>(*item)); break;
      case TItemKind::Shape: {
        auto& shape = static_cast<TkmShapeItem&>(*item);
        // The shape's pen join and cap styles are copied to the engine before each shape is
        // encoded.
        FPenJoinStyle = shape.GetPenJoinStyle();
        FPenCapStyle = shape.GetPenCapStyle();
        EncodeShape(shape);
        break;
      }
      case TItemKind::PolyShape: EncodePolyShape(static_cast<TkmPolyShapeItem&>(*item)); break;
      case TItemKind::Table: EncodeTable(static_cast<TkmTableItem&>(*item)); break;
      case TItemKind::TablePage: EncodeTablePage(static_cast<TkmTablePageItem&>(*item)); break;
      case TItemKind::Paragraph: EncodeParagraph(static_cast<TkmParagraphItem&>(*item)); break;
      case TItemKind::Clip: EncodeClipRect(static_cast<TkmClipItem&>(*item)); break;
      case TItemKind::Path: EncodePathItem(static_cast<TkmPathItem&>(*item)); break;
      case TItemKind::PolyPolygon: EncodePolyPolygon(static_cast<TkmPolyPolygonItem&>(*item)); break;
      case TItemKind::EOF_: EncodeEOF(static_cast<TkmEOFItem&>(*item)); break;
      case TItemKind::PolyDraw: EncodePolyDraw(static_cast<TkmPolyDrawItem&>(*item)); break;
      case TItemKind::Custom: EncodeCustomItem(*item); break;
    }
  }
}

void TkmCustomDocumentEngine::ProcessTextList(TkmItemList& AList) {
  // Only the item at the list's last index sets the flag to true; when the last entry is not a
  // text item, no item does.
  FIsLastElementInTextList = false;
  for (std::size_t i = 0; i < AList.size(); ++i) {
    auto* text = dynamic_cast<TkmTextItem*>(AList[i].get());
    if (!text) continue;
    FIsLastElementInTextList = i + 1 == AList.size();
    EncodeText(*text);
  }
}

// A table that stands on several pages is owned by the engine: the list only
// gives back its reference, and the table goes with its last reference.
void TkmCustomDocumentEngine::FreeItemsList(TkmItemList& AList) {
  // Table pages hand their rows back. As in ProcessItemsList, the class test
  // is made once per run of items of the same dynamic type.
  const std::type_info* lastType = nullptr;
  bool tablePage = false;
  for (const auto& owned : AList) {
    const TkmDocumentItem* item = owned.get();
    if (item == nullptr) continue;
    if (&typeid(*item) != lastType) {
      lastType = &typeid(*item);
      // Each table-page item gives its rows back through ReleaseTablePage; the clear below then
      // destroys every item.
      tablePage = dynamic_cast<const TkmTablePageItem*>(item) != nullptr;
    }
    if (tablePage) ReleaseTablePage(static_cast<const TkmTablePageItem&>(*item));
  }
  AList.clear();
}

void TkmCustomDocumentEngine::AddDocumentItem(std::unique_ptr<TkmDocumentItem> Item) {
  // An item is dropped when there is no current list (no document, or the page has already been
  // processed).
  if (FCurrentDocumentItemList && Item) FCurrentDocumentItemList->push_back(std::move(Item));
}

void TkmCustomDocumentEngine::FinalizeEngine() {
  if (FDocumentStartState) {
    TkmEngineState current;
    // The start state is copied into a local state first, and the engine's settings are then
    // assigned from that copy.
    CopyState(*FDocumentStartState, current);
    FFont.Assign(current.FFont);
    FPen.Assign(current.FPen);
    FBrush.Assign(current.FBrush);
    FImageSettings->Assign(current.FImageSettings);
    FTextFormatting->Assign(current.FTextFormatting);
    FTableSettings->Assign(current.FTableSettings);
    FPage->Assign(current.FPage);
    FTextEffects->Assign(current.FTextEffects);
  }
  FCurrentDocumentItemList = nullptr;
  FCurrentTextItemList = nullptr;
  // The bands are freed and destroyed here; InitializeEngine creates fresh ones for the next
  // document.
  for (auto* band : {&FHeaderItem, &FFooterItem, &FWatermarkItem, &FStampItem}) {
    if (*band) {
      FreeItemsList((*band)->GetDocumentItems());
      FreeItemsList((*band)->GetTextItems());
      band->reset();
    }
  }
  FreeParagraphsAndTables();
  FCanvas.reset();
  FMetafile.reset();
  ReleaseImageResources();
  // The files written are deleted only when an abort was requested; otherwise only their names are
  // forgotten.
  if (FAbortCreation) DeleteEngineFiles();
  FEngineFileNames.clear();
  FEmailSettings->Attachments.clear();
  FEngineStateList.clear();
  FDocumentStartState.reset();
  FPages.clear();
  FCurrentPage = 0;
  FPageCount = 0;
  FTextRotationAngle = 0;
  FTextAlignment = TkmHAlignment::haLeft;
  FIsDocumentStarted = false;
}

void TkmCustomDocumentEngine::DeleteEngineFiles() {
  for (const std::string& name : FEngineFileNames) {
    std::error_code ec;
    // The error_code overload never throws: a file that cannot be removed or does not exist is
    // passed over.
    std::filesystem::remove(name, ec);
  }
}

std::unique_ptr<TAtomicFileStream> TkmCustomDocumentEngine::CreateFile(const std::string& AFileName) {
  std::unique_ptr<TAtomicFileStream> stream;
  std::string nameError;  // empty: a failure of the system, reported with the usual message
  try {
    CheckOutputFileName(AFileName, FFileExtension);
    // A name error, or any EkmError from these three steps, is caught here; exceptions of other
    // types pass through unchanged.
    stream = std::make_unique<TAtomicFileStream>(AFileName);
    RemoveOldFile(AFileName);
  } catch (const EkmFileNameError& error) {
    nameError = error.Message();
    stream.reset();
  } catch (const EkmError&) {
    stream.reset();
  }
  // On failure the status becomes esError, and CancelCreate discards the output, deletes written
  // files and finalizes, so no document is left started. A name error keeps its own message; other
  // failures use the default one.
  if (!stream) {
    FEngineStatus = TkmEngineStatus::esError;
    CancelCreate();
    if (!nameError.empty()) throw EFileCreateError(nameError);
    throw EFileCreateError();
  }
  return stream;
}

void TkmCustomDocumentEngine::CancelCreate() {
  // Output is discarded first, then the engine's files are deleted, and the engine is finalized
  // last.
  DiscardOutput();
  DeleteEngineFiles();
  FinalizeEngine();
}

void TkmCustomDocumentEngine::OpenShell(const std::string& FileName) { ShellOpen(FileName); }

bool TkmCustomDocumentEngine::IsPageInRange(int PageNo) const {
  // An empty PagesToRender selects every page.
  if (FPagesToRender.empty()) return true;
  for (const std::string& entry : SplitPageEntries(FPagesToRender)) {
    // Entries with any character other than digits and '-' are skipped. With "1,3-5", page 4
    // matches 3-5, and page 2 matches nothing.
    if (entry.empty() || entry.find_first_not_of("-0123456789") != std::string::npos) continue;
    const std::size_t dash = entry.find('-');
    if (dash == std::string::npos) {
      long long page = 0;
      if (ParsePageNumber(entry, page) && page == PageNo) return true;
      continue;
    }
    // "5-", "-5" and "1-2-3" have a missing or non-numeric bound: skipped.
    long long lower = 0, upper = 0;
    const std::string_view view(entry);
    if (!ParsePageNumber(view.substr(0, dash), lower) || !ParsePageNumber(view.substr(dash + 1), upper)) continue;
    if (lower <= PageNo && PageNo <= upper) return true;
  }
  return false;
}

void TkmCustomDocumentEngine::SetFileName(const std::string& Value) {
  // Changes are ignored while a document is started; SetUserStream below follows the same rule.
  if (FIsDocumentStarted) return;
  const std::string suffix = "." + FFileExtension;
  const std::size_t dot = Value.find_last_of('.');
  const std::size_t slash = Value.find_last_of('/');
  // A dot counts only after the last slash, so "out.d/report" is kept whole. The engine's
  // extension is dropped in any case ("Report.PDF" gives "Report"), and every other extension is
  // kept ("a.txt" stays "a.txt").
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    const std::string extension = Value.substr(dot);
    if (AsciiEqualIgnoreCase(extension, suffix)) {
      FFileName = Value.substr(0, dot);
      return;
    }
  }
  FFileName = Value;
}

void TkmCustomDocumentEngine::SetUserStream(TStream* Value) {
  if (!FIsDocumentStarted) FUserStream = Value;
}

// ---------------------------------------------------------------------------
// Working page and engine states

void TkmCustomDocumentEngine::SetWorkingPage(int PageNo) {
  // Switching is possible only while all pages are kept until EndDoc, inside a started document
  // and outside event handlers.
  if (FPreferences->GetProcessAfterEachPage() || !FIsDocumentStarted || InEventHandler()) return;
  if (PageNo < 1 || PageNo > FPageCount) {
    ReportError(EInvalidPageNumber());
    return;
  }
  TkmPageItem* target = GetPages(PageNo - 1);
  // A page already processed and freed cannot be made current again.
  if (!target) return;  // already processed
  if (FCurrentPage > 0) {
    if (TkmPageItem* page = CurrentPageItem()) page->SetOffsetY(FCurrentOffsetY);
    // The current canvas is flushed into its own page before the switch.
    FlushCanvas();
    // The new canvas receives the target page's drawing, so it is sized for
    // that page at the input resolution, as NewPage sizes it.
    const TkmPageSettings& ps = target->GetSettings();
    OpenCanvas(static_cast<int>(Round(ps.NativeWidth() * FInputXRes / CPixelsPerInch)),
               static_cast<int>(Round(ps.NativeHeight() * FInputYRes / CPixelsPerInch)));
  }
  FCurrentPage = PageNo;
  // From here on, new items and text go to the target page's lists.
  FCurrentDocumentItemList = &target->GetDocumentItems();
  FCurrentTextItemList = &target->GetTextItems();
  FCurrentOffsetY = target->GetOffsetY();
  CalculateBandRect();
}

int TkmCustomDocumentEngine::SaveEngineState() {
  // -1 when no document is started; otherwise the new state's index in FEngineStateList.
  if (!FIsDocumentStarted) return -1;
  auto state = std::make_unique<TkmEngineState>();
  state->FFont.Assign(FFont);
  state->FBrush.Assign(FBrush);
  state->FPen.Assign(FPen);
  state->FImageSettings.Assign(*FImageSettings);
  state->FTextFormatting.Assign(*FTextFormatting);
  state->FTableSettings.Assign(*FTableSettings);
  state->FTextEffects.Assign(*FTextEffects);
  state->FPage.Assign(*FPage);
  FEngineStateList.push_back(std::move(state));
  return static_cast<int>(FEngineStateList.size()) - 1;
}

void TkmCustomDocumentEngine::RestoreEngineState(int Index) {
  if (!FIsDocumentStarted) return;
  const int count = static_cast<int>(FEngineStateList.size());
  // Index -1 stands for the last saved state.
  if (Index == -1) Index = count - 1;
  if (Index < 0 || Index >= count) {
    // An index outside the list is reported, and the settings stay as they are.
    ReportError(EInvalidEngineState());
    return;
  }
  const TkmEngineState& state = *FEngineStateList[static_cast<std::size_t>(Index)];
  FFont.Assign(state.FFont);
  FPen.Assign(state.FPen);
  FBrush.Assign(state.FBrush);
  FImageSettings->Assign(state.FImageSettings);
  FTextFormatting->Assign(state.FTextFormatting);
  FTableSettings->Assign(state.FTableSettings);
  FPage->Assign(state.FPage);
  FTextEffects->Assign(state.FTextEffects);
}

void TkmCustomDocumentEngine::ClearEngineStates() {
  if (FIsDocumentStarted) FEngineStateList.clear();
}

// ---------------------------------------------------------------------------
// Base behaviour of the output hooks

void TkmCustomDocumentEngine::BeginPage() {}
void TkmCustomDocumentEngine::EndPage() { FMetafileAsImage = false; }
void TkmCustomDocumentEngine::Start() {}
void TkmCustomDocumentEngine::Finish() {}
void TkmCustomDocumentEngine::EncodeCustomItem(TkmDocumentItem&) {}
int TkmCustomDocumentEngine::ShowSetupModal() { return mrOk; }

TkmPreferencesClass TkmCustomDocumentEngine::GetPreferencesClassName() const {
  return {"TkmPreferences", &CreateBasePreferences};
}

void TkmCustomDocumentEngine::CreateEMailSettingsObj() {
  auto& attachments = FEmailSettings->Attachments;
  // The engine's output files are appended to the mail's attachments; FinalizeEngine clears the
  // list again.
  attachments.insert(attachments.end(), FEngineFileNames.begin(), FEngineFileNames.end());
}

// This class accepts every output image format.
bool TkmCustomDocumentEngine::CheckOutputImageFormat(TkmOutputImageFormat, std::u16string&) { return true; }

}  // namespace km
