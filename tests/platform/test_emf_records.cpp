// The record views: fields read where the records keep them, and records
// whose counts, offsets or sizes lie are refused before any field is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "kmByteReader.h"
#include "kmEmfReader.h"
#include "kmEmfRecords.h"
#include "kmEmfTypes.h"
#include "kmException.h"
#include "kmSymbolFonts.h"

namespace km {
namespace {

using namespace emf;
namespace fs = std::filesystem;

// One record of the given type whose body is the 32-bit words; size from the words.
struct Rec {
  // The record's bytes: its type word, its size word, then the body words.
  std::vector<std::uint8_t> bytes;
  TEmfRecord record;
  // Size is 8 bytes for the type and size words plus 4 per body word, so nine words give 44. Each
  // word is cut to its low 32 bits: -20 is written as 0xFFFFFFEC, and 0xFFFFFFF0 is written as it
  // stands.
  Rec(std::uint32_t type, const std::vector<std::int64_t>& words) {
    ByteWriter w(bytes);
    w.U32(type);
    w.U32(static_cast<std::uint32_t>(8 + 4 * words.size()));
    for (std::int64_t v : words) w.U32(static_cast<std::uint32_t>(v));
    // Type and Size are set from what was written, so the header the view checks agrees with the
    // bytes.
    record.Type = type;
    record.Size = static_cast<std::uint32_t>(bytes.size());
    record.Bytes = bytes;
  }
  Rec(const Rec&) = delete;
};

// Puts lo in the low 16 bits and hi in the high 16, each cut to 16 bits first, so negative values
// keep their two's-complement halves: Pack16(-3, 4) is 0xFFFD | 0x40000 = 0x4FFFD.
std::int64_t Pack16(int lo, int hi) { return static_cast<std::uint16_t>(lo) | (static_cast<std::int64_t>(static_cast<std::uint16_t>(hi)) << 16); }

TEST(EmfRecordViews, PolyRecordsReadTheirPoints) {
  // Body of EMR_POLYLINE: bounds as left, top, right, bottom, a point count of 2, then a 32-bit x
  // and y for each point.
  Rec wide(EMR_POLYLINE, {1, 2, 3, 4, 2, 10, -20, 30, 40});
  const TEmrPoly a(wide.record);
  EXPECT_EQ(a.Bounds(), (TRect{1, 2, 3, 4}));
  ASSERT_EQ(a.Count(), 2u);
  EXPECT_EQ(a.Point(0), (TPoint{10, -20}));
  EXPECT_EQ(a.Point(1), (TPoint{30, 40}));
  // The 16-bit form packs each point into one word with x in the low half, so Pack16(-3, 4) is the
  // point (-3, 4).
  Rec small(EMR_POLYGON16, {0, 0, 0, 0, 2, Pack16(-3, 4), Pack16(5, -6)});
  EXPECT_EQ(TEmrPoly(small.record).Points(), (std::vector<TPoint>{{-3, 4}, {5, -6}}));
  // Bounds, 2 figures, 3 points in all, figure sizes 1 and 2, then the points. Point(2) counts
  // across the figures, so it is the last point of the second figure.
  Rec poly(EMR_POLYPOLYGON16, {0, 0, 0, 0, 2, 3, 1, 2, Pack16(1, 1), Pack16(2, 2), Pack16(3, 3)});
  const TEmrPolyPoly pp(poly.record);
  EXPECT_EQ(pp.FigureCounts(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(pp.Point(2), (TPoint{3, 3}));
  // Two 16-bit points, then one type byte per point. The word 0x0302 gives byte 2 for the first
  // point and byte 3 for the second, as PointType shows.
  Rec draw(EMR_POLYDRAW16, {0, 0, 0, 0, 2, Pack16(1, 2), Pack16(3, 4), 0x0302});
  const TEmrPolyDraw d(draw.record);
  EXPECT_EQ(d.Point(1), (TPoint{3, 4}));
  EXPECT_EQ(d.PointType(0), 2);
  EXPECT_EQ(d.PointType(1), 3);
}

TEST(EmfRecordViews, TextRecordsReadStringsAndAdvances) {
  // EMR_EXTTEXTOUTW: bounds, mode, scales, then EMRTEXT with the string at
  // 76 and the advances at 80 (offset 82 rounds down to 80).
  Rec text(EMR_EXTTEXTOUTW, {0, 0, 9, 9, 1, 0, 0, 5, 6, 2, 76, ETO_OPAQUE, 1, 2, 3, 4, 82, Pack16('H', 'i'), 7, 8});
  // Text() is the EMRTEXT that follows the bounds, the graphics mode and the two scale words:
  // reference (5, 6), 2 characters, options ETO_OPAQUE and the rectangle 1, 2, 3, 4.
  const TEmrExtTextOut v(text.record);
  const TEmrText& t = v.Text();
  EXPECT_EQ(t.Reference(), (TPoint{5, 6}));
  EXPECT_EQ(t.Rect(), (TRect{1, 2, 3, 4}));
  EXPECT_EQ(t.Units(), (std::vector<char16_t>{u'H', u'i'}));
  EXPECT_EQ(t.Advances(), (std::vector<std::int32_t>{7, 8}));
  // With ETO_PDY every character has an x and a y advance.
  Rec pdy(EMR_EXTTEXTOUTA, {0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 76, ETO_PDY, 0, 0, 0, 0, 80, 0x4241, 7, 1, 8, 2});
  // An A record: the word 0x4241 holds the bytes 'A' then 'B', and they come back as UTF-16 units.
  // The advances are the x,y pairs 7,1 and 8,2, and Advances keeps only the x values.
  EXPECT_EQ(TEmrExtTextOut(pdy.record).Text().Advances(), (std::vector<std::int32_t>{7, 8}));
  EXPECT_EQ(TEmrExtTextOut(pdy.record).Text().Units(), (std::vector<char16_t>{u'A', u'B'}));
  // Two strings of EMR_POLYTEXTOUTW, each an EMRTEXT of 40 bytes after the count.
  Rec poly(EMR_POLYTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, 2,
                              /*text 1*/ 1, 2, 1, 120, 0, 0, 0, 0, 0, 0,
                              /*text 2*/ 3, 4, 1, 124, 0, 0, 0, 0, 0, 0, 'a', 'b'});
  // Header, bounds, mode and scales take 36 bytes and the count word ends at 40. The two 40-byte
  // texts then end at 120, so string offsets 120 and 124 point at the last two words, 'a' and 'b'.
  const TEmrPolyTextOut p(poly.record);
  ASSERT_EQ(p.Texts().size(), 2u);
  EXPECT_EQ(p.Texts()[1].Reference(), (TPoint{3, 4}));
  EXPECT_EQ(p.Texts()[0].Char(0), u'a');
  EXPECT_EQ(p.Texts()[1].Char(0), u'b');
  // EMR_SMALLTEXTOUT with and without its rectangle, in bytes and in UTF-16.
  Rec smallRect(EMR_SMALLTEXTOUT, {10, 20, 2, 0, 1, 0, 0, 1, 2, 3, 4, Pack16('o', 'k')});
  // Words: reference 10, 20; 2 characters; options 0; graphics mode and two scales; the rectangle;
  // then the string. With options 0 the rectangle is present and the string is UTF-16.
  const TEmrSmallTextOut s1(smallRect.record);
  EXPECT_TRUE(s1.HasRect());
  EXPECT_EQ(s1.Rect(), (TRect{1, 2, 3, 4}));
  EXPECT_EQ(s1.Units(), (std::vector<char16_t>{u'o', u'k'}));
  // ETO_NO_RECT leaves out the rectangle, so the string follows the scales at once.
  // ETO_SMALL_CHARS makes it one byte per character, so three bytes of the word 0x00434241 give A,
  // B and C.
  Rec smallBytes(EMR_SMALLTEXTOUT, {10, 20, 3, ETO_NO_RECT | ETO_SMALL_CHARS, 1, 0, 0, 0x00434241});
  const TEmrSmallTextOut s2(smallBytes.record);
  EXPECT_FALSE(s2.HasRect());
  EXPECT_EQ(s2.Reference(), (TPoint{10, 20}));
  EXPECT_EQ(s2.Units(), (std::vector<char16_t>{u'A', u'B', u'C'}));
}

TEST(EmfRecordViews, RegionsGradientsAndPens) {
  // EMR_FRAMERGN: bounds, cbRgnData, ihBrush, stroke size, then the region.
  Rec frame(EMR_FRAMERGN, {0, 0, 9, 9, 48, 3, 2, 4, 32, 1, 1, 16, 0, 0, 9, 9, 1, 2, 3, 4});
  // cbRgnData 48 is the 32-byte region header plus the one 16-byte rectangle. The header holds
  // size 32, type 1, one rectangle, 16 bytes of rectangles and the bound 0, 0, 9, 9.
  const TEmrRegionRecord f(frame.record);
  EXPECT_EQ(f.Brush(), 3u);
  EXPECT_EQ(f.Stroke(), (TSize{2, 4}));
  EXPECT_EQ(f.Region().Rects(), (std::vector<TRect>{{1, 2, 3, 4}}));
  EXPECT_EQ(f.Region().Bound(), (TRect{0, 0, 9, 9}));
  // EMR_GRADIENTFILL of one rectangle between two vertices.
  Rec grad(EMR_GRADIENTFILL, {0, 0, 9, 9, 2, 1, GRADIENT_FILL_RECT_H, 0, 0, Pack16(0xFF00, 0x8000), Pack16(0, 0),
                              10, 20, Pack16(0, 0), Pack16(0xFF00, 0), 0, 1});
  // Two vertices, each an x, a y and four 16-bit channels, then one rectangle naming vertices 0
  // and 1. Color() keeps the high byte of each channel with red lowest: red 0xFF00 and green
  // 0x8000 give 0x0080FF, and blue 0xFF00 gives 0xFF0000.
  const TEmrGradientFill g(grad.record);
  EXPECT_EQ(g.Vertex(0).Color(), 0x0080FFu);
  EXPECT_EQ(g.Vertex(1).Color(), 0xFF0000u);
  EXPECT_EQ(g.Vertex(1).X, 10);
  // Index(0, 1) is the second vertex index of the first rectangle.
  EXPECT_EQ(g.Index(0, 1), 1u);
  // A user-styled pen carries its dash and gap lengths.
  Rec pen(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, PS_GEOMETRIC | PS_USERSTYLE, 3, 0, 0xFF, 0, 2, 5, 7});
  // Words: pen index; bitmap offset and size and bits offset and size; style; width 3; brush
  // style; color; hatch; then an entry count of 2 and the entries.
  EXPECT_EQ(TEmrExtCreatePen(pen.record).StyleEntries(), (std::vector<std::uint32_t>{5, 7}));
  // Other styles do not read the entries, whatever their count says.
  Rec solid(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, PS_GEOMETRIC, 3, 0, 0xFF, 0, 0x7FFFFFFF});
  EXPECT_TRUE(TEmrExtCreatePen(solid.record).StyleEntries().empty());
}

// Records whose counts or offsets reach past their end, and records shorter
// than their fixed fields, are refused.
TEST(EmfRecordViews, LyingRecordsAreRefused) {
  // Each case builds its view and drops it at once. Only whether building throws matters, so every
  // check must run in the constructor.
  struct Case {
    const char* name;
    std::uint32_t type;
    std::vector<std::int64_t> words;
    std::function<void(const TEmfRecord&)> view;
  };
  auto poly = [](const TEmfRecord& r) { (void)TEmrPoly(r); };
  auto polyPoly = [](const TEmfRecord& r) { (void)TEmrPolyPoly(r); };
  auto text = [](const TEmfRecord& r) { (void)TEmrExtTextOut(r); };
  // Worked sizes: a count of 3 points with only two after it; 0x7FFFFFFF 16-bit points against one
  // word; figure sizes 1 + 2 against a total of 2; 0x40000000 four-byte figure counts, whose
  // product wraps to 0 in 32 bits; 4 points with no type bytes; 3 UTF-16 units in 4 bytes; ETO_PDY
  // needing 8 bytes of advances where 4 remain; a region header of 2 rectangles with one present;
  // cbRgnData 8 below the 32-byte header; a rectangle naming vertex 1 of one vertex.
  const std::vector<Case> cases = {
      {"point count", EMR_POLYLINE, {0, 0, 0, 0, 3, 1, 1, 2, 2}, poly},
      {"huge point count", EMR_POLYLINE16, {0, 0, 0, 0, 0x7FFFFFFF, 1}, poly},
      {"too short", EMR_POLYGON, {0, 0, 0, 0}, poly},
      {"figure counts that do not add up", EMR_POLYPOLYLINE16, {0, 0, 0, 0, 2, 2, 1, 2, 0, 0}, polyPoly},
      {"figure count array", EMR_POLYPOLYGON, {0, 0, 0, 0, 0x40000000, 0}, polyPoly},
      {"point types", EMR_POLYDRAW16, {0, 0, 0, 0, 4, 0, 0, 0, 0}, [](const TEmfRecord& r) { (void)TEmrPolyDraw(r); }},
      {"string", EMR_EXTTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, 0, 0, 3, 76, 0, 0, 0, 0, 0, 0, 0x41}, text},
      {"string offset", EMR_EXTTEXTOUTA, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0xFFFFFFF0, 0, 0, 0, 0, 0, 0}, text},
      {"advances", EMR_EXTTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 76, ETO_PDY, 0, 0, 0, 0, 80, 0x41, 5}, text},
      {"text count", EMR_POLYTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, 5}, [](const TEmfRecord& r) { (void)TEmrPolyTextOut(r); }},
      {"small string", EMR_SMALLTEXTOUT, {0, 0, 9, 0, 1, 0, 0, 0, 0, 0, 0, 0x41},
       [](const TEmfRecord& r) { (void)TEmrSmallTextOut(r); }},
      {"region count", EMR_FILLRGN, {0, 0, 0, 0, 48, 1, 32, 1, 2, 16, 0, 0, 1, 1, 0, 0, 1, 1},
       [](const TEmfRecord& r) { (void)TEmrRegionRecord(r); }},
      {"region size", EMR_EXTSELECTCLIPRGN, {400, RGN_COPY, 32, 1, 0, 0, 0, 0, 0, 0},
       [](const TEmfRecord& r) { (void)TEmrExtSelectClipRgn(r); }},
      {"region header", EMR_PAINTRGN, {0, 0, 0, 0, 8, 32, 1}, [](const TEmfRecord& r) { (void)TEmrRegionRecord(r); }},
      {"vertex index", EMR_GRADIENTFILL, {0, 0, 0, 0, 1, 1, GRADIENT_FILL_RECT_V, 0, 0, 0, 0, 0, 1},
       [](const TEmfRecord& r) { (void)TEmrGradientFill(r); }},
      {"triangle indexes", EMR_GRADIENTFILL, {0, 0, 0, 0, 1, 1, GRADIENT_FILL_TRIANGLE, 0, 0, 0, 0, 0, 0},
       [](const TEmfRecord& r) { (void)TEmrGradientFill(r); }},
      {"style entries", EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, PS_USERSTYLE, 1, 0, 0, 0, 3, 1},
       [](const TEmfRecord& r) { (void)TEmrExtCreatePen(r); }},
      {"palette entries", EMR_CREATEPALETTE, {1, 0x00050300}, [](const TEmfRecord& r) { (void)TEmrCreatePalette(r); }},
      {"short blit", EMR_STRETCHBLT, {0, 0, 1, 1, 0, 0, 1, 1, SRCCOPY}, [](const TEmfRecord& r) { (void)TEmrBlt(r); }},
      {"short mask blit", EMR_MASKBLT, std::vector<std::int64_t>(26, 0), [](const TEmfRecord& r) { (void)TEmrBlt(r); }},
      {"short font", EMR_EXTCREATEFONTINDIRECTW, {1, 12}, [](const TEmfRecord& r) { (void)TEmrFont(r); }},
      {"short transform", EMR_MODIFYWORLDTRANSFORM, {0, 0, 0, 0, 0, 0}, [](const TEmfRecord& r) { (void)TEmrXForm(r); }},
      {"short DIB record", EMR_STRETCHDIBITS, std::vector<std::int64_t>(17, 0),
       [](const TEmfRecord& r) { (void)TEmrStretchDIBits(r); }},
  };
  // Each case gets a fresh record, and its name tags any failure, so one run reports every case
  // that was accepted.
  for (const Case& c : cases) {
    Rec r(c.type, c.words);
    EXPECT_THROW(c.view(r.record), EReadError) << c.name;
  }
  // A string of no characters has no string to check.
  Rec empty(EMR_EXTTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0xFFFFFFF0, ETO_OPAQUE, 1, 1, 5, 5, 0xFFFFFFF0});
  EXPECT_NO_THROW(text(empty.record));
  // A bitmap outside its record is a question to the view, not a refusal.
  Rec blit(EMR_BITBLT, {0, 0, 0, 0, 0, 0, 1, 1, SRCCOPY, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7FFFFFF0, 40, 100, 4});
  // The view still builds and Present() sees a source. DibFits reports that it lies outside the
  // record, and only DibInfo, which would read it, throws.
  const TEmrBlt b(blit.record);
  EXPECT_TRUE(b.Source().Present());
  EXPECT_FALSE(b.DibFits(b.Source()));
  EXPECT_THROW(b.DibInfo(b.Source()), EReadError);
}

// Every record of the real and reference files that has a view is accepted
// by it: the checks refuse only what lies.
TEST(EmfRecordViews, EveryCorpusRecordIsAccepted) {
  // Counts the records that some view accepted. The default branch skips types without a view
  // before the count is raised.
  std::size_t viewed = 0;
  for (const char* folder : {"real", "reference"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(KM_CORPUS_DIR) / "emf" / folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
      // Each file in emf/real and emf/reference is read whole and split into records by
      // ReadEmfRecords.
      const TEmfReadResult all = ReadEmfRecords(bytes);
      for (const TEmfRecord& r : all.Records) {
        try {
          switch (r.Type) {
            case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
            case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
            case EMR_POLYLINETO16: (void)TEmrPoly{r}; break;
            case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
              (void)TEmrPolyPoly{r}; break;
            case EMR_POLYDRAW: case EMR_POLYDRAW16: (void)TEmrPolyDraw{r}; break;
            case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: (void)TEmrExtTextOut{r}; break;
            case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: (void)TEmrPolyTextOut{r}; break;
            case EMR_SMALLTEXTOUT: (void)TEmrSmallTextOut{r}; break;
            case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN: (void)TEmrRegionRecord{r}; break;
            case EMR_EXTSELECTCLIPRGN: (void)TEmrExtSelectClipRgn{r}; break;
            case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
              (void)TEmrBlt{r}; break;
            case EMR_PLGBLT: (void)TEmrPlgBlt{r}; break;
            case EMR_STRETCHDIBITS: (void)TEmrStretchDIBits{r}; break;
            case EMR_SETDIBITSTODEVICE: (void)TEmrSetDIBitsToDevice{r}; break;
            case EMR_GRADIENTFILL: (void)TEmrGradientFill{r}; break;
            case EMR_EXTCREATEPEN: (void)TEmrExtCreatePen{r}; break;
            case EMR_EXTCREATEFONTINDIRECTW: (void)TEmrFont{r}; break;
            case EMR_CREATEPALETTE: (void)TEmrCreatePalette{r}; break;
            case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO: (void)TEmrArc{r}; break;
            case EMR_ANGLEARC: (void)TEmrAngleArc{r}; break;
            default: continue;
          }
          ++viewed;
        } catch (const EReadError& e) {
          // A refusal is recorded with the file, the record's offset and its name, and the loop
          // goes on, so one run lists every refused record.
          ADD_FAILURE() << entry.path().filename() << " record at " << r.Offset << " (" << EmfRecordName(r.Type)
                        << "): " << e.what();
        }
      }
    }
  }
  // More than 10000 viewed records shows that the corpus was found and read, since an empty one
  // would add no failures.
  EXPECT_GT(viewed, 10000u);
}

// The symbol fonts' codes, plain or moved to U+F0xx, name their characters.
TEST(SymbolFonts, CodesNameTheCharactersTheFontsDraw) {
  struct Case {
    TSymbolFont font;
    char16_t code, character;
  };
  // 'a' and 0xF061 both give alpha, so a code moved into U+F0xx names the same character. 0x7F and
  // 0x0100, which is above one byte and outside U+F0xx, give 0, and sfNone gives 0 for any code.
  const Case cases[] = {
      {TSymbolFont::sfSymbol, u'a', u'\u03B1'},     {TSymbolFont::sfSymbol, 0xF061, u'\u03B1'},
      {TSymbolFont::sfSymbol, u'W', u'\u03A9'},     {TSymbolFont::sfSymbol, 0xD6, u'\u221A'},
      {TSymbolFont::sfSymbol, 0xB7, u'\u2022'},     {TSymbolFont::sfSymbol, u'1', u'1'},
      {TSymbolFont::sfSymbol, 0x7F, 0},             {TSymbolFont::sfSymbol, 0x0100, 0},
      {TSymbolFont::sfWingdings, 0xFC, u'\u2713'},  {TSymbolFont::sfWingdings, 0xF06C, u'\u25CF'},
      {TSymbolFont::sfWingdings, 0x81, u'\u2460'},  {TSymbolFont::sfWingdings, 0xE8, u'\u2794'},
      {TSymbolFont::sfWingdings, 0xFE, u'\u2611'},  {TSymbolFont::sfNone, u'a', 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SymbolToUnicode(c.font, c.code), c.character) << static_cast<int>(c.font) << " " << static_cast<int>(c.code);
  // Font names match whatever their case, but only as a whole, so "Wingdings 2" is not Wingdings.
  EXPECT_EQ(SymbolFontOf(u"symbol"), TSymbolFont::sfSymbol);
  EXPECT_EQ(SymbolFontOf(u"WingDings"), TSymbolFont::sfWingdings);
  EXPECT_EQ(SymbolFontOf(u"Wingdings 2"), TSymbolFont::sfNone);
  // Every character the tables give is in the Basic Multilingual Plane and
  // is no private-use code.
  for (TSymbolFont f : {TSymbolFont::sfSymbol, TSymbolFont::sfWingdings})
    for (char16_t code = 0x20; code <= 0xFF; ++code) {
      const char16_t u = SymbolToUnicode(f, code);
      // 0 passes, so codes with no character are allowed. The range covers the surrogates and the
      // private-use block up to U+F8FF.
      EXPECT_FALSE(u >= 0xD800 && u < 0xF900) << static_cast<int>(code);
    }
}

}  // namespace
}  // namespace km
