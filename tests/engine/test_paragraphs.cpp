// Paragraphs: recording into the open paragraph, continuations over pages and
// bands, the layout of every alignment into text output, run mode, and the
// cases where the text cannot fit (each ends within a bounded number of pages
// with finite positions). Fixed advances: a character is 10 wide, a blank 5,
// a line 16 high (FlowEngine.h).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FlowEngine.h"

namespace km::test {
namespace {

using Strings = std::vector<std::string>;

// n lines "l1" ... "ln", each ended by a line break but the last.
std::u16string NumberedLines(int n, int from = 1) {
  std::u16string s;
  for (int i = from; i < from + n; ++i) {
    if (!s.empty()) s += u"\r\n";
    const std::string l = "l" + std::to_string(i);
    s += std::u16string(l.begin(), l.end());
  }
  return s;
}

// The text calls expected for lines "l<from>" ... at x, from y down by 16.
Strings LinesAt(int from, int count, double x, double y) {
  Strings s;
  for (int i = 0; i < count; ++i)
    s.push_back("text " + FlowNum(x) + "," + FlowNum(y + 16 * i) + " l" + std::to_string(from + i));
  return s;
}

Strings Join(std::initializer_list<Strings> parts) {
  Strings all;
  for (const Strings& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class ParagraphTest : public ::testing::Test {
 protected:
  ParagraphTest() { engine.SetFileName(dir.File("doc")); }

  TempDir dir;
  TFlowEngine engine;
};

// ---------------------------------------------------------------------------
// Recording and the returned free height

TEST_F(ParagraphTest, RecordsTheTextWithCopiesOfTheSettingsAndReturnsTheFreeHeight) {
  engine.BeginDoc();
  TkmTextFormatting format;
  format.SetLeftIndent(20);
  format.SetRightIndent(30);
  format.SetFirstLineIndent(7);
  format.SetBeforeSpace(4);
  format.SetLineSpacing(1.5);
  format.SetAlignment(TkmHAlignment::haCenter);
  engine.SetTextFormatting(format);
  engine.BeginPara();
  const TkmParagraphItem* p = engine.GetParagraphItem();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetX(), 10);
  EXPECT_EQ(p->GetY(), 34);              // band top + before-space
  EXPECT_EQ(p->GetWidth(), 380 - 50);    // band width less both indents
  EXPECT_EQ(p->GetHeight(), 270 - 34);   // down to the band's bottom
  // Two calls run on in the same line; the free height counts 1.5 lines of 16.
  EXPECT_EQ(engine.TextOut(u"aa "), 236 - 24);
  EXPECT_EQ(engine.TextOut(u"bb"), 236 - 24);
  ASSERT_EQ(engine.GetParagraphItem()->GetLines().Count(), 1);
  EXPECT_EQ(engine.GetParagraphItem()->GetLines().Get(0), u"aa bb");
  EXPECT_EQ(engine.GetParagraphItem()->GetSettings().NativeLeftIndent(), 20);
  engine.EndPara();
  EXPECT_EQ(engine.GetParagraphItem(), nullptr);
  EXPECT_EQ(engine.GetCurrentOffsetY(), 4 + 24);  // before-space and the paragraph's height
  EXPECT_EQ(engine.TextOut(u"closed"), 0);         // no paragraph open
  engine.EndDoc();
}

TEST_F(ParagraphTest, OneLineAtThePageTopLeavesTheBandLessOneLineInInches) {
  engine.SetMeasurementUnit(TkmUnitType::muInches);
  engine.BeginDoc();
  engine.BeginPara();
  EXPECT_NEAR(engine.TextOut(u"one line"), (240.0 - 16.0) / 96.0, 1e-12);
  engine.EndPara();
  engine.EndDoc();
}

TEST_F(ParagraphTest, SuccessiveParagraphsFlowDownAndTablesOrAbsoluteTextDoNotMoveThem) {
  engine.BeginDoc();
  engine.BeginPara();
  engine.TextOut(u"l1\r\nl2");
  engine.EndPara();
  engine.TextOut(0, 0, u"abs");
  engine.BeginTable(0, 200, 1);
  engine.NewRow(10);
  engine.EndTable();
  engine.BeginPara();
  engine.TextOut(u"l3");
  engine.EndPara();
  engine.EndDoc();
  EXPECT_EQ(engine.TextCalls(), (Strings{"page 1", "text 10,30 l1", "text 10,46 l2", "text 10,30 abs",
                                         "text 10,62 l3"}));
}

// ---------------------------------------------------------------------------
// Continuations

TEST_F(ParagraphTest, OverflowContinuesAtTheBandTopOfTheNextPage) {
  engine.BeginDoc();
  engine.BeginPara();
  // 20 lines, 15 fit: 5 move on, and the next page has 240 - 80 left.
  EXPECT_EQ(engine.TextOut(NumberedLines(20)), 160);
  EXPECT_EQ(engine.GetParaContinuationCount(), 1);
  engine.EndPara();
  EXPECT_EQ(engine.GetPageCount(), 2);
  EXPECT_EQ(engine.GetCurrentOffsetY(), 80);  // the text on the new page
  engine.BeginPara();
  engine.TextOut(u"next");
  engine.EndPara();
  engine.EndDoc();
  EXPECT_EQ(engine.TextCalls(), Join({{"page 1"}, LinesAt(1, 15, 10, 30), {"page 2"}, LinesAt(16, 5, 10, 30),
                                      {"text 10,110 next"}}));
}

TEST_F(ParagraphTest, LaterCallsOfTheSameParagraphContinueOnTheLastContinuation) {
  engine.BeginDoc();
  engine.BeginPara();
  engine.TextOut(NumberedLines(14));
  engine.TextOut(u"\r\n" + NumberedLines(3, 15));  // l15 fits, l16 and l17 move on
  EXPECT_EQ(engine.TextOut(u"\r\n" + NumberedLines(15, 18)), 240 - 17 * 16 + 240);  // a third page
  EXPECT_EQ(engine.GetParaContinuationCount(), 2);
  engine.EndPara();
  engine.EndDoc();
  EXPECT_EQ(engine.PagesEncoded(), 3);
  EXPECT_EQ(engine.TextCalls(), Join({{"page 1"}, LinesAt(1, 15, 10, 30), {"page 2"}, LinesAt(16, 15, 10, 30),
                                      {"page 3"}, LinesAt(31, 2, 10, 30)}));
}

TEST_F(ParagraphTest, WithoutAutoPaginateTheTextPastTheBandIsDropped) {
  engine.SetAutoPaginate(false);
  engine.BeginDoc();
  engine.BeginPara();
  EXPECT_EQ(engine.TextOut(NumberedLines(20)), 160);
  engine.EndPara();
  engine.EndDoc();
  EXPECT_EQ(engine.PagesEncoded(), 1);
  EXPECT_EQ(engine.TextCalls(), Join({{"page 1"}, LinesAt(1, 15, 10, 30)}));
}

TEST_F(ParagraphTest, OverflowInTheFooterIsDroppedAndReportedAsMinusOneUnit) {
  engine.SetMeasurementUnit(TkmUnitType::muInches);
  engine.BeginDoc();
  engine.BeginFooter();
  engine.BeginPara();
  // The footer band is 20 high: one line fits.
  EXPECT_DOUBLE_EQ(engine.TextOut(NumberedLines(3)), -1.0 / 96.0);
  engine.EndPara();
  engine.EndFooter();
  engine.NewPage();
  engine.EndDoc();
  EXPECT_EQ(engine.TextCalls(), (Strings{"page 1", "text 10,270 l1", "page 2", "text 10,270 l1"}));
}

// The continuation is empty (the text fills the band exactly) or begins with a
// bare line break: it stays on the page, at the band's top, and so does every
// continuation after it.
TEST_F(ParagraphTest, EmptyOrLineBreakContinuationsStayOnThePage) {
  struct Case {
    const char* name;
    std::u16string first, second;
    double returned;
    Strings text;
  };
  const std::vector<Case> cases = {
      {"fills the band exactly", NumberedLines(15), u"", 240, Join({{"page 1"}, LinesAt(1, 15, 10, 30)})},
      {"bare line break", NumberedLines(15) + u"\r\n\r\nx", u"", 240 - 32,
       Join({{"page 1"}, LinesAt(1, 15, 10, 30), {"text 10,30 ", "text 10,46 x"}})},
      {"after an empty one", NumberedLines(15), u"\r\n" + NumberedLines(16, 16), 240 - 2 * 16,
       Join({{"page 1"}, LinesAt(1, 15, 10, 30), {"text 10,30 "}, LinesAt(16, 14, 10, 46), LinesAt(30, 2, 10, 30)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFlowEngine e;
    e.SetFileName(dir.File("doc"));
    e.BeginDoc();
    e.BeginPara();
    double r = e.TextOut(c.first);
    if (!c.second.empty()) r = e.TextOut(c.second);
    EXPECT_EQ(r, c.returned);
    e.EndPara();
    e.EndDoc();
    EXPECT_EQ(e.PagesEncoded(), 1);
    EXPECT_EQ(e.TextCalls(), c.text);
  }
}

TEST_F(ParagraphTest, ABeginParaBelowTheBandMakesNoPageBreakAndKeepsItsLines) {
  engine.BeginDoc();
  TkmTextFormatting format;
  format.SetBeforeSpace(300);
  engine.SetTextFormatting(format);
  engine.BeginPara();
  EXPECT_EQ(engine.GetParagraphItem()->GetHeight(), -60);
  EXPECT_EQ(engine.TextOut(u"a\r\nb"), 240);  // an empty continuation takes the rest
  engine.EndPara();
  engine.EndDoc();
  EXPECT_EQ(engine.PagesEncoded(), 1);
  EXPECT_EQ(engine.TextCalls(), (Strings{"page 1", "text 10,330 a", "text 10,346 b"}));
}

TEST_F(ParagraphTest, ParagraphsInBandsKeepTheirOwnPositionAndRepeatOnEveryPage) {
  engine.BeginDoc();
  engine.BeginHeader();
  engine.BeginPara();
  engine.TextOut(u"h <%Pg#%>");
  engine.EndPara();
  engine.EndHeader();
  engine.BeginWaterMark();
  engine.BeginPara();
  engine.TextOut(u"w1");
  engine.EndPara();
  engine.EndWaterMark();
  engine.BeginPara();
  engine.TextOut(u"c1");
  engine.EndPara();
  engine.BeginWaterMark();
  engine.BeginPara();
  engine.TextOut(u"w2");  // the watermark goes on below its first paragraph
  engine.EndPara();
  engine.EndWaterMark();
  engine.NewPage();
  engine.EndDoc();
  EXPECT_EQ(engine.TextCalls(), (Strings{"page 1", "text 10,10 h 1", "text 10,10 w1", "text 10,26 w2",
                                         "text 10,30 c1", "page 2", "text 10,10 h 2", "text 10,10 w1",
                                         "text 10,26 w2"}));
}

TEST_F(ParagraphTest, SetWorkingPageWritesBelowThatPagesParagraphs) {
  engine.BeginDoc();
  engine.BeginPara();
  engine.TextOut(u"p1");
  engine.EndPara();
  engine.NewPage();
  engine.SetWorkingPage(1);
  engine.BeginPara();
  engine.TextOut(u"p1b");
  engine.EndPara();
  engine.EndDoc();
  EXPECT_EQ(engine.TextCalls(), (Strings{"page 1", "text 10,30 p1", "text 10,46 p1b", "page 2"}));
}

TEST_F(ParagraphTest, ContinuationsWithProcessAfterEachPage) {
  engine.GetPreferences().SetProcessAfterEachPage(true);
  engine.BeginDoc();
  engine.BeginPara();
  engine.TextOut(NumberedLines(17));
  engine.EndPara();
  engine.BeginPara();
  engine.TextOut(u"x");
  engine.EndPara();
  engine.EndDoc();
  EXPECT_EQ(engine.TextCalls(), Join({{"page 1"}, LinesAt(1, 15, 10, 30), {"page 2"}, LinesAt(16, 2, 10, 30),
                                      {"text 10,62 x"}}));
}

TEST_F(ParagraphTest, CallsOutsideAnOpenParagraphOrDocumentAreIgnored) {
  engine.BeginPara();  // no document
  engine.EndPara();
  EXPECT_EQ(engine.TextOut(u"x"), 0);
  engine.BeginDoc();
  engine.EndPara();  // nothing open
  engine.BeginPara();
  engine.TextOut(u"discarded");
  engine.BeginPara();  // replaces the open one
  engine.TextOut(u"kept");
  engine.EndPara();
  engine.BeginPara();
  engine.TextOut(u"never ended");
  engine.EndDoc();
  EXPECT_EQ(engine.TextCalls(), (Strings{"page 1", "text 10,30 kept"}));
  // Without text capability nothing is recorded.
  engine.Calls.clear();
  engine.SetItemsToRender({TkmItemsToRenderKind::irShape});
  engine.BeginDoc();
  engine.BeginPara();
  EXPECT_EQ(engine.TextOut(u"x"), 0);
  engine.EndPara();
  engine.EndDoc();
  EXPECT_EQ(engine.TextCalls(), (Strings{"page 1"}));
}

// A caller's variable handler runs while text goes into the paragraph; when
// it records (here: ends the paragraph or opens another), the text of the
// call has nowhere to go and is dropped, without touching freed items.
TEST_F(ParagraphTest, AVariableHandlerThatEndsOrReplacesTheParagraphDropsTheText) {
  for (const char* action : {"end", "begin"}) {
    SCOPED_TRACE(action);
    TFlowEngine e;
    e.SetFileName(dir.File("doc"));
    e.OnCalcVariables = [&](TkmCustomDocumentEngine& engine, const std::u16string&, std::u16string& value) {
      value.assign(1, u'v');
      if (std::string(action) == "end") engine.EndPara(); else engine.BeginPara();
    };
    e.BeginDoc();
    e.BeginPara();
    EXPECT_EQ(e.TextOut(u"a <%x%>"), 0);
    e.EndPara();
    e.EndDoc();
    EXPECT_EQ(e.TextCalls(), (Strings{"page 1"}));
  }
}

// ---------------------------------------------------------------------------
// Layout of the alignments

class ParagraphLayoutTest : public ParagraphTest {
 protected:
  // A paragraph 100 wide: left indent 20, first-line indent 10, right indent 260.
  Strings Layout(TkmHAlignment alignment, const std::u16string& text) {
    engine.BeginDoc();
    TkmTextFormatting format;
    format.SetLeftIndent(20);
    format.SetFirstLineIndent(10);
    format.SetRightIndent(260);
    format.SetAlignment(alignment);
    engine.SetTextFormatting(format);
    engine.BeginPara();
    engine.TextOut(text);
    EXPECT_EQ(engine.GetParagraphItem()->GetWidth(), 100);
    engine.EndPara();
    engine.Calls.clear();
    engine.Texts.clear();
    engine.EndDoc();
    return engine.Output();
  }
};

TEST_F(ParagraphLayoutTest, LeftRightAndCentredLines) {
  // Line 0 (90 wide after the first-line indent): "aa bb cc "; line 1: "dd ee ff".
  const std::u16string text = u"aa bb cc dd ee ff";
  EXPECT_EQ(Layout(TkmHAlignment::haLeft, text), (Strings{"text 40,30 aa bb cc ", "text 30,46 dd ee ff"}));
  // Right: each line ends at X + LI + W = 130 (the trailing blank counts).
  EXPECT_EQ(Layout(TkmHAlignment::haRight, text), (Strings{"text 55,30 aa bb cc ", "text 60,46 dd ee ff"}));
  EXPECT_EQ(Layout(TkmHAlignment::haCenter, text), (Strings{"text 47.5,30 aa bb cc ", "text 45,46 dd ee ff"}));
  EXPECT_EQ(Layout(TkmHAlignment::haGeneral, text), (Strings{"text 40,30 aa bb cc ", "text 30,46 dd ee ff"}));
}

TEST_F(ParagraphLayoutTest, LineItemsCarryTheirWidthAnchorsAndAlignment) {
  Layout(TkmHAlignment::haRight, u"ab\r\ncd");
  ASSERT_EQ(engine.Texts.size(), 2u);
  // A line that ends in a line break is aligned by its visible text.
  EXPECT_EQ(engine.Texts[0].line, "ab");
  EXPECT_EQ(engine.Texts[0].x, 130 - 20);
  EXPECT_EQ(engine.Texts[0].width, 20);
  EXPECT_EQ(engine.Texts[0].anchors, (TkmIntPoint{120, 130}));
  EXPECT_EQ(engine.Texts[1].x, 110);
}

TEST_F(ParagraphLayoutTest, JustifiedLinesSpreadTheirWordsToTheRightEdge) {
  // Gap (100 - 10 - 20 - 60) / 2 = 5: the last word ends at X + W = 110.
  EXPECT_EQ(Layout(TkmHAlignment::haJustify, u"aa bb cc dd ee ff"),
            (Strings{"text 40,30 aa", "text 65,30 bb", "text 90,30 cc", "text 40,46 dd ee ff"}));
  // Every spread line starts at the first-line indent; a one-word line is not
  // spread; a blank line puts nothing out; the last line is left as it is.
  EXPECT_EQ(Layout(TkmHAlignment::haJustify, u"aa b\r\nccccccc\r\n \r\nlast "),
            (Strings{"text 40,30 aa", "text 100,30 b", "text 40,46 ccccccc", "text 40,78 last "}));
  // A word in double quotes keeps its blanks and loses its quotes.
  EXPECT_EQ(Layout(TkmHAlignment::haJustify, u"\"a b\" c\r\nz"),
            (Strings{"text 40,30 a b", "text 100,30 c", "text 40,46 z"}));
}

TEST_F(ParagraphTest, TheFontBrushAndEffectsAreThoseOfBeginParaAndOfEachContinuation) {
  engine.BeginDoc();
  TFont bold;
  bold.SetStyle({TFontStyle::fsBold});
  engine.SetFont(bold);
  engine.BeginPara();
  TFont plain;
  engine.SetFont(plain);
  engine.TextOut(NumberedLines(16));
  engine.EndPara();
  engine.EndDoc();
  ASSERT_EQ(engine.Texts.size(), 16u);
  EXPECT_TRUE(engine.Texts[0].style.Contains(TFontStyle::fsBold));
  EXPECT_FALSE(engine.Texts[15].style.Contains(TFontStyle::fsBold));
}

// ---------------------------------------------------------------------------
// Run mode

TEST_F(ParagraphTest, RunModePlacesEachRunAfterThePreviousRunsFirstLineWithItsOwnRise) {
  engine.SetApplySuperScriptSubScriptOnParagraph(true);
  engine.BeginDoc();
  engine.BeginPara();
  EXPECT_EQ(engine.TextOut(u"E = mc"), 240 - 16);
  TkmTextEffects up;
  up.SetTextRise(TkmTextRise::trSuperscript);
  engine.SetTextEffects(up);
  engine.TextOut(u"2");
  engine.SetTextEffects(TkmTextEffects{});
  engine.EndPara();
  EXPECT_EQ(engine.GetCurrentOffsetY(), 16);  // one line
  // A paragraph recorded in normal mode keeps its layout when the switch is off again.
  engine.SetApplySuperScriptSubScriptOnParagraph(false);
  engine.BeginPara();
  engine.TextOut(u"plain");
  engine.EndPara();
  engine.SetApplySuperScriptSubScriptOnParagraph(true);
  engine.EndDoc();
  // "E = mc" is 50 wide (four characters and two blanks).
  EXPECT_EQ(engine.TextCalls(), (Strings{"page 1", "text 10,30 E = mc", "text 60,30 2", "text 10,46 plain"}));
  EXPECT_EQ(engine.Rises, (std::vector<TkmTextRise>{TkmTextRise::trNormal, TkmTextRise::trSuperscript,
                                                     TkmTextRise::trNormal}));
}

// ---------------------------------------------------------------------------
// Text that cannot fit: every case ends within a bounded number of pages, and
// every position handed to the output is finite.

class ZeroHeightMetrics : public IkmTextMetrics {
 public:
  TkmSize TextExtent(const std::u16string& Text, const TFont&) const override {
    return TkmSize{static_cast<int>(Text.size()) * 10, 0};
  }
};

TEST_F(ParagraphTest, HostileSizesEndWithinBoundedPages) {
  struct Case {
    const char* name;
    std::function<void(TFlowEngine&)> setUp;
    std::u16string text;
    int maxPages;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto spacing = [](double ls, double before) {
    return [ls, before](TFlowEngine& e) {
      TkmTextFormatting f;
      f.SetLineSpacing(ls);
      f.SetBeforeSpace(before);
      e.SetTextFormatting(f);
    };
  };
  const std::vector<Case> cases = {
      // Each line alone is taller than the band: one line per page.
      {"font of 2000 px", [](TFlowEngine& e) { TFont f; f.SetHeight(2000); e.SetFont(f); }, NumberedLines(3), 3},
      {"font of 2000 px below the band", [](TFlowEngine& e) {
         TFont f; f.SetHeight(2000); e.SetFont(f);
         TkmTextFormatting t; t.SetBeforeSpace(500); e.SetTextFormatting(t); }, NumberedLines(3), 3},
      {"band of height 0", [](TFlowEngine& e) { e.GetPage().SetFooterHeight(260); }, NumberedLines(40), 1},
      {"band of negative height", [](TFlowEngine& e) { e.GetPage().SetFooterHeight(500); }, NumberedLines(40), 1},
      {"line spacing 0 below the band", spacing(0, 500), NumberedLines(40), 1},
      {"line spacing 0", spacing(0, 0), NumberedLines(400), 1},
      {"negative line spacing", spacing(-1, 0), NumberedLines(40), 1},
      {"line spacing not a number", spacing(nan, 0), NumberedLines(40), 1},
      {"line spacing not a number below the band", spacing(nan, 500), NumberedLines(40), 1},
      {"font of no height", [](TFlowEngine& e) { e.SetTextMetrics(std::make_shared<ZeroHeightMetrics>()); },
       NumberedLines(40), 1},
      {"font of no height below the band",
       [=](TFlowEngine& e) { e.SetTextMetrics(std::make_shared<ZeroHeightMetrics>()); spacing(1, 500)(e); },
       NumberedLines(40), 1},
      {"huge line spacing", spacing(1e300, 0), NumberedLines(4), 4},
      {"one huge word", nullptr, std::u16string(5000, u'w'), 9},  // 132 lines of 38 characters, 15 a page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool eachPage : {false, true}) {
      TFlowEngine e;
      e.SetFileName(dir.File("doc"));
      e.GetPreferences().SetProcessAfterEachPage(eachPage);
      if (c.setUp) c.setUp(e);
      e.BeginDoc();
      e.BeginPara();
      const double r = e.TextOut(c.text);
      e.EndPara();
      e.BeginPara();
      e.TextOut(u"after");
      e.EndPara();
      e.EndDoc();
      EXPECT_LE(e.PagesEncoded(), c.maxPages) << "ProcessAfterEachPage " << eachPage;
      EXPECT_GE(e.PagesEncoded(), 1);
      EXPECT_TRUE(e.AllFinite);
      EXPECT_FALSE(std::isnan(r));
      bool sawAfter = false;
      for (const auto& t : e.Texts) sawAfter = sawAfter || t.line == "after";
      EXPECT_TRUE(sawAfter);
    }
  }
}

TEST_F(ParagraphTest, ALineTallerThanTheBandIsPlacedAtTheBandTopOfItsOwnPage) {
  engine.BeginDoc();
  TFont big;
  big.SetHeight(2000);
  engine.SetFont(big);
  engine.BeginPara();
  engine.TextOut(NumberedLines(3));
  engine.EndPara();
  engine.EndDoc();
  EXPECT_EQ(engine.TextCalls(),
            (Strings{"page 1", "text 10,30 l1", "page 2", "text 10,30 l2", "page 3", "text 10,30 l3"}));
}

}  // namespace
}  // namespace km::test
