// PDF graphics content: exact operator text of the shape encoders, clips,
// recorded paths, poly shapes, hatch patterns and transparency states; then
// whole files rendered by poppler and sampled pixel by pixel, at input
// resolutions 96 and 384, with every content stream parsed by pikepdf.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kmBitmap.h"
#include "kmPDFEng.h"
#include "kmScreen.h"
#include "graphics_tools.h"
#include "pdf_tools.h"

namespace km {
namespace {

using namespace km::testing;

// No compression, so that tests can read the content in the file.
std::unique_ptr<TCaptureEngine> NewEngine(const std::string& path, int res = 96) {
  // The input resolution defaults to 96 pixels an inch; at that resolution one pixel is 0.75
  // point, so x = 10 becomes 7.5, and y = 20 on the 792-point letter page becomes 792 − 15 = 777.
  auto e = NewLetterEngine<TCaptureEngine>(path, res);
  e->GetCompression().SetEnabled(false);
  return e;
}

// Shorthands with solid style by default, so a test names only what differs from a plain pen or
// brush.
TPen Pen(TColor c, int width, TPenStyle style = TPenStyle::psSolid) { return MakePen(c, width, style); }
TBrush Brush(TColor c, TBrushStyle style = TBrushStyle::bsSolid) { return MakeBrush(c, style); }

// The content a page's items produced: everything after the background.
std::string ItemsContent(const std::string& content) {
  // The first "\r\nQ " closes the background's bracket. With no background, as in the empty page
  // "q 1.0000 0 0 1.0000 0 0 cm\r\n\r\nq\r\n\r\nQ ", the items' content is the empty string.
  // Content without that marker comes back whole.
  const std::string bg = "\r\nQ ";
  const std::size_t at = content.find(bg);
  return at == std::string::npos ? content : content.substr(at + bg.size());
}

class GraphicsText : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own scratch folder named after the test, so files written by different
    // tests never share a path.
    dir = MakeScratchDir(std::string("pdf-graphics-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    path = dir + "/doc.pdf";
    engine = NewEngine(path);
  }
  // Begins, lets `draw` record, ends; returns the first page's item content.
  std::string Run(const std::function<void(TCaptureEngine&)>& draw) {
    // Only the first page's content is returned, so a drawing that needs a second page would not
    // show up here.
    engine->BeginDoc();
    draw(*engine);
    engine->EndDoc();
    return ItemsContent(engine->Contents.at(0));
  }
  void Audit() {
    // The audit's exit code decides the check; its output is printed only when the audit fails.
    const CommandResult r = RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") + " " + ShellQuote(path));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }

  // Holds the screen at 96 by 96 for each test, matching the engine's default input resolution.
  ScopedScreenResolution screen{96, 96};
  std::string dir, path;
  std::unique_ptr<TCaptureEngine> engine;
};

TEST_F(GraphicsText, SolidLineAndPenWidths) {
  const std::string text = Run([](TCaptureEngine& e) {
    e.SetPen(Pen(clBlack, 1));
    e.Line(10, 20, 110, 20);
    e.SetPen(Pen(clBlack, 0));
    e.Line(10, 20, 110, 20);
    e.SetPen(Pen(clBlack, 1, TPenStyle::psClear));
    e.Line(10, 20, 110, 20);
  });
  EXPECT_EQ(text,
            "\r\nq []0 d 0 j 0 J 0.7500 w 0.0000 0.0000 0.0000 RG 7.5000 777.0000 m 82.5000 777.0000 l S\r\nQ"
            "\r\nq []0 d 0 j 0 J 0.0000 w 0.0000 0.0000 0.0000 RG 7.5000 777.0000 m 82.5000 777.0000 l S\r\nQ");
  Audit();
}

TEST_F(GraphicsText, DashesJoinsAndCaps) {
  // Round joins write "1 j" and square caps "2 J" in every stroke's state, set once on the engine
  // before any shape.
  engine->SetLineJoinStyle(TkmLineJoinStyle::ljsRound);
  engine->SetLineCapStyle(TkmLineCapStyle::lcsSquare);
  const std::string text = Run([](TCaptureEngine& e) {
    for (TPenStyle s : {TPenStyle::psDash, TPenStyle::psDot, TPenStyle::psDashDot, TPenStyle::psDashDotDot,
                        TPenStyle::psInsideFrame}) {
      // A 2-pixel red pen gives width 1.5 and colour "1 0 0 RG" for every style; only the dash
      // array differs between them.
      e.SetPen(Pen(clRed, 2, s));
      e.Line(0, 0, 10, 0);
    }
  });
  EXPECT_NE(text.find("q [16 8]0 d 1 j 2 J 1.5000 w 1.0000 0.0000 0.0000 RG "), std::string::npos) << text;
  EXPECT_NE(text.find("q [3 2]0 d 1 j 2 J "), std::string::npos);
  EXPECT_NE(text.find("q [8 4 2 4]0 d 1 j 2 J "), std::string::npos);
  EXPECT_NE(text.find("q [8 4 2 4 2 8]0 d 1 j 2 J "), std::string::npos);
  EXPECT_NE(text.find("q 1 j 2 J 1.5000 w"), std::string::npos);  // no dash entry for inside-frame
}

// A user-styled pen dashes by its own lengths, in the unit of its width.
TEST_F(GraphicsText, UserStyledPensDashByTheirOwnLengths) {
  // Each dash length is scaled like a coordinate: 6 × 0.75 = 4.5 and 2.5 × 0.75 = 1.875.
  const std::string text = Run([](TCaptureEngine& e) {
    TPen pen = Pen(clRed, 2, TPenStyle::psUserStyle);
    pen.SetDashes({6, 2.5});
    e.SetPen(pen);
    e.Line(0, 0, 10, 0);
    // With an empty list the state carries no dash entry at all, not even "[]0 d".
    pen.SetDashes({});  // no lengths: no pattern of its own
    e.SetPen(pen);
    e.Line(0, 0, 10, 0);
  });
  EXPECT_NE(text.find("q [4.5000 1.8750]0 d 0 j 0 J 1.5000 w 1.0000 0.0000 0.0000 RG "), std::string::npos) << text;
  EXPECT_NE(text.find("q 0 j 0 J 1.5000 w 1.0000 0.0000 0.0000 RG "), std::string::npos) << text;
  Audit();
}

TEST_F(GraphicsText, DashesScaleWithTheInputResolution) {
  // A 4-pixel dashed pen at 384 pixels an inch must give [64 32]; the 2-pixel dashed pen at 96
  // gives [16 8].
  engine = NewEngine(path, 384);
  const std::string text = Run([](TCaptureEngine& e) {
    e.SetPen(Pen(clRed, 4, TPenStyle::psDash));
    e.Line(0, 0, 40, 0);
  });
  EXPECT_NE(text.find("[64 32]0 d"), std::string::npos) << text;
}

TEST_F(GraphicsText, RectanglesAreWholeWhenDrawnAndExactInPaths) {
  const std::string text = Run([](TCaptureEngine& e) {
    e.SetPen(Pen(clBlack, 1));
    e.SetBrush(Brush(clRed));
    // 53 by 33 pixels is 39.75 by 24.75 points; the drawn rectangle is rounded to 40 by 25, and
    // its corner lands at 792 − 43 × 0.75 = 759.75.
    e.Rectangle(10, 10, 63, 43, true);  // 39.75 x 24.75 points
    // A begin-path item with no matching end: the second rectangle is recorded into that path and
    // so never painted.
    auto begin = std::make_unique<TkmPathItem>();
    begin->SetPathOperation(TkmPathOperation::poBeginPath);
    e.AddDocumentItem(std::move(begin));
    e.Rectangle(10, 10, 63, 43, false);
  });
  EXPECT_EQ(text,
            "\r\nq\r\n1.0000 0.0000 0.0000 rg 7.5000 759.7500 40.0000 25.0000 re f "
            "[]0 d 0 j 0 J 0.7500 w  0.0000 0.0000 0.0000 RG 7.5000 759.7500 40.0000 25.0000 re s\r\nQ");
  // The path copy keeps the fraction; it is not painted because the path never ends.
  EXPECT_EQ(text.find("39.7500"), std::string::npos);
}

TEST_F(GraphicsText, PdfaColoursGoThroughTheIccSpace) {
  // Under PDF/A-1b every colour is set through the /CS0 colour space with cs/scn and CS/SCN; the
  // lime brush fills 0 1 0, the blue pen strokes 0 0 1, and no plain " rg" is left.
  engine->SetPDFVersion(TkmPDFVersion::PDFA_VER1B);
  const std::string text = Run([](TCaptureEngine& e) {
    e.SetPen(Pen(clBlue, 1));
    e.SetBrush(Brush(clLime));
    e.Ellipse(10, 10, 50, 50, true);
  });
  EXPECT_NE(text.find("/CS0 cs 0.0000 1.0000 0.0000 scn "), std::string::npos) << text;
  EXPECT_NE(text.find("/CS0 CS 0.0000 0.0000 1.0000 SCN "), std::string::npos) << text;
  EXPECT_EQ(text.find(" rg"), std::string::npos);
}

TEST_F(GraphicsText, HatchedPolygonWithoutPenFillsWithThePattern) {
  // A clear pen and a horizontal hatch: the polygon is filled through the pattern space /CSP with
  // /PH and red, then "f", with no stroke. Its points (40, 0) and (0, 40) become 30 792 and 0 762,
  // and the path returns to 0 792.
  const std::string text = Run([](TCaptureEngine& e) {
    e.SetPen(Pen(clBlack, 1, TPenStyle::psClear));
    e.SetBrush(Brush(clRed, TBrushStyle::bsHorizontal));
    const TkmPoint pts[] = {{0, 0}, {40, 0}, {0, 40}};
    e.Polygon(pts, true);
  });
  EXPECT_EQ(text,
            "\r\nq\r\n/CSP cs 1.0000 0.0000 0.0000 /PH scn n 0.0000 792.0000 m 30.0000 792.0000 l "
            "0.0000 762.0000 l 0.0000 792.0000 l  f \r\nQ ");
  Audit();
}

TEST_F(GraphicsText, OneHatchPatternObjectServesEveryPage) {
  // Three pages each use a diagonal-cross and a vertical hatch; the file must still hold just two
  // pattern objects, named in one /Pattern dictionary as /PDC and /PV.
  engine->BeginDoc();
  for (int p = 0; p < 3; ++p) {
    if (p > 0) engine->NewPage();
    engine->SetBrush(Brush(clRed, TBrushStyle::bsDiagCross));
    engine->Rectangle(10, 10, 100, 100, true);
    engine->SetBrush(Brush(clBlue, TBrushStyle::bsVertical));
    engine->Ellipse(110, 10, 200, 100, true);
  }
  engine->EndDoc();
  const std::string bytes = ReadWholeFile(path);
  std::smatch m;
  EXPECT_TRUE(std::regex_search(bytes, m, std::regex("/Pattern <</PDC (\\d+) 0 R/PV (\\d+) 0 R>>"))) << bytes;
  std::size_t n = 0;
  // Stepping one past each match keeps find from returning the same place again.
  for (std::size_t at = 0; (at = bytes.find("/PatternType 1", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 2u);
  Audit();
}

TEST_F(GraphicsText, OpacityWritesOneGraphicsStatePerShape) {
  const std::string text = Run([](TCaptureEngine& e) {
    // Opacity 50 is written as 0.5 for both fill (/ca) and stroke (/CA).
    e.GetLineArtSettings().SetOpacity(50);
    e.SetBrush(Brush(clBlue));
    e.Rectangle(10, 10, 100, 100, true);
    e.Rectangle(10, 10, 100, 100, true);
    e.Line(0, 0, 10, 10);  // lines take no opacity state
  });
  const std::string bytes = ReadWholeFile(path);
  const std::regex state("(\\d+) 0 obj\r\n<<\r\n/Type\r\n/ExtGState\r\n/ca 0\\.5\r\n/CA 0\\.5\r\n>>\r\nendobj");
  // Two filled rectangles give two state objects of identical content; the line gives none.
  EXPECT_EQ(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), state), std::sregex_iterator()), 2);
  const std::regex use("\r\nq\r\n(/GS\\d+) gs\r\n");
  std::set<std::string> tags;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), use); it != std::sregex_iterator(); ++it)
    tags.insert((*it)[1]);
  EXPECT_EQ(tags.size(), 2u) << text;
  const std::size_t resources = bytes.find("/ExtGState <<");
  ASSERT_NE(resources, std::string::npos);
  // Each tag must be named again after "/ExtGState <<", in the page's resources.
  for (const std::string& tag : tags) EXPECT_NE(bytes.find(tag + " ", resources), std::string::npos) << tag;
  Audit();
}

TEST(GraphicsStateTags, NeverRepeatAndAreTheSameForEveryDocument) {
  // After Reset, two generators give the same 200000 tags, all distinct and between 0 and
  // 2147483646, so documents written alike get the same tag names.
  TkmGStateTagGenerator a, b;
  a.Reset();
  b.Reset();
  std::set<std::int32_t> seen;
  for (int i = 0; i < 200000; ++i) {
    const std::int32_t t = a.Next();
    ASSERT_GE(t, 0);
    ASSERT_LT(t, 2147483647);
    ASSERT_TRUE(seen.insert(t).second) << "tag repeated after " << i;
    ASSERT_EQ(t, b.Next());
  }
}

TEST_F(GraphicsText, PiesAndChordsCloseTheirOutlineAndClearBrushesNeverFill) {
  // Four shapes but three brackets: the last chord has a clear pen and a clear brush and writes
  // nothing.
  const std::string text = Run([](TCaptureEngine& e) {
    e.SetPen(Pen(clBlack, 2));
    e.SetBrush(Brush(clRed, TBrushStyle::bsCross));
    e.Pie(10, 10, 90, 90, 50, 90, 50, 10, true);
    e.Chord(10, 10, 90, 90, 50, 90, 50, 10, true);
    e.SetBrush(Brush(clRed, TBrushStyle::bsClear));
    e.Pie(10, 10, 90, 90, 50, 90, 50, 10, true);
    e.SetPen(Pen(clBlack, 2, TPenStyle::psClear));
    e.Chord(10, 10, 90, 90, 50, 90, 50, 10, true);  // nothing to draw
  });
  std::vector<std::string> shapes;
  // Each piece runs from a "\r\nq\r\n" to the next "\r\nQ" after it, so one shape's bracket gives
  // one entry.
  for (std::size_t at = 0; (at = text.find("\r\nq\r\n", at)) != std::string::npos; at += 5)
    shapes.push_back(text.substr(at, text.find("\r\nQ", at + 5) - at));
  ASSERT_EQ(shapes.size(), 3u) << text;
  for (const std::string& s : shapes) {
    // The stroke closes the figure; a hatch never switches to an unclosed "B".
    EXPECT_EQ(s.substr(s.size() - 2), " s") << s;
    EXPECT_EQ(s.find(" B"), std::string::npos) << s;
  }
  // The cross hatch fills through /PC with "n" before the path, and the pie's fill path runs back
  // to its centre before "f".
  EXPECT_NE(shapes[0].find("/PC scn n "), std::string::npos);
  EXPECT_NE(shapes[0].find(" l f "), std::string::npos);  // the pie's fill runs to the centre
  EXPECT_EQ(shapes[2].find(" f"), std::string::npos);      // clear brush: no fill at all
  Audit();
}

TEST_F(GraphicsText, PolyPolygonClosesEverySubPolygon) {
  const std::string text = Run([](TCaptureEngine& e) {
    auto item = std::make_unique<TkmPolyPolygonItem>();
    // Two polygons whose counts list is filled in the form the item reads; its six points make two
    // triangles.
    item->SetNoPoly(2);
    item->SetNoPoints();
    item->GetNoPoints() = {6, 3, 3};
    item->SetPoints();
    item->GetPointArray() = {{0, 0}, {40, 0}, {0, 40}, {100, 0}, {140, 0}, {100, 40}};
    item->SetPen(Pen(clBlack, 1));
    item->SetBrush(Brush(clRed));
    item->SetFillAlternate(true);
    e.AddDocumentItem(std::move(item));
  });
  // Both copies of the path (fill and stroke) close both polygons.
  std::size_t closes = 0;
  for (std::size_t at = 0; (at = text.find("h\r\n", at)) != std::string::npos; ++at) ++closes;
  // Two triangles, each closed once in the fill copy and once in the stroke copy, make four "h".
  EXPECT_EQ(closes, 4u) << text;
  // Fill-alternate makes the fill use the even-odd "f*".
  EXPECT_NE(text.find("\r\nf*\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 6), " s\r\nQ ") << text;
  Audit();
}

TEST_F(GraphicsText, PolyPolygonCountsBeyondThePointsAreNotRead) {
  const std::string text = Run([](TCaptureEngine& e) {
    auto item = std::make_unique<TkmPolyPolygonItem>();
    // The counts claim far more points than the three given; only the first triangle is read, once
    // for fill and once for stroke, so two moves are expected.
    item->SetNoPoly(3);
    item->SetNoPoints();
    item->GetNoPoints() = {9, 3, 900, 3};
    item->SetPoints();
    item->GetPointArray().resize(3, TkmPoint{5, 5});
    e.AddDocumentItem(std::move(item));
  });
  std::size_t moves = 0;
  for (std::size_t at = 0; (at = text.find(" m ", at)) != std::string::npos; ++at) ++moves;
  EXPECT_EQ(moves, 2u) << text;  // the first polygon, filled and stroked
}

// Path items of a metafile's path bracket.
void AddPath(TCaptureEngine& e, TkmPathOperation op, const TPen* pen = nullptr, const TBrush* brush = nullptr) {
  // Pen and brush are set only when passed, so operations such as begin and end carry none.
  auto item = std::make_unique<TkmPathItem>();
  item->SetPathOperation(op);
  if (pen) item->SetPen(*pen);
  if (brush) item->SetBrush(*brush);
  e.AddDocumentItem(std::move(item));
}

TEST_F(GraphicsText, RecordedPathsPaintOnceAndANewPathStartsOpen) {
  const TPen pen = Pen(clBlack, 1);
  const TPen noPen = Pen(clBlack, 1, TPenStyle::psClear);
  const TBrush red = Brush(clRed);
  const TBrush clear = Brush(clRed, TBrushStyle::bsClear);
  const TkmPoint tri[] = {{0, 0}, {40, 0}, {0, 40}};
  const std::string text = Run([&](TCaptureEngine& e) {
    using P = TkmPathOperation;
    AddPath(e, P::poBeginPath);
    e.PolyLine(tri);
    AddPath(e, P::poCloseFigure);
    AddPath(e, P::poEndPath);
    AddPath(e, P::poStrokePath, &pen, &red);  // closed: "s"
    AddPath(e, P::poBeginPath);
    e.PolyLine(tri);
    AddPath(e, P::poEndPath);
    AddPath(e, P::poStrokePath, &pen, &red);  // a fresh path is open: "S"
    AddPath(e, P::poBeginPath);
    e.PolyLine(tri);
    AddPath(e, P::poEndPath);
    AddPath(e, P::poStrokeAndFillPath, &noPen, &clear);  // nothing to paint: "n"
    AddPath(e, P::poBeginPath);
    e.PolyLine(tri);
    AddPath(e, P::poEndPath);
    AddPath(e, P::poFillPath, &pen, &clear);  // clear brush: no fill
    AddPath(e, P::poBeginPath);
    e.PolyLine(tri);
    AddPath(e, P::poAbortPath);
    AddPath(e, P::poStrokePath, &pen, &red);  // nothing left to stroke
  });
  std::vector<std::string> ops;
  std::istringstream lines(text);
  std::string line;
  // For each line that starts a figure (" m "), the last word is the operator that painted it; a
  // path that drew nothing leaves no such line.
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t sp = line.rfind(' ');
    if (line.find(" m ") != std::string::npos) ops.push_back(line.substr(sp + 1));
  }
  // Closed then stroked gives "s"; a fresh path is open again, so "S"; clear pen with clear brush
  // gives "n", as does filling with a clear brush. The aborted path leaves nothing for its stroke.
  EXPECT_EQ(ops, (std::vector<std::string>{"s", "S", "n", "n"})) << text;
  EXPECT_NE(text.find("0.0000 762.0000 l h s"), std::string::npos) << text;
  EXPECT_EQ(text.find(" f"), std::string::npos);
  EXPECT_EQ(text.find(" q"), std::string::npos);  // paths carry no q/Q of their own
  Audit();
}

// A recorded path goes on from where its last segment ended; a segment that
// starts elsewhere (the figure moved) starts a new figure, as dashes drawn
// stroke by stroke need, and so does whatever follows a closed shape.
TEST_F(GraphicsText, PathSegmentsThatDoNotMeetStartNewFigures) {
  const TPen pen = Pen(clBlack, 1);
  const TBrush none = Brush(clRed, TBrushStyle::bsClear);
  // At 96 pixels, y 0, 8, 16, 24, 32 and 40 become 792, 786, 780, 774, 768 and 762; the gap
  // between 16 and 24 starts a new figure at 774.
  const std::string text = Run([&](TCaptureEngine& e) {
    using P = TkmPathOperation;
    AddPath(e, P::poBeginPath);
    e.Line(0, 0, 0, 8);
    e.Line(0, 8, 0, 16);   // continues
    e.Line(0, 24, 0, 32);  // a gap: a new figure
    e.Ellipse(40, 0, 80, 40, false);
    e.Line(0, 32, 0, 40);  // after the ellipse: a new figure
    AddPath(e, P::poEndPath);
    AddPath(e, P::poStrokePath, &pen, &none);
  });
  EXPECT_NE(text.find("0.0000 792.0000 m 0.0000 786.0000 l 0.0000 780.0000 l 0.0000 774.0000 m 0.0000 768.0000 l "),
            std::string::npos)
      << text;
  // The ellipse ends with a curve "c", and the line after it starts with its own move at 768.
  EXPECT_NE(text.find(" c 0.0000 768.0000 m 0.0000 762.0000 l "), std::string::npos) << text;
  Audit();
}

TEST_F(GraphicsText, EveryPieceStartsApartFromTheOperatorBefore) {
  const TBrush grey = MakeBrush(TColor(0x333333));
  const TkmPoint tri[] = {{0, 0}, {40, 0}, {0, 40}};
  const std::string text = Run([&](TCaptureEngine& e) {
    using P = TkmPathOperation;
    // The same pieces are drawn twice, the second time under a one-rectangle clip, so both the
    // plain and the clipped ways of writing are checked for separation.
    for (bool clipped : {false, true}) {
      if (clipped) {
        auto clip = std::make_unique<TkmClipItem>();
        clip->SetMode(1);
        clip->SetRects(1);
        clip->PutRect(0, {0, 0, 400, 400});
        e.AddDocumentItem(std::move(clip));
      }
      e.SetBrush(grey);
      e.Rectangle(0, 0, 50, 50, true);
      AddPath(e, P::poBeginPath);
      e.PolyLine(tri);
      AddPath(e, P::poEndPath);
      AddPath(e, P::poFillPath, nullptr, &grey);
      e.Line(0, 0, 10, 10);
      auto poly = std::make_unique<TkmPolyShapeItem>();
      auto s = std::make_unique<TkmShapeItem>(true, TkmShapeType::stPolygon);
      s->SetPoints(tri);
      s->SetPen(MakePen(clBlack, 1, TPenStyle::psClear));
      s->SetBrush(grey);
      poly->GetShapes().push_back(std::move(s));
      e.AddDocumentItem(std::move(poly));
      e.Ellipse(0, 0, 30, 30, true);
    }
  });
  // An operator glued to a following number would read as one unknown word.
  EXPECT_FALSE(std::regex_search(text, std::regex("[A-Za-z*][0-9.+-]"))) << text;
  Audit();
}

void AddPolyDraw(TCaptureEngine& e, std::vector<TkmPoint> pts, std::vector<std::uint8_t> ops, int count) {
  // The count is set apart from the arrays, so items whose count disagrees with their points can
  // be built.
  auto item = std::make_unique<TkmPolyDrawItem>();
  item->SetNoPoints(count);
  item->GetPoints() = std::move(pts);
  item->GetOperations() = std::move(ops);
  e.AddDocumentItem(std::move(item));
}

TEST_F(GraphicsText, PolyDrawPointTypesAreBoundsChecked) {
  const TPen pen = Pen(clBlack, 1);
  const std::string text = Run([&](TCaptureEngine& e) {
    using P = TkmPathOperation;
    AddPath(e, P::poBeginPath);
    // Well formed: move, line, a closing Bezier segment.
    AddPolyDraw(e, {{0, 0}, {40, 0}, {40, 10}, {40, 20}, {0, 40}}, {6, 2, 4, 4, 5}, 5);
    // Malformed: a Bezier segment cut short, a count past the arrays.
    AddPolyDraw(e, {{1, 1}, {2, 2}, {3, 3}}, {6, 4, 4}, 3);
    AddPolyDraw(e, {{1, 1}, {2, 2}}, {6, 2}, 1000);
    AddPolyDraw(e, {{1, 1}, {2, 2}, {3, 3}}, {6, 2}, 3);
    // Unknown types are skipped.
    AddPolyDraw(e, {{7, 7}, {8, 8}}, {0x40, 6}, 2);
    AddPath(e, P::poEndPath);
    AddPath(e, P::poStrokePath, &pen);
  });
  // The curve's points (40, 10), (40, 20) and (0, 40) become 30 784.5, 30 777 and 0 762; the
  // closing segment makes the stroke "s". Paths carry no q/Q bracket here.
  EXPECT_EQ(text,
            "\r\n[]0 d 0 j 0 J 0.7500 w 0.0000 0.0000 0.0000 RG \r\n"
            "0.0000 792.0000 m \r\n30.0000 792.0000 l \r\n"
            "30.0000 784.5000 30.0000 777.0000 0.0000 762.0000 c "
            "6.0000 786.0000 m \r\ns\r\n");
}

TEST_F(GraphicsText, PolyDrawOutsideAPathDrawsNothing) {
  const std::string text = Run([](TCaptureEngine& e) {
    // With no begin-path item before it, the item adds nothing to the page.
    AddPolyDraw(e, {{0, 0}, {40, 0}}, {6, 2}, 2);
  });
  EXPECT_EQ(text, "");
}

TEST_F(GraphicsText, PolyPolylinesNeverFillOpenFigures) {
  // The same two triangles are recorded first as poly-lines, then as polygons, each with a hatch
  // brush.
  const std::string text = Run([](TCaptureEngine& e) {
    for (TkmShapeType type : {TkmShapeType::stPolyLine, TkmShapeType::stPolygon}) {
      auto item = std::make_unique<TkmPolyShapeItem>();
      for (int k = 0; k < 2; ++k) {
        auto s = std::make_unique<TkmShapeItem>(true, type);
        const TkmPoint pts[] = {{0.0 + 50 * k, 0}, {40.0 + 50 * k, 0}, {0.0 + 50 * k, 40}};
        s->SetPoints(pts);
        s->SetPen(Pen(clBlack, 1));
        s->SetBrush(Brush(clRed, TBrushStyle::bsFDiagonal));
        item->GetShapes().push_back(std::move(s));
      }
      e.AddDocumentItem(std::move(item));
    }
  });
  // The search starts past position 0 so as to skip the first bracket and find the polygons' one.
  const std::size_t second = text.find("\r\nq\r\n", 2);
  ASSERT_NE(second, std::string::npos) << text;
  const std::string open = text.substr(0, second), closed = text.substr(second);
  // Open poly-lines take no pattern and end with an unclosed "S"; polygons fill through /PFD and
  // close with "s".
  EXPECT_EQ(open.find("scn"), std::string::npos) << open;
  EXPECT_NE(open.find(" l S\r\nQ"), std::string::npos) << open;
  EXPECT_NE(closed.find("/PFD scn n"), std::string::npos) << closed;
  // The first triangle returns to 0 792 before the second starts with a move at 50 × 0.75 = 37.5.
  EXPECT_NE(closed.find("0.0000 792.0000 l 37.5000 792.0000 m"), std::string::npos) << closed;
  EXPECT_NE(closed.find(" l s\r\nQ"), std::string::npos) << closed;
  Audit();
}

// ---- Clips ------------------------------------------------------------------

void AddClip(TCaptureEngine& e, std::uint32_t mode, std::vector<TkmIntRect> rects, bool restore = false,
             bool insert = false) {
  // Mode, restore and insert flags are stored as given; rectangles are placed one by one after
  // their count is set.
  auto item = std::make_unique<TkmClipItem>();
  item->SetMode(mode);
  item->SetRestore(restore);
  item->SetFromInsert(insert);
  item->SetRects(static_cast<int>(rects.size()));
  for (std::size_t i = 0; i < rects.size(); ++i) item->PutRect(static_cast<int>(i), rects[i]);
  e.AddDocumentItem(std::move(item));
}

void AddEOF(TCaptureEngine& e) {
  // Marks the end of a metafile, which closes clips opened by its items.
  auto item = std::make_unique<TkmEOFItem>();
  item->SetStatus(true);
  e.AddDocumentItem(std::move(item));
}

int Balance(const std::string& text) {
  // Counts "q" and "Q" as whole words; a "Q" with no open level returns −1000 at once, so an
  // unmatched pop can never balance out later.
  std::istringstream in(text);
  std::string tok;
  int depth = 0;
  while (in >> tok) {
    if (tok == "q") ++depth;
    if (tok == "Q") --depth;
    if (depth < 0) return -1000;
  }
  return depth;
}

TEST_F(GraphicsText, ClipsOpenAndCloseOneLevelAndShapesInsideAreNotBracketed) {
  const std::string text = Run([](TCaptureEngine& e) {
    AddClip(e, 1, {{0, 0, 40, 40}});
    AddClip(e, 1, {{0, 0, 20, 20}});  // a second single rectangle changes nothing
    e.SetPen(Pen(clBlack, 1));
    e.Line(0, 0, 10, 10);
    AddClip(e, 1, {}, true);
  });
  // The 40-pixel clip becomes the square 0 792 to 30 762 cut with "W* n"; the second rectangle
  // writes nothing, the line inside has no bracket of its own, and the restore writes one " Q ".
  EXPECT_EQ(text,
            " q 0.0000 792.0000 m \r\n30.0000 792.0000 l \r\n30.0000 762.0000 l \r\n0.0000 762.0000 l \r\n"
            "0.0000 792.0000 l \r\n W* n \r\n"
            "\r\n[]0 d 0 j 0 J 0.7500 w 0.0000 0.0000 0.0000 RG 0.0000 792.0000 m 7.5000 784.5000 l S\r\n"
            " Q \r\n");
}

// A region that replaces the clip (a copy, as region clips are recorded)
// clips to its rectangles; the clip it replaces is closed first.
TEST_F(GraphicsText, CopiedRegionsReplaceTheClipInForce) {
  const std::string text = Run([](TCaptureEngine& e) {
    AddClip(e, 1, {{0, 0, 40, 40}});
    AddClip(e, 5, {{0, 0, 20, 20}});
    AddClip(e, 5, {{0, 0, 90, 90}, {0, 0, 10, 10}, {50, 50, 90, 90}});
    AddClip(e, 1, {}, true);
  });
  // Each mode-5 region first closes the clip in force with " Q ". Of the three rectangles only
  // 10×10 and 50..90 reach the path, at 7.5 784.5 and 37.5 754.5 to 67.5 724.5.
  EXPECT_EQ(text,
            " q 0.0000 792.0000 m \r\n30.0000 792.0000 l \r\n30.0000 762.0000 l \r\n0.0000 762.0000 l \r\n"
            "0.0000 792.0000 l \r\n W* n \r\n"
            " Q \r\n q 0.0000 792.0000 m \r\n15.0000 792.0000 l \r\n15.0000 777.0000 l \r\n0.0000 777.0000 l \r\n"
            "0.0000 792.0000 l \r\n W* n \r\n"
            " Q \r\n q 0.0000 792.0000 m \r\n7.5000 792.0000 l \r\n7.5000 784.5000 l \r\n0.0000 784.5000 l \r\n"
            "0.0000 792.0000 l \r\n37.5000 754.5000 m \r\n67.5000 754.5000 l \r\n67.5000 724.5000 l \r\n"
            "37.5000 724.5000 l \r\n37.5000 754.5000 l \r\n W* n \r\n"
            " Q \r\n");
}

TEST_F(GraphicsText, EveryClipPushIsMatchedByItsPop) {
  struct Case {
    const char* name;
    std::function<void(TCaptureEngine&)> items;
  };
  const TkmIntRect a{0, 0, 40, 40}, b{50, 0, 90, 40}, c{0, 50, 40, 90};
  const std::vector<Case> cases = {
      {"nested multi-rectangle clips, one restore",
       [&](auto& e) {
         AddClip(e, 1, {a});
         AddClip(e, 1, {a, b, c});
         AddClip(e, 1, {a, b, c});
         AddClip(e, 1, {}, true);
       }},
      {"nested clips closed by the end of the metafile",
       [&](auto& e) {
         AddClip(e, 1, {a});
         AddClip(e, 1, {a, b, c});
         AddClip(e, 1, {b}, false, true);
         AddEOF(e);
       }},
      {"clips left open at the page end", [&](auto& e) {
         AddClip(e, 5, {a});
         AddClip(e, 1, {a, b, c});
         AddClip(e, 1, {c}, false, true);
         AddClip(e, 1, {b}, false, true);
       }},
      {"insert clips replace each other, ordinary clips close them", [&](auto& e) {
         AddClip(e, 1, {b}, false, true);
         AddClip(e, 1, {c}, false, true);
         AddClip(e, 1, {a});
         AddClip(e, 1, {}, true, true);
         AddClip(e, 1, {}, true);
         AddClip(e, 1, {}, true);
       }},
      {"clips with no rectangles read nothing", [&](auto& e) {
         AddClip(e, 1, {});
         AddClip(e, 1, {}, false, true);
         AddClip(e, 3, {a});
       }},
  };
  std::string files;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string file = dir + "/clip" + std::to_string(i) + ".pdf";
    auto e = NewEngine(file);
    e->BeginDoc();
    cases[i].items(*e);
    e->SetPen(Pen(clRed, 2));
    e->Rectangle(5, 5, 80, 80, false);
    e->EndDoc();
    // Captured before the page's tail is written, so open levels are still counted here.
    const std::string content = e->Contents.at(0);
    // Open levels at the page end are closed by the tail, after this capture.
    const int open = Balance(content);
    EXPECT_GE(open, 1) << content;  // at least the page's own scale
    const std::string bytes = ReadWholeFile(file);
    // The first stream of the file, read between "stream\r\n" and the next "endstream", must
    // balance to zero.
    const std::size_t s = bytes.find("stream\r\n") + 8;
    EXPECT_EQ(Balance(bytes.substr(s, bytes.find("endstream", s) - s)), 0) << content;
    files += " " + ShellQuote(file);
  }
  // All files are parsed in one run of the checker script and audited in one run of pdf-audit.
  const CommandResult parsed =
      RunCommand("/usr/bin/python3 " + ShellQuote(std::string(KM_SOURCE_DIR) + "/tests/pdf/check_content.py") + files);
  EXPECT_EQ(parsed.ExitCode, 0) << parsed.Output;
  const CommandResult audit = RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") + files);
  EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
}

TEST_F(GraphicsText, AClipWithNoRectanglesWritesNothing) {
  // Neither an ordinary nor an inserted clip without rectangles writes any operator.
  const std::string text = Run([](TCaptureEngine& e) {
    AddClip(e, 1, {});
    AddClip(e, 1, {}, false, true);
  });
  EXPECT_EQ(text, "");
}

// ---- Background -------------------------------------------------------------

TEST_F(GraphicsText, BackgroundColourCoversThePageAtAnyInputResolution) {
  for (int res : {96, 384}) {
    SCOPED_TRACE(res);
    auto e = NewEngine(path, res);
    e->SetBackgroundColor(clYellow);
    e->BeginDoc();
    e->EndDoc();
    // At 384 pixels an inch the page is four times as many units: 612 × 4 = 2448 and 792 × 4 =
    // 3168.
    const std::string w = res == 96 ? "612.0000 792.0000" : "2448.0000 3168.0000";
    EXPECT_NE(e->Contents.at(0).find("1.0000 1.0000 0.0000 rg n 0.0000 0.0000 " + w + " re f \r\n"),
              std::string::npos)
        << e->Contents.at(0);
  }
  auto e = NewEngine(path);
  e->SetBackgroundColor(clNone);
  e->BeginDoc();
  e->EndDoc();
  // With no colour the content is only the page scale and an empty items bracket.
  EXPECT_EQ(e->Contents.at(0), "q 1.0000 0 0 1.0000 0 0 cm\r\n\r\nq\r\n\r\nQ ");
}

}  // namespace
}  // namespace km
