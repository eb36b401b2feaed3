// PDF text content: the exact operators of text objects (position, rotation,
// escaping, composite runs, backgrounds, clips, effects, decorations, spacing
// per store, link annotations), then whole files read back by poppler: the
// words pdftotext finds and where their boxes lie.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../platform/kmTestFonts.h"
#include "graphics_tools.h"
#include "kmCodePage.h"
#include "kmFontCatalog.h"
#include "kmMetafile.h"
#include "kmMetafileCanvas.h"
#include "kmPDFEng.h"
#include "kmPDFFont3.h"
#include "kmPDFTextMetrics.h"
#include "kmScreen.h"
#include "pdf_tools.h"

namespace km {
namespace {

using namespace km::testing;

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// The content the page's items produced: everything after the page background.
std::string ItemsContent(const std::string& content) {
  const std::string background = "\r\nQ ";
  const std::size_t at = content.find(background);
  return at == std::string::npos ? content : content.substr(at + background.size());
}

class PDFText : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeScratchDir(std::string("pdf-text-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    path = dir + "/doc.pdf";
  }
  // Makes the engine (input resolution `res`), lets `draw` record on one
  // page, ends the document; returns that page's item content.
  std::string Run(const std::function<void(TCaptureEngine&)>& draw, int res = 96) {
    engine = NewLetterEngine<TCaptureEngine>(path, res);
    engine->GetCompression().SetEnabled(false);
    engine->GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
    engine->BeginDoc();
    TFont f;
    f.SetName(u"Arial");
    f.SetSize(10);
    f.SetColor(clBlack);
    engine->SetFont(f);
    draw(*engine);
    engine->EndDoc();
    return ItemsContent(engine->Contents.at(0));
  }
  void Audit() {
    const CommandResult r = RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") + " " + ShellQuote(path));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
  std::string Text() {
    const CommandResult r = RunCommand("pdftotext -layout " + ShellQuote(path) + " -");
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return r.Output;
  }
  std::vector<PdfWord> Words() {
    int code = -1;
    std::vector<PdfWord> words = PdfWords(path, &code);
    EXPECT_EQ(code, 0);
    return words;
  }

  ScopedScreenResolution screen{96, 96};
  ScopedFontCatalog catalog{FontCatalog::FromDirectory(test::TestFontDir::Path())};
  std::string dir, path;
  std::unique_ptr<TCaptureEngine> engine;
};

// Liberation Sans (Arial's twin) rises 905 thousandths of the em above its baseline.
constexpr double kArialAscent = 0.905;

TEST_F(PDFText, PlainLatinTextIsOneTextObjectAtItsBaseline) {
  const std::string c = Run([](TCaptureEngine& e) { e.TextOut(100, 200, u"Hello"); });
  const std::regex form(
      "^\r\n\r\n\r\n q BT\r\n0 Tr\r\n0\\.0000 0\\.0000 0\\.0000 rg\r\n/F0 10 Tf\r\n"
      "(-?[0-9.]+) (-?[0-9.]+) Td  0 Tw\r\n(-?[0-9.]+) Tc\r\n\\(Hello\\) Tj\r\nET Q \r\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(c, m, form)) << c;
  EXPECT_DOUBLE_EQ(std::stod(m[1]), 75.0);
  EXPECT_NEAR(std::stod(m[2]), 792 - 150 - 10 * kArialAscent, 0.01);
  // The spacing spreads the difference between the measured width and the
  // font's own widths over the four gaps: a fraction of a point each.
  EXPECT_LT(std::fabs(std::stod(m[3])), 0.5);
  Audit();
  EXPECT_NE(Text().find("Hello"), std::string::npos);
}

TEST_F(PDFText, OperatorsOfRotationEscapesBackgroundsClipsAndEffects) {
  struct Case {
    const char* name;
    std::function<void(TCaptureEngine&)> draw;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"rotated 90", [](TCaptureEngine& e) { e.SetTextRotation(90); e.TextOut(100, 200, u"Up"); },
       {"0.0000 1.0000 -1.0000 0.0000 ", " Tm  0 Tw"}, {" Td "}},
      {"escaped", [](TCaptureEngine& e) { e.TextOut(10, 10, u"a(b)\\c"); }, {"(a\\(b\\)\\\\c) Tj"}, {}},
      {"white background", [](TCaptureEngine& e) { e.GetBrush().SetColor(clWhite); e.TextOut(10, 10, u"w"); },
       {}, {" rg 7.5000", " f\r\nQ"}},
      {"yellow background",
       [](TCaptureEngine& e) { e.GetBrush().SetColor(0x00FFFF); e.TextOut(10, 10, u"y"); },
       {"\r\nq\r\n1.0000 1.0000 0.0000 rg ", " l f\r\nQ\r\n\r\n q BT"}, {}},
      {"hatched background",
       [](TCaptureEngine& e) {
         e.GetBrush().SetColor(0xFF0000);
         e.GetBrush().SetStyle(TBrushStyle::bsCross);
         e.TextOut(10, 10, u"h");
       },
       {"\r\nq\r\n/CSP cs 0.0000 0.0000 1.0000 /PC scn n "}, {}},
      {"clear background", [](TCaptureEngine& e) { e.GetBrush().SetColor(0x00FFFF); e.GetBrush().SetStyle(TBrushStyle::bsClear); e.TextOut(10, 10, u"c"); },
       {}, {" f\r\nQ"}},
      {"clipped",
       [](TCaptureEngine& e) { e.TextRect(kmRect(10, 20, 110, 60), 10, 20, u"clip"); },
       {"\r\n q 7.5000 747.0000 75.0000 30.0000 re W n\r\nBT"}, {}},
      {"outline and superscript",
       [](TCaptureEngine& e) {
         TkmTextEffects fx;
         fx.SetTextRenderMode(TkmTextRenderMode::trmStroke);
         fx.SetTextRise(TkmTextRise::trSuperscript);
         fx.SetOpacity(40);
         e.SetTextEffects(fx);
         e.TextOut(10, 10, u"fx");
       },
       {"BT\r\n1 Tr 5.0000 Ts\r\n", "/F0 10 Tf\r\n/GS"}, {}},
      {"subscript",
       [](TCaptureEngine& e) {
         TkmTextEffects fx;
         fx.SetTextRise(TkmTextRise::trSubscript);
         e.SetTextEffects(fx);
         e.TextOut(10, 10, u"lo");
       },
       {"BT\r\n0 Tr -5.0000 Ts\r\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = Run(c.draw);
    for (const std::string& s : c.present) EXPECT_NE(content.find(s), std::string::npos) << s << "\n" << content;
    for (const std::string& s : c.absent) EXPECT_EQ(content.find(s), std::string::npos) << s << "\n" << content;
    Audit();
  }
}

TEST_F(PDFText, ComplexScriptRunsAreGlyphIndicesOfACompositeFont) {
  const std::string c = Run([](TCaptureEngine& e) {
    TFont f = e.GetFont();
    f.SetName(u"DejaVu Sans");
    e.SetFont(f);
    e.TextOut(10, 10, u"abc \u05E9\u05DC\u05D5\u05DD");
  });
  // The Hebrew store: its four glyph codes written in reading order, each
  // moved to its place from the right.
  EXPECT_TRUE(std::regex_search(c, std::regex("\\[(-?[0-9]+\\.[0-9]{4} <[0-9A-F]{4}>){4}\\] TJ"))) << c;
  // Every store of the line sets the spacing of its own text object.
  EXPECT_EQ(Count(c, "BT\r\n"), Count(c, " Tc\r\n"));
  EXPECT_GE(Count(c, "BT\r\n"), 2);
  Audit();
  bool type0 = false;
  for (const PdfFontsRow& row : PdfFonts(path)) type0 = type0 || row.type.find("CID TrueType") != std::string::npos;
  EXPECT_TRUE(type0);
  EXPECT_NE(Text().find("\u05E9"), std::string::npos);
}

TEST_F(PDFText, GlyphIndexFontsAreEmbeddedEvenWithoutEmbedding) {
  Run([](TCaptureEngine& e) {
    e.GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfNone);
    e.TextOut(10, 10, u"Preis");
    e.TextOut(10, 40, u"3 \u20AC");
  });
  const CommandResult r = RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") +
                                     " --fonts-may-be-unembedded " + ShellQuote(path));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  const std::vector<PdfFontsRow> rows = PdfFonts(path);
  ASSERT_EQ(rows.size(), 2u);
  for (const PdfFontsRow& row : rows) {
    const bool composite = row.type.find("CID") != std::string::npos;
    EXPECT_EQ(row.emb, composite) << row.name;
    EXPECT_EQ(row.sub, composite) << row.name;
  }
  EXPECT_NE(Text().find("\u20AC"), std::string::npos);
  const CommandResult render = RunCommand("pdftoppm -r 20 -f 1 -l 1 " + ShellQuote(path) + " " + ShellQuote(dir + "/p"));
  EXPECT_EQ(render.Output.find("non-embedded"), std::string::npos) << render.Output;
}

// A family without TrueType outlines is drawn with the TrueType face that
// stands in for it; its text never disappears.
TEST_F(PDFText, FaceWithoutTrueTypeOutlinesIsDrawnWithItsStandIn) {
  const std::string c = Run([](TCaptureEngine& e) {
    TFont f = e.GetFont();
    f.SetName(u"KmTest Cff");
    e.SetFont(f);
    e.TextOut(10, 10, u"Outlines");
    e.TextOut(10, 40, u"\u05E9\u05DC");
  });
  EXPECT_EQ(Count(c, "BT\r\n"), 2);
  Audit();
  EXPECT_NE(Text().find("Outlines"), std::string::npos);
  for (const PdfFontsRow& row : PdfFonts(path)) {
    EXPECT_TRUE(row.emb) << row.name;
    EXPECT_NE(row.type.find("TrueType"), std::string::npos) << row.type;
    EXPECT_EQ(row.name.find("Cff"), std::string::npos) << row.name;
  }
}

TEST_F(PDFText, FontNamesAreValidPdfNames) {
  EXPECT_EQ(ConvertDelimiters(u"My Font#1 (x)\t\u00C4"), "My#20Font#231#20#28x#29#09#C3#84");
  // A family with blanks becomes a name without them; qpdf and the audit read the file.
  Run([](TCaptureEngine& e) {
    TFont f = e.GetFont();
    f.SetName(u"DejaVu Sans Mono");
    e.SetFont(f);
    e.TextOut(10, 10, u"mono");
  });
  Audit();
  const std::vector<PdfFontsRow> rows = PdfFonts(path);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(std::regex_match(rows[0].name, std::regex("[A-Z]{6}\\+DejaVuSansMono"))) << rows[0].name;
}

TEST_F(PDFText, UnderlineAndStrikeOutFollowTheText) {
  const std::string c = Run([](TCaptureEngine& e) {
    TFont f = e.GetFont();
    f.SetStyle({TFontStyle::fsUnderline, TFontStyle::fsStrikeOut});
    f.SetColor(0x0000FF);
    e.SetFont(f);
    e.TextOut(100, 200, u"Lines");
  });
  std::regex line("\r\nq\r\n1\\.0000 0\\.0000 0\\.0000 RG (-?[0-9.]+) w (-?[0-9.]+) (-?[0-9.]+) m (-?[0-9.]+) (-?[0-9.]+) l S\r\nQ");
  std::vector<double> ys;
  for (auto it = std::sregex_iterator(c.begin(), c.end(), line); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    EXPECT_GT(std::stod(m[1]), 0.3);
    EXPECT_DOUBLE_EQ(std::stod(m[2]), 75.0);
    EXPECT_EQ(m[3], m[5]);                                   // horizontal
    EXPECT_NEAR(std::stod(m[4]) - 75.0, 0.75 * 26, 4.0);    // about the text's width
    ys.push_back(std::stod(m[3]));
  }
  ASSERT_EQ(ys.size(), 2u) << c;
  const double baseline = 792 - 150 - 10 * kArialAscent;
  EXPECT_LT(ys[0], baseline);      // the underline below the baseline
  EXPECT_GT(ys[1], baseline + 2);  // the strike-out through the letters
  EXPECT_LT(ys[1], baseline + 5);
  EXPECT_LT(c.find("ET Q "), c.find(" l S"));
  Audit();
}

// The font catalogue (fontconfig's configuration and the installed faces)
// is built when the first text is encoded: a document of lines only never
// builds it, which saves a metafile without text a third of its run.
TEST_F(PDFText, FontCatalogIsBuiltOnlyWhenTextIsWritten) {
  std::unique_ptr<FontCatalog> system = FontCatalog::SetDefault(nullptr);
  Run([](TCaptureEngine& e) { e.Line(10, 20, 110, 20); });
  EXPECT_EQ(FontCatalog::SetDefault(nullptr), nullptr) << "a document without text built the catalogue";
  const std::string c = Run([](TCaptureEngine& e) { e.TextOut(100, 200, u"Hello"); });
  EXPECT_NE(c.find("(Hello) Tj"), std::string::npos) << c;
  EXPECT_NE(FontCatalog::SetDefault(std::move(system)), nullptr);
}

// The PDF engine's text metrics keep the lines they measured character by
// character (a line is measured when it is recorded and again when it is
// written) and the font instance of the last font. Whatever came before, each
// answer is the one a new metrics object gives for the same text and font.
TEST_F(PDFText, KeptMeasurementsAnswerAsAFirstMeasurementDoes) {
  TkmMapFont map;
  auto mapOf = [&map]() -> TkmMapFont& { return map; };
  const TkmShapedTextMetrics kept(mapOf);
  auto font = [](const char16_t* name, int size, bool bold) {
    TFont f;
    f.SetName(name);
    f.SetSize(size);
    if (bold) f.SetStyle(TFontStyles{TFontStyle::fsBold});
    return f;
  };
  struct Case {
    const char* label;
    std::u16string text;
    TFont font;
  };
  const std::u16string line = u"The same line in several fonts";
  const std::u16string arabic = u"\u0645\u0631\u062d\u0628\u0627";
  const Case cases[] = {
      {"first", line, font(u"Arial", 10, false)},
      {"larger", line, font(u"Arial", 20, false)},
      {"first again", line, font(u"Arial", 10, false)},
      {"bold", line, font(u"Arial", 10, true)},
      {"another family", line, font(u"DejaVu Sans", 10, false)},
      {"name in other case", line, font(u"arial", 10, false)},
      {"shaped line", arabic, font(u"Arial", 10, false)},
      {"shaped line again", arabic, font(u"Arial", 10, false)},
      {"first once more", line, font(u"Arial", 10, false)},
      {"a shorter line", u"The same", font(u"Arial", 10, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TkmSize expected = TkmShapedTextMetrics(mapOf).TextExtent(c.text, c.font);
    const TkmSize got = kept.TextExtent(c.text, c.font);
    EXPECT_EQ(got.cx, expected.cx);
    EXPECT_EQ(got.cy, expected.cy);
  }
  // The sizes differ, so a kept answer of the wrong font would have shown.
  EXPECT_GT(kept.TextExtent(line, font(u"Arial", 20, false)).cx,
            kept.TextExtent(line, font(u"Arial", 10, false)).cx + 50);
  // More lines than it keeps: it starts again and still answers alike.
  for (int i = 0; i < 5000; ++i) kept.TextExtent(u"Line " + AnsiToWide(std::to_string(i)), font(u"Arial", 10, false));
  const TkmSize again = kept.TextExtent(line, font(u"Arial", 20, false));
  EXPECT_EQ(again.cx, TkmShapedTextMetrics(mapOf).TextExtent(line, font(u"Arial", 20, false)).cx);
  // Lines kept, replaced or never kept answer for their own text and font.
  for (int i : {0, 1023, 1024, 2500, 4999}) {
    const std::u16string text = u"Line " + AnsiToWide(std::to_string(i));
    for (int size : {10, 20}) {
      SCOPED_TRACE(std::to_string(i) + " at " + std::to_string(size));
      EXPECT_EQ(kept.TextExtent(text, font(u"Arial", size, false)).cx,
                TkmShapedTextMetrics(mapOf).TextExtent(text, font(u"Arial", size, false)).cx);
    }
  }
}

TEST_F(PDFText, LinksOfALineBecomeOneAnnotationEach) {
  struct Case {
    std::u16string line;
    std::vector<std::string> actions;
  };
  const std::vector<Case> cases = {
      {u"see www.example.com now", {"/S/URI /URI<7777772E6578616D706C652E636F6D>"}},
      {u"mail info@example.org", {"/S/URI /URI<6D61696C746F3A696E666F406578616D706C652E6F7267>"}},
      {u"open c:\\docs\\a.pdf", {"/Type /Action/S /Launch/F (/c/docs/a.pdf) /NewWindow true"}},
      // Several stores (Latin, Hebrew, Latin): the line is still scanned once.
      {u"go http://a.b/c \u05E9\u05DC\u05D5\u05DD x", {"/S/URI /URI<687474703A2F2F612E622F63>"}},
      {u"two www.a.com and www.b.com", {"/URI<7777772E612E636F6D>", "/URI<7777772E622E636F6D>"}},
      {u"ends in a line end www.example.com\r\n", {"/S/URI /URI<7777772E6578616D706C652E636F6D>"}},
      {u"no link in this line.\r\n", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.line.begin(), k.line.end()));
    Run([&](TCaptureEngine& e) {
      TFont f = e.GetFont();
      f.SetName(u"DejaVu Sans");
      e.SetFont(f);
      e.TextOut(40, 100, k.line);
    });
    const std::string file = ReadWholeFile(path);
    EXPECT_EQ(Count(file, "/Subtype/Link"), static_cast<int>(k.actions.size())) << file;
    for (const std::string& a : k.actions) EXPECT_NE(file.find(a), std::string::npos) << a;
    Audit();
  }
  // Without the preference no annotation is written.
  Run([](TCaptureEngine& e) {
    e.GetPreferences().SetActiveHyperLinks(false);
    e.TextOut(40, 100, u"www.example.com");
  });
  EXPECT_EQ(Count(ReadWholeFile(path), "/Subtype/Link"), 0);
}

// An engine's second document is written as a fresh engine writes it: what
// the first one kept of its fonts (resource numbers, advances) is gone.
TEST_F(PDFText, ASecondDocumentIsWrittenAsByAFreshEngine) {
  const auto draw = [](TCaptureEngine& e, const char16_t* family) {
    TFont f;
    f.SetName(family);
    f.SetSize(10);
    f.SetColor(clBlack);
    e.SetFont(f);
    e.TextOut(100, 200, u"Advances differ from face to face");
  };
  const std::string fresh = Run([&](TCaptureEngine& e) { draw(e, u"DejaVu Sans"); });
  ASSERT_NE(fresh.find(" Tc"), std::string::npos) << fresh;
  engine = NewLetterEngine<TCaptureEngine>(path, 96);
  engine->GetCompression().SetEnabled(false);
  engine->GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
  engine->BeginDoc();
  draw(*engine, u"Arial");
  engine->EndDoc();
  engine->BeginDoc();
  draw(*engine, u"DejaVu Sans");
  engine->EndDoc();
  ASSERT_EQ(engine->Contents.size(), 2u);
  EXPECT_NE(ItemsContent(engine->Contents[0]), fresh);  // the faces' spacings differ
  EXPECT_EQ(ItemsContent(engine->Contents[1]), fresh);
}

// A band's line is one item on every page: each page shows its own number,
// and the item keeps its placeholder for the next.
TEST_F(PDFText, PlaceholdersShowEachPagesValue) {
  for (bool eachPage : {false, true}) {
    SCOPED_TRACE(eachPage ? "each page" : "pages kept");
    Run([&](TCaptureEngine& e) {
      e.GetPreferences().SetProcessAfterEachPage(eachPage);
      e.BeginHeader();
      e.TextOut(40, 40, u"Page <%Pg#%> here");
      e.EndHeader();
      e.TextOut(40, 200, u"plain");
      e.NewPage();
      e.NewPage();
    });
    int code = -1;
    std::vector<std::string> headers;
    for (const PdfTextLine& l : PdfTextLines(path, &code))
      if (l.text.rfind("Page", 0) == 0) headers.push_back(std::to_string(l.page) + ": " + l.text);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(headers, (std::vector<std::string>{"1: Page 1 here", "2: Page 2 here", "3: Page 3 here"}));
    Audit();
  }
}

TEST_F(PDFText, LinkRectangleSpansTheAddress) {
  Run([](TCaptureEngine& e) { e.TextOut(40, 100, u"see www.example.com"); });
  const std::string file = ReadWholeFile(path);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(file, m, std::regex("/Rect \\[([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9.]+)\\]"))) << file;
  const std::vector<PdfWord> words = Words();
  const auto address = std::find_if(words.begin(), words.end(), [](const PdfWord& w) { return w.text == "www.example.com"; });
  ASSERT_NE(address, words.end());
  EXPECT_NEAR(std::stod(m[1]), address->xMin, 1.0);
  EXPECT_NEAR(std::stod(m[3]), address->xMax, 1.0);
  EXPECT_NEAR(std::stod(m[2]), 792 - 75, 0.01);  // the line's top
  EXPECT_LT(std::stod(m[4]), 792 - 75 - 8);
}

// ---- Word boxes read back by poppler ---------------------------------------------

const PdfWord* FindWord(const std::vector<PdfWord>& words, const std::string& text) {
  for (const PdfWord& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

// In a right-to-left line a Latin word that comes first stands at the right,
// after the Hebrew one on the page; its text object is still written first,
// so that readers taking text in the content's order read it first.
TEST_F(PDFText, StoresAreWrittenInLogicalOrderWherePlacedVisually) {
  const std::string c = Run([](TCaptureEngine& e) {
    TFont f = e.GetFont();
    f.SetName(u"DejaVu Sans");
    e.SetFont(f);
    e.SetBiDiMode(TBiDiMode::bdRightToLeft);
    e.TextOut(500, 100, u"abc \u05E9\u05DC\u05D5\u05DD");
  });
  Audit();
  // Two text objects, the first written standing to the right of the second.
  std::vector<double> starts;
  const std::regex td("([0-9.]+) [0-9.]+ Td");
  for (auto it = std::sregex_iterator(c.begin(), c.end(), td); it != std::sregex_iterator(); ++it)
    starts.push_back(std::stod((*it)[1]));
  ASSERT_EQ(starts.size(), 2u) << c;
  EXPECT_GT(starts[0], starts[1]) << c;
  // On the page the Latin word is the right one: it was written first.
  const std::vector<PdfWord> words = Words();
  const PdfWord* abc = FindWord(words, "abc");
  ASSERT_NE(abc, nullptr);
  for (const PdfWord& w : words) {
    if (&w == abc) continue;
    EXPECT_LT(w.xMin, abc->xMin) << w.text;
  }
}

// A metafile recorded at `res` dots per inch holding ExtTextOut lines (40
// pixels apart from (200, 100)) with the font's own advances, each blank
// widened by `gap` pixels. `starts` receives every word's start in points.
TMetafile SpacedText(int res, const std::vector<std::u16string>& lines, int gap, std::vector<double>& starts) {
  TMetafile mf;
  mf.SetWidth(816 * res / 96);
  mf.SetHeight(1056 * res / 96);
  TMetafileCanvas c(mf);
  TFont f;
  f.SetName(u"Arial");
  f.SetHeight(-16 * res / 96);
  c.SetFont(f);
  c.SetBkMode(TRANSPARENT);
  int y = 100 * res / 96;
  for (const std::u16string& text : lines) {
    std::vector<std::int32_t> dx = c.TextAdvances(text);
    int x = 200 * res / 96;
    starts.push_back(x * 72.0 / res);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u' ') {
        dx[i] += gap * res / 96;
        starts.push_back((x + dx[i]) * 72.0 / res);
      }
      x += dx[i];
    }
    c.ExtTextOut(200 * res / 96, y, 0, nullptr, text, dx);
    y += 40 * res / 96;
  }
  return mf;
}

TEST_F(PDFText, WordBoxesLieWhereTheTextWasPlaced) {
  struct Expect {
    std::string word;
    double xMin = NAN, xMax = NAN, yMin = NAN, yMax = NAN;  // points from the top-left; NAN: not checked
  };
  struct Case {
    const char* name;
    int res;
    std::function<void(TCaptureEngine&)> draw;
    std::vector<Expect> words;
    double tolerance = 1.0;
  };
  auto box = [](TkmHAlignment h) {
    return [h](TCaptureEngine& e) {
      e.GetFrame().SetInternalMargin(TkmRect{0, 0, 0, 0});
      e.TextBox(kmRect(100, 100, 500, 140), u"Aligned", h, TkmVAlignment::vaTop);
    };
  };
  const double topOfBox = 75;
  const std::vector<Case> cases = {
      {"left", 96, [](TCaptureEngine& e) { e.TextOut(100, 200, u"Left"); }, {{"Left", 75, NAN, 150, NAN}}},
      // Direct text at four times the screen's resolution: the same place
      // and the same size as at the screen's.
      {"input resolution 384", 384, [](TCaptureEngine& e) { e.TextOut(400, 800, u"Left"); },
       {{"Left", 75, NAN, 150, 150 + 10 * 1.117}}},
      {"box left", 96, box(TkmHAlignment::haLeft), {{"Aligned", 75, NAN, topOfBox, NAN}}},
      {"box right", 96, box(TkmHAlignment::haRight), {{"Aligned", NAN, 375, topOfBox, NAN}}},
      {"box centre", 96, box(TkmHAlignment::haCenter), {{"Aligned", NAN, NAN, topOfBox, NAN}}},
      // Turned by 90 degrees the text runs upwards from its start; its top
      // lies to the left.
      {"rotated 90", 96, [](TCaptureEngine& e) { e.SetTextRotation(90); e.TextOut(200, 300, u"Rotated"); },
       {{"Rotated", 150, NAN, NAN, 225}}},
      // A right-to-left line ends at its X.
      {"right to left", 96,
       [](TCaptureEngine& e) {
         TFont f = e.GetFont();
         f.SetName(u"DejaVu Sans");
         e.SetFont(f);
         e.SetBiDiMode(TBiDiMode::bdRightToLeft);
         e.TextOut(500, 100, u"\u05E9\u05DC\u05D5\u05DD");
       },
       {{"", NAN, 375, 75, NAN}}, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.draw, c.res);
    Audit();
    const std::vector<PdfWord> words = Words();
    for (const Expect& x : c.words) {
      SCOPED_TRACE(x.word);
      // No word named: the box of all words of the page (a right-to-left
      // line written in reading order is a word per letter for poppler).
      PdfWord all;
      if (x.word.empty() && !words.empty()) {
        all = words.front();
        for (const PdfWord& one : words) {
          all.xMin = std::min(all.xMin, one.xMin);
          all.xMax = std::max(all.xMax, one.xMax);
          all.yMin = std::min(all.yMin, one.yMin);
          all.yMax = std::max(all.yMax, one.yMax);
        }
      }
      const PdfWord* w = x.word.empty() ? (words.empty() ? nullptr : &all) : FindWord(words, x.word);
      ASSERT_NE(w, nullptr) << ReadWholeFile(path).size();
      if (!std::isnan(x.xMin)) {
        EXPECT_NEAR(w->xMin, x.xMin, c.tolerance);
      }
      if (!std::isnan(x.xMax)) {
        EXPECT_NEAR(w->xMax, x.xMax, c.tolerance);
      }
      if (!std::isnan(x.yMin)) {
        EXPECT_NEAR(w->yMin, x.yMin, c.tolerance);
      }
      if (!std::isnan(x.yMax)) {
        EXPECT_NEAR(w->yMax, x.yMax, c.tolerance);
      }
    }
    if (std::string(c.name) == "box centre") {
      ASSERT_EQ(words.size(), 1u);
      EXPECT_NEAR((words[0].xMin + words[0].xMax) / 2, 225, 1.0);
    }
    if (std::string(c.name) == "rotated 90") {
      ASSERT_EQ(words.size(), 1u);
      EXPECT_LT(words[0].yMin, 225 - 30);  // runs upwards for the text's length
      EXPECT_LT(words[0].xMax - words[0].xMin, 15);
    }
  }
  // Metafile advances place every word, at the screen's and at four times its
  // resolution (the report flow's).
  for (int res : {96, 384}) {
    SCOPED_TRACE(res);
    std::vector<double> starts;
    Run([&](TCaptureEngine& e) {
      TMetafile mf = SpacedText(res, {u"one two three", u"W i d e"}, 120, starts);
      e.PlayMetafile(mf);
    }, res);
    Audit();
    const std::vector<PdfWord> words = Words();
    const std::vector<std::string> expected = {"one", "two", "three", "W", "i", "d", "e"};
    ASSERT_EQ(words.size(), expected.size()) << Text();
    ASSERT_EQ(starts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const PdfWord* w = FindWord(words, expected[i]);
      ASSERT_NE(w, nullptr) << expected[i];
      EXPECT_NEAR(w->xMin, starts[i], 0.8) << expected[i];
      EXPECT_NEAR(w->yMin, i < 3 ? 75 : 105, 0.8) << expected[i];
    }
  }
}

}  // namespace
}  // namespace km
