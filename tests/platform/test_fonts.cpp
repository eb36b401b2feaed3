/*
 * Checks the font catalogue built from the private test font folder: which families it lists, and
 * how it names, resolves and selects faces. It also checks the metrics, text extents and raw table
 * bytes of the faces it opens. Most expected values come from the font files themselves, read by
 * fontTools in Python scripts run through RunPython, so the C++ results are compared with a
 * separate reading of the same tables. Catalog() builds one shared catalogue, and Select() asks it
 * for a face from a logical font. The FontCatalogCache fixture then points fontconfig and the
 * catalogue's cache file at a scratch folder, and each FromSystem call stands for a new process
 * that either lists the faces through fontconfig or reads the file kept by an earlier one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include "kmCodePage.h"
#include "kmFontCatalog.h"
#include "kmFontCatalogCache.h"
#include "kmFontMetrics.h"
#include "kmMath.h"
#include "kmScreen.h"
#include "kmScopedEnv.h"
#include "kmTestFonts.h"

namespace km {
namespace {

using test::RunPython;
using test::TestFontDir;

const FontCatalog& Catalog() {
  // Built on the first call and shared by every test that calls it, so selections made by one test
  // are still held when the next one asks.
  static std::unique_ptr<FontCatalog> catalog = FontCatalog::FromDirectory(TestFontDir::Path());
  return *catalog;
}

std::unique_ptr<FontInstance> Select(const std::u16string& name, int height, int weight = 400, bool italic = false,
                                     TFontCharset charset = DEFAULT_CHARSET) {
  // Only face name, height, weight, italic and character set are filled in. A null result is
  // recorded as a failure, with the name, and still returned to the caller.
  TLogFont lf;
  lf.lfFaceName = name;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfCharSet = charset;
  auto font = Catalog().CreateFont(lf);
  EXPECT_NE(font, nullptr) << WideToUtf8(name);
  return font;
}

// Only the file name of the face's path, so expectations do not depend on where the test fonts
// lie.
std::string FileName(const FontInstance& f) { return std::filesystem::path(f.Face().GetPath()).filename(); }

// Reads whitespace-separated integers printed by an oracle script.
std::vector<long> Numbers(const std::string& text) {
  // Reading stops at the first token that is not an integer. The "-1" separators come through as
  // numbers, and a Python error message ends the list early.
  std::istringstream in(text);
  std::vector<long> v;
  long x;
  while (in >> x) v.push_back(x);
  return v;
}

TEST(FontCatalog, ListsThePrivateFamiliesSortedAndOnlyThose) {
  // Written in an order that is easy to read; the sort below gives the order the catalogue must
  // return.
  std::vector<std::u16string> expected = {u"DejaVu Sans",       u"DejaVu Sans Mono",      u"KmTest Composite",
                                          u"KmTest Cff",        u"KmTest Symbol",         u"Liberation Mono",
                                          u"Liberation Sans",   u"Liberation Serif",      u"Noto Sans Devanagari", u"Noto Sans Thai",      u"WenQuanYi Zen Hei",
                                          u"WenQuanYi Zen Hei Mono", u"WenQuanYi Zen Hei Sharp"};
  // Compares the upper-cased UTF-8 names, so "KmTest Cff" sorts before "KmTest Composite" ('F'
  // before 'O'), and "DejaVu Sans" before "DejaVu Sans Mono" as its prefix.
  std::sort(expected.begin(), expected.end(), [](const std::u16string& a, const std::u16string& b) {
    std::string x = WideToUtf8(a), y = WideToUtf8(b);
    std::transform(x.begin(), x.end(), x.begin(), ::toupper);
    std::transform(y.begin(), y.end(), y.begin(), ::toupper);
    return x < y;
  });
  EXPECT_EQ(Catalog().GetFamilies(), expected);
}

TEST(FontCatalog, FamilyNamesMatchIgnoringTheCaseOfAsciiLettersOnly) {
  struct Case {
    std::u16string a, b;
    bool same;
  };
  // '@' and '`' differ by 0x20 just as 'A' and 'a' do, so the last case shows that folding is kept
  // to letters.
  const Case cases[] = {
      {u"DejaVu Sans", u"DejaVu Sans", true},
      {u"DejaVu Sans", u"dejavu SANS", true},
      {u"", u"", true},
      {u"Arial", u"Arial ", false},
      {u"Arial", u"Arian", false},
      {u"Arial", u"", false},
      // Only ASCII letters fold: other letters must be spelt alike.
      {u"\u00C4rial", u"\u00C4RIAL", true},
      {u"\u00C4rial", u"\u00E4rial", false},
      {u"Arial@", u"Arial`", false},
  };
  // Each pair is tried both ways round, so the match must be symmetric.
  for (const Case& c : cases) {
    EXPECT_EQ(SameFamilyName(c.a, c.b), c.same) << WideToUtf8(c.a) << " / " << WideToUtf8(c.b);
    EXPECT_EQ(SameFamilyName(c.b, c.a), c.same) << WideToUtf8(c.b) << " / " << WideToUtf8(c.a);
  }
}

TEST(FontCatalog, ResolvesWindowsFamiliesToInstalledTwins) {
  struct Case { std::u16string asked; std::u16string resolved; bool installed; };
  for (const Case& c : std::vector<Case>{
           {u"Arial", u"Liberation Sans", false},
           {u"arial", u"Liberation Sans", false},
           {u"Helvetica", u"Liberation Sans", false},
           {u"Times New Roman", u"Liberation Serif", false},
           {u"Courier New", u"Liberation Mono", false},
           {u"Courier", u"Liberation Mono", false},
           {u"Tahoma", u"DejaVu Sans", false},
           {u"Verdana", u"DejaVu Sans", false},
           {u"Lucida Console", u"DejaVu Sans Mono", false},
           {u"Georgia", u"Liberation Serif", false},  // DejaVu Serif is not in the private set
           {u"SimSun", u"WenQuanYi Zen Hei", false},
           {u"MS Gothic", u"WenQuanYi Zen Hei Mono", false},
           {u"dejavu sans", u"DejaVu Sans", true},
           {u"Liberation Sans", u"Liberation Sans", true},
           {u"No Such Family", u"", false},
           {u"Wingdings", u"", false},
       }) {
    // ResolveFamily gives the installed family that a request is drawn from, or empty when there
    // is none. IsInstalled is true only when the name asked for is itself an installed family, in
    // any case of its letters.
    EXPECT_EQ(Catalog().ResolveFamily(c.asked), c.resolved) << WideToUtf8(c.asked);
    EXPECT_EQ(Catalog().IsInstalled(c.asked), c.installed) << WideToUtf8(c.asked);
  }
}

TEST(FontCatalog, SelectsTheFaceByWeightAndItalic) {
  struct Case { std::u16string name; int weight; bool italic; std::string file; };
  for (const Case& c : std::vector<Case>{
           {u"Arial", 400, false, "LiberationSans-Regular.ttf"},
           {u"Arial", 700, false, "LiberationSans-Bold.ttf"},
           {u"Arial", 400, true, "LiberationSans-Italic.ttf"},
           {u"Arial", 700, true, "LiberationSans-BoldItalic.ttf"},
           {u"Arial", 900, false, "LiberationSans-Bold.ttf"},
           {u"DejaVu Sans", 700, true, "DejaVuSans-Bold.ttf"},  // no oblique installed: nearest weight
           {u"WenQuanYi Zen Hei Sharp", 400, false, "wqy-zenhei.ttc"},
           {u"No Such Family", 400, false, "DejaVuSans.ttf"},
       }) {
    // Each face is asked for at an em of 16 pixels and checked by file name. An unknown family
    // falls back to DejaVuSans.ttf, and weight 900 takes the bold face.
    auto f = Select(c.name, -16, c.weight, c.italic);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FileName(*f), c.file) << WideToUtf8(c.name) << " " << c.weight << " " << c.italic;
  }
  // The three WenQuanYi families are faces of one collection file: Sharp is face 2 and Mono is
  // face 1.
  EXPECT_EQ(Select(u"WenQuanYi Zen Hei Sharp", -16)->Face().GetIndex(), 2);
  EXPECT_EQ(Select(u"WenQuanYi Zen Hei Mono", -16)->Face().GetIndex(), 1);
  // An italic request that only a regular face can serve still reports italic.
  EXPECT_EQ(Select(u"DejaVu Sans", -16, 400, true)->GetTextMetrics().tmItalic, 1);
}

TEST(FontCatalog, UnknownFamilyWithACharsetFallsBackToAFamilyOfferingIt) {
  // DEFAULT_CHARSET is a request, not a result: the metrics report a concrete set, GB2312 from the
  // collection here and ANSI for the Latin face below.
  auto chinese = Select(u"No Such Family", -16, 400, false, GB2312_CHARSET);
  EXPECT_EQ(FileName(*chinese), "wqy-zenhei.ttc");
  EXPECT_EQ(chinese->GetTextMetrics().tmCharSet, GB2312_CHARSET);
  auto latin = Select(u"Arial", -16, 400, false, DEFAULT_CHARSET);
  EXPECT_EQ(latin->GetTextMetrics().tmCharSet, ANSI_CHARSET);
}

// Selections are kept by the catalogue: asking again, in another order and at
// other sizes, gives the same face and character set, and a request that
// differs only in weight, italic or character set is not answered from
// another's choice.
TEST(FontCatalog, RepeatedSelectionsGiveTheSameFacesAtAnySize) {
  struct Case { std::u16string name; int weight; bool italic; TFontCharset charset; std::string file; TFontCharset got; };
  // The two "No Such Family" rows differ only in character set and must get different files, and
  // weight 0 must give the regular face. An empty file name leaves the file unchecked and checks
  // only the reported set.
  const std::vector<Case> cases = {
      {u"No Such Family", 400, false, GB2312_CHARSET, "wqy-zenhei.ttc", GB2312_CHARSET},
      {u"No Such Family", 400, false, DEFAULT_CHARSET, "DejaVuSans.ttf", ANSI_CHARSET},
      {u"Arial", 700, false, DEFAULT_CHARSET, "LiberationSans-Bold.ttf", ANSI_CHARSET},
      {u"Arial", 400, false, DEFAULT_CHARSET, "LiberationSans-Regular.ttf", ANSI_CHARSET},
      {u"Arial", 400, true, DEFAULT_CHARSET, "LiberationSans-Italic.ttf", ANSI_CHARSET},
      {u"Arial", 0, false, DEFAULT_CHARSET, "LiberationSans-Regular.ttf", ANSI_CHARSET},
      {u"KmTest Symbol", 400, false, ANSI_CHARSET, "", SYMBOL_CHARSET},
  };
  for (int round = 0; round < 3; ++round) {
    for (std::size_t n = 0; n < cases.size(); ++n) {
      // Round 1 walks the cases backwards, so each request also comes after the ones that followed
      // it in round 0.
      const Case& c = cases[round == 1 ? cases.size() - 1 - n : n];
      // Heights -13, -14 and then 40: two em heights and one cell height, so no round repeats
      // another's size.
      const int height = round == 2 ? 40 : -13 - round;
      auto f = Select(c.name, height, c.weight, c.italic, c.charset);
      ASSERT_NE(f, nullptr);
      if (!c.file.empty()) {
        EXPECT_EQ(FileName(*f), c.file) << WideToUtf8(c.name) << " round " << round;
      }
      EXPECT_EQ(f->GetCharset(), c.got) << WideToUtf8(c.name) << " round " << round;
      // A positive height is the cell height and must equal tmHeight; a negative one is the em in
      // pixels.
      if (height > 0) {
        EXPECT_EQ(f->GetTextMetrics().tmHeight, height);
      } else {
        EXPECT_DOUBLE_EQ(f->EmPixels(), -height);
      }
    }
  }
}

TEST(FontCatalog, CharsetsOfAFamilyComeFromTheCodePageRanges) {
  // Oracle: the OS/2 code page bits as fontTools reads them.
  std::string out = RunPython(
      "from fontTools.ttLib import TTFont\n"
      "bits={0:0,1:238,2:204,3:161,4:162,5:177,6:178,7:186,8:163,16:222,17:128,18:134,19:129,20:136,21:130,29:77,30:255,31:2}\n"
      "for f in ['" + TestFontDir::File("LiberationSans-Regular.ttf") + "','" +
      TestFontDir::File("DejaVuSansMono.ttf") + "']:\n"
      "  r=TTFont(f)['OS/2'].ulCodePageRange1\n"
      "  print(' '.join(str(bits[b]) for b in sorted(bits) if r>>b&1)); print(-1)\n");
  // For each file the script prints the character sets of its set code page bits, in bit order,
  // and then -1. The output is thus two lists, each closed by -1.
  std::vector<long> v = Numbers(out);
  auto sep = std::find(v.begin(), v.end(), -1);
  // liberation ends at the first -1. mono runs from just after it up to, but not including, the
  // last number, which is the second -1.
  std::vector<long> liberation(v.begin(), sep), mono(sep + 1, v.end() - 1);
  // The catalogue's sets are turned into longs, so they compare, in the same order, with the
  // oracle's lists.
  auto sets = [](const std::u16string& family) {
    std::vector<long> r;
    for (TFontCharset c : Catalog().GetSupportedCharsets(family)) r.push_back(c);
    return r;
  };
  // Arial resolves to Liberation Sans, so its sets must be those of LiberationSans-Regular.ttf.
  EXPECT_EQ(sets(u"Arial"), liberation);
  EXPECT_EQ(sets(u"DejaVu Sans Mono"), mono);
  // At least five sets keeps the comparison from passing on two lists that are both nearly empty.
  EXPECT_GE(liberation.size(), 5u);
  EXPECT_EQ(sets(u"KmTest Symbol"), std::vector<long>{SYMBOL_CHARSET});
  EXPECT_TRUE(sets(u"No Such Family").empty());
}

TEST(FontFace, TrueTypeMeansTheFaceHasAGlyfTable) {
  // TrueType here means outlines in a glyf table: the CFF test face is not TrueType, and the
  // TMPF_TRUETYPE bit of its metrics is clear.
  EXPECT_TRUE(Catalog().IsTrueTypeFamily(u"Arial"));
  EXPECT_TRUE(Catalog().IsTrueTypeFamily(u"WenQuanYi Zen Hei"));
  EXPECT_FALSE(Catalog().IsTrueTypeFamily(u"KmTest Cff"));
  EXPECT_FALSE(Catalog().IsTrueTypeFamily(u"No Such Family"));
  EXPECT_EQ(Select(u"KmTest Cff", -16)->GetTextMetrics().tmPitchAndFamily & TMPF_TRUETYPE, 0);
  EXPECT_EQ(Select(u"Arial", -16)->GetTextMetrics().tmPitchAndFamily & TMPF_TRUETYPE, TMPF_TRUETYPE);
}

struct MetricsCase {
  std::u16string family;
  int weight;
  bool italic;
  std::string file;
  // The face's number inside a collection file, 0 for a standalone file.
  int index;
  // The lfHeight asked for: negative for an em height, positive for a cell height.
  int height;
};

// tmAscent, tmDescent, tmHeight, tmInternalLeading, tmExternalLeading,
// tmAveCharWidth, tmMaxCharWidth, tmWeight and the outline metrics that the
// PDF font descriptors use, recomputed from the raw tables by fontTools.
TEST(FontMetrics, TextAndOutlineMetricsMatchTheFontTables) {
  std::vector<MetricsCase> cases = {
      {u"Arial", 400, false, "LiberationSans-Regular.ttf", 0, -13},
      {u"Arial", 400, false, "LiberationSans-Regular.ttf", 0, -1333},
      {u"Arial", 700, true, "LiberationSans-BoldItalic.ttf", 0, -16},
      {u"Times New Roman", 400, false, "LiberationSerif-Regular.ttf", 0, 20},
      {u"Courier New", 400, false, "LiberationMono-Regular.ttf", 0, -1333},
      {u"DejaVu Sans", 700, false, "DejaVuSans-Bold.ttf", 0, -27},
      {u"WenQuanYi Zen Hei Mono", 400, false, "wqy-zenhei.ttc", 1, -1333},
  };
  // The script prints one line of 26 numbers per case, in the order of got below. The em is
  // -height for a negative height and height * upem / (winAscent + winDescent) for a positive one;
  // a cell of 20 with 2500 and 2048 gives 16.384. Each font-unit value u becomes round(u * em /
  // upem), and internal leading is the cell less the rounded em, never below 0. Cap and x height
  // come from OS/2 version 2 or later when positive, else from the tops of the glyphs H and x.
  std::string script =
      "from fontTools.ttLib import TTFont\n"
      "def R(x): return int(round(x))\n"  // Python rounds halves to even, as the system does
      "def m(path, index, height):\n"
      "  f=TTFont(path, fontNumber=index); os2=f['OS/2']; hh=f['hhea']; hd=f['head']; post=f['post']\n"
      "  upem=hd.unitsPerEm; wa=os2.usWinAscent; wd=os2.usWinDescent\n"
      "  em = -height if height<0 else height*upem/(wa+wd)\n"
      "  s=lambda u: R(u*em/upem)\n"
      "  asc=s(wa); desc=s(wd); h=asc+desc\n"
      "  ext=max(0, s(hh.lineGap-((wa+wd)-(hh.ascent-hh.descent))))\n"
      "  def top(ch):\n"
      "    g=f['glyf'][f.getBestCmap()[ord(ch)]]; g.recalcBounds(f['glyf']); return g.yMax\n"
      "  cap=os2.sCapHeight if os2.version>=2 and os2.sCapHeight>0 else top('H')\n"
      "  xh=os2.sxHeight if os2.version>=2 and os2.sxHeight>0 else top('x')\n"
      "  print(asc, desc, h, max(0,h-R(em)), ext, s(os2.xAvgCharWidth), s(hh.advanceWidthMax), os2.usWeightClass,\n"
      "        upem, s(os2.sTypoAscender), s(os2.sTypoDescender), s(os2.sTypoLineGap), s(cap), s(xh),\n"
      "        R(post.italicAngle*10), s(hd.xMin), s(hd.yMax), s(hd.xMax), s(hd.yMin), os2.fsType,\n"
      "        s(post.underlinePosition), s(post.underlineThickness), s(os2.yStrikeoutSize), s(os2.yStrikeoutPosition),\n"
      "        int(post.isFixedPitch!=0), os2.panose.bFamilyType)\n";
  // Each case adds one call to the script, with the font path quoted in the Python source as it
  // stands.
  for (const MetricsCase& c : cases) {
    script += "m('" + TestFontDir::File(c.file) + "', " + std::to_string(c.index) + ", " +
              std::to_string(c.height) + ")\n";
  }
  // Output lines come in case order, so each is read beside its case.
  std::istringstream lines(RunPython(script));
  for (const MetricsCase& c : cases) {
    std::string line;
    std::getline(lines, line);
    std::vector<long> want = Numbers(line);
    // A line that is not 26 numbers means the script failed for that font, so the test stops
    // before comparing.
    ASSERT_EQ(want.size(), 26u) << line;
    auto font = Select(c.family, c.height, c.weight, c.italic);
    ASSERT_EQ(FileName(*font), c.file);
    ASSERT_EQ(font->Face().GetIndex(), c.index);
    TOutlineTextMetric otm = font->GetOutlineTextMetrics();
    const TTextMetric& tm = otm.otmTextMetrics;
    // The 25th value is true when TMPF_FIXED_PITCH is clear, matching isFixedPitch. The bit is set
    // for proportional faces, as the pitch-and-family test shows for Arial against Courier New.
    std::vector<long> got = {tm.tmAscent, tm.tmDescent, tm.tmHeight, tm.tmInternalLeading, tm.tmExternalLeading,
                             tm.tmAveCharWidth, tm.tmMaxCharWidth, tm.tmWeight, long(otm.otmEMSquare), otm.otmAscent,
                             otm.otmDescent, long(otm.otmLineGap), long(otm.otmsCapEmHeight), long(otm.otmsXHeight),
                             otm.otmItalicAngle, otm.otmrcFontBox.Left, otm.otmrcFontBox.Top, otm.otmrcFontBox.Right,
                             otm.otmrcFontBox.Bottom, long(otm.otmfsType), otm.otmsUnderscorePosition,
                             otm.otmsUnderscoreSize, otm.otmsStrikeoutSize, otm.otmsStrikeoutPosition,
                             (tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, otm.otmPanoseNumber[0]};
    EXPECT_EQ(got, want) << line << " for " << c.file << " at " << c.height;
  }
}

TEST(FontMetrics, CellHeightAndEmHeightFollowTheLogicalFontRule) {
  // A positive lfHeight sets the whole cell, a negative one the em. With -20 the cell is 20 plus
  // the internal leading.
  auto cell = Select(u"Arial", 20);
  EXPECT_EQ(cell->GetTextMetrics().tmHeight, 20);
  auto em = Select(u"Arial", -20);
  EXPECT_DOUBLE_EQ(em->EmPixels(), 20.0);
  EXPECT_GT(em->GetTextMetrics().tmHeight, 20);
  EXPECT_EQ(em->GetTextMetrics().tmHeight - em->GetTextMetrics().tmInternalLeading, 20);
}

TEST(FontMetrics, PitchAndFamilyByteDescribesTheFace) {
  struct Case { std::u16string family; std::uint8_t expected; };
  // TMPF_FIXED_PITCH marks a face whose pitch varies, so only the monospaced Courier New twin
  // lacks it.
  for (const Case& c : std::vector<Case>{
           {u"Arial", TMPF_FIXED_PITCH | TMPF_VECTOR | TMPF_TRUETYPE | FF_SWISS},
           {u"Times New Roman", TMPF_FIXED_PITCH | TMPF_VECTOR | TMPF_TRUETYPE | FF_ROMAN},
           {u"Courier New", TMPF_VECTOR | TMPF_TRUETYPE | FF_MODERN},
       }) {
    EXPECT_EQ(Select(c.family, -16)->GetTextMetrics().tmPitchAndFamily, c.expected) << WideToUtf8(c.family);
  }
}

TEST(FontMetrics, ExtentsAreSumsOfWholePixelAdvances) {
  struct Case { std::u16string family; std::string file; int index; int height; std::u16string text; };
  std::vector<Case> cases = {
      {u"Arial", "LiberationSans-Regular.ttf", 0, -13, u"Hello, World!"},
      {u"DejaVu Sans", "DejaVuSans.ttf", 0, -16, u"\u00dcber \u20ac 12,50 \u03a9\u0436"},
      {u"Courier New", "LiberationMono-Regular.ttf", 0, -1333, u"mono"},
      {u"WenQuanYi Zen Hei", "wqy-zenhei.ttc", 0, -21, u"\u4e2d\u6587 text"},
      // U+1D11E (a surrogate pair) is not in Liberation Sans: one missing glyph.
      {u"Arial", "LiberationSans-Regular.ttf", 0, -40, u"a\U0001D11Eb"},
  };
  // The oracle rounds each character's advance on its own before summing. A character missing from
  // the character map uses the first glyph of the glyph order, the missing glyph.
  std::string script =
      "from fontTools.ttLib import TTFont\n"
      "def w(path, index, height, text):\n"
      "  f=TTFont(path, fontNumber=index); cmap=f.getBestCmap(); hm=f['hmtx']; upem=f['head'].unitsPerEm\n"
      "  order=f.getGlyphOrder()\n"
      "  print(sum(int(round(hm[cmap.get(ord(ch), order[0])][0]*(-height)/upem)) for ch in text))\n";
  for (const Case& c : cases) {
    // The text goes to Python as the hex of its UTF-8, so no quote or non-ASCII character has to
    // be escaped in the script. Python reads it as code points, so U+1D11E counts once there.
    std::string utf8 = WideToUtf8(c.text);
    script += "w('" + TestFontDir::File(c.file) + "', " + std::to_string(c.index) + ", " + std::to_string(c.height) +
              ", bytes.fromhex('";
    // Two lowercase hex digits per byte, high nibble first, so 0xC3 becomes "c3".
    for (unsigned char b : utf8) {
      const char* hex = "0123456789abcdef";
      script += hex[b >> 4];
      script += hex[b & 15];
    }
    script += "').decode('utf-8'))\n";
  }
  std::vector<long> want = Numbers(RunPython(script));
  ASSERT_EQ(want.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto f = Select(cases[i].family, cases[i].height);
    ASSERT_EQ(FileName(*f), cases[i].file);
    TSize size = f->GetTextExtent(cases[i].text);
    EXPECT_EQ(size.cx, want[i]) << WideToUtf8(cases[i].text);
    // The extent's height is the cell height, whatever the text.
    EXPECT_EQ(size.cy, f->GetTextMetrics().tmHeight);
  }
  // An empty string has zero width.
  EXPECT_EQ(Select(u"Arial", -13)->GetTextExtent(u"").cx, 0);
  // Advances and glyph indices are kept with the face: measuring again, at
  // another size too, gives the same sums.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Select(cases[i].family, cases[i].height)->GetTextExtent(cases[i].text).cx, want[i]);
    auto twice = Select(cases[i].family, 2 * cases[i].height);
    const TSize doubled = twice->GetTextExtent(cases[i].text);
    // Twice the height doubles each exact advance, but each advance is rounded on its own. An
    // advance of 6.4 pixels rounds to 6, and doubled to 12.8 it rounds to 13, so each UTF-16 unit
    // may move the sum by one.
    EXPECT_NEAR(doubled.cx, 2 * want[i], static_cast<long>(cases[i].text.size())) << WideToUtf8(cases[i].text);
    EXPECT_EQ(doubled.cy, twice->GetTextMetrics().tmHeight);
  }
  // Sizes beyond the few a face keeps advances for, asked twice over: every
  // extent is the sum of the glyphs' own rounded advances.
  const std::u16string sample = u"Kept advances, \u00dcber \u20ac 12,50";
  for (int round = 0; round < 2; ++round) {
    for (int height = -7; height >= -40; height -= 3) {
      auto f = Select(u"DejaVu Sans", height);
      int sum = 0;
      for (char16_t ch : sample) sum += f->GlyphAdvance(f->Face().GetGlyphIndex(ch));
      EXPECT_EQ(f->GetTextExtent(sample).cx, sum) << height << " round " << round;
    }
  }
  // A glyph index past the face's glyphs has no advance, asked once or twice.
  auto arial = Select(u"Arial", -13);
  // num_glyphs is the glyph count of the FreeType face behind the entry, so 5 past it lies beyond
  // every glyph. The second call checks that asking again also gives 0.
  const unsigned past = static_cast<unsigned>(arial->Face().Handle()->num_glyphs) + 5;
  EXPECT_EQ(arial->Face().GetAdvanceUnits(past), 0);
  EXPECT_EQ(arial->Face().GetAdvanceUnits(past), 0);
}

TEST(FontMetrics, SymbolFaceMeasuresLatin1CodesThroughItsPrivateRange) {
  // An em of 1000 pixels on a 1000-unit em makes font units and pixels the same, so the extent is
  // the width sum itself.
  auto f = Select(u"KmTest Symbol", -1000);
  // 'A' and 'B' map through U+F041/U+F042 to widths 600 and 700 of a 1000-unit em.
  EXPECT_EQ(f->GetTextExtent(u"AB").cx, 1300);
  EXPECT_EQ(f->GetTextMetrics().tmCharSet, SYMBOL_CHARSET);
}

TEST(FontData, TablesWholeFilesAndCollections) {
  auto liberation = Select(u"Arial", -16);
  std::vector<std::uint8_t> file = ReadFileBytes(TestFontDir::File("LiberationSans-Regular.ttf"));
  ASSERT_FALSE(file.empty());
  // For a standalone file the whole-font request returns the file and the collection request
  // nothing. A table the face lacks comes back empty.
  EXPECT_EQ(liberation->Face().GetFontData(kFontDataWholeFont), file);
  EXPECT_TRUE(liberation->Face().GetFontData(kFontDataCollection).empty());
  EXPECT_TRUE(liberation->Face().GetFontData(TableTag("CFF ")).empty());
  EXPECT_FALSE(liberation->Face().IsInCollection());

  auto mono = Select(u"WenQuanYi Zen Hei Mono", -16);
  ASSERT_EQ(mono->Face().GetIndex(), 1);
  EXPECT_TRUE(mono->Face().IsInCollection());
  std::vector<std::uint8_t> ttc = ReadFileBytes(TestFontDir::File("wqy-zenhei.ttc"));
  // For face 1 the collection request returns the whole .ttc. The whole-font request returns the
  // file from face 1's table directory on, as checked below.
  EXPECT_EQ(mono->Face().GetFontData(kFontDataCollection), ttc);
  // Oracle: the raw bytes of tables and the face's directory offset.
  std::string out = RunPython(
      "from fontTools.ttLib import TTFont\n"
      "import struct\n"
      "f=TTFont('" + TestFontDir::File("LiberationSans-Regular.ttf") + "')\n"
      "print(f.reader['head'].hex()); print(f.reader['OS/2'].hex())\n"
      "g=TTFont('" + TestFontDir::File("wqy-zenhei.ttc") + "', fontNumber=1)\n"
      "print(g.reader['hhea'].hex())\n"
      "data=open('" + TestFontDir::File("wqy-zenhei.ttc") + "','rb').read()\n"
      "print(struct.unpack('>I', data[16:20])[0])\n");
  // Lines in order: head and OS/2 of Liberation Sans, hhea of collection face 1, and the
  // big-endian word at bytes 16 to 20 of the .ttc. That word comes after the tag, version, face
  // count and first face's offset, and is face 1's directory offset.
  std::istringstream lines(out);
  // Lowercase hex without separators, the form Python's bytes.hex() prints.
  auto hex = [](const std::vector<std::uint8_t>& bytes) {
    std::string s;
    for (std::uint8_t b : bytes) {
      const char* digits = "0123456789abcdef";
      s += digits[b >> 4];
      s += digits[b & 15];
    }
    return s;
  };
  std::string head, os2, hhea, offset;
  std::getline(lines, head);
  std::getline(lines, os2);
  std::getline(lines, hhea);
  std::getline(lines, offset);
  EXPECT_EQ(hex(liberation->Face().GetFontData(TableTag("head"))), head);
  EXPECT_EQ(hex(liberation->Face().GetFontData(TableTag("OS/2"))), os2);
  EXPECT_EQ(hex(mono->Face().GetFontData(TableTag("hhea"))), hhea);
  std::vector<std::uint8_t> from_face = mono->Face().GetFontData(kFontDataWholeFont);
  std::size_t face_offset = std::stoul(offset);
  // The offset must lie inside the file before it is added to the iterator.
  ASSERT_LT(face_offset, ttc.size());
  EXPECT_EQ(from_face, std::vector<std::uint8_t>(ttc.begin() + face_offset, ttc.end()));
}

TEST(FontCatalog, DefaultCatalogueIsReplaceableForAScope) {
  {
    // ScopedFontCatalog makes the given catalogue the default for its block. A folder that does
    // not exist gives one with no families, from which not even an empty TLogFont makes a font.
    ScopedFontCatalog scoped(FontCatalog::FromDirectory(TestFontDir::Path()));
    EXPECT_TRUE(FontCatalog::Default().IsInstalled(u"KmTest Composite"));
  }
  {
    ScopedFontCatalog empty(FontCatalog::FromDirectory("/nonexistent-font-dir"));
    EXPECT_TRUE(FontCatalog::Default().GetFamilies().empty());
    EXPECT_EQ(FontCatalog::Default().CreateFont(TLogFont{}), nullptr);
  }
}


// ---- The system catalogue kept between processes ---------------------------

// A fontconfig configuration of its own (FONTCONFIG_FILE) in a scratch folder
// whose name has a space and a non-ASCII letter: DejaVu Sans in fonts/,
// Liberation Sans in fonts/sub/, an included folder conf.d/ and a configured
// font folder later/ that does not exist yet. Home, the user's folders and
// the cache file (KMDOC_FONT_CACHE) lie in the scratch folder too. Every file
// and folder is dated an hour back, as an installed system's are; a fresh
// change keeps the catalogue from being cached.
class FontCatalogCache : public ::testing::Test {
 public:  // the cases of a table change the scratch folder through these
  void SetUp() override {
    // The folder name joins the process id and the test's name, so concurrent runs and tests do
    // not share a folder. Anything left from an earlier run is removed first.
    root_ = std::filesystem::temp_directory_path() /
            ("km font cache \xC3\xA9-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    for (const char* dir : {"fonts/sub", "conf/conf.d", "home", "data"}) std::filesystem::create_directories(root_ / dir);
    // The fonts are links to the system's DejaVu and Liberation files, so those must be installed
    // at the paths named.
    AddFont("fonts", "DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    AddFont("fonts/sub", "LiberationSans-Regular.ttf", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    std::ofstream(root_ / "conf" / "conf.d" / "10-a.conf") << "<fontconfig/>";
    // The configuration is written before the dating below, so its write leaves no fresh time
    // behind.
    WriteConfig("");
    for (const char* path : {"fonts/sub", "fonts", "conf/conf.d/10-a.conf", "conf/conf.d", "conf", "home", "data"})
      DateBack(root_ / path, 3600);
    const std::string home = (root_ / "home").string(), data = (root_ / "data").string();
    // Every variable that fontconfig or the cache path reads is pointed into the scratch folder.
    for (auto& [env, value] : std::vector<std::pair<test::ScopedEnv*, std::string>>{
             {&config_, (root_ / "conf" / "fonts.conf").string()},
             {&cache_, CachePath()},
             {&home_, home},
             {&xdgConfig_, home + "/.config"},
             {&xdgData_, data},
             {&xdgDirs_, data},
             {&xdgCache_, home + "/.cache"}}) {
      env->Set(value.c_str());
    }
    // FONTCONFIG_PATH is given no value here; one case of the change table sets it.
    fontconfigPath_.Set(nullptr);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The cache file is "catalog" in the scratch root. It is the only regular file there, which the
  // first test counts on.
  std::string CachePath() const { return (root_ / "catalog").string(); }
  void AddFont(const char* dir, const std::string& name, const std::string& target) {
    std::filesystem::create_symlink(target, root_ / dir / name);
  }
  // Lists fonts/ and the not-yet-made later/ as font folders, includes conf.d/ when present and
  // keeps fontconfig's own cache in fc-cache/. extra goes just before the closing tag, and the
  // file is dated back after every write.
  void WriteConfig(const std::string& extra) {
    std::ofstream(root_ / "conf" / "fonts.conf")
        << "<?xml version=\"1.0\"?><fontconfig><dir>" << (root_ / "fonts").string() << "</dir><dir>"
        << (root_ / "later").string() << "</dir><include ignore_missing=\"yes\">"
        << (root_ / "conf" / "conf.d").string() << "</include><cachedir>" << (root_ / "fc-cache").string()
        << "</cachedir>" << extra << "</fontconfig>";
    DateBack(root_ / "conf" / "fonts.conf", 3600);
  }
  static void DateBack(const std::filesystem::path& path, int seconds) {
    // Sets the time to now less the given seconds. With 0 the path seems changed just now, which
    // keeps the catalogue from being cached.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::seconds(seconds));
  }
  std::string ReadCache() const {
    std::ifstream in(CachePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteCache(const std::string& bytes) const {
    // The old file or link is removed first, so the bytes go to a new file. The new file is then
    // readable and writable by its owner alone, the mode a kept file needs in order to be read.
    std::filesystem::remove(CachePath());
    std::ofstream(CachePath(), std::ios::binary) << bytes;
    std::filesystem::permissions(CachePath(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // The file's lines before its end line, and the end line made for them
  // (the count of faces and the CRC-32 of those lines as a number), so that
  // damage to a line can be tried on a file whose sum is right.
  static std::string Sealed(const std::string& body) {
    // crc32_z from zlib, started at 0, over the body only.
    const std::uint64_t h = crc32_z(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    int faces = 0;
    // Each face line starts after a newline, so "\nface " counts them; the header line comes
    // first.
    for (std::size_t at = body.find("\nface "); at != std::string::npos; at = body.find("\nface ", at + 1)) ++faces;
    return body + "end " + std::to_string(faces) + " " + std::to_string(h) + "\n";
  }
  std::string Body() const {
    const std::string whole = ReadCache();
    // Keeps everything up to and including the newline before the end line. With no end line,
    // rfind gives npos, npos + 1 wraps to 0 and the body is empty.
    return whole.substr(0, whole.rfind("\nend ") + 1);
  }
  // Renames a family inside the cache file: a catalogue that shows the new
  // name was read from the file, not listed by fontconfig.
  void MarkCache() const {
    std::string body = Body();
    const std::size_t at = body.find("\tDejaVu Sans\t");
    ASSERT_NE(at, std::string::npos) << body;
    // Both names take 13 characters with their tabs, so the replacement shifts nothing else in the
    // body.
    body.replace(at, 13, "\tDejaVu Kept\t");
    WriteCache(Sealed(body));
  }
  // Each call makes a new catalogue from the system, as a new process would, and returns its
  // families.
  static std::vector<std::u16string> Families() { return FontCatalog::FromSystem()->GetFamilies(); }

  std::filesystem::path root_;
  // Each variable the fixture touches is held by a ScopedEnv for the fixture's lifetime, and SetUp
  // gives them their values.
  test::ScopedEnv config_{"FONTCONFIG_FILE", nullptr};
  test::ScopedEnv fontconfigPath_{"FONTCONFIG_PATH", nullptr};
  test::ScopedEnv cache_{"KMDOC_FONT_CACHE", nullptr};
  test::ScopedEnv home_{"HOME", nullptr};
  test::ScopedEnv xdgConfig_{"XDG_CONFIG_HOME", nullptr};
  test::ScopedEnv xdgData_{"XDG_DATA_HOME", nullptr};
  test::ScopedEnv xdgDirs_{"XDG_DATA_DIRS", nullptr};
  test::ScopedEnv xdgCache_{"XDG_CACHE_HOME", nullptr};
};

const std::vector<std::u16string> kTwoFamilies = {u"DejaVu Sans", u"Liberation Sans"};
// kTwoFamilies as they read after MarkCache has renamed DejaVu Sans in the file.
const std::vector<std::u16string> kMarked = {u"DejaVu Kept", u"Liberation Sans"};

TEST_F(FontCatalogCache, TheSecondProcessReadsTheFacesFontconfigListed) {
  // The first catalogue lists through fontconfig and writes the file, readable and writable by its
  // owner only.
  const std::unique_ptr<FontCatalog> listed = FontCatalog::FromSystem();
  ASSERT_EQ(listed->GetFamilies(), kTwoFamilies);
  ASSERT_TRUE(std::filesystem::exists(CachePath()));
  EXPECT_EQ(std::filesystem::status(CachePath()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The second reads the file, and every kept field must equal what fontconfig listed, face by
  // face in the same order.
  const std::unique_ptr<FontCatalog> kept = FontCatalog::FromSystem();
  ASSERT_EQ(kept->GetFaces().size(), listed->GetFaces().size());
  for (std::size_t i = 0; i < kept->GetFaces().size(); ++i) {
    const FontFaceEntry& a = listed->GetFaces()[i];
    const FontFaceEntry& b = kept->GetFaces()[i];
    EXPECT_EQ(std::tie(a.family, a.style, a.file, a.index, a.weight, a.italic, a.width, a.charsets),
              std::tie(b.family, b.style, b.file, b.index, b.weight, b.italic, b.width, b.charsets));
    // The kept character sets are those of the face opened through FreeType.
    const std::unique_ptr<FontFace> face = FontFace::Open(a.file, a.index);
    ASSERT_NE(face, nullptr) << a.file;
    EXPECT_EQ(b.charsets, face->GetCharsets()) << a.file;
  }
  MarkCache();
  EXPECT_EQ(Families(), kMarked);
  // No temporary file is left beside the cache.
  int files = 0;
  // Only regular files count, so folders such as fonts/ and fc-cache/ do not; a count of one means
  // the cache file alone.
  for (const auto& entry : std::filesystem::directory_iterator(root_)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

// Whatever the catalogue was made from changes: the file is not used, the
// faces are listed again and the file is written anew.
TEST_F(FontCatalogCache, AnyChangeMakesFontconfigListAgain) {
  const std::string mono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
  struct Case {
    const char* name;
    std::function<void(FontCatalogCache&)> change;
    std::vector<std::u16string> families;
  };
  // Each change is dated back less than SetUp's hour, so the recorded times differ. It is still
  // not so recent that the new catalogue would be refused for keeping.
  const std::vector<Case> cases = {
      {"a font added",
       [&](FontCatalogCache& t) {
         t.AddFont("fonts", "LiberationMono-Regular.ttf", mono);
         DateBack(t.root_ / "fonts", 1800);
       },
       {u"DejaVu Sans", u"Liberation Mono", u"Liberation Sans"}},
      {"a font added to a folder below",
       [&](FontCatalogCache& t) {
         t.AddFont("fonts/sub", "LiberationMono-Regular.ttf", mono);
         DateBack(t.root_ / "fonts" / "sub", 1800);
       },
       {u"DejaVu Sans", u"Liberation Mono", u"Liberation Sans"}},
      {"a font removed",
       [](FontCatalogCache& t) {
         std::filesystem::remove(t.root_ / "fonts" / "sub" / "LiberationSans-Regular.ttf");
         DateBack(t.root_ / "fonts" / "sub", 1700);
       },
       {u"DejaVu Sans"}},
      {"a configured font folder created",
       [&](FontCatalogCache& t) {
         std::filesystem::create_directories(t.root_ / "later");
         t.AddFont("later", "LiberationMono-Regular.ttf", mono);
         DateBack(t.root_ / "later", 1600);
       },
       {u"DejaVu Sans", u"Liberation Mono", u"Liberation Sans"}},
      {"the configuration edited",
       [](FontCatalogCache& t) {
         t.WriteConfig("<!-- edited -->");
         DateBack(t.root_ / "conf" / "fonts.conf", 1600);
       },
       kTwoFamilies},
      {"a file added to an included folder",
       [](FontCatalogCache& t) {
         std::ofstream(t.root_ / "conf" / "conf.d" / "20-b.conf") << "<fontconfig/>";
         DateBack(t.root_ / "conf" / "conf.d" / "20-b.conf", 1500);
         DateBack(t.root_ / "conf" / "conf.d", 1500);
       },
       kTwoFamilies},
      {"a file beside the configuration",
       [](FontCatalogCache& t) {
         std::ofstream(t.root_ / "conf" / "local.conf") << "<fontconfig/>";
         DateBack(t.root_ / "conf", 1500);
       },
       kTwoFamilies},
      {"a user configuration folder created",
       [](FontCatalogCache& t) {
         std::filesystem::create_directories(t.root_ / "home" / ".config" / "fontconfig");
         DateBack(t.root_ / "home" / ".config" / "fontconfig", 1400);
       },
       kTwoFamilies},
      {"a font folder made readable",
       [](FontCatalogCache& t) {
         // Only the folder's permissions change, not its contents or its time.
         std::filesystem::permissions(t.root_ / "fonts" / "sub", std::filesystem::perms::others_write,
                                      std::filesystem::perm_options::add);
       },
       kTwoFamilies},
      {"a variable fontconfig reads", [](FontCatalogCache& t) { t.fontconfigPath_.Set("/nonexistent"); },
       kTwoFamilies},
      {"the folders of the user's data", [](FontCatalogCache& t) { t.xdgDirs_.Set("/usr/local/share:/usr/share"); },
       kTwoFamilies},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();  // a fresh scratch folder, variables and no cache file
    SetUp();
    // Before the change the file is read, as the marked name shows. After it, the families
    // fontconfig finds must come back.
    ASSERT_EQ(Families(), kTwoFamilies);
    ASSERT_TRUE(std::filesystem::exists(CachePath()));
    MarkCache();
    ASSERT_EQ(Families(), kMarked) << "the marked file is not read";
    c.change(*this);
    EXPECT_EQ(Families(), c.families);
    // The catalogue listed again was kept: the next process reads it.
    MarkCache();
    EXPECT_EQ(Families().front(), u"DejaVu Kept");
  }
}

// A catalogue read from the file answers which character sets a family
// offers from the file alone: a face kept as a symbol font is one, though its
// font file says otherwise, and a face kept as one that cannot be opened
// offers none.
TEST_F(FontCatalogCache, CharacterSetsComeFromTheFileWithoutOpeningTheFonts) {
  const std::unique_ptr<FontCatalog> listed = FontCatalog::FromSystem();
  ASSERT_EQ(listed->GetFamilies(), kTwoFamilies);
  // The second FromSystem reads the file, so listing and reading must agree on DejaVu Sans.
  EXPECT_EQ(listed->GetSupportedCharsets(u"DejaVu Sans"), FontCatalog::FromSystem()->GetSupportedCharsets(u"DejaVu Sans"));
  std::string body = Body();
  const std::size_t dejaVu = body.find("\tDejaVu Sans\t");
  const std::size_t liberation = body.find("\tLiberation Sans\t");
  ASSERT_NE(dejaVu, std::string::npos);
  ASSERT_NE(liberation, std::string::npos);
  // The character sets are the last space-separated field before a line's first tab. The token
  // runs from the last space before that tab up to the tab, so "face 0 400 0 100 0\t" becomes
  // "face 0 400 0 100 2\t".
  auto setCharsets = [&](std::size_t familyAt, const std::string& charsets) {
    const std::size_t lineStart = body.rfind('\n', familyAt) + 1;
    const std::size_t token = body.rfind(' ', body.find('\t', lineStart)) + 1;
    body.replace(token, body.find('\t', lineStart) - token, charsets);
  };
  // "2" must come back as the symbol set, and "-" as a face that cannot be opened.
  setCharsets(dejaVu, "2");
  // Found again, since the first replacement may have changed the length of the body before it.
  setCharsets(body.find("\tLiberation Sans\t"), "-");
  WriteCache(Sealed(body));
  const std::unique_ptr<FontCatalog> kept = FontCatalog::FromSystem();
  ASSERT_EQ(kept->GetFamilies(), kTwoFamilies);
  EXPECT_EQ(kept->GetSupportedCharsets(u"DejaVu Sans"), std::vector<TFontCharset>{SYMBOL_CHARSET});
  EXPECT_TRUE(kept->GetSupportedCharsets(u"Liberation Sans").empty());
}

// A damaged, foreign or hostile file is not read: fontconfig lists the faces
// and the file is written anew.
TEST_F(FontCatalogCache, ADamagedOrForeignFileIsListedAgainWithoutHarm) {
  ASSERT_EQ(Families(), kTwoFamilies);
  const std::string whole = ReadCache();
  const std::string body = Body();
  // firstFace and firstPath are the starts of the first face line and of the first "path 1 " line.
  // afterFace is everything after the first face line, so a case can put its own face line in that
  // line's place.
  const std::size_t firstFace = body.find("\nface ") + 1;
  const std::size_t firstPath = body.find("\npath 1 ") + 1;
  const std::string afterFace = body.substr(body.find('\n', firstFace) + 1);
  // Puts the given fields in place of the first "path 1 " line and seals the result.
  auto pathLine = [&](const std::string& fields) {
    return Sealed(body.substr(0, firstPath) + fields + body.substr(body.find('\n', firstPath)));
  };
  // Most cases are sealed with Sealed, so only the damaged line can cause the refusal, not a wrong
  // sum.
  struct Case { const char* name; std::string bytes; };
  // The end line starts with "end ", so replace(4, 1, "7") puts 7 in the first digit of the face
  // count. The noise literal's length of 12 counts its closing NUL, so those bytes end in a NUL.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"header only", whole.substr(0, whole.find('\n') + 1)},
      {"cut before the end line", body},
      {"cut inside a face", whole.substr(0, firstFace + 9)},
      {"a wrong sum", body + "end 2 12345\n"},
      {"a wrong face count", body + whole.substr(body.size()).replace(4, 1, "7")},
      {"lines after the end", whole + "face 0 400 0 100 0\t/x.ttf\tX\tRegular\n"},
      {"an older format", Sealed("kmdoc-font-catalog 4" + body.substr(body.find('\n')))},
      {"a number that is not one", Sealed(body.substr(0, firstFace) + "face 0 4x0 0 100 0\t/x.ttf\tX\t\n" + afterFace)},
      {"a number out of range",
       Sealed(body.substr(0, firstFace) + "face 0 99999999999999999999 0 100 0\t/x.ttf\tX\t\n" + afterFace)},
      {"italic neither 0 nor 1", Sealed(body.substr(0, firstFace) + "face 0 400 2 100 0\t/x.ttf\tX\t\n" + afterFace)},
      {"a face without a family", Sealed(body.substr(0, firstFace) + "face 0 400 0 100 0\t/x.ttf\t\tRegular\n" + afterFace)},
      {"no character sets", Sealed(body.substr(0, firstFace) + "face 0 400 0 100\t/x.ttf\tX\t\n" + afterFace)},
      {"a character set that is not one", Sealed(body.substr(0, firstFace) + "face 0 400 0 100 0,x\t/x.ttf\tX\t\n" + afterFace)},
      {"a character set out of range", Sealed(body.substr(0, firstFace) + "face 0 400 0 100 0,256\t/x.ttf\tX\t\n" + afterFace)},
      {"a list of character sets cut short", Sealed(body.substr(0, firstFace) + "face 0 400 0 100 0,\t/x.ttf\tX\t\n" + afterFace)},
      {"a path neither there nor missing", pathLine("path 2 /etc")},
      {"a relative path", pathLine("path 0 relative/fonts")},
      {"a path with huge numbers", pathLine("path 1 99999999999999999999999 1 1 1 1 1 1 1 /etc")},
      {"an unknown line", Sealed(body.substr(0, firstFace) + "font 1\n" + body.substr(firstFace))},
      {"a NUL byte", Sealed(body.substr(0, firstFace) + std::string("face 0 400 0 100 0\t/x\0.ttf\tX\t\n", 30) + afterFace)},
      {"binary noise", std::string("\0\xff\x01kmdoc\n\n\t", 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteCache(c.bytes);
    EXPECT_EQ(Families(), kTwoFamilies);
    // The file must be written anew to exactly what the first listing wrote, so listing repeats
    // itself and the damaged bytes are gone.
    EXPECT_EQ(ReadCache(), whole) << "the file was not written anew";
  }
  // A whole, well-sealed file that others may write, or that is a link, is
  // not trusted: someone else could have placed it.
  MarkCache();
  ASSERT_EQ(Families(), kMarked);
  // Group and other write are added to a file that would otherwise be read.
  std::filesystem::permissions(CachePath(), std::filesystem::perms::group_write | std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(Families(), kTwoFamilies) << "a file others may write was read";
  MarkCache();
  // The file is moved and a link to it put in its place, so the link's target holds the sealed,
  // marked file.
  std::filesystem::rename(CachePath(), root_ / "elsewhere");
  std::filesystem::create_symlink(root_ / "elsewhere", CachePath());
  EXPECT_EQ(Families(), kTwoFamilies) << "a link was followed";
}

TEST_F(FontCatalogCache, IsNotKeptWhenItCannotBeChecked) {
  struct Case {
    const char* name;
    std::function<void(FontCatalogCache&)> setting;
  };
  // With each setting the catalogue cannot later tell whether what it was made from has changed,
  // so no file may be written.
  const std::vector<Case> cases = {
      {"a font folder changed just now", [](FontCatalogCache& t) { DateBack(t.root_ / "fonts", 0); }},
      {"a system root", [](FontCatalogCache&) { setenv("FONTCONFIG_SYSROOT", "/", 1); }},
      {"a relative data folder", [](FontCatalogCache& t) { t.xdgData_.Set("data"); }},
      {"a relative folder among the data folders", [](FontCatalogCache& t) { t.xdgDirs_.Set("/usr/share:share"); }},
      {"no configuration file read",
       [](FontCatalogCache& t) { t.config_.Set((t.root_ / "conf" / "missing.conf").c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Made before the setting runs, so the setenv of the system-root case happens while it holds
    // the variable.
    test::ScopedEnv sysroot("FONTCONFIG_SYSROOT", nullptr);
    c.setting(*this);
    // The catalogue itself is not checked; only the missing file counts.
    FontCatalog::FromSystem();
    EXPECT_FALSE(std::filesystem::exists(CachePath()));
  }
}

TEST(FontCatalogCachePath, FollowsTheVariablesInOrder) {
  struct Case { const char* file; const char* xdg; const char* home; std::string expected; };
  // KMDOC_FONT_CACHE wins when set, and set but empty means no cache. Otherwise an absolute
  // XDG_CACHE_HOME gets kmdoc/font-catalog, a relative one is passed over for HOME/.cache, and
  // with neither there is no path.
  const std::vector<Case> cases = {
      {"/tmp/x/catalog", "/xdg", "/home/u", "/tmp/x/catalog"},
      {"", "/xdg", "/home/u", ""},  // set and empty: no cache
      {nullptr, "/xdg", "/home/u", "/xdg/kmdoc/font-catalog"},
      {nullptr, "relative", "/home/u", "/home/u/.cache/kmdoc/font-catalog"},
      {nullptr, nullptr, "/home/u", "/home/u/.cache/kmdoc/font-catalog"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // A nullptr value leaves the variable unset for that case.
    test::ScopedEnv file("KMDOC_FONT_CACHE", c.file);
    test::ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
    test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(FontCatalogCachePath(), c.expected) << (c.file ? c.file : "-") << ' ' << (c.xdg ? c.xdg : "-");
  }
}

}  // namespace
}  // namespace km
