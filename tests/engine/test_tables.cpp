// Tables: recording rows and cells, the split over pages, the exact output of
// the layout (rectangles, frame lines, text and pictures), OnCellDraw, the
// engine's ownership of tables that span pages (freed once, after their last
// page, in every processing order), and the cases that cannot fit, each of
// which ends within a bounded number of pages with finite positions.
// Fixed advances and the 400 x 300 page of FlowEngine.h.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "FlowEngine.h"
#include "kmBitmap.h"

namespace km::test {
namespace {

using Strings = std::vector<std::string>;

// Each byte of s becomes one UTF-16 code unit, which is enough for the ASCII cell texts these
// tests build.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The calls that draw one framed cell.
Strings Cell(double x, double y, double w, double h) {
  auto n = [](double v) { return FlowNum(v); };
  // The right and bottom edges come from x + w and y + h. For example, Cell(10, 30, 100, 20) gives
  // "rect 10,30-110,50", then the left, top, right and bottom lines, in the order the layout draws
  // them.
  const std::string l = n(x), t = n(y), r = n(x + w), b = n(y + h);
  return {"rect " + l + "," + t + "-" + r + "," + b, "line " + l + "," + t + "-" + l + "," + b,
          "line " + l + "," + t + "-" + r + "," + t, "line " + r + "," + t + "-" + r + "," + b,
          "line " + l + "," + b + "-" + r + "," + b};
}

// Concatenates the parts in the order given, so the expected output reads like the order in which
// cells are drawn.
Strings Join(std::initializer_list<Strings> parts) {
  Strings all;
  for (const Strings& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// How often each cell text was drawn, and on which pages.
std::map<std::string, std::vector<int>> TextPages(const Strings& calls) {
  // Maps each drawn text to the list of pages it appeared on, one entry per drawing. A text
  // therefore drawn twice on a page shows that page twice.
  std::map<std::string, std::vector<int>> seen;
  // The page is 0 until the first "page N" call, so a text drawn before any page would be filed
  // under page 0.
  int page = 0;
  for (const std::string& c : calls) {
    if (c.rfind("page ", 0) == 0) page = std::stoi(c.substr(5));
    // The key is what follows the first blank after the coordinates, so "text 12,32 r0" files
    // "r0", and blanks inside a text such as "on 4" are kept.
    if (c.rfind("text ", 0) == 0) seen[c.substr(c.find(' ', 5) + 1)].push_back(page);
  }
  return seen;
}

class TableTest : public ::testing::Test {
 protected:
  // These settings put a cell's text 2 in from the cell's corner, which is why texts land at the
  // cell's x + 2 and y + 2, such as "text 12,32". Tests that build their own engine copy these
  // settings with Assign.
  TableTest() {
    engine.SetFileName(dir.File("doc"));
    TkmTableSettings& s = engine.GetTableSettings();
    s.SetColumnWidth(100);
    s.SetRowHeight(20);
    s.SetTitleHeight(20);
    s.SetInternalMargin(kmRect(2, 2, 2, 2));
  }

  // A table at the band's top-left with `rows` rows of one column, cell texts r0, r1, ...
  void LongTable(int rows, const std::string& prefix = "r") {
    // A table at 0, 0 starts at the band's top-left corner, 10,30 in the output of the other
    // tests.
    engine.BeginTable(0, 0, 1);
    for (int i = 0; i < rows; ++i) {
      engine.NewRow();
      engine.TextOut(0, U(prefix + std::to_string(i)));
    }
    engine.EndTable();
  }

  TempDir dir;
  TFlowEngine engine;
};

// ---------------------------------------------------------------------------
// Recording

TEST_F(TableTest, BeginTableReturnsColumnsOfTheColumnWidthInNativeUnits) {
  // In inches one unit is 96 native units, as the column width of 1 returned as 96 shows.
  engine.SetMeasurementUnit(TkmUnitType::muInches);
  engine.GetTableSettings().SetColumnWidth(1);
  // Before BeginDoc no table can be opened, so no column list is returned.
  EXPECT_EQ(engine.BeginTable(0, 0, 2), nullptr);  // no document
  engine.BeginDoc();
  TkmColumnList* columns = engine.BeginTable(0.5, 0.25, 3);
  ASSERT_NE(columns, nullptr);
  ASSERT_EQ(columns->size(), 3u);
  for (const auto& c : *columns) EXPECT_EQ(c->GetWidth(), 96);
  const TkmTableItem* table = engine.GetTableItem();
  ASSERT_NE(table, nullptr);
  // 0.5 and 0.25 inches are 48 and 24 native units, added to the band's origin of 10,30.
  EXPECT_EQ(table->GetX(), 10 + 48);
  EXPECT_EQ(table->GetY(), 30 + 24);
  // The maximum width runs from the table's x of 58 to the band's right edge at 390, and the
  // maximum height from its y of 54 to the band's bottom at 270.
  EXPECT_EQ(table->GetMaxWidth(), 390 - 58);
  EXPECT_EQ(table->GetMaxHeight(), 270 - 54);
  engine.EndDoc();
}

TEST_F(TableTest, TheTitleSwitchesAreCopiedWithTheSettings) {
  TkmTableSettings given;
  given.SetEnableTitle(true);
  given.SetRepeatTitle(true);
  engine.SetTableSettings(given);
  EXPECT_TRUE(engine.GetTableSettings().GetRepeatTitle());
  TkmTableSettings copy;
  copy.Assign(engine.GetTableSettings());
  // Assign carries RepeatTitle over, while a default-built settings object has it off.
  EXPECT_TRUE(copy.GetRepeatTitle());
  EXPECT_FALSE(TkmTableSettings().GetRepeatTitle());
}

TEST_F(TableTest, RowHeightsAndTheHeightLeftBelow) {
  engine.BeginDoc();
  // With no table open, NewRow reports -1 instead of a height.
  EXPECT_EQ(engine.NewRow(), -1);  // no table
  engine.GetTableSettings().SetEnableTitle(true);
  engine.GetTableSettings().SetRowHeight(300);
  engine.BeginTable(0, 0, 1);
  TkmTableItem* table = engine.GetTableItem();
  // Room of a page: 300 - 2 * 10 - 2 * 20 - the title's 20 = 220.
  EXPECT_EQ(engine.NewRow(30), 240 - 20 - 30);
  // A row asked for as 500 is cut to the room of one page, 220.
  EXPECT_EQ(engine.NewRow(500), 240 - 20 - 30 - 220);
  // The default row height of 300 exceeds the room, so it is lowered to 219, and that lowered
  // value stays in the table's own settings.
  EXPECT_EQ(engine.NewRow(), 240 - 20 - 30 - 220 - 219);  // the default lowered to room - 1
  EXPECT_EQ(table->GetSettings().NativeRowHeight(), 219);
  EXPECT_EQ(engine.NewRow(), 240 - 20 - 30 - 220 - 2 * 219);
  // Heights below 0 or not numbers count as 0: no unsigned wrap.
  engine.NewRow(-5);
  engine.NewRow(std::numeric_limits<double>::quiet_NaN());
  // Infinity is cut to the room, 220, like any other height too tall for the page.
  engine.NewRow(std::numeric_limits<double>::infinity());
  EXPECT_EQ(table->GetRowHeights(), (std::vector<std::uint32_t>{30, 220, 219, 219, 0, 0, 220}));
  // The expected count is one less than the seven recorded heights, matching the handler test
  // where 101 rows report 100.
  EXPECT_EQ(table->GetRowCount(), 6);
  engine.EndDoc();
}

TEST_F(TableTest, ADefaultRowHeightBelowZeroGivesRowsOfNoHeight) {
  // A footer of 300 leaves the band with negative room, so the default row height cannot be
  // lowered to a positive value.
  engine.GetPage().SetFooterHeight(300);  // no room at all
  engine.BeginDoc();
  engine.BeginTable(0, 0, 1);
  engine.NewRow();
  engine.NewRow();
  EXPECT_EQ(engine.GetTableItem()->GetRowHeights(), (std::vector<std::uint32_t>{0, 0}));
  engine.EndDoc();
}

TEST_F(TableTest, CellTextMakesTheRowTallerOrWithAutoAdjustTheColumnWider) {
  engine.BeginDoc();
  engine.BeginTable(0, 0, 2);
  engine.NewRow();
  // The column is 100 wide less margins of 2 on each side, leaving 96. "aaaa bbbb " is 90 wide and
  // fits, so "cccc" wraps, and the row grows to two lines of 16 plus the 4 of the top and bottom
  // margins.
  engine.TextOut(0, u"aaaa bbbb cccc");  // 96 wide: two lines, 2 * 16 + 4
  TkmTableItem* table = engine.GetTableItem();
  EXPECT_EQ(table->GetRowHeights()[0], 36u);
  const TkmTextItem* cell = dynamic_cast<const TkmTextItem*>(table->GetRowItemsList(0)->at(0).get());
  ASSERT_NE(cell, nullptr);
  // The cell item's position is 0,0, relative to its cell and not to the page.
  EXPECT_EQ(cell->GetX(), 0);
  EXPECT_EQ(cell->GetY(), 0);
  EXPECT_EQ(cell->GetLines().Count(), 2);
  engine.EndTable();
  engine.GetTableSettings().SetAutoAdjustColumnWidth(true);
  engine.BeginTable(0, 100, 2);
  engine.NewRow();
  // With auto-adjust the text stays on one line, so the row keeps its height of 20 and the column
  // widens instead.
  engine.TextOut(1, u"aaaa bbbb cccc");
  table = engine.GetTableItem();
  EXPECT_EQ(table->GetRowHeights()[0], 20u);
  // One line: its width with a blank (135) and twice the pen width, plus the margins.
  EXPECT_EQ(table->GetColumns(1)->GetWidth(), 135 + 2 + 4);
  // Only the column that received the text is widened.
  EXPECT_EQ(table->GetColumns(0)->GetWidth(), 100);
  engine.EndDoc();
}

TEST_F(TableTest, CellCallsOutsideARowOrColumnCreateNothing) {
  engine.BeginDoc();
  engine.TextOut(0, u"no table");
  engine.BeginTable(0, 0, 2);
  engine.TextOut(0, u"no row");
  engine.NewRow();
  // Column indexes -1 and 2 lie outside a two-column table, and the picture also targets column 2.
  // None of these calls adds an item to the row.
  engine.TextOut(-1, u"left of the table");
  engine.TextOut(2, u"right of the table");
  TBitmap picture(4, 4);
  engine.DrawImage(2, 10, 10, picture);
  EXPECT_EQ(engine.GetTableItem()->GetRowItemsList(0)->size(), 0u);
  engine.EndTable();
  // A second EndTable with no table open is ignored.
  engine.EndTable();  // nothing open
  engine.EndDoc();
}

// A caller's variable handler that adds rows while a cell's text is recorded:
// the text goes into the row that is current once the handler is done.
TEST_F(TableTest, AVariableHandlerThatAddsRowsWhileACellIsRecorded) {
  // The handler runs while the cell text is expanded and adds 100 rows before the text is stored.
  engine.OnCalcVariables = [&](TkmCustomDocumentEngine& e, const std::u16string&, std::u16string& value) {
    value.assign(1, u'v');
    for (int i = 0; i < 100; ++i) e.NewRow();
  };
  engine.BeginDoc();
  engine.BeginTable(0, 0, 1);
  engine.NewRow();
  engine.TextOut(0, u"<%x%>");
  TkmTableItem* table = engine.GetTableItem();
  ASSERT_EQ(table->GetRowCount(), 100);
  // The text lands in the last row, index 100, the one current when the handler returns, and not
  // in row 0 where TextOut began.
  EXPECT_EQ(table->GetRowItemsList(100)->size(), 1u);
  engine.EndDoc();
}

// ---------------------------------------------------------------------------
// Layout

TEST_F(TableTest, ATitledTableDrawsBoxesFramesAndAlignedTexts) {
  engine.GetTableSettings().SetEnableTitle(true);
  engine.BeginDoc();
  TkmColumnList& columns = *engine.BeginTable(0, 0, 2);
  columns[0]->SetTitle(u"A");
  columns[1]->SetTitle(u"B");
  columns[1]->SetAlignment(TkmHAlignment::haRight);
  // Height left: 240 less the title row of 20 and the first data row of 20.
  EXPECT_EQ(engine.NewRow(), 240 - 20 - 20);
  engine.TextOut(0, u"a1");
  engine.TextOut(1, u"b1");
  engine.EndTable();
  // Calls are cleared so that the output compared holds only what EndDoc's layout draws.
  engine.Calls.clear();
  engine.EndDoc();
  // Right-aligned texts end at the column's right edge of 210 less the margin of 2, which is 208.
  // "B" is 10 wide and starts at 198; "b1" is 20 wide and starts at 188.
  EXPECT_EQ(engine.Output(), Join({Cell(10, 30, 100, 20), {"text 12,32 A"}, Cell(110, 30, 100, 20),
                                   {"text 198,32 B"}, Cell(10, 50, 100, 20), {"text 12,52 a1"},
                                   Cell(110, 50, 100, 20), {"text 188,52 b1"}}));
}

TEST_F(TableTest, EdgeCasesOfTheLayout) {
  struct Case {
    const char* name;
    std::function<void(TFlowEngine&)> record;
    Strings output;
  };
  // Returns a setup step that switches the title on or off, so cases can combine it with their own
  // recording.
  auto titled = [](bool on) { return [on](TFlowEngine& e) { e.GetTableSettings().SetEnableTitle(on); }; };
  const std::vector<Case> cases = {
      {"no rows, with a title",
       [&](TFlowEngine& e) {
         titled(true)(e);
         (*e.BeginTable(0, 0, 1))[0]->SetTitle(u"T");
         // With a title and no rows, only the title cell is drawn.
         e.EndTable();
       },
       Join({Cell(10, 30, 100, 20), {"text 12,32 T"}})},
      {"no rows, without a title",
       [](TFlowEngine& e) {
         (*e.BeginTable(0, 0, 1))[0]->SetTitle(u"T");
         e.EndTable();
       },
       {}},
      {"only the first text of a cell",
       [](TFlowEngine& e) {
         e.BeginTable(0, 0, 1);
         e.NewRow();
         e.TextOut(0, u"first");
         // Only the first text recorded for a cell is laid out; the later one is not drawn.
         e.TextOut(0, u"second");
         e.EndTable();
       },
       Join({Cell(10, 30, 100, 20), {"text 12,32 first"}})},
      {"columns from the band's right edge on are not drawn",
       [](TFlowEngine& e) {
         TkmColumnList& c = *e.BeginTable(0, 0, 3);
         c[0]->SetWidth(190);
         // Two columns of 190 from x 10 end at 390, the band's right edge, so column 2 and its
         // text are not drawn.
         c[1]->SetWidth(190);  // column 2 starts at the band's right edge
         e.NewRow();
         e.TextOut(2, u"hidden");
         e.EndTable();
       },
       Join({Cell(10, 30, 190, 20), Cell(200, 30, 190, 20)})},
      {"a title taller than its setting grows the title row",
       [&](TFlowEngine& e) {
         titled(true)(e);
         // The title's text wraps to two lines inside the 96 left by the margins, so the title row
         // becomes 2 × 16 + 4 = 36 and the data row moves to 30 + 36 = 66.
         e.GetTableSettings().SetTitleHeight(5);
         TkmColumnList& c = *e.BeginTable(0, 0, 1);
         c[0]->SetTitle(u"aaaa bbbb cccc");
         e.NewRow();
         e.EndTable();
       },
       Join({Cell(10, 30, 100, 36), {"text 12,32 aaaa bbbb ", "text 12,48 cccc"}, Cell(10, 66, 100, 20)})},
      {"margins that leave no room show no content",
       [](TFlowEngine& e) {
         // Left and right margins of 50 use the column's whole 100, so only the frame of the cell
         // is drawn.
         e.GetTableSettings().SetInternalMargin(kmRect(50, 2, 50, 2));
         e.BeginTable(0, 0, 1);
         e.NewRow(30);
         e.TextOut(0, u"x");
         e.EndTable();
       },
       Cell(10, 30, 100, 30)},
      {"a too narrow cell drops its text",
       [](TFlowEngine& e) {
         TkmColumnList& c = *e.BeginTable(0, 0, 1);
         c[0]->SetWidth(9);  // 5 inside the margins: not one character fits
         e.NewRow();
         e.TextOut(0, u"abc");
         e.EndTable();
       },
       Cell(10, 30, 9, 20)},
      {"page numbers in cells",
       [](TFlowEngine& e) {
         e.BeginTable(0, 0, 1);
         e.NewRow();
         // The page-number variable is resolved when the cell is laid out, here on page 1.
         e.TextOut(0, u"p<%Pg#%>");
         e.EndTable();
       },
       Join({Cell(10, 30, 100, 20), {"text 12,32 p1"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFlowEngine e;
    e.SetFileName(dir.File("doc"));
    // Each case uses a fresh engine with the fixture's table settings copied in.
    e.GetTableSettings().Assign(engine.GetTableSettings());
    e.BeginDoc();
    c.record(e);
    e.Calls.clear();
    e.EndDoc();
    EXPECT_EQ(e.Output(), c.output);
  }
}

TEST_F(TableTest, PicturesInCellsKeepTheirProportionsInsideTheColumn) {
  struct Case {
    const char* name;
    bool autoSize, autoAdjust;
    int pictureWidth, pictureHeight;
    double width, height, columnWidth;
    Strings output;
    double columnAfter;
  };
  const std::vector<Case> cases = {
      {"fits", false, false, 8, 4, 40, 10, 100, Join({Cell(10, 30, 100, 20), {"image 12,32 40x10 #0"}}), 100},
      // 196 + 4 is wider than the column: scaled to 96 wide, 24 high.
      {"scaled to the column", false, false, 8, 4, 196, 49, 100,
       Join({Cell(10, 30, 100, 28), {"image 12,32 96x24 #0"}}), 100},
      {"auto-adjusted column", false, true, 8, 4, 196, 49, 100,
       Join({Cell(10, 30, 200, 53), {"image 12,32 196x49 #0"}}), 200},
      {"auto size", true, false, 8, 4, 0, 0, 100, Join({Cell(10, 30, 100, 20), {"image 12,32 8x4 #0"}}), 100},
      // A picture of no width has no proportions: its cell keeps its height.
      {"no width, narrow column", false, false, 8, 4, 0, 50, 2,
       Join({Cell(10, 30, 2, 54)}), 2},
      {"no width", false, false, 8, 4, 0, 50, 100, Join({Cell(10, 30, 100, 54), {"image 12,32 0x50 #0"}}), 100},
      {"auto size, empty picture, narrow column", true, false, 0, 0, 0, 0, 2, Join({Cell(10, 30, 2, 20)}), 2},
      {"negative sizes", false, false, 8, 4, -40, -10, 100,
       Join({Cell(10, 30, 100, 20), {"image 12,32 0x0 #0"}}), 100},
  };
  // Each case checks three things: the item recorded, the column width afterwards and the exact
  // drawn output, whose positions must all be finite.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFlowEngine e;
    e.SetFileName(dir.File("doc"));
    e.GetTableSettings().Assign(engine.GetTableSettings());
    e.GetTableSettings().SetAutoAdjustColumnWidth(c.autoAdjust);
    e.GetImageSettings().SetAutoSize(c.autoSize);
    e.BeginDoc();
    TkmColumnList& columns = *e.BeginTable(0, 0, 1);
    // The column width is set before the picture is recorded, so scaling and auto-adjust see the
    // case's width.
    columns[0]->SetWidth(c.columnWidth);
    e.NewRow();
    TBitmap picture(c.pictureWidth, c.pictureHeight);
    // In the "scaled to the column" case, 196 plus margins of 4 exceeds the column, so the width
    // is cut to 96 and the height scales in proportion: 49 × 96 / 196 = 24, giving a row of 24 + 4
    // = 28. With auto-adjust the column instead widens to 196 + 4 = 200, and the row becomes 49 +
    // 4 = 53.
    e.DrawImage(0, c.width, c.height, picture);
    EXPECT_EQ(e.GetTableItem()->GetRowItemsList(0)->size(), 1u);
    // Only the auto-adjusted case changes the column; every other case keeps its given width.
    EXPECT_EQ(columns[0]->GetWidth(), c.columnAfter);
    e.EndTable();
    e.Calls.clear();
    e.EndDoc();
    EXPECT_EQ(e.Output(), c.output);
    EXPECT_TRUE(e.AllFinite);
  }
}

TEST_F(TableTest, OnCellDrawSeesEveryCellInOrderAndChangesOnlyThatCell) {
  engine.GetTableSettings().SetEnableTitle(true);
  std::vector<std::pair<int, int>> seen;
  // The handler receives the pen, font, frame and alignment of the cell being drawn. Changes made
  // to them apply to that cell only, as the check on the next row's cell shows.
  engine.OnCellDraw = [&](TkmCustomDocumentEngine&, int row, int column, TPen& pen, TBrush&, TFont& font,
                          TkmFrame& frame, TkmHAlignment& alignment) {
    seen.emplace_back(row, column);
    if (row == 0 && column == 1) {
      frame.SetIsLeft(false);
      frame.SetIsTop(false);
      alignment = TkmHAlignment::haRight;
      pen.SetWidth(3);
      font.SetStyle({TFontStyle::fsBold});
    }
  };
  engine.BeginDoc();
  TkmColumnList& columns = *engine.BeginTable(0, 0, 3);
  // Column 2 starts at 10 + 100 + 100 = 210, left of the band's edge at 390, so it is drawn and
  // reported to the handler.
  columns[2]->SetWidth(300);  // starts at 210, inside the band
  for (int r = 0; r < 2; ++r) {
    engine.NewRow();
    for (int c = 0; c < 3; ++c) engine.TextOut(c, U(std::to_string(r) + std::to_string(c)));
  }
  engine.EndTable();
  engine.Calls.clear();
  engine.EndDoc();
  // Calls come in row order and then column order, with the title row reported as -1.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{-1, 0}, {-1, 1}, {-1, 2}, {0, 0}, {0, 1}, {0, 2}, {1, 0},
                                                     {1, 1}, {1, 2}}));
  const Strings out = engine.Output();
  // Cell (0, 1): no left or top line, its own pen, right-aligned bold text (12 a character).
  const Strings cell01 = {"rect 110,50-210,70", "line 210,50-210,70", "line 110,70-210,70", "text 184,52 01"};
  EXPECT_NE(std::search(out.begin(), out.end(), cell01.begin(), cell01.end()), out.end());
  // The pen width of 3 is visible only in the engine's log, not in the simplified output.
  EXPECT_NE(std::find(engine.Log.begin(), engine.Log.end(), "Line 210,50-210,70 w3"), engine.Log.end());
  // The next cell has the table's attributes again.
  const Strings cell11 = Join({Cell(110, 70, 100, 20), {"text 112,72 11"}});
  EXPECT_NE(std::search(out.begin(), out.end(), cell11.begin(), cell11.end()), out.end());
}

// ---------------------------------------------------------------------------
// Pages

TEST_F(TableTest, ALongTableContinuesAtTheContentTopWithItsTitleOnTheFirstPage) {
  engine.GetTableSettings().SetEnableTitle(true);
  std::vector<int> titleRows;
  // The handler records the current page each time a title cell is drawn, so the recorded list
  // shows on which pages the title appears.
  engine.OnCellDraw = [&](TkmCustomDocumentEngine& e, int row, int, TPen&, TBrush&, TFont&, TkmFrame&,
                          TkmHAlignment&) {
    if (row == -1) titleRows.push_back(e.GetCurrentPage());
  };
  engine.BeginDoc();
  (*engine.BeginTable(0, 0, 1))[0]->SetTitle(u"T");
  for (int i = 0; i < 15; ++i) {
    engine.NewRow();
    engine.TextOut(0, U("r" + std::to_string(i)));
  }
  engine.EndTable();
  // Page 1 holds 11 rows: the 220 left under the title, at 20 each. Page 2 holds the remaining 4.
  EXPECT_EQ(engine.GetRowsOnPage(0), (std::vector<int>{1, 11, 4, 0}));
  EXPECT_EQ(engine.GetPageCount(), 2);
  engine.EndDoc();
  EXPECT_EQ(titleRows, (std::vector<int>{1}));
  Strings texts;
  // Rows on page 1 start under the title, at 50, so their texts sit at 52 + 20 × i.
  for (int i = 0; i < 11; ++i) texts.push_back("text 12," + std::to_string(52 + 20 * i) + " r" + std::to_string(i));
  texts.push_back("page 2");
  // Without a repeated title, the rows on page 2 start at the band's top of 30, so their texts sit
  // at 32 + 20 × i.
  for (int i = 0; i < 4; ++i) texts.push_back("text 12," + std::to_string(32 + 20 * i) + " r" + std::to_string(11 + i));
  texts.insert(texts.begin(), {"page 1", "text 12,32 T"});
  EXPECT_EQ(engine.TextCalls(), texts);
}

TEST_F(TableTest, RepeatedTitlesHeadEveryPageAndTakeTheirRoom) {
  engine.GetTableSettings().SetEnableTitle(true);
  engine.GetTableSettings().SetRepeatTitle(true);
  engine.BeginDoc();
  (*engine.BeginTable(0, 0, 1))[0]->SetTitle(u"T");
  for (int i = 0; i < 25; ++i) {
    engine.NewRow();
    engine.TextOut(0, U("r" + std::to_string(i)));
  }
  engine.EndTable();
  // With the title repeated, every page holds 11 rows, so the 25 rows split into 11 + 11 + 3 over
  // three pages.
  EXPECT_EQ(engine.GetRowsOnPage(0), (std::vector<int>{1, 11, 11, 3, 0}));
  engine.EndDoc();
  const auto pages = TextPages(engine.Calls);
  EXPECT_EQ(pages.at("T"), (std::vector<int>{1, 2, 3}));
  const Strings calls = engine.TextCalls();
  const auto page2 = std::find(calls.begin(), calls.end(), "page 2");
  ASSERT_NE(page2, calls.end());
  // On page 2 the repeated title takes the top slot at 32, and row r11 follows at 52.
  EXPECT_EQ(*(page2 + 1), "text 12,32 T");
  EXPECT_EQ(*(page2 + 2), "text 12,52 r11");
}

TEST_F(TableTest, SeveralTablesOnAndAcrossPagesEachDrawTheirOwnRows) {
  engine.BeginDoc();
  LongTable(3, "a");     // page 1, rows at 30 ..
  // This table sits at its own y of 0, beside table a rather than below it. Its 12 rows of 20 fill
  // the band's 240, and the rest move to page 2.
  engine.BeginTable(150, 0, 1);
  for (int i = 0; i < 14; ++i) {
    engine.NewRow();
    engine.TextOut(0, U("b" + std::to_string(i)));
  }
  engine.EndTable();     // 12 rows on page 1, 2 on page 2
  LongTable(2, "c");     // page 2, from the band's top again
  engine.EndDoc();
  // After EndDoc no tables are left, so the cases below read the count before ending the document.
  EXPECT_EQ(engine.GetTableCount(), 0);  // the document is over
  const auto pages = TextPages(engine.Calls);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pages.at("a" + std::to_string(i)), std::vector<int>{1});
  for (int i = 0; i < 14; ++i) EXPECT_EQ(pages.at("b" + std::to_string(i)), std::vector<int>{i < 12 ? 1 : 2});
  for (int i = 0; i < 2; ++i) EXPECT_EQ(pages.at("c" + std::to_string(i)), std::vector<int>{2});
  // 3 + 14 + 2 distinct texts, each drawn on exactly one page.
  EXPECT_EQ(pages.size(), 19u);
}

// A table ended on an earlier page goes on on a new last page; the page
// filter, processing after each page and bands do not confuse which rows a
// page shows, and each table is freed once, after the last list that shows it.
TEST_F(TableTest, TablesAreIdentifiedByTheirOwnIndexAndFreedAfterTheirLastPage) {
  struct Case {
    const char* name;
    std::function<void(TFlowEngine&)> run;
    std::map<std::string, std::vector<int>> expected;  // a selection of texts and their pages
    int pages;
  };
  // Adds count rows from index from on, each with a one-cell text of prefix and index, so a text
  // names its row.
  auto rows = [](TFlowEngine& e, int from, int count, const std::string& prefix) {
    for (int i = from; i < from + count; ++i) {
      e.NewRow();
      e.TextOut(0, U(prefix + std::to_string(i)));
    }
  };
  const std::vector<Case> cases = {
      {"on an earlier page through SetWorkingPage",
       [&](TFlowEngine& e) {
         e.NewPage();
         e.NewPage();
         e.SetWorkingPage(1);
         e.BeginTable(0, 0, 1);
         rows(e, 0, 14, "w");
         // The working page is 1 but the document already has three pages, so the overflow goes to
         // a new page 4, and later absolute text follows it there.
         e.EndTable();  // 12 rows on page 1, the rest on a new page 4
         e.TextOut(0, 0, u"on 4");
       },
       {{"w0", {1}}, {"w11", {1}}, {"w12", {4}}, {"w13", {4}}, {"on 4", {4}}},
       4},
      {"a single-page table on a page the filter skips",
       [&](TFlowEngine& e) {
         // Only pages 2 and 3 are rendered, so the two-row table on page 1 is never drawn; the
         // second table's pages still show the right rows.
         e.SetPagesToRender("2-3");
         e.BeginTable(0, 0, 1);
         rows(e, 0, 2, "s");
         e.EndTable();
         e.NewPage();
         e.BeginTable(0, 0, 1);
         rows(e, 0, 14, "t");
         e.EndTable();
       },
       {{"t0", {2}}, {"t11", {2}}, {"t12", {3}}, {"t13", {3}}},
       3},
      {"the first page of a table skipped",
       [&](TFlowEngine& e) {
         // Page 1 is filtered out, yet page 2 still shows only its own two overflow rows.
         e.SetPagesToRender("2");
         e.BeginTable(0, 0, 1);
         rows(e, 0, 14, "t");
         e.EndTable();
       },
       {{"t12", {2}}, {"t13", {2}}},
       2},
      {"a table over three pages and one after it",
       [&](TFlowEngine& e) {
         e.BeginTable(0, 0, 1);
         rows(e, 0, 30, "p");
         e.EndTable();
         e.BeginTable(200, 0, 1);
         rows(e, 0, 2, "q");
         e.EndTable();
       },
       {{"p0", {1}}, {"p11", {1}}, {"p12", {2}}, {"p23", {2}}, {"p24", {3}}, {"p29", {3}}, {"q0", {3}},
        {"q1", {3}}},
       3},
      {"in a band, on every page",
       [&](TFlowEngine& e) {
         e.BeginFooter();
         e.BeginTable(0, 0, 1);
         // A band table is drawn whole on each page; its page-number row shows that page's own
         // number.
         rows(e, 0, 2, "f");  // runs past the footer: drawn whole, not split
         e.NewRow();
         e.TextOut(0, u"<%Pg#%>");
         e.EndTable();
         e.EndFooter();
         e.NewPage();
         e.NewPage();
       },
       {{"f0", {1, 2, 3}}, {"f1", {1, 2, 3}}, {"1", {1}}, {"2", {2}}, {"3", {3}}},
       3},
  };
  for (const Case& c : cases) {
    for (bool eachPage : {false, true}) {
      // The SetWorkingPage case runs only with processing after each page off.
      if (eachPage && std::string(c.name).find("SetWorkingPage") != std::string::npos) continue;
      SCOPED_TRACE(std::string(c.name) + (eachPage ? ", processed after each page" : ""));
      TFlowEngine e;
      e.SetFileName(dir.File("doc"));
      e.GetTableSettings().Assign(engine.GetTableSettings());
      e.GetPreferences().SetProcessAfterEachPage(eachPage);
      // Which tables are still alive once every page is processed.
      std::string alive;
      // The handler runs after every page is processed, and records '1' for each table still held
      // and '0' for each freed one.
      e.OnBeforeEndDoc = [&](TkmCustomDocumentEngine& engine) {
        for (int t = 0; t < engine.GetTableCount(); ++t) alive += engine.GetTables(t) ? "1" : "0";
      };
      e.BeginDoc();
      c.run(e);
      EXPECT_EQ(e.GetPageCount(), c.pages);
      // The table count is read before EndDoc, because it is 0 afterwards.
      const auto tables = static_cast<std::size_t>(e.GetTableCount());
      e.EndDoc();
      const auto pages = TextPages(e.Calls);
      for (const auto& [text, on] : c.expected) {
        ASSERT_TRUE(pages.count(text)) << text;
        EXPECT_EQ(pages.at(text), on) << text;
      }
      // Every text drawn at most once per page.
      for (const auto& [text, on] : pages) {
        std::vector<int> unique = on;
        // Pages are listed in drawing order, which never goes back, so std::unique removes a page
        // only if it was listed twice in a row. An unchanged list means no page drew the text
        // twice.
        unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
        EXPECT_EQ(unique, on) << text;
      }
      EXPECT_TRUE(e.AllFinite);
      // Once the pages are processed, the tables of pages are freed; a
      // band's table lives until the band is cleared or the document ends.
      const bool band = std::string(c.name).find("band") != std::string::npos;
      // Page tables are all freed by then, while a band's table is still held.
      EXPECT_EQ(alive, std::string(tables, band ? '1' : '0'));
    }
  }
}

TEST_F(TableTest, ATableLivesUntilItsLastPageIsProcessed) {
  std::vector<std::string> alive;
  // After each page ends, records whether table 0 is still held and whether that page is the
  // table's last.
  engine.OnAfterEndPage = [&](TkmCustomDocumentEngine& e) {
    alive.push_back(std::to_string(e.GetCurrentPage()) + (e.GetTables(0) ? " alive" : " freed") +
                    (e.GetTableOnLastpage(0) ? " last" : ""));
  };
  engine.BeginDoc();
  // 30 rows at 12 a page fill pages 1 and 2 and end on page 3. NewPage then adds page 4, after
  // which the table is freed.
  LongTable(30);
  engine.NewPage();
  engine.EndDoc();
  // Freed once its last page's items are freed, which follows the page's end.
  EXPECT_EQ(alive, (Strings{"1 alive", "2 alive", "3 alive last", "4 freed last"}));
}

TEST_F(TableTest, ABandTableIsFreedWhenTheBandIsCleared) {
  engine.BeginDoc();
  engine.BeginHeader();
  engine.BeginTable(0, 0, 1);
  engine.NewRow(5);
  engine.EndTable();
  engine.EndHeader();
  ASSERT_NE(engine.GetTables(0), nullptr);
  engine.NewPage();
  // A header table outlives a page change, because the header repeats on the new page.
  ASSERT_NE(engine.GetTables(0), nullptr);
  // Clearing the header releases its table.
  engine.ClearHeader();
  EXPECT_EQ(engine.GetTables(0), nullptr);
  engine.EndDoc();
}

TEST_F(TableTest, WithoutAutoPaginateTheRowsBelowThePageAreDroppedAndNoneIsDrawnTwice) {
  engine.SetAutoPaginate(false);
  engine.BeginDoc();
  LongTable(30);
  // 12 rows of 20 fill the band's 240; without auto-pagination the other 18 rows are dropped.
  EXPECT_EQ(engine.GetRowsOnPage(0), (std::vector<int>{1, 12, 0}));
  EXPECT_EQ(engine.GetPageCount(), 1);
  engine.EndDoc();
  const auto pages = TextPages(engine.Calls);
  EXPECT_EQ(pages.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(pages.at("r" + std::to_string(i)), std::vector<int>{1});
}

// A page change inside EndTable or EndPara may end the document (AbortCreation)
// or throw from a handler: the table and the continuations are released once
// (the sanitizer tree checks for leaks and double frees) and the engine can
// begin the next document.
TEST_F(TableTest, PageChangesThatEndTheDocumentOrThrowReleaseEverythingOnce) {
  for (bool table : {true, false}) {
    SCOPED_TRACE(table ? "table" : "paragraph");
    auto record = [&](TFlowEngine& e) {
      if (table) {
        e.BeginTable(0, 0, 1);
        for (int i = 0; i < 40; ++i) {
          e.NewRow();
          e.TextOut(0, U("r" + std::to_string(i)));
        }
        e.EndTable();
      } else {
        e.BeginPara();
        std::u16string text;
        for (int i = 0; i < 40; ++i) text += u"line\r\n";
        e.TextOut(text);
        e.EndPara();
      }
    };
    {
      TFlowEngine e;
      e.SetFileName(dir.File("doc"));
      e.GetTableSettings().Assign(engine.GetTableSettings());
      e.BeginDoc();
      // Abort is set after BeginDoc, so the first page change during recording ends the document,
      // leaving one page encoded.
      e.SetAbortCreation(true);  // the first page change ends the document
      record(e);
      EXPECT_FALSE(e.GetIsDocumentStarted());
      EXPECT_EQ(e.PagesEncoded(), 1);
      // The same engine then begins a new document. 40 rows at 12 a page, or 40 lines at 15 a
      // page, need more than two more pages, so the total exceeds 3.
      e.BeginDoc();
      record(e);
      e.EndDoc();
      EXPECT_GT(e.PagesEncoded(), 1 + 2);
    }
    {
      TFlowEngine e;
      e.SetFileName(dir.File("doc"));
      e.GetTableSettings().Assign(engine.GetTableSettings());
      e.GetPreferences().SetProcessAfterEachPage(true);
      // With processing after each page, the handler's throw leaves EndTable or EndPara through
      // the page change.
      e.OnAfterEndPage = [](TkmCustomDocumentEngine&) { throw EkmError("page handler"); };
      e.BeginDoc();
      EXPECT_THROW(record(e), EkmError);
      // After the throw, neither a table nor a paragraph is left open.
      EXPECT_EQ(e.GetTableItem(), nullptr);
      EXPECT_EQ(e.GetParagraphItem(), nullptr);
    }
  }
}

// ---------------------------------------------------------------------------
// Rows that cannot fit: bounded pages, finite positions.

TEST_F(TableTest, HostileRowsEndWithinBoundedPages) {
  struct Case {
    const char* name;
    std::function<void(TFlowEngine&)> setUp;
    std::function<void(TFlowEngine&)> record;
    int maxPages;
  };
  auto cells = [](int rows) {
    return [rows](TFlowEngine& e) {
      e.BeginTable(0, 0, 2);
      for (int i = 0; i < rows; ++i) {
        e.NewRow();
        e.TextOut(0, U("r" + std::to_string(i)));
      }
      e.EndTable();
    };
  };
  const std::vector<Case> cases = {
      {"font of 2000 px in every row", [](TFlowEngine& e) { TFont f; f.SetHeight(2000); e.SetFont(f); }, cells(5), 6},
      {"band of height 0", [](TFlowEngine& e) { e.GetPage().SetFooterHeight(260); }, cells(50), 1},
      {"band of negative height", [](TFlowEngine& e) { e.GetPage().SetFooterHeight(500); }, cells(50), 1},
      {"page of no height", [](TFlowEngine& e) { e.GetPage().SetHeight(0); }, cells(50), 1},
      {"NewRow(-5)", nullptr,
       [](TFlowEngine& e) {
         e.BeginTable(0, 0, 1);
         for (int i = 0; i < 1000; ++i) e.NewRow(-5);
         e.EndTable();
       },
       1},
      {"negative default row height", [](TFlowEngine& e) { e.GetTableSettings().SetRowHeight(-5); },
       [](TFlowEngine& e) {
         e.BeginTable(0, 0, 1);
         for (int i = 0; i < 1000; ++i) e.NewRow();
         e.EndTable();
       },
       1},
      {"margins not numbers",
       [](TFlowEngine& e) {
         const double nan = std::numeric_limits<double>::quiet_NaN();
         e.GetTableSettings().SetInternalMargin(kmRect(nan, nan, nan, nan));
       },
       cells(30), 3},
      {"column width not a number",
       nullptr,
       [](TFlowEngine& e) {
         TkmColumnList& c = *e.BeginTable(0, 0, 2);
         c[0]->SetWidth(std::numeric_limits<double>::quiet_NaN());
         c[1]->SetWidth(std::numeric_limits<double>::infinity());
         e.NewRow();
         e.TextOut(0, u"x");
         e.TextOut(1, u"y");
         TBitmap picture(4, 4);
         e.DrawImage(0, 10, 10, picture);
         e.EndTable();
       },
       1},
      {"title taller than the page", [](TFlowEngine& e) {
         e.GetTableSettings().SetEnableTitle(true);
         e.GetTableSettings().SetRepeatTitle(true);
         // A repeated title of 1000 is taller than any page, yet 5 rows still end within 6 pages.
         e.GetTableSettings().SetTitleHeight(1000); }, cells(5), 6},
      {"zero-width picture", nullptr,
       [](TFlowEngine& e) {
         TkmColumnList& c = *e.BeginTable(0, 0, 1);
         c[0]->SetWidth(1);
         TBitmap picture(4, 4);
         for (int i = 0; i < 40; ++i) {
           e.NewRow();
           // A picture of no width keeps its height of 30, so each row is 34 with the margins. The
           // band's 240 holds 7 of them, so 40 rows take 6 pages.
           e.DrawImage(0, 0, 30, picture);
         }
         e.EndTable();
       },
       6},  // rows of 34: 7 a page
      {"AutoPaginate off with a long table", [](TFlowEngine& e) { e.SetAutoPaginate(false); }, cells(10000), 1},
  };
  for (const Case& c : cases) {
    for (bool eachPage : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (eachPage ? ", processed after each page" : ""));
      TFlowEngine e;
      e.SetFileName(dir.File("doc"));
      e.GetTableSettings().Assign(engine.GetTableSettings());
      e.GetPreferences().SetProcessAfterEachPage(eachPage);
      if (c.setUp) c.setUp(e);
      e.BeginDoc();
      c.record(e);
      // The page count is read before EndDoc, while the document is still open.
      const int pages = e.GetPageCount();
      e.EndDoc();
      EXPECT_LE(pages, c.maxPages);
      EXPECT_TRUE(e.AllFinite);
    }
  }
}

TEST_F(TableTest, ARowTallerThanThePageIsCutToTheContentHeightOnItsOwnPage) {
  engine.BeginDoc();
  // The table starts 100 below the band's top, at 130, so row a is drawn there on page 1.
  engine.BeginTable(0, 100, 1);
  engine.NewRow();
  engine.TextOut(0, u"a");
  engine.NewRow();
  TFont big;
  big.SetHeight(2000);
  engine.SetFont(big);
  engine.TextOut(0, u"b");
  engine.EndTable();
  // EndTable closes the table, while GetTables(0) still holds it for its pages.
  EXPECT_EQ(engine.GetTableItem(), nullptr);
  // Row b's height is cut to the band's 240, the content height of a page, instead of the 2000 of
  // its font.
  EXPECT_EQ(engine.GetTables(0)->GetRowHeights(), (std::vector<std::uint32_t>{20, 240}));
  EXPECT_EQ(engine.GetRowsOnPage(0), (std::vector<int>{1, 1, 1, 0}));
  engine.Calls.clear();
  engine.EndDoc();
  // Row b gets its own page and starts at the band's top, 30.
  EXPECT_EQ(engine.Output(), Join({Cell(10, 130, 100, 20), {"text 12,132 a"}, Cell(10, 30, 100, 240),
                                   {"text 12,32 b"}}));
}

}  // namespace
}  // namespace km::test
