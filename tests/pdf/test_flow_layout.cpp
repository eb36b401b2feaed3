// Paragraphs and tables written into real PDF files and read back with
// poppler (pdftotext -tsv): where the lines of each alignment start and end,
// where continuations begin on the next page, and that every cell of a table
// spread over three pages appears exactly once, under its repeated titles.
// Every file passes pdf-audit.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../platform/kmTestFonts.h"
#include "graphics_tools.h"
#include "kmFontCatalog.h"
#include "kmPDFEng.h"
#include "kmScreen.h"
#include "pdf_tools.h"

namespace km {
namespace {

using namespace km::testing;

constexpr double kPointsPerPixel = 72.0 / 96.0;

std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
std::string Three(int n) { return (n < 100 ? "0" : "") + Two(n); }

class PDFFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeScratchDir(std::string("pdf-flow-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    path = dir + "/doc.pdf";
  }

  // A letter page with margins, header and footer of 48 pixels: the content
  // band runs from (48, 96) to (768, 960), 864 high. Text in Arial 10.
  void Begin() {
    engine = NewLetterEngine<TkmPDFEngine>(path);
    engine->SetReferencePoint(TkmReferencePoint::rpBand);
    TkmPageSettings& page = engine->GetPage();
    for (auto set : {&TkmPageSettings::SetLeftMargin, &TkmPageSettings::SetRightMargin, &TkmPageSettings::SetTopMargin,
                     &TkmPageSettings::SetBottomMargin, &TkmPageSettings::SetHeaderHeight,
                     &TkmPageSettings::SetFooterHeight})
      (page.*set)(48);
    engine->GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
    engine->BeginDoc();
    TFont f;
    f.SetName(u"Arial");
    f.SetSize(10);
    f.SetColor(clBlack);
    engine->SetFont(f);
    lineHeight = engine->TextSize(u"W", f).cy;
  }
  void Paragraph(const std::string& text, TkmHAlignment alignment, double leftIndent, double firstLineIndent,
                 double rightIndent) {
    TkmTextFormatting format;
    format.SetAlignment(alignment);
    format.SetLeftIndent(leftIndent);
    format.SetFirstLineIndent(firstLineIndent);
    format.SetRightIndent(rightIndent);
    engine->SetTextFormatting(format);
    engine->BeginPara();
    engine->TextOut(U(text));
    engine->EndPara();
  }
  std::vector<PdfTextLine> Lines() {
    engine->EndDoc();
    const CommandResult audit =
        RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") + " " + ShellQuote(path));
    EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
    int code = -1;
    std::vector<PdfTextLine> lines = PdfTextLines(path, &code);
    EXPECT_EQ(code, 0);
    return lines;
  }
  static const PdfTextLine* Find(const std::vector<PdfTextLine>& lines, const std::string& text) {
    for (const PdfTextLine& l : lines) {
      if (l.text == text) return &l;
    }
    ADD_FAILURE() << "no line " << text;
    return nullptr;
  }

  ScopedScreenResolution screen{96, 96};
  ScopedFontCatalog catalog{FontCatalog::FromDirectory(test::TestFontDir::Path())};
  std::string dir, path;
  std::unique_ptr<TkmPDFEngine> engine;
  double lineHeight = 0;
};

TEST_F(PDFFlow, ParagraphLinesStartAndEndWhereIndentsAndAlignmentPutThem) {
  ASSERT_TRUE(HaveProgram("pdftotext"));
  Begin();
  Paragraph("Alpha beta gamma\r\nDelta epsilon\r\nZeta eta", TkmHAlignment::haLeft, 20, 30, 0);
  Paragraph("Right one\r\nRight number two\r\nEnd", TkmHAlignment::haRight, 0, 0, 40);
  Paragraph("Centred words\r\nMiddle", TkmHAlignment::haCenter, 0, 0, 0);
  Paragraph("one two three four\r\nfive six seven\r\nlast line here", TkmHAlignment::haJustify, 20, 0, 40);
  const std::vector<PdfTextLine> lines = Lines();
  ASSERT_EQ(lines.size(), 11u);
  for (const PdfTextLine& l : lines) EXPECT_EQ(l.page, 1) << l.text;

  // Left: the first line at the first-line indent, the others at the left indent.
  EXPECT_NEAR(Find(lines, "Alpha beta gamma")->left, (48 + 20 + 30) * kPointsPerPixel, 0.5);
  EXPECT_NEAR(Find(lines, "Delta epsilon")->left, (48 + 20) * kPointsPerPixel, 0.5);
  EXPECT_NEAR(Find(lines, "Zeta eta")->left, (48 + 20) * kPointsPerPixel, 0.5);
  // Right: every line ends at the band's right edge less the right indent.
  for (const char* text : {"Right one", "Right number two", "End"})
    EXPECT_NEAR(Find(lines, text)->right, (768 - 40) * kPointsPerPixel, 0.5) << text;
  // Centred in the band.
  for (const char* text : {"Centred words", "Middle"}) {
    const PdfTextLine* l = Find(lines, text);
    EXPECT_NEAR((l->left + l->right) / 2, (48 + 720 / 2.0) * kPointsPerPixel, 0.5) << text;
  }
  // Justified: spread from the left indent to X + W, one left indent short of
  // the right-aligned lines; the last line is not spread.
  const double justifiedRight = (48 + 720 - 20 - 40) * kPointsPerPixel;
  for (const char* text : {"one two three four", "five six seven"}) {
    const PdfTextLine* l = Find(lines, text);
    EXPECT_NEAR(l->left, (48 + 20) * kPointsPerPixel, 0.5) << text;
    EXPECT_NEAR(l->right, justifiedRight, 0.5) << text;
  }
  const PdfTextLine* last = Find(lines, "last line here");
  EXPECT_NEAR(last->left, (48 + 20) * kPointsPerPixel, 0.5);
  EXPECT_LT(last->right, justifiedRight - 50);

  // The lines follow each other one line height apart, from the band's top.
  const double step = lineHeight * kPointsPerPixel;
  const double top = Find(lines, "Alpha beta gamma")->top;
  const char* order[] = {"Alpha beta gamma", "Delta epsilon", "Zeta eta", "Right one", "Right number two",
                         "End", "Centred words", "Middle", "one two three four", "five six seven",
                         "last line here"};
  for (int i = 0; i < 11; ++i) EXPECT_NEAR(Find(lines, order[i])->top, top + i * step, 0.5) << order[i];
  EXPECT_NEAR(top, 96 * kPointsPerPixel, 0.5);  // the band's top
}

TEST_F(PDFFlow, RunModeSetsASuperscriptRightAfterThePreviousRun) {
  ASSERT_TRUE(HaveProgram("pdftotext"));
  Begin();
  engine->SetApplySuperScriptSubScriptOnParagraph(true);
  engine->BeginPara();
  engine->TextOut(u"Energy mc");
  TkmTextEffects up;
  up.SetTextRise(TkmTextRise::trSuperscript);
  engine->SetTextEffects(up);
  engine->TextOut(u"2");
  engine->SetTextEffects(TkmTextEffects{});
  engine->EndPara();
  // The raised "2" follows "mc" so closely that poppler reads one word "mc2",
  // whose box reaches half the font size (5 pt) above the line's top.
  const std::vector<PdfTextLine> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  const PdfTextLine* base = Find(lines, "Energy");
  const PdfTextLine* raised = Find(lines, "mc2");
  ASSERT_TRUE(base && raised);
  EXPECT_NEAR(base->left, 48 * kPointsPerPixel, 0.5);
  EXPECT_NEAR(base->top, 96 * kPointsPerPixel, 0.5);
  EXPECT_NEAR(base->top - raised->top, 5.0, 0.5);
}

TEST_F(PDFFlow, AnOverflowingParagraphContinuesAtTheBandTopOfTheNextPage) {
  ASSERT_TRUE(HaveProgram("pdftotext"));
  Begin();
  std::string text;
  for (int i = 1; i <= 90; ++i) text += (i > 1 ? "\r\n" : "") + std::string("Line") + Two(i);
  engine->BeginPara();
  engine->TextOut(U(text));
  engine->EndPara();
  engine->BeginPara();
  engine->TextOut(u"After");
  engine->EndPara();
  const int fit = static_cast<int>(864 / lineHeight);
  const std::vector<PdfTextLine> lines = Lines();
  ASSERT_EQ(lines.size(), 91u);
  const double top = lines[0].top;
  EXPECT_NEAR(top, 96 * kPointsPerPixel, 0.5);  // the band's top, on both pages
  for (int i = 0; i < 90; ++i) {
    SCOPED_TRACE(i);
    const PdfTextLine& l = lines[static_cast<std::size_t>(i)];
    EXPECT_EQ(l.text, "Line" + Two(i + 1));
    EXPECT_EQ(l.page, i < fit ? 1 : 2);
    EXPECT_NEAR(l.left, 48 * kPointsPerPixel, 0.5);
    const int row = i < fit ? i : i - fit;
    EXPECT_NEAR(l.top, top + row * lineHeight * kPointsPerPixel, 0.5);
  }
  // The next paragraph goes on below the continuation.
  EXPECT_EQ(lines[90].text, "After");
  EXPECT_EQ(lines[90].page, 2);
  EXPECT_NEAR(lines[90].top, top + (90 - fit) * lineHeight * kPointsPerPixel, 0.5);
}

TEST_F(PDFFlow, EveryCellOfAThreePageTableAppearsOnceUnderRepeatedTitles) {
  ASSERT_TRUE(HaveProgram("pdftotext"));
  Begin();
  TkmTableSettings& settings = engine->GetTableSettings();
  settings.SetRowHeight(24);
  settings.SetTitleHeight(24);
  settings.SetInternalMargin(kmRect(4, 4, 4, 4));
  settings.SetEnableTitle(true);
  settings.SetRepeatTitle(true);
  TkmColumnList& columns = *engine->BeginTable(0, 0, 3);
  const char* titles[] = {"Item", "Qty", "Price"};
  const double widths[] = {300, 100, 150};
  for (int c = 0; c < 3; ++c) {
    columns[c]->SetTitle(U(titles[c]));
    columns[c]->SetWidth(widths[c]);
    if (c > 0) columns[c]->SetAlignment(TkmHAlignment::haRight);
  }
  for (int r = 1; r <= 90; ++r) {
    engine->NewRow();
    for (int c = 0; c < 3; ++c) engine->TextOut(c, U(std::string(1, static_cast<char>('A' + c)) + Three(r)));
  }
  engine->EndTable();
  EXPECT_EQ(engine->GetPageCount(), 3);
  const std::vector<PdfTextLine> lines = Lines();

  // Each word of the file, with the pages it is on.
  std::map<std::string, std::vector<int>> pages;
  std::map<std::string, std::vector<double>> tops;
  std::map<std::string, const PdfTextLine*> first;
  for (const PdfTextLine& l : lines) {
    std::size_t start = 0;
    while (start <= l.text.size()) {
      const std::size_t blank = l.text.find(' ', start);
      const std::string word = l.text.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
      pages[word].push_back(l.page);
      tops[word].push_back(l.top);
      if (!first.count(word)) first[word] = &l;
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
  }
  for (const char* title : titles) EXPECT_EQ(pages[title], (std::vector<int>{1, 2, 3})) << title;
  for (int r = 1; r <= 90; ++r) {
    // 35 rows a page under the title: 35, 35, 20.
    const int page = r <= 35 ? 1 : r <= 70 ? 2 : 3;
    for (int c = 0; c < 3; ++c) {
      const std::string cell = std::string(1, static_cast<char>('A' + c)) + Three(r);
      EXPECT_EQ(pages[cell], std::vector<int>{page}) << cell;
    }
  }
  EXPECT_EQ(pages.size(), 3u + 270u);

  // Row 36 starts the second page right below the repeated title, as row 1 did
  // on the first; the quantities end at their column's right edge less the margin.
  const PdfTextLine* row1 = first.at("A001");
  const PdfTextLine* row36 = first.at("A036");
  ASSERT_NE(row1, nullptr);
  ASSERT_NE(row36, nullptr);
  EXPECT_NEAR(row36->top, row1->top, 0.5);
  EXPECT_NEAR(row1->top - first.at("Item")->top, 24 * kPointsPerPixel, 0.5);
  // Each page's title row stands at the band's top (plus the cell margin).
  for (double t : tops["Item"]) EXPECT_NEAR(t, (96 + 4) * kPointsPerPixel, 0.5);
  // Every row is 24 pixels below the one before it on its page.
  for (int r = 2; r <= 90; ++r) {
    if (r == 36 || r == 71) continue;
    EXPECT_NEAR(tops["A" + Three(r)][0] - tops["A" + Three(r - 1)][0], 24 * kPointsPerPixel, 0.5) << r;
  }
}

TEST_F(PDFFlow, RightAlignedCellsEndAtTheirColumnsInnerEdge) {
  ASSERT_TRUE(HaveProgram("pdftotext"));
  Begin();
  engine->GetTableSettings().SetRowHeight(24);
  engine->GetTableSettings().SetInternalMargin(kmRect(4, 4, 4, 4));
  TkmColumnList& columns = *engine->BeginTable(0, 0, 2);
  columns[0]->SetWidth(300);
  columns[1]->SetWidth(100);
  columns[1]->SetAlignment(TkmHAlignment::haRight);
  engine->NewRow();
  engine->TextOut(0, u"Widget");
  engine->TextOut(1, u"12.50");
  engine->EndTable();
  const std::vector<PdfTextLine> lines = Lines();
  // pdftotext may put both cells on one line or on two: look at the ends.
  ASSERT_FALSE(lines.empty());
  const std::string& all = lines.size() == 1 ? lines[0].text : lines[0].text + " " + lines[1].text;
  EXPECT_EQ(all, "Widget 12.50");
  EXPECT_NEAR(lines.front().left, (48 + 4) * kPointsPerPixel, 0.5);
  EXPECT_NEAR(lines.back().right, (48 + 300 + 100 - 4) * kPointsPerPixel, 0.5);
}

}  // namespace
}  // namespace km
