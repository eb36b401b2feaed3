// Rich text on the page canvas: the page loop, driven by stand-in render
// steps, and the platform's renderer connected to it (DrawRichText,
// ExportRichText), checked on the page metafiles the engine hands on.

#include <gtest/gtest.h>

#include <fstream>

#include "../platform/kmTestFonts.h"
#include "../report/EmfLog.h"
#include "FixedTextMetrics.h"
#include "kmBitmap.h"
#include "kmFontCatalog.h"
#include "kmRichText.h"

namespace km::test {
namespace {

class RichTextTest : public ::testing::Test {
 protected:
  RichTextTest() {
    engine.SetFileName(dir.File("doc"));
    engine.SetMeasurementUnit(TkmUnitType::muInches);
  }
  // A step that takes `perPage` characters of a text of `length`.
  TkmCustomDocumentEngine::TkmRichTextRenderStep Taking(int perPage, int length) {
    return [this, perPage, length](TMetafileCanvas&, const TkmIntRect& twips, int from, int to) {
      calls.push_back({from, to, engine.GetCurrentPage()});
      rects.push_back(twips);
      const int last = to < 0 ? length - 1 : to;
      const int next = from + perPage;
      return next > last ? -1 : next;
    };
  }
  struct Call {
    int from, to, page;
    friend bool operator==(const Call&, const Call&) = default;
  };
  TempDir dir;
  TTextEngine engine;
  std::vector<Call> calls;
  std::vector<TkmIntRect> rects;
};

TEST_F(RichTextTest, TwipsRectangleFromTheCallersUnit) {
  EXPECT_EQ(engine.RichTextTwipsRect(1, 0.5, 3, 2), (TkmIntRect{1440, 720, 4320, 2880}));
  // Pixels at different horizontal and vertical input resolutions.
  engine.SetMeasurementUnit(TkmUnitType::muPixels);
  engine.SetInputXRes(192);
  engine.SetInputYRes(48);
  EXPECT_EQ(engine.RichTextTwipsRect(96, 24, 192, 48), (TkmIntRect{720, 720, 1440, 1440}));
}

TEST_F(RichTextTest, ContinuesOnNewPagesUntilEverythingIsDrawn) {
  engine.BeginDoc();
  engine.RenderRichTextPages(Taking(10, 25), 1, 1, 3, 2, 0, -1, clWhite);
  EXPECT_EQ(calls, (std::vector<Call>{{0, -1, 1}, {10, -1, 2}, {20, -1, 3}}));
  EXPECT_EQ(engine.GetPageCount(), 3);
  for (const TkmIntRect& r : rects) EXPECT_EQ(r, (TkmIntRect{1440, 1440, 4320, 2880}));
  // A range that fits one page opens no page.
  calls.clear();
  engine.RenderRichTextPages(Taking(10, 25), 1, 1, 3, 2, 3, 8, clWhite);
  EXPECT_EQ(calls, (std::vector<Call>{{3, 8, 3}}));
  EXPECT_EQ(engine.GetPageCount(), 3);
  engine.EndDoc();
}

// Text that no page can hold (not even its first character) must not open
// pages forever: the loop ends after the page that took nothing.
TEST_F(RichTextTest, TextThatFitsNoPageStops) {
  engine.BeginDoc();
  engine.RenderRichTextPages(Taking(0, 25), 1, 1, 3, 1.01, 0, -1, clWhite);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(engine.GetPageCount(), 1);
  // Progress first, then a part that fits nowhere.
  calls.clear();
  int step = 0;
  engine.RenderRichTextPages(
      [&](TMetafileCanvas&, const TkmIntRect&, int from, int) {
        ++step;
        return step == 1 ? from + 5 : from;
      },
      1, 1, 3, 2, 0, -1, clWhite);
  EXPECT_EQ(step, 2);
  EXPECT_EQ(engine.GetPageCount(), 2);
  engine.EndDoc();
}

TEST_F(RichTextTest, NothingOutsideADocument) {
  engine.RenderRichTextPages(Taking(10, 25), 1, 1, 3, 2, 0, -1, clWhite);
  EXPECT_TRUE(calls.empty());
}

TEST_F(RichTextTest, BackgroundIsFilledOnEveryPageUnlessWhite) {
  engine.BeginDoc();
  engine.RenderRichTextPages(Taking(10, 15), 1, 1, 3, 2, 0, -1, clWhite);
  engine.NewPage();
  engine.RenderRichTextPages(Taking(10, 15), 1, 1, 3, 2, 0, -1, clYellow);
  engine.EndDoc();
  // Pages 1-2 white, 3-4 yellow: the filled pages carry more records.
  ASSERT_EQ(engine.Metafiles.size(), 4u);
  EXPECT_EQ(engine.Metafiles[0].bytes, engine.Metafiles[1].bytes);
  EXPECT_EQ(engine.Metafiles[2].bytes, engine.Metafiles[3].bytes);
  EXPECT_GT(engine.Metafiles[2].bytes, engine.Metafiles[0].bytes);
}


// ---------------------------------------------------------------------------
// The platform's renderer on the page canvas

class RichDrawTest : public ::testing::Test {
 protected:
  RichDrawTest() : fonts_(FontCatalog::FromDirectory(TestFontDir::Path())) {
    engine.SetFileName(dir.File("doc"));
    engine.SetMeasurementUnit(TkmUnitType::muInches);
    engine.GetPage().SetPaperSize(TkmPaperSize::Custom);
    engine.GetPage().SetWidth(4);
    engine.GetPage().SetHeight(3);
  }
  static TRichEdit Edit(const char* rtf) {
    TRichEdit edit;
    edit.LoadFromBytes(rtf);
    return edit;
  }
  // The text records of page metafile `page` (0-based), as "x y text".
  std::vector<std::string> TextRecords(std::size_t page) const {
    std::vector<std::string> out;
    if (page >= engine.Metafiles.size()) return out;
    TMetafile meta;
    meta.LoadFromBytes(engine.Metafiles[page].data);
    for (const std::string& line : LinesStarting(DescribeRecords(meta), "text ")) {
      out.push_back(line.substr(5, line.rfind(' ') - 5));
    }
    return out;
  }
  // The page metafile played onto a white bitmap of its own size.
  TBitmap Rendered(std::size_t page) const {
    TMetafile meta;
    meta.LoadFromBytes(engine.Metafiles.at(page).data);
    TBitmap bitmap(engine.Metafiles[page].width, engine.Metafiles[page].height);
    bitmap.Fill(clWhite);
    meta.DrawOn(bitmap.Canvas(), {0, 0, bitmap.GetWidth(), bitmap.GetHeight()});
    return bitmap;
  }
  // "x y" of an "x y text" record.
  static std::string Position(const std::string& record) {
    return record.substr(0, record.find(' ', record.find(' ') + 1));
  }
  // The texts of a list of "x y text" records, joined.
  static std::string Joined(const std::vector<std::string>& records) {
    std::string all;
    for (const std::string& r : records) all += r.substr(Position(r).size() + 1);
    return all;
  }

  ScopedFontCatalog fonts_;
  TempDir dir;
  TRecordingEngine engine;
};

// The rectangle (1, 0.5)-(3, 2) inches: its background and the text inside it
// land at the same place on the page at every input resolution, and the text
// is sized for that resolution.
TEST_F(RichDrawTest, DrawsInsideTheRectangleAtEveryInputResolution) {
  TRichEdit edit = Edit(R"({\rtf1{\fonttbl{\f0 Arial;}}\f0\fs20 Alpha \b beta\b0\par gamma})");
  int inkWidthAt96 = 0;
  for (int res : {96, 384}) {
    SCOPED_TRACE(res);
    engine.Metafiles.clear();
    engine.SetInputXRes(res);
    engine.SetInputYRes(res);
    engine.BeginDoc();
    engine.DrawRichText(edit, 1, 0.5, 3, 2, 0, -1, clYellow);
    engine.EndDoc();
    ASSERT_EQ(engine.Metafiles.size(), 1u);
    EXPECT_EQ(Joined(TextRecords(0)), "Alpha betagamma");
    const TBitmap b = Rendered(0);
    const TRect r{res, res / 2, 3 * res, 2 * res};
    // Background: the corners inside are filled, the pixels beside them not.
    for (auto [x, y] : {std::pair{r.Left, r.Top}, {r.Right - 1, r.Top}, {r.Left, r.Bottom - 1},
                        {r.Right - 1, r.Bottom - 1}})
      EXPECT_EQ(ColorToRGB(b.GetPixel(x, y)), clYellow) << x << "," << y;
    for (auto [x, y] : {std::pair{r.Left - 1, r.Top + 5}, {r.Left + 5, r.Top - 1}, {r.Right, r.Top + 5},
                        {r.Left + 5, r.Bottom}})
      EXPECT_EQ(ColorToRGB(b.GetPixel(x, y)), clWhite) << x << "," << y;
    // The ink: inside the rectangle, starting at its top-left corner.
    int left = b.GetWidth(), top = b.GetHeight(), right = -1, bottom = -1;
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x)
        if (Luminance(ColorToRGB(b.GetPixel(x, y))) < 128) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    const int px = res / 96;  // one screen pixel
    EXPECT_GE(left, r.Left);
    EXPECT_LE(left, r.Left + 3 * px);
    EXPECT_GE(top, r.Top);
    EXPECT_LE(top, r.Top + 6 * px);
    EXPECT_LT(right, r.Right);
    EXPECT_LT(bottom, r.Bottom);
    // Two lines of 10-point text: about 2 x 15 screen pixels high.
    EXPECT_NEAR(bottom - r.Top, 28 * px, 4 * px);
    if (res == 96) inkWidthAt96 = right - left;
    EXPECT_NEAR(right - left, inkWidthAt96 * px, 2 * px);
  }
}

TEST_F(RichDrawTest, TextThatDoesNotFitContinuesOnNewPages) {
  std::string rtf = R"({\rtf1\fs20 )";
  std::string expected;
  for (int i = 1; i <= 30; ++i) {
    rtf += "Paragraph " + std::to_string(i) + "\\par ";
    expected += "Paragraph " + std::to_string(i);
  }
  TRichEdit edit = Edit((rtf + "}").c_str());
  engine.BeginDoc();
  engine.DrawRichText(edit, 1, 1, 3, 2, 0, -1, clWhite);
  const int pages = engine.GetPageCount();
  engine.EndDoc();
  // One inch holds six lines of about 15 pixels: five pages.
  EXPECT_EQ(pages, 5);
  ASSERT_EQ(engine.Metafiles.size(), static_cast<std::size_t>(pages));
  std::string all;
  for (int p = 0; p < pages; ++p) {
    SCOPED_TRACE(p);
    const std::vector<std::string> records = TextRecords(p);
    ASSERT_FALSE(records.empty());
    // Every page starts where the first did: at the top of the rectangle.
    EXPECT_EQ(Position(records.front()), Position(TextRecords(0).front()));
    all += Joined(records);
  }
  EXPECT_EQ(all, expected);  // nothing lost, nothing twice
}

TEST_F(RichDrawTest, ACharacterRangeDrawsOnlyThoseCharacters) {
  TRichEdit edit = Edit(R"({\rtf1\fs20 Alpha beta gamma})");
  engine.BeginDoc();
  engine.DrawRichText(edit, 1, 1, 3, 2, 6, 11, clWhite);  // "beta "
  engine.DrawRichText(edit, 1, 1.5, 3, 2, 11, 500, clWhite);  // to the end
  engine.DrawRichText(edit, 1, 1.5, 3, 2, 20, -1, clWhite);   // past the end: nothing
  EXPECT_EQ(engine.GetPageCount(), 1);
  engine.EndDoc();
  const std::vector<std::string> records = TextRecords(0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Joined({records[0]}), "beta");
  EXPECT_EQ(Joined({records[1]}), "gamma");
}

// A rectangle lower than one line takes no character: the text ends there
// instead of opening pages forever.
TEST_F(RichDrawTest, RectangleLowerThanALineOpensNoPages) {
  TRichEdit edit = Edit(R"({\rtf1\fs20 Alpha beta gamma})");
  engine.BeginDoc();
  engine.DrawRichText(edit, 1, 1, 3, 1.05, 0, -1, clWhite);
  EXPECT_EQ(engine.GetPageCount(), 1);
  engine.EndDoc();
  EXPECT_TRUE(TextRecords(0).empty());
}

TEST_F(RichDrawTest, ExportRichTextReadsAFileOrTheRestOfAStream) {
  const std::string rtf = R"({\rtf1\fs20 From \i outside\i0\par second})";
  const std::string path = dir.File("sample.rtf");
  std::ofstream(path, std::ios::binary) << rtf;
  TMemoryStream stream;
  stream.WriteString("ignored prefix");
  const std::int64_t start = stream.GetPosition();
  stream.WriteString(rtf);
  stream.SetPosition(start);

  TRichEdit edit = Edit(rtf.c_str());
  engine.BeginDoc();
  engine.DrawRichText(edit, 1, 0.5, 3, 1, 0, -1, clWhite);
  engine.NewPage();
  engine.ExportRichText(path, 1, 0.5, 3, 1, 0, -1, clWhite);
  engine.NewPage();
  engine.ExportRichText(stream, 1, 0.5, 3, 1, 0, -1, clWhite);
  EXPECT_THROW(engine.ExportRichText(dir.File("missing.rtf"), 1, 0.5, 3, 1, 0, -1, clWhite), EkmError);
  engine.EndDoc();
  ASSERT_EQ(engine.Metafiles.size(), 3u);
  EXPECT_EQ(Joined(TextRecords(0)), "From outsidesecond");
  EXPECT_EQ(TextRecords(1), TextRecords(0));
  EXPECT_EQ(TextRecords(2), TextRecords(0));
  // Outside a document nothing is read or drawn.
  EXPECT_NO_THROW(engine.ExportRichText(dir.File("missing.rtf"), 1, 0.5, 3, 1, 0, -1, clWhite));
  engine.DrawRichText(edit, 1, 0.5, 3, 1, 0, -1, clWhite);
  EXPECT_EQ(engine.Metafiles.size(), 3u);
}

}  // namespace
}  // namespace km::test
