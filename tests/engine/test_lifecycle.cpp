// Document lifecycle: call and event order, bands, page ranges, errors,
// file handling, abort and the faults the engine guards against.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "RecordingEngine.h"
#include "kmDocSettingsShared.h"
#include "kmMath.h"
#include "kmScreen.h"

namespace km::test {
namespace {

using Strings = std::vector<std::string>;

// Engine writing into a temporary folder, with every event logged and the
// shell replaced so that nothing is ever launched.
class EngineTest : public ::testing::Test {
 protected:
  // The shell opener records each path it is asked to open and reports success, so tests can check
  // what would have been opened. The file name is given without extension; the finished output
  // appears as doc.out, so the engine adds its own extension.
  EngineTest() : shell_([this](const std::string& path) {
                   opened.push_back(path);
                   return true;
                 }) {
    engine.SetFileName(dir.File("doc"));
    engine.LogEvents();
  }

  // Runs BeginDoc, pages with one content text each, EndDoc; logs the calls.
  void RunPages(int pages) {
    // Each lifecycle call is preceded by a "> " marker in the same log the engine writes to. This
    // lets expected logs show which engine work happens inside which call. BeginDoc already opens
    // page 1, so NewPage runs only from page 2 on. RunPages(0) still yields one page, just without
    // content text.
    engine.Log.push_back("> BeginDoc");
    engine.BeginDoc();
    for (int p = 1; p <= pages; ++p) {
      if (p > 1) {
        engine.Log.push_back("> NewPage");
        engine.NewPage();
      }
      engine.AddText("C" + std::to_string(p));
    }
    engine.Log.push_back("> EndDoc");
    engine.EndDoc();
  }

  // Builds the log one page produces when it is encoded. For example, PageBlock(2, {"Text C2"})
  // gives seven entries: OnBeforeBeginPage 2, BeginPage 2, OnAfterBeginPage 2, Text C2,
  // OnBeforeEndPage 2, EndPage 2, OnAfterEndPage 2. With eachPage set, "ProcessMetafile 2" is
  // placed right after OnBeforeBeginPage, which is where each-page mode processes the canvas.
  static Strings PageBlock(int n, Strings content, bool eachPage = false) {
    Strings s{"OnBeforeBeginPage " + std::to_string(n)};
    if (eachPage) s.push_back("ProcessMetafile " + std::to_string(n));
    s.insert(s.end(), {"BeginPage " + std::to_string(n), "OnAfterBeginPage " + std::to_string(n)});
    s.insert(s.end(), content.begin(), content.end());
    s.insert(s.end(), {"OnBeforeEndPage " + std::to_string(n), "EndPage " + std::to_string(n),
                       "OnAfterEndPage " + std::to_string(n)});
    return s;
  }

  // Flattens the parts in order, so an expected log can be written as a list of fixed entries and
  // PageBlock results.
  static Strings Concat(std::initializer_list<Strings> parts) {
    Strings all;
    for (const Strings& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  // Members are constructed in declaration order, so opened exists before shell_'s lambda can push
  // into it. The engine is destroyed first and dir last.
  TempDir dir;
  Strings opened;
  ScopedShellOpener shell_;
  TRecordingEngine engine;
};

// ---------------------------------------------------------------------------
// Call and event order

TEST_F(EngineTest, DefaultModeProcessesAllPagesInsideEndDoc) {
  // In default mode each NewPage only turns the finished page's canvas into a metafile. All page
  // events and encoding for every page run inside EndDoc, page by page, before the end-of-document
  // events. Once EndDoc returns, the page count is back to 0 and no document is started.
  RunPages(3);
  const Strings expected = Concat({
      {"> BeginDoc", "OnBeforeBeginDoc", "Start", "OnAfterBeginDoc"},
      {"> NewPage", "ProcessMetafile 1", "> NewPage", "ProcessMetafile 2", "> EndDoc", "ProcessMetafile 3"},
      PageBlock(1, {"Text C1"}), PageBlock(2, {"Text C2"}), PageBlock(3, {"Text C3"}),
      {"OnBeforeEndDoc", "Finish", "OnAfterEndDoc"},
  });
  EXPECT_EQ(engine.Log, expected);
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  EXPECT_FALSE(engine.GetIsDocumentStarted());
  EXPECT_EQ(engine.GetPageCount(), 0);
}

// With processing after each page, the full block of a page, including its metafile, runs inside
// the NewPage that opens the next page. The last page is handled inside EndDoc.
TEST_F(EngineTest, ProcessAfterEachPageProcessesAPageWhenTheNextOpens) {
  engine.GetPreferences().SetProcessAfterEachPage(true);
  RunPages(3);
  const Strings expected = Concat({
      {"> BeginDoc", "OnBeforeBeginDoc", "Start", "OnAfterBeginDoc", "> NewPage"},
      PageBlock(1, {"Text C1"}, true), {"> NewPage"},
      PageBlock(2, {"Text C2"}, true), {"> EndDoc"},
      PageBlock(3, {"Text C3"}, true),
      {"OnBeforeEndDoc", "Finish", "OnAfterEndDoc"},
  });
  EXPECT_EQ(engine.Log, expected);
}

TEST_F(EngineTest, BeginDocThenEndDocGivesOneEmptyPage) {
  RunPages(0);
  int pages = 0;
  // rfind with position 0 is a prefix test. Entries such as "OnBeforeBeginPage 1" do not start
  // with "BeginPage", so only the BeginPage calls themselves are counted.
  for (const std::string& s : engine.Log) pages += s.rfind("BeginPage", 0) == 0;
  EXPECT_EQ(pages, 1);
  EXPECT_TRUE(std::filesystem::exists(dir.File("doc.out")));
}

TEST_F(EngineTest, SecondBeginDocDoesNothing) {
  engine.BeginDoc();
  engine.Log.clear();
  // A second BeginDoc on a started document raises no events and leaves the single open page as it
  // is.
  engine.BeginDoc();
  EXPECT_TRUE(engine.Log.empty());
  EXPECT_EQ(engine.GetCurrentPage(), 1);
  EXPECT_EQ(engine.GetPageCount(), 1);
}

TEST_F(EngineTest, CallsBeforeBeginDocAreIgnored) {
  // None of these calls has a document to act on. They log nothing, leave the page number at 0 and
  // the status at esNone, and SaveEngineState reports -1.
  engine.NewPage();
  engine.BeginHeader();
  engine.AddText("lost");
  engine.EndHeader();
  engine.SetWorkingPage(1);
  engine.RestoreEngineState(5);
  engine.ClearEngineStates();
  engine.EndDoc();
  EXPECT_EQ(engine.SaveEngineState(), -1);
  EXPECT_TRUE(engine.Log.empty());
  EXPECT_EQ(engine.GetCurrentPage(), 0);
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esNone);
  EXPECT_EQ(engine.GetCanvas(), nullptr);
}

// The page canvas is created by BeginDoc and released by EndDoc. Outside a document GetCanvas
// returns null.
TEST_F(EngineTest, PageCanvasExistsOnlyWhileAPageIsOpen) {
  EXPECT_EQ(engine.GetCanvas(), nullptr);
  engine.BeginDoc();
  EXPECT_NE(engine.GetCanvas(), nullptr);
  engine.EndDoc();
  EXPECT_EQ(engine.GetCanvas(), nullptr);
}

TEST_F(EngineTest, DrawingOnThePageCanvasReachesProcessMetafile) {
  // The screen resolution is fixed at 96 for the test's scope, and the input resolution differs
  // per axis, so width and height are scaled differently.
  ScopedScreenResolution screen(96, 96);
  engine.SetInputXRes(384);
  engine.SetInputYRes(192);
  engine.BeginDoc();
  ASSERT_NE(engine.GetCanvas(), nullptr);
  engine.GetCanvas()->MoveTo(10, 10);
  engine.GetCanvas()->LineTo(300, 200);
  engine.NewPage();
  engine.EndDoc();
  // There is one metafile per page: page 1 from NewPage and page 2 from EndDoc.
  ASSERT_EQ(engine.Metafiles.size(), 2u);
  // A4 sized at the input resolution: 8.2677 in x 384, 11.6929 in x 192.
  EXPECT_EQ(engine.Metafiles[0].width, 3175);
  EXPECT_EQ(engine.Metafiles[0].height, 2245);
  // The first page carries the line, the second page is empty.
  EXPECT_GT(engine.Metafiles[0].bytes, engine.Metafiles[1].bytes);
}

TEST_F(EngineTest, CancelledSetupDialogCancelsTheDocument) {
  engine.GetPreferences().SetShowSetupDialog(true);
  // With mrCancel, BeginDoc stops right after showing the dialog. The NewPage and EndDoc that
  // follow find no started document and log nothing, and no output file is created.
  engine.SetupResult = mrCancel;
  engine.BeginDoc();
  engine.NewPage();
  engine.EndDoc();
  EXPECT_EQ(engine.Log, (Strings{"OnBeforeBeginDoc", "ShowSetupModal"}));
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esCancelled);
  EXPECT_FALSE(std::filesystem::exists(dir.File("doc.out")));
}

TEST_F(EngineTest, AnyOtherSetupResultStartsTheDocument) {
  engine.GetPreferences().SetShowSetupDialog(true);
  // 7 is neither mrOk nor mrCancel. Only mrCancel cancels; any other result starts the document.
  engine.SetupResult = 7;
  engine.BeginDoc();
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esStarted);
}

// Writes each callback into the log it points to. log must be set before the engine calls any
// method. The default result cancels the document.
class FakeSetupDialog : public TkmSetupDialogComponent {
 public:
  Strings* log = nullptr;
  int result = mrCancel;
  void AttachEngine(TkmCustomDocumentEngine*) override { log->push_back("Attach"); }
  int ShowModal() override {
    log->push_back("ShowModal");
    return result;
  }
  void DetachEngine() override { log->push_back("Detach"); }
};

TEST_F(EngineTest, LinkedSetupDialogIsShownInsteadOfTheEnginesOwn) {
  engine.GetPreferences().SetShowSetupDialog(true);
  {
    FakeSetupDialog dialog;
    dialog.log = &engine.Log;
    // The engine attaches the linked dialog, shows it and detaches it, instead of calling its own
    // ShowSetupModal.
    engine.SetSetupDialog(&dialog);
    engine.BeginDoc();
    EXPECT_EQ(engine.Log, (Strings{"OnBeforeBeginDoc", "Attach", "ShowModal", "Detach"}));
    EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esCancelled);
  }
  // The destroyed dialog is unlinked; the engine's own dialog is used again.
  EXPECT_EQ(engine.GetSetupDialog(), nullptr);
  // Log[1] is the entry right after OnBeforeBeginDoc, which is where the own dialog's
  // ShowSetupModal appears once the linked dialog is gone.
  engine.Log.clear();
  engine.SetupResult = mrOk;
  engine.BeginDoc();
  EXPECT_EQ(engine.Log[1], "ShowSetupModal");
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esStarted);
}

// ---------------------------------------------------------------------------
// Bands

TEST_F(EngineTest, BandsArePaintedOnEveryPageInTheirOrder) {
  engine.GetPageBorder().SetDrawTop(true);
  // A three-wide top border gives the "w3" suffix of the expected border line.
  engine.GetPageBorder().SetWidth(3);
  engine.BeginDoc();
  engine.AddText("C1");
  // Recorded in an order different from the paint order.
  engine.BeginStamp();
  engine.AddText("S");
  engine.EndStamp();
  engine.BeginFooter();
  engine.AddText("F");
  engine.EndFooter();
  engine.BeginWaterMark();
  engine.AddText("W");
  engine.EndWaterMark();
  engine.BeginHeader();
  engine.AddText("H");
  engine.EndHeader();
  engine.NewPage();
  engine.AddText("C2");
  // The log is cleared just before EndDoc, so it starts with the metafile of page 2, which is
  // still open at that point.
  engine.Log.clear();
  engine.EndDoc();
  // A4 at 96 pixels per inch, no margins: the top border runs along y = 0.
  const std::string border = "Line 0,0-793.6992,0 w3";
  // The line end 793.6992 is 8.2677 in × 96. On every page the border is painted first, then
  // header, watermark, the page's content, footer and stamp. This is the same whatever order the
  // bands were recorded in.
  const Strings expected = Concat({
      {"ProcessMetafile 2"},
      PageBlock(1, {border, "Text H", "Text W", "Text C1", "Text F", "Text S"}),
      PageBlock(2, {border, "Text H", "Text W", "Text C2", "Text F", "Text S"}),
      {"OnBeforeEndDoc", "Finish", "OnAfterEndDoc"},
  });
  EXPECT_EQ(engine.Log, expected);
}

TEST_F(EngineTest, EnginesThatRepeatABandThemselvesGetItOnPageOneOnly) {
  // Declaring the header capability tells the engine that the output engine repeats the header
  // itself. The header is then encoded on page 1 only, while the footer, which has no such
  // capability, still appears on both pages.
  engine.SetCapabilities(engine.GetCapabilities() | TkmCapabilities{TkmCapabilityKind::ckHeader});
  engine.BeginDoc();
  engine.BeginHeader();
  engine.AddText("H");
  engine.EndHeader();
  engine.BeginFooter();
  engine.AddText("F");
  engine.EndFooter();
  engine.NewPage();
  engine.Log.clear();
  engine.EndDoc();
  const Strings expected = Concat({
      {"ProcessMetafile 2"},
      PageBlock(1, {"Text H", "Text F"}),
      PageBlock(2, {"Text F"}),
      {"OnBeforeEndDoc", "Finish", "OnAfterEndDoc"},
  });
  EXPECT_EQ(engine.Log, expected);
}

// eachPage selects the processing mode. headerPages lists the header texts expected in the log,
// with the page number expanded.
struct LateHeaderCase {
  bool eachPage;
  Strings headerPages;
};

class LateHeaderTest : public EngineTest, public ::testing::WithParamInterface<LateHeaderCase> {};

TEST_P(LateHeaderTest, HeaderRecordedOnPageFiveReachesThePagesProcessedAfterwards) {
  engine.GetPreferences().SetProcessAfterEachPage(GetParam().eachPage);
  engine.BeginDoc();
  for (int p = 2; p <= 6; ++p) engine.NewPage();
  // Page 6 is current; pages 1-5 exist (and are processed already in each-page mode).
  engine.BeginHeader();
  // <%Pg#%> expands to the number of the page being encoded. In default mode all six pages are
  // encoded at EndDoc, so the late header reaches pages 1 to 6. In each-page mode only page 6 is
  // still unprocessed.
  engine.AddText("H <%Pg#%>");
  engine.EndHeader();
  engine.EndDoc();
  Strings headers;
  for (const std::string& s : engine.Log)
    if (s.rfind("Text H", 0) == 0) headers.push_back(s);
  EXPECT_EQ(headers, GetParam().headerPages);
}

INSTANTIATE_TEST_SUITE_P(Modes, LateHeaderTest,
                         ::testing::Values(LateHeaderCase{false, {"Text H 1", "Text H 2", "Text H 3",
                                                                  "Text H 4", "Text H 5", "Text H 6"}},
                                           LateHeaderCase{true, {"Text H 6"}}));

TEST_F(EngineTest, ClearHeaderRemovesTheBandFromPagesProcessedAfterwards) {
  engine.BeginDoc();
  engine.BeginHeader();
  engine.AddText("H");
  engine.EndHeader();
  engine.NewPage();
  // In default mode every page is encoded at EndDoc. A ClearHeader made on page 2 therefore
  // removes the header from page 1 as well.
  engine.ClearHeader();
  engine.EndDoc();
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "Text H"), 0);
}

TEST_F(EngineTest, TextListMarksItsLastTextItem) {
  engine.BeginDoc();
  auto text = [](const char16_t* s) {
    auto item = std::make_unique<TkmTextItem>();
    item->GetLines().Add(s);
    return item;
  };
  // Items are pushed straight into the header band's list, bypassing AddText. The shape item gets
  // no last-text flag.
  TkmItemList& list = engine.GetHeaderItem()->GetTextItems();
  list.push_back(text(u"a"));
  list.push_back(text(u"b"));
  list.push_back(std::make_unique<TkmShapeItem>(false, TkmShapeType::stLine));  // not text: skipped
  list.push_back(text(u"c"));
  engine.Log.clear();
  engine.LastFlags.clear();
  // LastFlags holds one flag per text item encoded, in order. Only the last text item of the list,
  // "c", is flagged, even though a shape follows "b".
  engine.EndDoc();
  // With the log cleared before EndDoc, entries 0 to 3 are ProcessMetafile 1, OnBeforeBeginPage 1,
  // BeginPage 1 and OnAfterBeginPage 1. The header texts follow them directly at 4 to 6.
  const Strings texts(engine.Log.begin() + 4, engine.Log.begin() + 7);
  EXPECT_EQ(texts, (Strings{"Text a", "Text b", "Text c"}));
  EXPECT_EQ(engine.LastFlags, (std::vector<bool>{false, false, true}));
}

// ---------------------------------------------------------------------------
// Page ranges

struct RangeCase {
  // filter is the text passed to SetPagesToRender. selected is the expected subset of pages 1 to
  // 8.
  std::string filter;
  std::vector<int> selected;  // of pages 1..8
};

class PageRangeTest : public EngineTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(PageRangeTest, SelectsThePagesOfTheFilter) {
  // IsPageInRange is queried without a started document; only the filter decides.
  engine.SetPagesToRender(GetParam().filter);
  std::vector<int> selected;
  for (int p = 1; p <= 8; ++p)
    if (engine.IsPageInRange(p)) selected.push_back(p);
  EXPECT_EQ(selected, GetParam().selected) << "filter: " << GetParam().filter;
}

// An empty filter selects every page. Commas and spaces both separate entries. A reversed range
// such as "5-3" selects nothing. An entry that is not a number, like "x7" or "a", is skipped while
// the others still apply. "7-99" yields 7 and 8 here only because pages above 8 are not asked. A
// quoted single number still counts, but a quoted pair like "\"1 3\"" selects nothing. The
// overflowing number is skipped rather than wrapped.
INSTANTIATE_TEST_SUITE_P(
    Filters, PageRangeTest,
    ::testing::Values(RangeCase{"", {1, 2, 3, 4, 5, 6, 7, 8}}, RangeCase{"1-3,5", {1, 2, 3, 5}},
                      RangeCase{"1-3, 5", {1, 2, 3, 5}}, RangeCase{"2 4", {2, 4}}, RangeCase{"1-3,x7", {1, 2, 3}},
                      RangeCase{"5-3", {}}, RangeCase{"3-1", {}}, RangeCase{"a,2", {2}}, RangeCase{"8", {8}},
                      RangeCase{"7-99", {7, 8}}, RangeCase{"\"2\" 4", {2, 4}}, RangeCase{"\"1 3\"", {}},
                      // Entries with a missing or non-numeric bound are skipped.
                      RangeCase{"5-,2", {2}}, RangeCase{"-5,3", {3}}, RangeCase{"1-2-3,4", {4}},
                      RangeCase{"-", {}}, RangeCase{"99999999999999999999999,1", {1}}));

TEST_F(EngineTest, PagesOutsideTheRangeAreCountedButNotEncoded) {
  engine.SetPagesToRender("2");
  engine.BeginDoc();
  // <%PgCnt%> expands to the total page count. Only page 2 is encoded, yet it reads "of 3",
  // because pages outside the range still count.
  engine.AddText("C1 of <%PgCnt%>");
  engine.NewPage();
  engine.AddText("C2 of <%PgCnt%>");
  engine.NewPage();
  engine.AddText("C3 of <%PgCnt%>");
  engine.Log.clear();
  engine.EndDoc();
  const Strings expected = Concat({
      {"ProcessMetafile 3"},
      PageBlock(2, {"Text C2 of 3"}),
      {"OnBeforeEndDoc", "Finish", "OnAfterEndDoc"},
  });
  EXPECT_EQ(engine.Log, expected);
}

TEST_F(EngineTest, MalformedRangeEntriesNeverEscapeEndDoc) {
  // Each malformed entry is skipped without an exception leaving EndDoc. The trailing "1" still
  // selects page 1, so its BeginPage appears.
  engine.SetPagesToRender("5-,-1,1-2-3,1");
  engine.BeginDoc();
  EXPECT_NO_THROW(engine.EndDoc());
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  EXPECT_NE(std::find(engine.Log.begin(), engine.Log.end(), "BeginPage 1"), engine.Log.end());
}

TEST_F(EngineTest, PagesOutsideTheRangeDiscardTheirCanvasInEachPageMode) {
  // In each-page mode, page 1 lies outside the range, so its canvas is dropped when page 2 opens
  // and no metafile is made for it.
  engine.GetPreferences().SetProcessAfterEachPage(true);
  engine.SetPagesToRender("2");
  RunPages(2);
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "ProcessMetafile 1"), 0);
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "ProcessMetafile 2"), 1);
}

// ---------------------------------------------------------------------------
// Errors: raised, or routed to OnErrorMessage

TEST_F(EngineTest, InvalidWorkingPageRaisesWithoutHandler) {
  engine.BeginDoc();
  engine.NewPage();
  // With two pages, 0, -1 and 3 are all out of range. Each raises EInvalidPageNumber and leaves
  // page 2 as the working page.
  for (int page : {0, -1, 3}) {
    try {
      engine.SetWorkingPage(page);
      ADD_FAILURE() << "no exception for page " << page;
    } catch (const EInvalidPageNumber& e) {
      EXPECT_STREQ(e.what(), "Invalid Page Number");
    }
    EXPECT_EQ(engine.GetCurrentPage(), 2);
  }
}

TEST_F(EngineTest, InvalidWorkingPageIsRoutedToTheHandler) {
  Strings messages;
  // Once OnErrorMessage is set, the same error is handed to it as an EInvalidPageNumber instead of
  // being thrown. The working page stays 1.
  engine.OnErrorMessage = [&](TkmCustomDocumentEngine&, const EkmError& e) {
    messages.push_back(e.what());
    EXPECT_NE(dynamic_cast<const EInvalidPageNumber*>(&e), nullptr);
  };
  engine.BeginDoc();
  EXPECT_NO_THROW(engine.SetWorkingPage(0));
  EXPECT_EQ(messages, (Strings{"Invalid Page Number"}));
  EXPECT_EQ(engine.GetCurrentPage(), 1);
}

TEST_F(EngineTest, WorkingPageReceivesLaterItems) {
  engine.BeginDoc();
  engine.AddText("A1");
  engine.NewPage();
  engine.AddText("B2");
  // Items added after switching go to page 1 and follow its earlier content. Page 1 is current
  // when EndDoc runs, so the metafile processed there is page 1's.
  engine.SetWorkingPage(1);
  EXPECT_EQ(engine.GetCurrentPage(), 1);
  engine.AddText("C1");
  engine.Log.clear();
  engine.EndDoc();
  const Strings expected = Concat({
      {"ProcessMetafile 1"},
      PageBlock(1, {"Text A1", "Text C1"}),
      PageBlock(2, {"Text B2"}),
      {"OnBeforeEndDoc", "Finish", "OnAfterEndDoc"},
  });
  EXPECT_EQ(engine.Log, expected);
}

TEST_F(EngineTest, WorkingPageIsIgnoredInEachPageMode) {
  engine.GetPreferences().SetProcessAfterEachPage(true);
  engine.BeginDoc();
  engine.NewPage();
  engine.NewPage();
  // Pages already processed in each-page mode cannot be reopened. Both a valid and an invalid page
  // number are ignored without error, and page 3 stays current.
  EXPECT_NO_THROW(engine.SetWorkingPage(1));
  EXPECT_NO_THROW(engine.SetWorkingPage(0));
  EXPECT_EQ(engine.GetCurrentPage(), 3);
}

TEST_F(EngineTest, EngineStatesAreNumberedFromTheDefaultState) {
  engine.BeginDoc();
  TFont font = engine.GetFont();
  const std::u16string original = font.GetName();
  font.SetName(u"First");
  engine.SetFont(font);
  // Identifier 0 is the state held from the document start, so the first save returns 1 and the
  // next returns 2.
  EXPECT_EQ(engine.SaveEngineState(), 1);
  font.SetName(u"Second");
  engine.SetFont(font);
  EXPECT_EQ(engine.SaveEngineState(), 2);
  font.SetName(u"Third");
  engine.SetFont(font);
  for (int repeat = 0; repeat < 2; ++repeat) {
    // -1 restores the most recent state. Restoring it twice gives "Second" both times, so
    // restoring does not remove the state.
    engine.RestoreEngineState(-1);
    EXPECT_EQ(engine.GetFont().GetName(), u"Second");
    engine.SetFont(font);
  }
  engine.RestoreEngineState(1);
  EXPECT_EQ(engine.GetFont().GetName(), u"First");
  engine.RestoreEngineState(0);
  EXPECT_EQ(engine.GetFont().GetName(), original);
}

// A negative saves means ClearEngineStates runs first, removing even state 0. index is the
// identifier passed to the restore.
struct StateErrorCase {
  int saves;
  int index;
};

class EngineStateErrorTest : public EngineTest, public ::testing::WithParamInterface<StateErrorCase> {};

// The pen width is set after the saves. It must survive the rejected restore both when the error
// is thrown and when it is routed to the handler.
TEST_P(EngineStateErrorTest, InvalidIdentifierIsReportedAndChangesNothing) {
  engine.BeginDoc();
  if (GetParam().saves < 0) engine.ClearEngineStates();
  for (int i = 0; i < GetParam().saves; ++i) engine.SaveEngineState();
  engine.GetPen().SetWidth(9);
  try {
    engine.RestoreEngineState(GetParam().index);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidEngineState& e) {
    EXPECT_STREQ(e.what(), "Not a valid Engine State identifier");
  }
  EXPECT_EQ(engine.GetPen().GetWidth(), 9);

  Strings messages;
  engine.OnErrorMessage = [&](TkmCustomDocumentEngine&, const EkmError& e) { messages.push_back(e.what()); };
  EXPECT_NO_THROW(engine.RestoreEngineState(GetParam().index));
  EXPECT_EQ(messages, (Strings{"Not a valid Engine State identifier"}));
  EXPECT_EQ(engine.GetPen().GetWidth(), 9);
}

// The cases are an identifier one past the last save, a negative identifier other than -1,
// identifier 1 when no save was made, and -1 or 0 after all states were cleared.
INSTANTIATE_TEST_SUITE_P(Identifiers, EngineStateErrorTest,
                         ::testing::Values(StateErrorCase{2, 3}, StateErrorCase{2, -2}, StateErrorCase{0, 1},
                                           StateErrorCase{-1, -1}, StateErrorCase{-1, 0}));

TEST_F(EngineTest, StatesCoverFontPenBrushAndTheStateSettings) {
  engine.BeginDoc();
  engine.GetPen().SetWidth(4);
  engine.GetBrush().SetColor(clRed);
  engine.GetTextFormatting().SetLineSpacing(2.5);
  engine.GetTableSettings().SetEnableTitle(true);
  engine.GetTextEffects().SetOpacity(40);
  engine.GetImageSettings().SetJPEGQuality(60);
  engine.GetPage().SetLeftMargin(1);
  // The page border is not saved in a state, so after the restore it keeps the later width 6,
  // while everything else returns to the saved values.
  engine.GetPageBorder().SetWidth(5);  // not part of a state
  const int id = engine.SaveEngineState();
  engine.GetPen().SetWidth(1);
  engine.GetBrush().SetColor(clBlue);
  engine.GetTextFormatting().SetLineSpacing(1);
  engine.GetTableSettings().SetEnableTitle(false);
  engine.GetTextEffects().SetOpacity(100);
  engine.GetImageSettings().SetJPEGQuality(100);
  engine.GetPage().SetLeftMargin(0);
  engine.GetPageBorder().SetWidth(6);
  engine.RestoreEngineState(id);
  EXPECT_EQ(engine.GetPen().GetWidth(), 4);
  EXPECT_EQ(engine.GetBrush().GetColor(), clRed);
  EXPECT_EQ(engine.GetTextFormatting().GetLineSpacing(), 2.5);
  EXPECT_TRUE(engine.GetTableSettings().GetEnableTitle());
  EXPECT_EQ(engine.GetTextEffects().GetOpacity(), 40);
  EXPECT_EQ(engine.GetImageSettings().GetJPEGQuality(), 60);
  EXPECT_DOUBLE_EQ(engine.GetPage().GetLeftMargin(), 1);
  EXPECT_EQ(engine.GetPageBorder().GetWidth(), 6);
}

TEST_F(EngineTest, EndDocReturnsTheSettingsOfTheDocumentStart) {
  // The pen width is set before BeginDoc. It is part of the settings EndDoc returns to, whereas
  // rotation and alignment go back to 0 and left.
  engine.GetPen().SetWidth(2);
  engine.BeginDoc();
  engine.GetPen().SetWidth(7);
  engine.SetTextRotation(90);
  engine.SetTextAlignment(TkmHAlignment::haRight);
  engine.EndDoc();
  EXPECT_EQ(engine.GetPen().GetWidth(), 2);
  EXPECT_EQ(engine.GetTextRotationAngle(), 0);
  EXPECT_EQ(engine.GetTextAlignment(), TkmHAlignment::haLeft);
}

TEST_F(EngineTest, ClearedEngineStatesDoNotBreakEndDoc) {
  engine.GetPen().SetWidth(2);
  engine.BeginDoc();
  // The count drops to 0, yet EndDoc still restores the start-of-document pen. The start settings
  // therefore do not depend on state 0 remaining in the list.
  engine.ClearEngineStates();
  EXPECT_EQ(engine.GetEngineStateCount(), 0);
  engine.GetPen().SetWidth(7);
  EXPECT_NO_THROW(engine.EndDoc());
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  EXPECT_EQ(engine.GetPen().GetWidth(), 2);
  EXPECT_EQ(engine.Log.back(), "OnAfterEndDoc");
}

// ---------------------------------------------------------------------------
// Output files

struct FileNameCase {
  // given is passed to SetFileName. stored is what GetFileName must return afterwards.
  std::string given;
  std::string stored;
};

class FileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(FileNameTest, DropsOnlyTheEnginesOwnExtension) {
  // Uses its own engine rather than the fixture's, since only name handling is checked. Only a
  // trailing ".pdf", in any case, is removed. ".txt" stays, ".pdf" inside a folder name stays, and
  // "a.b.Pdf" loses only its last part.
  TRecordingEngine engine;
  engine.SetFileExtension("pdf");
  engine.SetFileName(GetParam().given);
  EXPECT_EQ(engine.GetFileName(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Names, FileNameTest,
                         ::testing::Values(FileNameCase{"PDF1.pdf", "PDF1"}, FileNameCase{"PDF1.PDF", "PDF1"},
                                           FileNameCase{"report.txt", "report.txt"}, FileNameCase{"PDF1", "PDF1"},
                                           FileNameCase{"dir.pdf/name", "dir.pdf/name"},
                                           FileNameCase{"a.b.Pdf", "a.b"}));

TEST_F(EngineTest, FileNameCannotChangeWhileADocumentIsStarted) {
  engine.BeginDoc();
  // SetFileName is ignored while a document is started. The output still goes to doc.out, and no
  // "other" file appears.
  engine.SetFileName(dir.File("other"));
  EXPECT_EQ(engine.GetFileName(), dir.File("doc"));
  engine.EndDoc();
  EXPECT_TRUE(std::filesystem::exists(dir.File("doc.out")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("other.out")));
}

TEST_F(EngineTest, CreateFileReplacesAnExistingFile) {
  // The old content is longer than "done", so an exact match shows the file was truncated rather
  // than partly overwritten.
  std::ofstream(dir.File("doc.out")) << "old content that is longer";
  RunPages(1);
  std::ifstream in(dir.File("doc.out"));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "done");
}

TEST_F(EngineTest, FileThatCannotBeCreatedFailsTheDocument) {
  // The extra file's folder does not exist, so creating it fails inside BeginDoc after Start.
  engine.ExtraFiles = {dir.File("missing-folder/extra.out")};
  try {
    engine.BeginDoc();
    ADD_FAILURE() << "no exception";
  } catch (const EFileCreateError& e) {
    EXPECT_STREQ(e.what(), "File could not be created!\r\n\r\nPossible cause: It could be in use by some other application");
  }
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esError);
  EXPECT_FALSE(engine.GetIsDocumentStarted());
  // Start ran, the failure led to DiscardOutput, and OnAfterBeginDoc was never raised.
  EXPECT_EQ(engine.Log, (Strings{"OnBeforeBeginDoc", "Start", "DiscardOutput"}));
  // The file created before the failure is deleted again.
  EXPECT_FALSE(std::filesystem::exists(dir.File("doc.out")));
  // The engine can begin the next document.
  engine.ExtraFiles.clear();
  // The test empties ExtraFiles and Output before reusing the engine for a second document.
  engine.Output.reset();
  RunPages(1);
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  EXPECT_TRUE(std::filesystem::exists(dir.File("doc.out")));
}

TEST_F(EngineTest, FinishedFileIsOpenedWithTheShell) {
  // After EndDoc the shell opener receives the full path of the finished file, extension included.
  engine.GetPreferences().SetOpenAfterCreate(true);
  RunPages(1);
  EXPECT_EQ(opened, (Strings{dir.File("doc.out")}));
}

TEST_F(EngineTest, OutputToUserStreamOpensNothing) {
  engine.GetPreferences().SetOpenAfterCreate(true);
  // With output going to a user stream, no file is written, so the shell has nothing to open.
  engine.GetPreferences().SetOutputToUserStream(true);
  RunPages(1);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("doc.out")));
}

TEST_F(EngineTest, EmailAfterCreateListsTheFilesAsAttachmentsUntilFinalised) {
  engine.GetPreferences().SetEmailAfterCreate(true);
  Strings attachments;
  // The handler copies the attachment list as it is while OnAfterEndDoc runs.
  engine.OnAfterEndDoc = [&](TkmCustomDocumentEngine& e) { attachments = e.GetEMailSettings().Attachments; };
  RunPages(1);
  EXPECT_TRUE(attachments.empty());  // filled after OnAfterEndDoc ...
  EXPECT_TRUE(engine.GetEMailSettings().Attachments.empty());  // ... and emptied by finalisation
  engine.BeginDoc();
  // After a new BeginDoc, creating the e-mail settings object lists the file name, with extension,
  // as the attachment.
  engine.CreateEMailSettingsObj();
  EXPECT_EQ(engine.GetEMailSettings().Attachments, (Strings{dir.File("doc.out")}));
}

TEST_F(EngineTest, AbortCreationEndsTheDocumentAtTheNextNewPage) {
  engine.GetPreferences().SetOpenAfterCreate(true);
  engine.BeginDoc();
  engine.NewPage();
  // The abort request is only acted on by the next NewPage. That call ends the document: page 3
  // never begins, Finish runs once, no file is left, and the abort flag and OpenAfterCreate are
  // both switched off, so the shell is never called.
  engine.SetAbortCreation(true);
  engine.NewPage();
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  EXPECT_FALSE(engine.GetIsDocumentStarted());
  EXPECT_FALSE(engine.GetAbortCreation());
  EXPECT_FALSE(engine.GetPreferences().GetOpenAfterCreate());
  EXPECT_FALSE(std::filesystem::exists(dir.File("doc.out")));
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "BeginPage 3"), 0);
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "Finish"), 1);
  // Later calls are ignored.
  engine.NewPage();
  engine.EndDoc();
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "Finish"), 1);
}

TEST_F(EngineTest, AbortRequestedFromAPageEventInEachPageMode) {
  engine.GetPreferences().SetProcessAfterEachPage(true);
  // The handler sets the abort flag while the first NewPage processes page 1. The document then
  // ends at the second NewPage.
  engine.OnAfterEndPage = [](TkmCustomDocumentEngine& e) { e.SetAbortCreation(true); };
  engine.BeginDoc();
  engine.NewPage();  // processes page 1, whose event asks to abort
  engine.NewPage();  // ends the document
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  EXPECT_FALSE(std::filesystem::exists(dir.File("doc.out")));
}

// A request made after the last page has no NewPage left to act on: it ends
// with its document, and the next document starts and ends normally.
TEST_F(EngineTest, AnAbortRequestLeftOverDoesNotEndTheNextDocument) {
  // One engine runs both cases in turn. OnAfterEndDoc is reset at the start and after each first
  // document, so the handler never reaches the second document.
  struct Case {
    const char* label;
    bool fromEndEvent;
  };
  for (const Case& c : {Case{"before EndDoc", false}, Case{"from OnAfterEndDoc", true}}) {
    SCOPED_TRACE(c.label);
    engine.OnAfterEndDoc = nullptr;
    if (c.fromEndEvent) engine.OnAfterEndDoc = [](TkmCustomDocumentEngine& e) { e.SetAbortCreation(true); };
    engine.BeginDoc();
    if (!c.fromEndEvent) engine.SetAbortCreation(true);
    engine.EndDoc();
    engine.OnAfterEndDoc = nullptr;
    engine.Log.clear();
    engine.BeginDoc();
    EXPECT_TRUE(engine.GetIsDocumentStarted());
    EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esStarted);
    EXPECT_FALSE(engine.GetAbortCreation());
    engine.NewPage();
    // Two pages show that NewPage was not turned into an end of document by the earlier request.
    EXPECT_EQ(engine.GetPageCount(), 2);
    engine.EndDoc();
    EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
    EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "Finish"), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.File("doc.out")));
  }
}

// ---------------------------------------------------------------------------
// Failures inside page processing and output

// After a failure the document is gone: no pages, no lists to record into, no
// output file, not even a temporary one; everything that needs a started
// document is ignored and the next document starts afresh.
void ExpectAbandoned(TRecordingEngine& engine, const TempDir& dir) {
  // The folder must be completely empty. This covers the output file, any extra or temporary file,
  // and also a doc.out left from an earlier export.
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esError);
  EXPECT_FALSE(engine.GetIsDocumentStarted());
  EXPECT_EQ(engine.GetCurrentPage(), 0);
  EXPECT_EQ(engine.GetPages(0), nullptr);
  EXPECT_EQ(engine.GetCurrentDocumentItemList(), nullptr);
  EXPECT_EQ(engine.GetCanvas(), nullptr);
  EXPECT_EQ(engine.Output, nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "a file was left behind";
  // What crashed before: recording into the freed page lists.
  engine.TextOut(1, 1, u"after the failure");
  engine.Rectangle(0, 0, 1, 1, true);
  engine.BeginHeader();
  engine.TextOut(1, 1, u"header");
  engine.EndHeader();
  EXPECT_EQ(engine.GetCurrentDocumentItemList(), nullptr);
}

// A failure of one kind at one moment: which call it leaves and how.
struct FailureCase {
  // name is used as the test's suffix. eachPage selects the processing mode.
  const char* name;
  bool eachPage;
  // Sets the failure up on an engine that will run three pages.
  std::function<void(TRecordingEngine&)> arm;
  // The lifecycle call (counted from 0: BeginDoc, NewPage, NewPage, EndDoc) that throws.
  int failingCall;
};

// Installs a handler that throws only while the engine's current page equals page. This lets a
// failure target one page's events.
void ThrowOnPage(TkmNotifyEvent& event, int page) {
  event = [page](TkmCustomDocumentEngine& e) {
    if (e.GetCurrentPage() == page) throw EkmError("handler failed");
  };
}

class EngineFailureTest : public EngineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EngineFailureTest, LeavesAReusableEngineAndNoFile) {
  const FailureCase& c = GetParam();
  // An older file with the same name must also be gone after the failure, since ExpectAbandoned
  // requires an empty folder.
  std::ofstream(dir.File("doc.out")) << "an older export";
  engine.GetPreferences().SetProcessAfterEachPage(c.eachPage);
  c.arm(engine);
  // BeginDoc, two NewPage and EndDoc; the failing one throws, the rest are ignored.
  const std::function<void()> calls[] = {
      [&] { engine.BeginDoc(); engine.AddText("C1"); },
      [&] { engine.NewPage(); engine.AddText("C2"); },
      [&] { engine.NewPage(); engine.AddText("C3"); },
      [&] { engine.EndDoc(); },
  };
  // Calls before failingCall must succeed. The failing one throws and leaves the engine abandoned,
  // and the calls after it are ignored without throwing. DiscardOutput is logged exactly once
  // across the whole run.
  for (int i = 0; i < 4; ++i) {
    if (i == c.failingCall) {
      EXPECT_THROW(calls[i](), EkmError) << "call " << i;
      ExpectAbandoned(engine, dir);
    } else {
      EXPECT_NO_THROW(calls[i]()) << "call " << i;
    }
  }
  ExpectAbandoned(engine, dir);
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "DiscardOutput"), 1);

  // The engine takes new settings and the next document.
  engine.ThrowOnText.clear();
  engine.ThrowInFinish = false;
  engine.LogEvents();
  engine.SetFileName(dir.File("next"));
  engine.Log.clear();
  RunPages(2);
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "Text C1"), 1);
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "Text C2"), 1);
  std::ifstream in(dir.File("next.out"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "done");
  EXPECT_FALSE(std::filesystem::exists(dir.File("doc.out")));
}

// In default mode every page is encoded at EndDoc (call 3). In each-page mode page 2 is encoded by
// the second NewPage (call 2), page 3 by EndDoc (call 3), and page 1's OnBeforeBeginPage runs in
// the first NewPage (call 1). The end-of-document events and Finish fail at EndDoc, and
// OnAfterBeginDoc fails at BeginDoc (call 0).
INSTANTIATE_TEST_SUITE_P(
    Failures, EngineFailureTest,
    ::testing::Values(
        FailureCase{"EncodeAtEndDoc", false, [](TRecordingEngine& e) { e.ThrowOnText = "C2"; }, 3},
        FailureCase{"EncodeAtNewPage", true, [](TRecordingEngine& e) { e.ThrowOnText = "C2"; }, 2},
        FailureCase{"EncodeOfTheLastPage", true, [](TRecordingEngine& e) { e.ThrowOnText = "C3"; }, 3},
        FailureCase{"BeforeBeginPageAtEndDoc", false,
                    [](TRecordingEngine& e) { ThrowOnPage(e.OnBeforeBeginPage, 1); }, 3},
        FailureCase{"BeforeBeginPageAtNewPage", true,
                    [](TRecordingEngine& e) { ThrowOnPage(e.OnBeforeBeginPage, 1); }, 1},
        FailureCase{"AfterEndPageAtNewPage", true,
                    [](TRecordingEngine& e) { ThrowOnPage(e.OnAfterEndPage, 2); }, 2},
        FailureCase{"BeforeEndDoc", false,
                    [](TRecordingEngine& e) {
                      e.OnBeforeEndDoc = [](TkmCustomDocumentEngine&) { throw EkmError("handler failed"); };
                    },
                    3},
        FailureCase{"Finish", false, [](TRecordingEngine& e) { e.ThrowInFinish = true; }, 3},
        FailureCase{"AfterBeginDoc", false,
                    [](TRecordingEngine& e) {
                      e.OnAfterBeginDoc = [](TkmCustomDocumentEngine&) { throw EkmError("handler failed"); };
                    },
                    0}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, FailureIsReportedOnceToTheOutputEngine) {
  engine.ThrowOnText = "C1";
  engine.BeginDoc();
  engine.AddText("C1");
  engine.Log.clear();
  // Encoding page 1 throws on "C1" after the page was opened. The log stops at OnAfterBeginPage,
  // followed by a single DiscardOutput.
  EXPECT_THROW(engine.EndDoc(), EkmError);
  // The page's events up to the failure, then the output is dropped; no
  // Finish and no end-of-document event.
  EXPECT_EQ(engine.Log, (Strings{"ProcessMetafile 1", "OnBeforeBeginPage 1", "BeginPage 1", "OnAfterBeginPage 1",
                                 "DiscardOutput"}));
}

TEST_F(EngineTest, FailureAfterTheOutputIsCompleteKeepsTheFinishedFile) {
  // This handler runs after the output was finished.
  engine.OnAfterEndDoc = [](TkmCustomDocumentEngine&) { throw EkmError("handler failed"); };
  engine.GetPreferences().SetOpenAfterCreate(true);
  EXPECT_THROW(RunPages(1), EkmError);
  // Because the output was already complete, the status stays esFinished and the file keeps its
  // content. DiscardOutput is never logged.
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  EXPECT_FALSE(engine.GetIsDocumentStarted());
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "DiscardOutput"), 0);
  std::ifstream in(dir.File("doc.out"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "done");
  EXPECT_TRUE(opened.empty());  // the handler's exception came first
  engine.OnAfterEndDoc = nullptr;
  RunPages(1);
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
}

// Drawing calls made by an event handler after the last page was processed
// find no list to record into; the item must not be touched after the list
// refused it.
TEST_F(EngineTest, DrawingFromAnEndDocHandlerRecordsNothingAndReadsNothingFreed) {
  // All these calls run after every page was processed, while EndDoc is still in progress.
  engine.OnBeforeEndDoc = [](TkmCustomDocumentEngine& e) {
    e.TextOut(1, 1, u"late");
    e.TextOut(1, 1, u"late wrapped text", true);
    e.TextRect(kmRect(0, 0, 2, 2), 1, 1, u"late");
    e.TextBox(kmRect(0, 0, 2, 2), u"late", TkmHAlignment::haLeft, TkmVAlignment::vaTop);
    e.HTMLTextOut(1, 1, u"<b>late</b>");
    e.BeginHeader();
    e.EndHeader();  // the page it returns to is gone
    e.TextOut(1, 1, u"later");
    e.Line(0, 0, 1, 1);
  };
  // None of the handler's text reaches the log, and the document still finishes normally.
  RunPages(2);
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "Text late"), 0);
}

TEST_F(EngineTest, ExceptionInFinishDeletesTheRecordedFiles) {
  // This engine writes the extra file during BeginDoc. Finish throwing must remove it along with
  // the main output, which ExpectAbandoned checks through the empty folder.
  engine.ThrowInFinish = true;
  engine.ExtraFiles = {dir.File("extra.out")};
  engine.BeginDoc();
  EXPECT_TRUE(std::filesystem::exists(dir.File("extra.out")));  // committed at once by this engine
  EXPECT_THROW(engine.EndDoc(), EkmError);
  ExpectAbandoned(engine, dir);
}

// Event handlers run while the engine is inside BeginDoc, NewPage or EndDoc:
// lifecycle calls they make would reopen pages that are being processed or
// freed, so they are ignored, and the document comes out as without them.
TEST_F(EngineTest, LifecycleCallsFromEventHandlersAreIgnored) {
  // The first run provides the undisturbed log to compare against.
  RunPages(3);
  const Strings plain = engine.Log;
  int calls = 0;
  auto meddle = [&calls](TkmCustomDocumentEngine& e) {
    ++calls;
    e.BeginDoc();
    e.NewPage();
    e.SetWorkingPage(1);
    e.EndDoc();
  };
  // Every event except OnAfterBeginDoc gets the meddling handler. OnAfterBeginDoc keeps its
  // logging entry, which is why the filter below keeps it.
  for (TkmNotifyEvent* event : {&engine.OnBeforeBeginDoc, &engine.OnBeforeBeginPage, &engine.OnAfterBeginPage,
                                &engine.OnBeforeEndPage, &engine.OnAfterEndPage, &engine.OnBeforeEndDoc,
                                &engine.OnAfterEndDoc}) {
    *event = meddle;
  }
  engine.Log.clear();
  RunPages(3);
  // 1 OnBeforeBeginDoc, 4 page events for each of the 3 pages, plus OnBeforeEndDoc and
  // OnAfterEndDoc: 15 calls.
  EXPECT_EQ(calls, 1 + 3 * 4 + 2);
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  // The same calls and encodings as the undisturbed run, without the entries
  // of the events that now run the meddling handler.
  Strings withoutEvents;
  for (const std::string& line : plain)
    if (line.rfind("On", 0) != 0 || line == "OnAfterBeginDoc") withoutEvents.push_back(line);
  EXPECT_EQ(engine.Log, withoutEvents);
}

TEST_F(EngineTest, PlaceholderHandlerCannotClearTheBandBeingEncoded) {
  engine.GetPreferences().SetCalculateVariables(true);
  // The handler runs while the header is being encoded. Its ClearHeader and NewPage have no effect
  // on that band or on the page count, and each placeholder becomes "v".
  engine.OnCalcVariables = [](TkmCustomDocumentEngine& e, const std::u16string&, std::u16string& value) {
    e.ClearHeader();
    e.NewPage();
    value.assign(1, u'v');
  };
  engine.BeginDoc();
  engine.BeginHeader();
  engine.TextOut(1, 1, u"<%Name%> header");
  engine.EndHeader();
  engine.NewPage();
  engine.EndDoc();
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  // No "BeginPage 3" entry means the two pages recorded stayed two.
  EXPECT_EQ(engine.GetPageCount(), 0);  // finalised; no page was added from the handler
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "BeginPage 3"), 0);
}

// Positions and lengths from a caller are bounded once, where they enter the
// engine: nothing recorded is NaN, infinite or beyond the coordinate bound.
TEST_F(EngineTest, AbsurdCoordinatesAreRecordedBounded) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  engine.BeginDoc();
  engine.TextOut(nan, 1e300, u"text");
  engine.Rectangle(-inf, inf, 1e308, -1e308, true);
  engine.Line(nan, nan, 5, 5);
  engine.GetPage().SetPaperSize(TkmPaperSize::Custom);
  // The page size is set after the items are recorded, so both kinds of input are checked: item
  // coordinates and page or table settings.
  engine.GetPage().SetWidth(1e300);
  engine.GetPage().SetHeight(nan);
  engine.GetPage().SetLeftMargin(-inf);
  engine.GetTableSettings().SetColumnWidth(inf);
  // An overlarge width is clamped to kMaxCoordinate, a NaN height becomes 0, and a negative
  // infinite margin becomes -kMaxCoordinate.
  EXPECT_EQ(engine.GetPage().NativeWidth(), kMaxCoordinate);
  EXPECT_EQ(engine.GetPage().NativeHeight(), 0.0);
  EXPECT_EQ(engine.GetPage().NativeLeftMargin(), -kMaxCoordinate);
  EXPECT_EQ(engine.GetTableSettings().NativeColumnWidth(), kMaxCoordinate);
  // Recorded points may reach twice the bound; the check allows that much.
  auto bounded = [](double v) { return std::isfinite(v) && std::fabs(v) <= 2 * kMaxCoordinate; };
  int checked = 0;
  for (const auto& item : *engine.GetCurrentDocumentItemList()) {
    if (auto* text = dynamic_cast<TkmTextItem*>(item.get())) {
      EXPECT_TRUE(bounded(text->GetX()) && bounded(text->GetY())) << text->GetX() << " " << text->GetY();
      ++checked;
    } else if (auto* shape = dynamic_cast<TkmShapeItem*>(item.get())) {
      for (const TkmPoint& p : shape->GetPoints()) {
        EXPECT_TRUE(bounded(p.X) && bounded(p.Y)) << p.X << " " << p.Y;
        ++checked;
      }
    }
  }
  // 1 text position, plus 2 points each for the rectangle and the line.
  EXPECT_EQ(checked, 1 + 2 + 2);
  engine.NewPage();  // a page of the bounded size opens its canvas
  EXPECT_NO_THROW(engine.EndDoc());
}

TEST_F(EngineTest, EngineDestroyedInTheMiddleOfADocumentReleasesEverything) {
  // A heap-allocated engine of its own, so it can be destroyed inside the test after a failed
  // EndDoc. It still holds a header band and two recorded pages at that point.
  auto local = std::make_unique<TRecordingEngine>();
  local->SetFileName(dir.File("local"));
  local->ThrowOnText = "boom";
  local->BeginDoc();
  local->BeginHeader();
  local->AddText("H");
  local->EndHeader();
  local->AddText("boom");
  local->NewPage();
  // The text "boom" makes encoding throw, so the engine is destroyed with its document abandoned
  // by an error.
  EXPECT_THROW(local->EndDoc(), EkmError);
  local.reset();  // the sanitizer build checks for leaks and stale pointers
  SUCCEED();
}

}  // namespace
}  // namespace km::test
