// The export interface and the report export filter, driven against engines
// that log what reaches them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EmfLog.h"
#include "RecordingEngine.h"
#include "kmBitmap.h"
#include "kmFRXportIntf.h"
#include "kmFontCatalog.h"
#include "kmPDFEng.h"
#include "kmScreen.h"
#include "kmShell.h"

namespace km {
namespace {

using test::DescribeRecords;
using test::LinesStarting;

// A PDF engine that logs the engine calls the filter makes, with the state
// the filter set, and keeps every metafile it is handed; then it does what
// the PDF engine does.
class LoggingPDFEngine : public TkmPDFEngine {
 public:
  // The engine writes to "out" in the test's folder (the PDF test below finds out.pdf there), with
  // the setup dialog and opening after creation switched off, so an export runs without a dialog
  // or a viewer.
  explicit LoggingPDFEngine(const test::TempDir& dir) {
    SetFileName(dir.File("out"));
    GetPreferences().SetShowSetupDialog(false);
    GetPreferences().SetOpenAfterCreate(false);
  }
  // One entry per engine call the filter makes, in call order; tests compare the whole list, so
  // every logged call counts.
  std::vector<std::string> Log;
  // A copy of each played metafile, reloaded from its bytes, so that tests can describe its
  // records after the export has finished.
  std::vector<std::unique_ptr<TMetafile>> Metafiles;
  // The target rectangle of each DrawImage, in engine units (pixels at the input resolution).
  std::vector<TkmRect> Images;

  // The settings are logged before the base BeginDoc runs, so the entry shows what the filter set
  // up, not what BeginDoc itself changes. in_begin_ is true during the base call so that the
  // NewPage it makes is not logged.
  void BeginDoc() override {
    Log.push_back("BeginDoc " + Settings());
    in_begin_ = true;
    TkmPDFEngine::BeginDoc();
    in_begin_ = false;
  }
  // Without this check the log would show a NewPage right after every BeginDoc, and the page
  // sequence tests would count one page too many.
  void NewPage() override {
    // BeginDoc opens its first page through NewPage; only the filter's count.
    if (!in_begin_) Log.push_back("NewPage " + Settings());
    TkmPDFEngine::NewPage();
  }
  void EndDoc() override {
    Log.push_back("EndDoc");
    TkmPDFEngine::EndDoc();
  }
  // The size logged is the metafile's own, in engine pixels: an A4 page of 793.70 x 1122.52 report
  // pixels at zoom 4 gives 3175x4490.
  void PlayMetafile(TMetafile& meta) override {
    Log.push_back("PlayMetafile " + std::to_string(meta.GetWidth()) + "x" + std::to_string(meta.GetHeight()));
    Metafiles.push_back(std::make_unique<TMetafile>());
    Metafiles.back()->LoadFromBytes(meta.Data());
    TkmPDFEngine::PlayMetafile(meta);
  }
  // " stretched" is appended when the image settings ask for stretching at the moment of the call,
  // which is how the background picture test tells a stretched draw apart.
  void DrawImage(const TkmRect& rect, const TGraphic& graphic) override {
    Log.push_back("DrawImage " + std::to_string(graphic.GetWidth()) + "x" + std::to_string(graphic.GetHeight()) +
                  (GetImageSettings().GetStretch() ? " stretched" : ""));
    Images.push_back(rect);
    TkmPDFEngine::DrawImage(rect, graphic);
  }

 private:
  // True only while the base BeginDoc runs.
  bool in_begin_ = false;
  // Formats input resolution, page size in engine units to two decimals, 1 or 0 for pixel
  // measurement, and the reference point and paper size as their integer values: for example "res
  // 384,384 page 793.70 x 1122.52 px 1 rp 0 paper 40".
  std::string Settings() {
    char buf[160];
    std::snprintf(buf, sizeof buf, "res %d,%d page %.2f x %.2f px %d rp %d paper %d", GetInputXRes(), GetInputYRes(),
                  GetPage().GetWidth(),
                  GetPage().GetHeight(),
                  GetMeasurementUnit() == TkmUnitType::muPixels, static_cast<int>(GetReferencePoint()),
                  static_cast<int>(GetPage().GetPaperSize()));
    return buf;
  }
};

// Each test gets fonts from the Liberation folder, a 96 x 96 screen, a shell opener that reports
// success without opening anything, and its own temporary folder.
class BridgeTest : public ::testing::Test {
 protected:
  ScopedFontCatalog fonts_{FontCatalog::FromDirectory(test::LiberationDir())};
  ScopedScreenResolution screen_{96, 96};
  ScopedShellOpener no_viewer_{[](const std::string&) { return true; }};
  test::TempDir dir_;
};

// Two A4 pages (PaperSize 9), the second in landscape. Band children sit relative to their band:
// the shape at Top 5 in a band at Top 200 lands at page y 205. The tests below multiply these
// positions by the zoom of 4.
const char* kTwoPages = R"(<TfrxReport>
  <TfrxReportPage Name="P1" PaperSize="9" Color="clYellow">
    <TfrxMemoView Name="M" Left="100" Top="100" Width="200" Height="20" Frame.Typ="ftTop" Text="Hallo"/>
    <TfrxMasterData Name="Band" Left="0" Top="200" Width="700" Height="40">
      <TfrxShapeView Name="S" Left="10" Top="5" Width="50" Height="30"/>
    </TfrxMasterData>
    <TfrxRichView Name="R" Left="400" Top="100" Width="120" Height="20" GapX="2" GapY="1"
      RichText="{\rtf1{\fonttbl{\f0 Arial;}}\f0\fs16\ul Label\par}"/>
  </TfrxReportPage>
  <TfrxReportPage Name="P2" PaperSize="9" Orientation="poLandscape">
    <TfrxLineView Name="L" Left="10" Top="10" Width="100" Height="0"/>
  </TfrxReportPage>
</TfrxReport>)";

// ---- The interface: filters, options, the document hook ----------------------

TEST_F(BridgeTest, LinkingAnEngineCreatesAndRegistersExactlyOneFilter) {
  // The filter registry is shared by the whole program, so counts are compared with the value
  // before the test rather than with a fixed number.
  const int before = frxExportFilters().Count();
  LoggingPDFEngine engine(dir_);
  engine.SetFileDescription("Adobe PDF Files");
  engine.SetFileExtension("pdf");
  TkmFRExportInterface intf;
  EXPECT_TRUE(intf.GetVisible());
  EXPECT_TRUE(intf.GetDoBeginDoc());
  EXPECT_TRUE(intf.GetDoEndDoc());
  EXPECT_FALSE(intf.GetShowSaveDialog());
  EXPECT_FALSE(intf.GetRichTextAsImage());
  ASSERT_NE(intf.GetPreferences(), nullptr);
  EXPECT_FALSE(intf.GetPreferences()->GetScaleDownLargeImages());
  EXPECT_EQ(intf.GetPreferences()->GetScaleDownToDPI(), 96);
  EXPECT_EQ(intf.GetFilter(), nullptr);

  // Linking a PDF engine creates a TkmFRPDFXport and registers it. Its description is the engine's
  // file description followed by the extension in brackets, and it is also stored as a resource
  // under the engine's class name.
  intf.SetEngine(&engine);
  TkmFRXport_Base* first = intf.GetFilter();
  ASSERT_NE(dynamic_cast<TkmFRPDFXport*>(first), nullptr);
  EXPECT_EQ(frxExportFilters().Count(), before + 1);
  EXPECT_EQ(first->GetDescription(), u"Adobe PDF Files (*.pdf)");
  EXPECT_EQ(frxResources().Get("TkmPDFEngine"), u"Adobe PDF Files (*.pdf)");
  EXPECT_EQ(first->GetPreferences(), intf.GetPreferences());  // shared, not copied

  // Linking again replaces the filter; still one.
  intf.SetEngine(&engine);
  EXPECT_EQ(frxExportFilters().Count(), before + 1);
  // Visible: the same value changes nothing, false frees, true creates.
  TkmFRXport_Base* current = intf.GetFilter();
  // Setting the same visibility again leaves the filter as it is; false frees and unregisters it,
  // and true creates a new one.
  intf.SetVisible(true);
  EXPECT_EQ(intf.GetFilter(), current);
  intf.SetVisible(false);
  EXPECT_EQ(intf.GetFilter(), nullptr);
  EXPECT_EQ(frxExportFilters().Count(), before);
  intf.SetVisible(false);
  EXPECT_EQ(frxExportFilters().Count(), before);
  intf.SetVisible(true);
  EXPECT_NE(intf.GetFilter(), nullptr);
  EXPECT_EQ(frxExportFilters().Count(), before + 1);
  // Unlinking the engine unregisters the filter, so the count returns to its starting value.
  intf.SetEngine(nullptr);
  EXPECT_EQ(frxExportFilters().Count(), before);
}

// TRecordingEngine is not a PDF engine, so linking it creates no filter; rendering without a
// filter throws EkmError instead of doing nothing.
TEST_F(BridgeTest, AnEngineOfNoKnownKindGetsNoFilterAndRenderingSaysSo) {
  test::TRecordingEngine engine;
  TkmFRExportInterface intf;
  intf.SetEngine(&engine);
  EXPECT_EQ(intf.GetFilter(), nullptr);
  TfrxReport report;
  EXPECT_THROW(intf.RenderDocument(report, false, false), EkmError);
}

// The options live on the interface and are pushed into each filter it creates, as well as into
// the current filter whenever they change.
TEST_F(BridgeTest, OptionsReachEveryFilterTheInterfaceCreates) {
  LoggingPDFEngine engine(dir_);
  TkmFRExportInterface intf;
  // Set before the filter exists: the filter created later still gets them.
  intf.SetRichTextAsImage(true);
  intf.SetShowSaveDialog(true);
  intf.SetEngine(&engine);
  ASSERT_NE(intf.GetFilter(), nullptr);
  EXPECT_TRUE(intf.GetFilter()->GetRichTextAsImage());
  EXPECT_TRUE(intf.GetFilter()->GetShowSaveDialog());
  // Set while it exists.
  intf.SetRichTextAsImage(false);
  EXPECT_FALSE(intf.GetFilter()->GetRichTextAsImage());
  TkmFRExportPreferences shared;
  intf.SetPreferences(&shared);
  EXPECT_EQ(intf.GetFilter()->GetPreferences(), &shared);
  intf.SetPreferences(nullptr);  // the filter falls back on its own object
  EXPECT_NE(intf.GetFilter()->GetPreferences(), nullptr);
  // A new engine link: a new filter with the same options.
  intf.SetRichTextAsImage(true);
  intf.SetEngine(&engine);
  EXPECT_TRUE(intf.GetFilter()->GetRichTextAsImage());
}

// Switching DoEndDoc off twice must hook the engine's after-end handler only once; a second hook
// would save the hook itself as the caller's handler, and the caller's handler would then run
// twice or be lost.
TEST_F(BridgeTest, DoEndDocFalseTwiceKeepsTheCallersHandlerAndCallsItOnce) {
  test::TRecordingEngine engine;
  engine.GetPreferences().SetOutputToUserStream(true);  // no file: the hook is what is tested
  int calls = 0;
  engine.OnAfterEndDoc = [&calls](TkmCustomDocumentEngine&) { ++calls; };
  TkmExportInterface intf;
  intf.SetEngine(&engine);
  intf.SetDoEndDoc(false);
  intf.SetDoEndDoc(false);
  EXPECT_TRUE(intf.IsEndDocHooked());
  intf.StartDocument();
  EXPECT_TRUE(intf.GetDocStarted());
  // The engine's EndDoc runs the hook, which calls the caller's handler, marks the document as not
  // started, and removes itself.
  engine.EndDoc();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(intf.GetDocStarted());
  EXPECT_FALSE(intf.IsEndDocHooked());
  // The engine's handler is the caller's again, not the hook.
  ASSERT_TRUE(engine.OnAfterEndDoc);
  engine.OnAfterEndDoc(engine);
  EXPECT_EQ(calls, 2);
}

// Destroying the interface while its hook is installed must give the engine back the caller's
// handler; otherwise the engine would hold a handler that points into the destroyed interface.
TEST_F(BridgeTest, AnInterfaceThatGoesAwayGivesTheEngineItsHandlerBack) {
  test::TRecordingEngine engine;
  int calls = 0;
  engine.OnAfterEndDoc = [&calls](TkmCustomDocumentEngine&) { ++calls; };
  {
    TkmExportInterface intf;
    intf.SetEngine(&engine);
    intf.SetDoEndDoc(false);
  }
  ASSERT_TRUE(engine.OnAfterEndDoc);
  engine.OnAfterEndDoc(engine);
  EXPECT_EQ(calls, 1);
}

// DoBeginDoc decides whether StartDocument begins the engine's document; once the document is
// started, further StartDocument calls add pages. DoEndDoc decides whether EndDocument ends it.
TEST_F(BridgeTest, StartAndEndDocumentFollowTheTwoSwitches) {
  test::TRecordingEngine engine;
  engine.SetFileName(dir_.File("doc"));
  TkmExportInterface intf;
  intf.SetEngine(&engine);
  intf.SetDoBeginDoc(false);
  intf.StartDocument();  // neither BeginDoc nor NewPage
  EXPECT_TRUE(intf.GetDocStarted());
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esNone);
  intf.SetDoBeginDoc(true);
  // Resets the started flag left by the first call, so the next StartDocument really begins the
  // document.
  intf.SetDocStarted(false);
  intf.StartDocument();
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esStarted);
  intf.StartDocument();  // the next page of the same document
  // The first StartDocument began the document with page 1; the second added page 2.
  EXPECT_EQ(engine.GetPageCount(), 2);
  intf.EndDocument();
  EXPECT_FALSE(intf.GetDocStarted());
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  // Left open: still started, the engine's document goes on.
  intf.SetDoEndDoc(false);
  intf.StartDocument();
  intf.EndDocument();
  EXPECT_TRUE(intf.GetDocStarted());
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esStarted);
  // Ending the document through the engine still clears the interface's started flag, through the
  // end hook.
  engine.EndDoc();
  EXPECT_FALSE(intf.GetDocStarted());
}

// The engine is destroyed inside the block while both the interface and its filter still point at
// it.
TEST_F(BridgeTest, ADestroyedEngineIsHeldNeitherByTheInterfaceNorByItsFilter) {
  TkmFRExportInterface intf;
  TkmFRXport_Base* filter = nullptr;
  {
    LoggingPDFEngine engine(dir_);
    intf.SetEngine(&engine);
    filter = intf.GetFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->GetEngine(), &engine);
  }
  // Both pointers are cleared when the engine goes away, while the filter object itself stays with
  // the interface.
  EXPECT_EQ(intf.GetEngine(), nullptr);
  ASSERT_EQ(intf.GetFilter(), filter);
  EXPECT_EQ(filter->GetEngine(), nullptr);
  // An export now fails clearly instead of using the dead engine.
  TfrxReport report;
  EXPECT_THROW(intf.RenderDocument(report, false, false), EkmError);
}

// ---- The filter: the protocol as the engine sees it ------------------------------

TEST_F(BridgeTest, RenderDocumentBeginsAtTheFirstPageAndEndsAfterTheLast) {
  // A full export of both pages, checked call by call.
  LoggingPDFEngine engine(dir_);
  TkmFRExportInterface intf;
  intf.SetEngine(&engine);
  TfrxReport report;
  report.LoadFromString(kTwoPages, "two.fr3");
  intf.RenderDocument(report, false, false);
  // A4 portrait, then landscape; pixels at 96 per inch; page metafiles at four
  // times the report's scale; input resolution 384.
  EXPECT_EQ(engine.Log, (std::vector<std::string>{
                            "BeginDoc res 384,384 page 793.70 x 1122.52 px 1 rp 0 paper 40",
                            "PlayMetafile 3175x4490",
                            "NewPage res 384,384 page 1122.52 x 793.70 px 1 rp 0 paper 40",
                            "PlayMetafile 4490x3175",
                            "EndDoc",
                        }));
  EXPECT_FALSE(intf.GetDocStarted());
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  EXPECT_FALSE(intf.GetFilter()->HasOpenPage());
  // Zoom 4 is why the input resolution is 384 (96 x 4) and the metafiles are four times the page:
  // 793.70 x 4 = 3174.8, which rounds to 3175, and 1122.52 x 4 = 4490.08, which rounds to 4490.
  EXPECT_DOUBLE_EQ(intf.GetFilter()->GetZoom(), 4.0);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("out.pdf")));
}

TEST_F(BridgeTest, PageMetafilesHoldTheViewsAtFourTimesTheScaleAndTheBackgroundOnce) {
  LoggingPDFEngine engine(dir_);
  TkmFRExportInterface intf;
  intf.SetEngine(&engine);
  TfrxReport report;
  report.LoadFromString(kTwoPages, "two.fr3");
  intf.RenderDocument(report, false, false);
  ASSERT_EQ(engine.Metafiles.size(), 2u);
  // The last two numbers of the fill are width and height: 3024 - 151 = 2873, and the bottom
  // (1122.52 - 37.80) x 4 = 4338.9, which rounds to 4339, and 4339 - 151 = 4188.
  std::vector<std::string> page1 = DescribeRecords(*engine.Metafiles[0]);
  // The background view fills the area inside the 10 mm margins once:
  // 37.795 * 4 = 151.18 -> 151; the right edge (793.70 - 37.80) * 4 = 3023.6 -> 3024.
  EXPECT_EQ(LinesStarting(page1, "fill"), std::vector<std::string>{"fill 151 151 2873 4188"});
  // The memo's top side and the band's shape at page-absolute positions.
  EXPECT_NE(std::find(page1.begin(), page1.end(), "move 400 400"), page1.end());
  // The shape at x 10, y 205 (band Top 200 plus its own 5), 50 x 30, scaled by 4 to 40,820 to
  // 240,940.
  EXPECT_EQ(LinesStarting(page1, "rect"), std::vector<std::string>{"rect 40 820 240 940"});
  // Rich text as text by default.
  std::vector<std::string> text = LinesStarting(page1, "text ");
  // Two text records: the memo's first, then the rich text's label, drawn as text.
  ASSERT_EQ(text.size(), 2u);
  EXPECT_NE(text[1].find(" Label "), std::string::npos);
  EXPECT_TRUE(LinesStarting(page1, "bitmap").empty());
  std::vector<std::string> page2 = DescribeRecords(*engine.Metafiles[1]);
  // The line ends at (10 + 100) x 4 = 440 on x and 10 x 4 = 40 on y; page 2 has its own metafile.
  EXPECT_EQ(LinesStarting(page2, "line"), std::vector<std::string>{"line 440 40"});
}

// With the rich-text-as-image option set, the rich view is drawn as one bitmap record and only the
// memo's text remains as text.
TEST_F(BridgeTest, RichTextAsImageReachesThePageAsOneBitmap) {
  LoggingPDFEngine engine(dir_);
  TkmFRExportInterface intf;
  intf.SetRichTextAsImage(true);
  intf.SetEngine(&engine);
  TfrxReport report;
  report.LoadFromString(kTwoPages, "two.fr3");
  intf.RenderDocument(report, false, false);
  std::vector<std::string> page1 = DescribeRecords(*engine.Metafiles[0]);
  // 120 x 20 report units at 96 dots per inch, stretched over the view's area at 4.
  EXPECT_EQ(LinesStarting(page1, "bitmap"), std::vector<std::string>{"bitmap 1600 400 480 80 120x20"});
  std::vector<std::string> text = LinesStarting(page1, "text ");
  // Only "Hallo" is left as text; the label is now inside the bitmap.
  ASSERT_EQ(text.size(), 1u);
  EXPECT_NE(text[0].find(" Hallo "), std::string::npos);
}

// The filter is driven by hand here, without an interface: Start, then StartPage, ExportObject and
// FinishPage for a single view.
TEST_F(BridgeTest, TheRasterisedRichTextShowsTheText) {
  // The bitmap the filter makes carries the label's ink and a white ground.
  TfrxRichView view;
  view.SetLeft(30);
  view.SetTop(10);
  view.SetWidth(120);
  view.SetHeight(20);
  view.SetRichText(R"({\rtf1{\fonttbl{\f0 Arial;}}\f0\fs20 Label\par})");
  LoggingPDFEngine engine(dir_);
  TkmFRPDFXport filter;
  filter.SetEngine(&engine);
  filter.SetRichTextAsImage(true);
  TfrxReport report;
  report.LoadFromString(R"(<TfrxReport><TfrxReportPage PaperSize="9"/></TfrxReport>)", "one.fr3");
  report.PrepareReport();
  filter.SetReport(&report);
  ASSERT_TRUE(filter.Start());
  filter.StartPage(*report.GetPreviewPages().GetPage(0), 0);
  filter.ExportObject(view);
  filter.FinishPage(*report.GetPreviewPages().GetPage(0), 0);
  // Play the page metafile onto a bitmap at report scale and look at the area.
  ASSERT_EQ(engine.Metafiles.size(), 1u);
  // Only the top 200 rows are kept, which covers the view at y 10 to 30. The metafile is drawn
  // into a full A4 rectangle in report pixels, which undoes the zoom of 4.
  TBitmap bitmap(794, 200);
  bitmap.Fill(clWhite);
  engine.Metafiles[0]->DrawOn(bitmap.Canvas(), {0, 0, 794, 1123});
  int ink = 0;
  for (int y = 10; y < 30; ++y)
    for (int x = 30; x < 150; ++x) ink += ColorToRGB(bitmap.GetPixel(x, y)) != clWhite;
  EXPECT_GT(ink, 30);
}

// Scaling down fits each picture to its box at the chosen dots per inch, but only shrinks it,
// never enlarges it.
TEST_F(BridgeTest, ScaledDownPicturesAreReducedNeverEnlarged) {
  struct Case {
    const char* name;
    int pixelW, pixelH;
    double boxW, boxH;
    int dpi;
    int expectW, expectH;
  };
  // Traces: 400x200 in a 100x60 box at 96 dpi, divided by 200/60 = 3.33, gives 120x60. 400x200 in
  // a 100x50 box at 48 dpi (a 50x25 box) gives 50x25. 10x10 stays 10x10. With no picture, the
  // prepared view still gets a bitmap, 0x0, and no bitmap record is drawn.
  const Case cases[] = {
      {"large: the larger factor wins", 400, 200, 100, 60, 96, 120, 60},
      {"half the resolution", 400, 200, 100, 50, 48, 50, 25},
      {"small stays its size", 10, 10, 100, 100, 96, 10, 10},
      {"empty picture", 0, 0, 100, 100, 96, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggingPDFEngine engine(dir_);
    TkmFRExportInterface intf;
    intf.SetEngine(&engine);
    intf.GetPreferences()->SetScaleDownLargeImages(true);
    intf.GetPreferences()->SetScaleDownToDPI(c.dpi);
    TfrxReport report;
    report.LoadFromString(R"(<TfrxReport><TfrxReportPage Name="P" PaperSize="9"/></TfrxReport>)", "pic.fr3");
    auto picture = std::make_unique<TfrxPictureView>();
    picture->SetName("Pic");
    picture->SetLeft(10);
    picture->SetTop(20);
    picture->SetWidth(c.boxW);
    picture->SetHeight(c.boxH);
    // The empty case sets no graphic at all.
    if (c.pixelW) picture->GetPicture().SetGraphic(std::make_shared<TBitmap>(c.pixelW, c.pixelH));
    report.GetPage(0)->AddObject(std::move(picture));
    report.PrepareReport();
    intf.RenderDocument(report, true, false);
    // The reduced bitmap replaces the graphic in the prepared report's view, which is why it is
    // read back from the preview pages.
    auto* prepared = dynamic_cast<TfrxPictureView*>(report.GetPreviewPages().GetPage(0)->FindObject("Pic"));
    ASSERT_NE(prepared, nullptr);
    ASSERT_NE(prepared->GetPicture().GetGraphic(), nullptr);
    EXPECT_NE(dynamic_cast<const TBitmap*>(prepared->GetPicture().GetGraphic()), nullptr);
    EXPECT_EQ(prepared->GetPicture().GetGraphic()->GetWidth(), c.expectW);
    EXPECT_EQ(prepared->GetPicture().GetGraphic()->GetHeight(), c.expectH);
    std::vector<std::string> bitmaps = LinesStarting(DescribeRecords(*engine.Metafiles[0]), "bitmap");
    if (c.expectW) {
      EXPECT_EQ(bitmaps.size(), 1u);
    } else {
      EXPECT_TRUE(bitmaps.empty());
    }
  }
}

// The page's back picture is drawn with DrawImage, stretched over the area inside the margins, in
// engine pixels at 384 dots per inch.
TEST_F(BridgeTest, BackgroundPictureIsDrawnInsideTheMarginsAtTheInputResolution) {
  LoggingPDFEngine engine(dir_);
  TkmFRExportInterface intf;
  intf.SetEngine(&engine);
  TfrxReport report;
  report.LoadFromString(R"(<TfrxReport><TfrxReportPage PaperWidth="100" PaperHeight="50"
      LeftMargin="10" RightMargin="5" TopMargin="2.5" BottomMargin="0"/></TfrxReport>)",
                        "bg.fr3");
  dynamic_cast<TfrxReportPage*>(report.GetPage(0))->GetBackPicture().SetGraphic(std::make_shared<TBitmap>(8, 4));
  intf.RenderDocument(report, false, false);
  ASSERT_EQ(engine.Images.size(), 1u);
  EXPECT_NE(std::find(engine.Log.begin(), engine.Log.end(), "DrawImage 8x4 stretched"), engine.Log.end());
  const double mm = 96 / 25.4 * 4;  // engine pixels per millimetre at 384 dots per inch
  EXPECT_NEAR(engine.Images[0].Left, 10 * mm, 1e-6);
  EXPECT_NEAR(engine.Images[0].Top, 2.5 * mm, 1e-6);
  // The right edge is 100 - 5 = 95 mm and the bottom 50 - 0 = 50 mm.
  EXPECT_NEAR(engine.Images[0].Right, 95 * mm, 1e-6);
  EXPECT_NEAR(engine.Images[0].Bottom, 50 * mm, 1e-6);
}

TEST_F(BridgeTest, ExportingSomePagesBeginsAndEndsTheDocument) {
  LoggingPDFEngine engine(dir_);
  TkmFRExportInterface intf;
  intf.SetEngine(&engine);
  TfrxReport report;
  report.LoadFromString(
      R"(<TfrxReport><TfrxReportPage PaperSize="9"/><TfrxReportPage PaperSize="9"/><TfrxReportPage PaperSize="9"/></TfrxReport>)",
      "three.fr3");
  report.PrepareReport();
  // As the preview does for "current page only": page 2 of 3.
  intf.GetFilter()->SetPageNumbers("2");
  intf.RenderDocument(report, true, false);
  // BeginDoc, one PlayMetafile, EndDoc: a single page still begins and ends the document.
  ASSERT_EQ(engine.Log.size(), 3u);
  EXPECT_EQ(engine.Log[0].rfind("BeginDoc", 0), 0u);
  EXPECT_EQ(engine.Log[2], "EndDoc");
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  // Pages 2 and 3: begun at 2, a new page at 3, ended after 3.
  LoggingPDFEngine second(dir_);
  intf.SetEngine(&second);
  intf.GetFilter()->SetPageNumbers("2-3");
  intf.RenderDocument(report, true, false);
  // BeginDoc, PlayMetafile, NewPage, PlayMetafile, EndDoc.
  ASSERT_EQ(second.Log.size(), 5u);
  EXPECT_EQ(second.Log[0].rfind("BeginDoc", 0), 0u);
  EXPECT_EQ(second.Log[2].rfind("NewPage", 0), 0u);
  EXPECT_EQ(second.Log[4], "EndDoc");
}

// With DoEndDoc off, the second export continues the open document instead of beginning a new one:
// both exports' pages end up in one file.
TEST_F(BridgeTest, WithDoEndDocFalseTwoExportsMakeOneDocument) {
  LoggingPDFEngine engine(dir_);
  int ended = 0;
  engine.OnAfterEndDoc = [&ended](TkmCustomDocumentEngine&) { ++ended; };
  TkmFRExportInterface intf;
  intf.SetEngine(&engine);
  intf.SetDoEndDoc(false);
  TfrxReport report;
  report.LoadFromString(kTwoPages, "two.fr3");
  intf.RenderDocument(report, false, false);
  intf.RenderDocument(report, false, false);
  // Two pages per export, and BeginDoc appears only once in the log.
  EXPECT_EQ(engine.GetPageCount(), 4);
  EXPECT_TRUE(intf.GetDocStarted());
  EXPECT_EQ(std::count_if(engine.Log.begin(), engine.Log.end(),
                          [](const std::string& l) { return l.rfind("BeginDoc", 0) == 0; }),
            1);
  // The caller ends the document; the caller's handler runs once through the hook.
  engine.EndDoc();
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(intf.GetDocStarted());
}

// The filter still plays one metafile per page, but they are empty, and the document is still
// ended exactly once.
TEST_F(BridgeTest, ObjectsBeforeTheDocumentStartsAndBandsLeaveNoTrace) {
  LoggingPDFEngine engine(dir_);
  TkmFRExportInterface intf;
  intf.SetEngine(&engine);
  intf.SetDoBeginDoc(false);  // the caller has not begun a document
  TfrxReport report;
  report.LoadFromString(kTwoPages, "two.fr3");
  intf.RenderDocument(report, false, false);
  // Nothing begun: the views were dropped, the metafiles hold no drawing.
  for (const auto& meta : engine.Metafiles) EXPECT_TRUE(DescribeRecords(*meta).empty());
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "EndDoc"), 1);
}

// Only a PDF engine gets zoom 4; this engine keeps zoom 1 and the 96 dots per inch of the screen.
// Start, BeginPage and Finish are the recording engine's own log entries.
TEST_F(BridgeTest, ANonPdfEngineKeepsReportScale) {
  test::TRecordingEngine engine;
  engine.SetFileName(dir_.File("plain"));
  TkmFRPDFXport filter;  // no interface as owner: the filter begins and ends itself
  filter.SetEngine(&engine);
  TfrxReport report;
  report.LoadFromString(kTwoPages, "two.fr3");
  report.PrepareReport();
  report.Export(filter);
  EXPECT_DOUBLE_EQ(filter.GetZoom(), 1.0);
  EXPECT_EQ(engine.GetInputXRes(), 96);
  EXPECT_EQ(engine.GetInputYRes(), 96);
  EXPECT_EQ(engine.GetEngineStatus(), TkmEngineStatus::esFinished);
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "Start"), 1);
  EXPECT_NE(std::find(engine.Log.begin(), engine.Log.end(), "BeginPage 2"), engine.Log.end());
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "Finish"), 1);
}

// A picture whose drawing fails: the export stops with the error and the
// filter's temporary bitmaps are released (the sanitizer build checks leaks).
class FailingGraphic : public TGraphic {
 public:
  // 50 x 50 and not empty, so the filter treats it as a real picture to draw.
  int GetWidth() const override { return 50; }
  int GetHeight() const override { return 50; }
  bool Empty() const override { return false; }
  void SaveToBytes(TBytes&) const override {}
  void LoadFromBytes(std::span<const std::uint8_t>) override {}
  void DrawOn(TCanvas&, const TRect&) const override { throw EkmError("cannot draw"); }
};

// With scaling down on, the 50 x 50 picture in its 10 x 10 box goes through the filter's drawing.
// The EkmError from DrawOn must reach the caller of RenderDocument.
TEST_F(BridgeTest, ErrorsWhilePaintingPropagateAndReleaseTemporaries) {
  LoggingPDFEngine engine(dir_);
  TkmFRExportInterface intf;
  intf.SetEngine(&engine);
  intf.GetPreferences()->SetScaleDownLargeImages(true);
  TfrxReport report;
  report.LoadFromString(R"(<TfrxReport><TfrxReportPage PaperSize="9"/></TfrxReport>)", "bad.fr3");
  auto picture = std::make_unique<TfrxPictureView>();
  picture->SetWidth(10);
  picture->SetHeight(10);
  picture->GetPicture().SetGraphic(std::make_shared<FailingGraphic>());
  report.GetPage(0)->AddObject(std::move(picture));
  EXPECT_THROW(intf.RenderDocument(report, false, false), EkmError);
}

}  // namespace
}  // namespace km
