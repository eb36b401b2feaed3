// Document items, their dispatch to the encoders, and the table of contents.

#include <gtest/gtest.h>

#include "RecordingEngine.h"

namespace km::test {
namespace {

using Strings = std::vector<std::string>;

TEST(ItemsTest, TextItemDefaults) {
  TkmTextItem item;
  EXPECT_EQ(item.GetWidthOfTheText(), -1.0);
  EXPECT_EQ(item.GetLines().Count(), 0);
  EXPECT_FALSE(item.GetIsClipRect());
  EXPECT_EQ(item.GetAlignment(), TkmHAlignment::haLeft);
  EXPECT_EQ(item.GetBiDiMode(), TBiDiMode::bdLeftToRight);
  EXPECT_EQ(item.GetTextEffects().GetOpacity(), 100);
  EXPECT_EQ(item.GetCenterAndRightAlignTextPos(), (TkmIntPoint{0, 0}));
}

TEST(ItemsTest, ClearingTheClipFlagZeroesTheClipRectangle) {
  TkmTextItem item;
  item.SetClipRect(kmRect(1, 2, 3, 4));
  item.SetIsClipRect(true);
  EXPECT_EQ(item.GetClipRect(), kmRect(1, 2, 3, 4));
  item.SetIsClipRect(false);
  EXPECT_EQ(item.GetClipRect(), TkmRect{});
}

TEST(ItemsTest, ItemsKeepTheirOwnCopiesOfTheAttributes) {
  TFont font;
  font.SetName(u"Before");
  TkmTextItem item;
  item.SetFont(font);
  font.SetName(u"After");
  EXPECT_EQ(item.GetFont().GetName(), u"Before");
  TkmTextEffects effects;
  effects.SetTextRise(TkmTextRise::trSubscript);
  item.SetTextEffects(effects);
  effects.SetTextRise(TkmTextRise::trNormal);
  EXPECT_EQ(item.GetTextEffects().GetTextRise(), TkmTextRise::trSubscript);
}

struct ImageRectCase {
  TkmRect given;
};

class ImageRectTest : public ::testing::TestWithParam<ImageRectCase> {};

TEST_P(ImageRectTest, ImagePlacementIsNormalised) {
  TkmImageItem item(GetParam().given);
  EXPECT_EQ(item.GetX(), 10);
  EXPECT_EQ(item.GetY(), 20);
  EXPECT_EQ(item.GetWidth(), 30);
  EXPECT_EQ(item.GetHeight(), 40);
  EXPECT_EQ(item.GetDisplayRect(), kmRect(10, 20, 40, 60));
  TkmImageStream stream(GetParam().given);
  EXPECT_EQ(stream.GetDisplayRect(), kmRect(10, 20, 40, 60));
  EXPECT_EQ(stream.GetStream().GetSize(), 0);
}

INSTANTIATE_TEST_SUITE_P(Corners, ImageRectTest,
                         ::testing::Values(ImageRectCase{kmRect(10, 20, 40, 60)}, ImageRectCase{kmRect(40, 60, 10, 20)},
                                           ImageRectCase{kmRect(40, 20, 10, 60)}, ImageRectCase{kmRect(10, 60, 40, 20)}));

TEST(ItemsTest, ShapeItemHasABrushOnlyWhenFilled) {
  TkmShapeItem open(false, TkmShapeType::stRectangle);
  EXPECT_EQ(open.GetBrush(), nullptr);
  open.SetBrush(TBrush());
  EXPECT_EQ(open.GetBrush(), nullptr);
  TkmShapeItem filled(true, TkmShapeType::stRectangle);
  ASSERT_NE(filled.GetBrush(), nullptr);
  const TkmPoint points[] = {kmPoint(1, 2), kmPoint(3, 4), kmPoint(5, 6)};
  filled.SetPoints(points);
  EXPECT_EQ(filled.GetNoPoints(), 3);
  EXPECT_EQ(filled.GetPoints()[2], kmPoint(5, 6));
}

// SetNoPoly(2) followed by SetNoPoints() gives a count array of 3 entries, one more than the
// polygon count. After the counts are set to {5,3,2}, SetPoints() sizes the point array to 5.
// GetPoints then checks an index against that array, not against the polygon count.
TEST(ItemsTest, PolyPolygonPointsAreCheckedAgainstThePointCount) {
  TkmPolyPolygonItem item;
  item.SetNoPoly(2);
  item.SetNoPoints();
  ASSERT_EQ(item.GetNoPoints().size(), 3u);
  item.GetNoPoints() = {5, 3, 2};
  item.SetPoints();
  ASSERT_EQ(item.GetPointArray().size(), 5u);
  // Index 4 is past the polygon count of 2 but is the last slot of the five-entry point array, so
  // the value written here must come back.
  item.GetPointArray()[4] = kmPoint(7, 8);
  // Positions past the polygon count are valid points ...
  EXPECT_EQ(item.GetPoints(4), kmPoint(7, 8));
  // ... and positions past the point count are refused.
  EXPECT_EQ(item.GetPoints(5), TkmPoint{});
  // A negative index is refused the same way as one past the end: the call returns an empty point
  // rather than reading outside the array.
  EXPECT_EQ(item.GetPoints(-1), TkmPoint{});
  // Four polygons give a five-entry count array, and only the first count is set to 1. Index 2 is
  // below the polygon count of 4 but past the points, which shows that the bound comes from the
  // point array.
  TkmPolyPolygonItem many;
  many.SetNoPoly(4);
  many.SetNoPoints();
  many.GetNoPoints()[0] = 1;
  many.SetPoints();
  EXPECT_EQ(many.GetPoints(2), TkmPoint{});  // below the polygon count, past the points
}

// The items are sized in two steps. SetNoPoints(3) followed by SetPoints() gives both the
// operations and the points 3 entries. SetRects(2) makes clip indices 0 and 1 valid, so reading
// index 2 returns an empty rectangle. A path item has no pen until one is set.
TEST(ItemsTest, ArraySizingOfPathLikeItems) {
  TkmPolyDrawItem draw;
  draw.SetNoPoints(3);
  draw.SetPoints();
  EXPECT_EQ(draw.GetOperations().size(), 3u);
  EXPECT_EQ(draw.GetPoints().size(), 3u);
  TkmClipItem clip;
  clip.SetRects(2);
  clip.PutRect(1, TkmIntRect{1, 2, 3, 4});
  EXPECT_EQ(clip.GetRects(1), (TkmIntRect{1, 2, 3, 4}));
  EXPECT_EQ(clip.GetRects(2), TkmIntRect{});
  TkmPathItem path;
  EXPECT_EQ(path.GetPen(), nullptr);
  path.SetPen(TPen());
  EXPECT_NE(path.GetPen(), nullptr);
}

// A table built with 3 columns has valid column indexes 0 to 2, and its row count starts at -1.
// Writing to column 7 changes nothing. Applying settings resets every column's width to the
// settings' 20, which replaces the 50 set before. With row heights 10 and 12, row count 1 and an
// enabled title 5 high, the row height is 10 + 12 + 5 = 27. A new paragraph starts with one run.
TEST(ItemsTest, TableItemColumnsAndRows) {
  TkmTableItem table(3, nullptr);
  EXPECT_EQ(table.GetColCount(), 3);
  EXPECT_EQ(table.GetRowCount(), -1);
  EXPECT_EQ(table.GetColumns(3), nullptr);
  TkmColumn column;
  column.SetWidth(50);
  column.SetTitle(u"T");
  table.SetColumns(1, column);
  table.SetColumns(7, column);  // ignored
  EXPECT_EQ(table.GetColumns(1)->GetWidth(), 50);
  EXPECT_EQ(table.GetColumns(1)->GetTitle(), u"T");
  TkmTableSettings settings;
  settings.SetColumnWidth(20);
  settings.SetTitleHeight(5);
  settings.SetEnableTitle(true);
  table.SetSettings(settings);
  for (auto& c : table.GetColumnsList()) EXPECT_EQ(c->GetWidth(), 20);
  table.GetRowHeights() = {10, 12};
  table.SetRowCount(1);
  EXPECT_EQ(table.CalculateRowHeight(), 27);
  EXPECT_EQ(table.GetRowItemsList(0), nullptr);
  TkmParagraphItem para;
  EXPECT_EQ(para.GetParaRunList().size(), 1u);
}

// ---------------------------------------------------------------------------
// Dispatch

class CustomItem : public TkmDocumentItem {};

// Each item kind is added once to a started document, and EndDoc's log is compared with one entry
// per item that is encoded. The log is cleared first, so it holds only EndDoc's output. The two
// entries before and the two after the item entries are cut away, and the rest must match in
// order.
TEST(DispatchTest, EveryItemClassReachesItsEncoder) {
  TempDir dir;
  TRecordingEngine engine;
  engine.SetFileName(dir.File("doc"));
  engine.BeginDoc();
  auto shape = [](TkmShapeType type, int points, bool fill = false) {
    auto item = std::make_unique<TkmShapeItem>(fill, type);
    std::vector<TkmPoint> p;
    for (int i = 0; i < points; ++i) p.push_back(kmPoint(i, 2 * i));
    item->SetPoints(p);
    return item;
  };
  // Builds a poly-shape from the given sub-shape types, each with two points. The expected log
  // shows the order of the types deciding between "closed" and "open".
  auto poly = [&](std::vector<TkmShapeType> types) {
    auto item = std::make_unique<TkmPolyShapeItem>();
    for (TkmShapeType t : types) item->GetShapes().push_back(shape(t, 2));
    return item;
  };
  auto text = std::make_unique<TkmTextItem>();
  text->GetLines().Add(u"t");
  engine.AddDocumentItem(std::move(text));
  engine.AddDocumentItem(std::make_unique<TkmTextBoxItem>());
  engine.AddDocumentItem(std::make_unique<TkmImageStream>());
  engine.AddDocumentItem(std::make_unique<TkmImageItem>());
  engine.AddDocumentItem(shape(TkmShapeType::stLine, 2));
  engine.AddDocumentItem(shape(TkmShapeType::stRectangle, 2, true));
  engine.AddDocumentItem(shape(TkmShapeType::stRectangle, 2));
  // A round rectangle with three points logs "RoundRect 2,4", the values of its third point.
  engine.AddDocumentItem(shape(TkmShapeType::stRoundRect, 3));
  engine.AddDocumentItem(shape(TkmShapeType::stEllipse, 2));
  engine.AddDocumentItem(shape(TkmShapeType::stPolygon, 4));
  engine.AddDocumentItem(shape(TkmShapeType::stPolyLine, 3));
  engine.AddDocumentItem(shape(TkmShapeType::stArc, 4));
  engine.AddDocumentItem(shape(TkmShapeType::stChord, 4));
  engine.AddDocumentItem(shape(TkmShapeType::stPie, 4));
  engine.AddDocumentItem(shape(TkmShapeType::stPolyBezier, 4));
  // An item with no points produces no log entry and does not shift the entries that follow.
  engine.AddDocumentItem(shape(TkmShapeType::stLine, 0));  // no points: skipped
  // Too few points for the shape type: skipped instead of read past the array.
  engine.AddDocumentItem(shape(TkmShapeType::stLine, 1));
  // A round rectangle needs three points and a pie four, so these two are dropped. The log goes
  // straight from "PolyBezier 4" to the poly-shapes.
  engine.AddDocumentItem(shape(TkmShapeType::stRoundRect, 2));
  engine.AddDocumentItem(shape(TkmShapeType::stPie, 3));
  // An empty poly-shape logs nothing. Polygon then polyline logs "PolyPolyline closed" and the
  // reverse order logs "open", while an ellipse-only poly-shape logs nothing. This leaves exactly
  // two PolyPolyline entries before "Table".
  engine.AddDocumentItem(poly({}));
  engine.AddDocumentItem(poly({TkmShapeType::stPolygon, TkmShapeType::stPolyLine}));
  engine.AddDocumentItem(poly({TkmShapeType::stPolyLine, TkmShapeType::stPolygon}));
  engine.AddDocumentItem(poly({TkmShapeType::stEllipse}));
  engine.AddDocumentItem(std::make_unique<TkmTableItem>(2, &engine));
  engine.AddDocumentItem(std::make_unique<TkmParagraphItem>());
  engine.AddDocumentItem(std::make_unique<TkmClipItem>());
  engine.AddDocumentItem(std::make_unique<TkmPathItem>());
  engine.AddDocumentItem(std::make_unique<TkmPolyPolygonItem>());
  engine.AddDocumentItem(std::make_unique<TkmEOFItem>());
  engine.AddDocumentItem(std::make_unique<TkmPolyDrawItem>());
  // A class unknown to the engine still reaches an encoder, which logs "Custom" last.
  engine.AddDocumentItem(std::make_unique<CustomItem>());
  engine.Log.clear();
  engine.EndDoc();
  const Strings encoded(engine.Log.begin() + 2, engine.Log.end() - 2);
  EXPECT_EQ(encoded, (Strings{"Text t", "TextBox", "ImageStream", "Image", "Line 0,0-1,2 w1", "Rect filled", "Rect",
                              "RoundRect 2,4", "Ellipse", "Polygon 4", "PolyLine 3", "Arc", "Chord", "Pie",
                              "PolyBezier 4", "PolyPolyline closed", "PolyPolyline open", "Table", "Paragraph", "Clip",
                              "Path", "PolyPolygon", "EOF", "PolyDraw", "Custom"}));
}

// Items of one class come in runs and classes of a program's own derive from
// the engine's: each item reaches the encoder of the first engine class it is
// one of, however the classes alternate.
class ProgramShape : public TkmShapeItem {
 public:
  using TkmShapeItem::TkmShapeItem;
};
class ProgramTextBox : public TkmTextBoxItem {};

TEST(DispatchTest, RunsAndDerivedClassesReachTheirEncoders) {
  TempDir dir;
  TRecordingEngine engine;
  engine.SetFileName(dir.File("doc"));
  engine.BeginDoc();
  // Takes any shape item pointer, so the derived ProgramShape gets the same two points and must
  // log the same line as a base shape item.
  auto line = [](std::unique_ptr<TkmShapeItem> item) {
    const std::vector<TkmPoint> points = {kmPoint(0, 0), kmPoint(1, 2)};
    item->SetPoints(points);
    return item;
  };
  auto text = [](const char16_t* line) {
    auto item = std::make_unique<TkmTextItem>();
    item->GetLines().Add(line);
    return item;
  };
  // The sequence starts and ends with a custom item and switches class after one, two or three
  // items. This checks that a run of one class does not carry the previous item's encoder over to
  // the next, and that the derived classes log exactly like their bases.
  engine.AddDocumentItem(std::make_unique<CustomItem>());
  engine.AddDocumentItem(line(std::make_unique<TkmShapeItem>(false, TkmShapeType::stLine)));
  engine.AddDocumentItem(line(std::make_unique<TkmShapeItem>(false, TkmShapeType::stLine)));
  engine.AddDocumentItem(line(std::make_unique<ProgramShape>(false, TkmShapeType::stLine)));
  engine.AddDocumentItem(text(u"a"));
  engine.AddDocumentItem(text(u"b"));
  engine.AddDocumentItem(std::make_unique<ProgramTextBox>());
  engine.AddDocumentItem(text(u"c"));
  engine.AddDocumentItem(std::make_unique<TkmTextBoxItem>());
  engine.AddDocumentItem(std::make_unique<CustomItem>());
  engine.AddDocumentItem(line(std::make_unique<ProgramShape>(false, TkmShapeType::stLine)));
  engine.Log.clear();
  engine.EndDoc();
  const Strings encoded(engine.Log.begin() + 2, engine.Log.end() - 2);
  EXPECT_EQ(encoded, (Strings{"Custom", "Line 0,0-1,2 w1", "Line 0,0-1,2 w1", "Line 0,0-1,2 w1", "Text a", "Text b",
                              "TextBox", "Text c", "TextBox", "Custom", "Line 0,0-1,2 w1"}));
}

// Join and cap are checked after EndDoc. Encoding the line must therefore leave the item's styles
// set on the engine, and EndDoc must not reset them.
TEST(DispatchTest, ShapeItemPassesItsJoinAndCapToTheEngine) {
  TempDir dir;
  TRecordingEngine engine;
  engine.SetFileName(dir.File("doc"));
  engine.BeginDoc();
  auto item = std::make_unique<TkmShapeItem>(false, TkmShapeType::stLine);
  item->SetPenJoinStyle(TkmPenJoinStyle::pjsRound);
  item->SetPenCapStyle(TkmPenCapStyle::pcsSquare);
  engine.AddDocumentItem(std::move(item));
  engine.EndDoc();
  EXPECT_EQ(engine.GetPenJoinStyle(), TkmPenJoinStyle::pjsRound);
  EXPECT_EQ(engine.GetPenCapStyle(), TkmPenCapStyle::pcsSquare);
}

// ---------------------------------------------------------------------------
// Table of contents

class TOCTest : public ::testing::Test {
 protected:
  // The file name is set for every test, but BeginDoc is left to each test so the not-started case
  // can be checked.
  TOCTest() { engine.SetFileName(dir.File("doc")); }
  TempDir dir;
  TRecordingEngine engine;
};

// Before BeginDoc, both the page and the link overloads return -1, and no entry list exists yet.
TEST_F(TOCTest, EntriesBeforeBeginDocAreRefused) {
  EXPECT_EQ(engine.AddTOCItem(u"x", -1, 1, 0.0), -1);
  EXPECT_EQ(engine.AddTOCItem(u"x", -1, std::string("http://a")), -1);
  EXPECT_EQ(engine.GetTOCItemList(), nullptr);
}

// One AddTOCItem call: parent index (-1 for top level), page number, and the expected return
// value, which is -1 when refused and otherwise the new entry's index.
struct TOCCase {
  int parent;
  int page;
  int result;
};

// BeginDoc plus two NewPage calls give pages 1 to 3, so page 4, page 0 and parent -2 are refused.
// {-1,3} becomes entry 0 and {0,1} entry 1. {2,1} is refused because entry 2 does not exist yet,
// and then {1,2} becomes entry 2. {3,1} is refused. Refused calls use up no index.
TEST_F(TOCTest, PageEntriesReferToExistingPagesAndEarlierParents) {
  engine.BeginDoc();
  engine.NewPage();
  engine.NewPage();
  const TOCCase cases[] = {{-1, 4, -1}, {-1, 0, -1}, {-2, 1, -1}, {-1, 3, 0}, {0, 1, 1},
                           {2, 1, -1}, {1, 2, 2},  {3, 1, -1}};
  for (const TOCCase& c : cases)
    EXPECT_EQ(engine.AddTOCItem(u"entry", c.parent, c.page, 1.5), c.result)
        << "parent " << c.parent << " page " << c.page;
  // Entry 1 is the {0,1} case. It keeps the title, parent and page as passed, with Y at 1.5 and X
  // at 0.
  const TkmTOCItemList& list = *engine.GetTOCItemList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]->GetTitle(), u"entry");
  EXPECT_EQ(list[1]->GetParentNode(), 0);
  EXPECT_EQ(list[1]->GetPageNumber(), 1);
  EXPECT_EQ(list[1]->GetY(), 1.5);  // as given, not converted
  EXPECT_EQ(list[1]->GetX(), 0);
}

// Link entries use the same parent rule. With entries 0 and 1 present, parents 2 and -2 are
// refused. Each stored link has page number 0 and the URL unchanged.
TEST_F(TOCTest, LinkEntriesHavePageZero) {
  engine.BeginDoc();
  EXPECT_EQ(engine.AddTOCItem(u"site", -1, std::string("http://example.org")), 0);
  EXPECT_EQ(engine.AddTOCItem(u"child", 0, std::string("http://example.org/a")), 1);
  EXPECT_EQ(engine.AddTOCItem(u"bad", 2, std::string("x")), -1);
  EXPECT_EQ(engine.AddTOCItem(u"bad", -2, std::string("x")), -1);
  const TkmTOCItemList& list = *engine.GetTOCItemList();
  EXPECT_EQ(list[0]->GetPageNumber(), 0);
  EXPECT_EQ(list[0]->GetURL(), "http://example.org");
}

// Pages are processed as they are finished, yet an entry pointing to processed page 1 is still
// accepted. The callback run inside EndDoc still sees the one entry. Afterwards the list is gone
// and new entries are refused until the next BeginDoc.
TEST_F(TOCTest, EntriesSurvivePageProcessingAndAreReadableInFinish) {
  engine.GetPreferences().SetProcessAfterEachPage(true);
  std::size_t seen = 0;
  engine.OnBeforeEndDoc = [&](TkmCustomDocumentEngine&) { seen = engine.GetTOCItemList()->size(); };
  engine.BeginDoc();
  engine.NewPage();
  engine.NewPage();  // pages 1 and 2 are processed
  EXPECT_EQ(engine.AddTOCItem(u"first", -1, 1, 0.0), 0);
  engine.EndDoc();
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(engine.GetTOCItemList(), nullptr);
  EXPECT_EQ(engine.AddTOCItem(u"late", -1, 1, 0.0), -1);
}

// A BeginDoc while the document is already started leaves the entry list in place, so numbering
// continues at 1 and entry 0 is a valid parent.
TEST_F(TOCTest, SecondBeginDocKeepsTheEntries) {
  engine.BeginDoc();
  EXPECT_EQ(engine.AddTOCItem(u"kept", -1, 1, 0.0), 0);
  engine.BeginDoc();
  ASSERT_NE(engine.GetTOCItemList(), nullptr);
  EXPECT_EQ(engine.GetTOCItemList()->size(), 1u);
  EXPECT_EQ(engine.AddTOCItem(u"next", 0, 1, 0.0), 1);
}

// Plain-sheet preferences add the hyperlink switch, which defaults to true. SetPreferences copies
// both that switch and the inherited setup-dialog flag. The settings interface returns the same
// derived preferences object type.
TEST_F(TOCTest, PlainSheetPreferencesAddTheHyperlinkSwitch) {
  EXPECT_TRUE(engine.GetPreferences().GetActiveHyperLinks());
  EXPECT_STREQ(engine.GetPreferencesClassName().Name, "TkmPlainSheetPreferences");
  TkmPlainSheetPreferences given;
  given.SetActiveHyperLinks(false);
  given.SetShowSetupDialog(true);
  engine.SetPreferences(given);
  EXPECT_FALSE(engine.GetPreferences().GetActiveHyperLinks());
  EXPECT_TRUE(engine.GetPreferences().GetShowSetupDialog());
  // Reached through the interface as well.
  IkmDocumentSettings& settings = engine;
  EXPECT_NE(dynamic_cast<TkmPlainSheetPreferences*>(&settings.GetPreferences()), nullptr);
}

// The interface reaches the engine's overrides.
TEST(InterfaceTest, InterfaceCallsReachTheOutputEngine) {
  // After BeginDoc and one NewPage, the page count is 2, so BeginDoc itself opens page 1.
  // SetFileName is ignored while a document is started. EndDoc through the interface logs "Finish"
  // exactly once.
  TempDir dir;
  TRecordingEngine engine;
  engine.SetFileName(dir.File("doc"));
  IkmDocumentEngine& intf = engine;
  intf.BeginDoc();
  intf.NewPage();
  EXPECT_EQ(engine.GetPageCount(), 2);
  intf.SetFileName("ignored while started");
  EXPECT_EQ(intf.GetFileName(), dir.File("doc"));
  intf.EndDoc();
  EXPECT_EQ(std::count(engine.Log.begin(), engine.Log.end(), "Finish"), 1);
}

}  // namespace
}  // namespace km::test
