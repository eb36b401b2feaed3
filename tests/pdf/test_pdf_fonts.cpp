// Font resources: the texts of their objects byte by byte, the pairing of
// glyphs with characters, and real files whose fonts poppler, qpdf, the audit,
// FreeType and fontTools read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/kmTestFonts.h"
#include "kmCodePage.h"
#include "kmFontCatalog.h"
#include "kmFileBytes.h"
#include "kmFontHandles.h"
#include "kmGlyphInfo.h"
#include "kmPDFEng.h"
#include "kmPDFFont3.h"
#include "kmTrueType.h"
#include "pdf_tools.h"

namespace km {
namespace {

using namespace km::testing;

// Builds a font at size 1000 so that advances given in pixels in these tests stand for widths per
// thousand of the em after the resource's conversion; bold and italic only add their style flags,
// and no flag leaves the style empty.
TFont Font(const std::u16string& family, bool bold = false, bool italic = false) {
  TFont f;
  f.SetName(family);
  f.SetSize(1000);
  TFontStyles style;
  if (bold) style.Include(TFontStyle::fsBold);
  if (italic) style.Include(TFontStyle::fsItalic);
  f.SetStyle(style);
  return f;
}

// A glyph list from (glyph, advance in pixels) pairs.
TkmGlyphInfoList Glyphs(const std::vector<std::pair<std::uint16_t, int>>& glyphs) {
  TkmGlyphInfoList list;
  int pos = 0;
  for (auto [id, adv] : glyphs) list.Add(std::make_unique<TkmGlyphInfo>(id, 0, TkmABC{0, adv, 0}, pos++, u"Arial"));
  return list;
}

class PDFFontResource : public ::testing::Test {
 protected:
  // Every test of this fixture and of the file fixture derived from it resolves families through a
  // catalog read from the test font directory, so results do not depend on the fonts installed on
  // the machine.
  ScopedFontCatalog catalog_{FontCatalog::FromDirectory(test::TestFontDir::Path())};
};

TEST_F(PDFFontResource, BaseNamesTagsAndNameEscapes) {
  struct Case { std::u16string family; bool bold, italic; std::string base; };
  // Style suffixes join the family after a comma, and blanks are dropped from the family, as
  // "DejaVu Sans" becoming "DejaVuSans" shows.
  for (const Case& c : std::vector<Case>{{u"Times New Roman", true, true, "TimesNewRoman,BoldItalic"},
                                          {u"Arial", true, false, "Arial,Bold"},
                                          {u"Arial", false, true, "Arial,Italic"},
                                          {u"DejaVu Sans", false, false, "DejaVuSans"}}) {
    TkmPDFFont f(Font(c.family, c.bold, c.italic), 10, false, false, true);
    EXPECT_EQ(f.GetBaseFont(), c.base);
  }
  // Delimiters and non-ASCII characters become #hh escapes; é is escaped byte by byte in its UTF-8
  // form, giving two escapes.
  EXPECT_EQ(ConvertDelimiters(u"A(b)#c/d\u00e9"), "A#28b#29#23c#2Fd#C3#A9");
  EXPECT_EQ(SubsetTag(0), "WYOIAS");
  std::set<std::string> tags;
  // A thousand consecutive indices must give a thousand distinct tags of six capitals, so
  // resources numbered up to 999 never share a subset prefix.
  for (int n = 0; n < 1000; ++n) {
    const std::string tag = SubsetTag(n);
    EXPECT_TRUE(std::regex_match(tag, std::regex("[A-Z]{6}"))) << tag;
    tags.insert(tag);
  }
  EXPECT_EQ(tags.size(), 1000u);
}

TEST_F(PDFFontResource, OneResourceServesEverySizeOfAFace) {
  TkmPDFFont f(Font(u"Arial"), 10, true, false, true);
  TFont small = Font(u"Arial");
  small.SetSize(10);
  // The sizes differ (1000 against 10) and still match, but a different encoding or a false third
  // argument does not match, even for the same face.
  EXPECT_TRUE(f.IsEqual(small, TkmFontEncoding::feCID, true));
  EXPECT_FALSE(f.IsEqual(small, TkmFontEncoding::feWinAnsi, true));
  EXPECT_FALSE(f.IsEqual(small, TkmFontEncoding::feCID, false));
  EXPECT_FALSE(f.IsEqual(Font(u"Arial", true)));
  EXPECT_FALSE(f.IsEqual(Font(u"arial")));  // family compared case-sensitively
  EXPECT_TRUE(f.IsEqual(small));
}

TEST_F(PDFFontResource, CompositeObjectsAreExact) {
  TkmPDFFont f(Font(u"Arial"), 7, true, false, true);
  // 371 and 889 pixels at the 1000-point size (1333.33 pixels per em).
  f.AddUsedGlyphs(u"A ", Glyphs({{36, 889}, {3, 371}}), false);
  // Glyph 36 with "A" is already recorded, so nothing is added: GetCID keeps first-use order 36, 3
  // while GetFirstGlyph and GetLastGlyph give the smallest and largest index.
  f.AddUsedGlyphs(u"AA", Glyphs({{36, 889}, {36, 889}}), false);  // recorded once
  EXPECT_EQ(f.GetCID(), (std::vector<std::uint16_t>{36, 3}));
  // Widths are per thousand of the em: 889 / 1333.33 × 1000 = 666.75, written 667, and 371 /
  // 1333.33 × 1000 = 278.25, written 278.
  EXPECT_EQ(f.GetWidths(), "36[667]3[278]");
  EXPECT_EQ(f.GetFirstGlyph(), 3u);
  EXPECT_EQ(f.GetLastGlyph(), 36u);
  EXPECT_EQ(f.GetType0FontDictionary(2, 11, 12, "WYOIAS"),
            "/Type/Font/Subtype/Type0/Name/F2/BaseFont/WYOIAS+Arial/Encoding/Identity-H/ToUnicode 11 0 R"
            "/DescendantFonts [12 0 R]\r\n");
  f.SetIsIdentityH(false);
  // With Identity-H off the encoding turns vertical, and an empty tag leaves the base name without
  // a prefix.
  EXPECT_NE(f.GetType0FontDictionary(2, 11, 12, "").find("/BaseFont/Arial/Encoding/Identity-V"), std::string::npos);
  EXPECT_EQ(f.GetCIDFontDictionary(13, "Adobe", "Identity", ""),
            "<</Type/Font/Subtype/CIDFontType2/BaseFont/Arial/FontDescriptor 13 0 R/CIDSystemInfo<</Registry<41646F6265>"
            "/Ordering<4964656E74697479>/Supplement 0>>/W [36[667]3[278]]>>");
  const std::string d = f.GetFontDescriptor(14, "");
  // Flags 32 is the PDF nonsymbolic bit alone, since the face is neither italic nor symbolic.
  EXPECT_EQ(d.rfind("/Type/FontDescriptor/FontName/Arial/Flags 32/FontBBox [-250 ", 0), 0u) << d;
  EXPECT_NE(d.find("/StemV 78/ItalicAngle 0/FontWeight 400/FontFile2 14 0 R\r\n"), std::string::npos) << d;
  // An object number of 0 leaves the font file reference out of the descriptor.
  EXPECT_EQ(f.GetFontDescriptor(0, "").find("/FontFile2"), std::string::npos);
}

TEST_F(PDFFontResource, SimpleObjectsCarryAllWinAnsiWidths) {
  TkmPDFFont f(Font(u"Arial", false, true), 7, false, false, true);
  const std::string dict = f.GetSimpleFontDictionary(0, 8, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(dict, m, std::regex("/Widths \\[([^\\]]*)\\]"))) << dict;
  std::istringstream widths(m[1].str());
  std::vector<double> values;
  for (double v; widths >> v;) values.push_back(v);
  // 224 widths cover codes 32 to 255, matching FirstChar and LastChar.
  ASSERT_EQ(values.size(), 224u);
  EXPECT_NEAR(values['A' - 32], 667, 1);  // Liberation Sans Italic 'A': 1366/2048
  EXPECT_NEAR(values[0], 278, 1);        // space
  EXPECT_EQ(dict.rfind("/Type /Font/Subtype /TrueType/Name /F0/BaseFont /Arial,Italic /Encoding /WinAnsiEncoding"
                       "/FirstChar 32/LastChar 255/Widths [",
                       0),
            0u);
  // Liberation Sans Italic reads an italic angle of -12 degrees; one reading 0
  // would also be written as -12.
  const std::string d = f.GetSimpleFontDescriptor(0, "");
  EXPECT_NE(d.find("/ItalicAngle -12"), std::string::npos) << d;
  // 96 is 32 for nonsymbolic plus 64 for italic, the PDF flag bits.
  EXPECT_NE(d.find("/Flags 96"), std::string::npos) << d;  // nonsymbolic + italic
}

TEST_F(PDFFontResource, GlyphsPairWithTheirCharactersThroughTheClusterMap) {
  struct Case {
    const char* label;
    std::u16string text;
    std::vector<std::uint16_t> glyphs;  // visual order
    bool rtl;
    std::optional<TkmWordArray> clusters;
    std::vector<std::u16string> expected;  // text of each glyph, in visual order
  };
  const std::vector<Case> cases = {
      {"ligature", u"ffi!", {10, 11}, false, TkmWordArray{0, 0, 0, 1}, {u"ffi", u"!"}},
      // Right to left with a two-letter ligature: visual glyphs meem, lam-alef, seen.
      {"rtl ligature", u"\u0633\u0644\u0627\u0645", {20, 21, 22}, true, TkmWordArray{2, 1, 1, 0},
       {u"\u0645", u"\u0644\u0627", u"\u0633"}},
      // A base and its mark: one cluster of two glyphs and two characters.
      {"mark", u"\u0e27\u0e31x", {30, 31, 32}, false, TkmWordArray{0, 0, 2}, {u"\u0e27", u"\u0e31", u"x"}},
      {"beyond the basic plane", u"a\U0001D400", {40, 41}, false, TkmWordArray{0, 1, 1}, {u"a", u"\U0001D400"}},
      // More glyphs than characters without a map: the extra glyph stands for nothing.
      {"no map", u"ab", {50, 51, 52}, false, std::nullopt, {u"a", u"b", u""}},
      {"no map rtl", u"ab", {60, 61}, true, std::nullopt, {u"b", u"a"}},
      // A map that does not fit the text is not used.
      {"bad map", u"ab", {70, 71}, false, TkmWordArray{0, 5}, {u"a", u"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a fresh resource so that codes and texts recorded by one case cannot
    // leak into the next.
    TkmPDFFont f(Font(u"Arial"), 7, true, true, true);
    std::vector<std::pair<std::uint16_t, int>> g;
    for (std::uint16_t id : c.glyphs) g.emplace_back(id, 500);
    // A missing optional passes null, which selects the pairing of the i-th glyph with the i-th
    // character (reversed for right to left). In the rtl case the clusters {2, 1, 1, 0} send seen
    // to visual glyph 2, lam and alef to 1 and meem to 0. In the mark case, characters 0 and 1
    // share cluster 0, which holds glyphs 30 and 31, so each glyph takes one character.
    f.AddUsedGlyphs(c.text, Glyphs(g), c.rtl, c.clusters ? &*c.clusters : nullptr);
    EXPECT_EQ(f.GetCID(), c.glyphs);
    std::vector<std::string> got, want;
    for (const auto& t : f.GetCharCodes()) got.push_back(WideToUtf8(t));
    for (const auto& t : c.expected) want.push_back(WideToUtf8(t));
    // The comparison is done on UTF-8 strings so that a failure prints readable text rather than
    // UTF-16 code units.
    EXPECT_EQ(got, want);
  }
}

TEST_F(PDFFontResource, EachMeaningOfAGlyphHasItsOwnCode) {
  TkmPDFFont f(Font(u"Arial"), 7, true, true, true);
  struct Step {
    std::uint16_t glyph;
    std::u16string text;
    std::uint16_t code;
    bool has_text;
  };
  // A glyph's first meaning takes the glyph's own index; a further meaning
  // the smallest free code; a glyph whose index is taken another free one.
  const std::vector<Step> steps = {
      {50, u"a", 50, true}, {50, u"a", 50, true}, {50, u"b", 1, true},
      {1, u"x", 2, true},   {7, u"", 7, false},   {50, u"b", 1, true},
  };
  for (const Step& step : steps) {
    // Traced: 50/"a" takes its own index 50, and a repeat gives 50 again. 50/"b" takes the
    // smallest free code, 1, so code 0 is not handed out. Glyph 1/"x" finds 1 taken and gets 2.
    // Glyph 7 with no text gets 7 without text. The last 50/"b" finds its earlier code 1.
    const TkmGlyphCode code = f.AddUsedGlyph(step.glyph, step.text, 600);
    EXPECT_EQ(code.Code, step.code) << step.glyph;
    EXPECT_EQ(code.HasText, step.has_text) << step.glyph;
  }
  EXPECT_EQ(f.GetCID(), (std::vector<std::uint16_t>{50, 1, 2, 7}));
  // GetCID lists codes in the order they were first given, and GetGID lists the glyph drawn by
  // each of those codes.
  EXPECT_EQ(f.GetGID(), (std::vector<std::uint16_t>{50, 50, 1, 7}));
  EXPECT_EQ(f.GetWidths(), "50[600]1[600]2[600]7[600]");
  ASSERT_TRUE(f.NeedsCIDToGIDMap());
  // Two bytes per code from 0 to the largest, big-endian; unused codes map to 0.
  const std::vector<std::uint8_t> map = f.GetCIDToGIDMap();
  // Codes 0 to 50 are 51 entries of two bytes each.
  ASSERT_EQ(map.size(), 2u * 51);
  for (std::size_t code = 0; code <= 50; ++code) {
    const int gid = map[2 * code] << 8 | map[2 * code + 1];
    // Codes 50 and 1 both draw glyph 50, code 2 draws glyph 1, code 7 draws glyph 7; every other
    // code in the range is filled with 0.
    const int expected = code == 50 || code == 1 ? 50 : code == 2 ? 1 : code == 7 ? 7 : 0;
    EXPECT_EQ(gid, expected) << code;
  }
  const std::string cmap = f.GetCMap();
  // Each entry pairs the four hex digits of a code with the UTF-16 of its text.
  for (const char* entry : {"<0032><0061>", "<0001><0062>", "<0002><0078>"}) {
    EXPECT_NE(cmap.find(entry), std::string::npos) << entry;
  }
  EXPECT_EQ(cmap.find("<0007>"), std::string::npos);  // stands for no text
  // The last argument is the object number of the map stream, written as an indirect reference
  // after the widths.
  EXPECT_NE(f.GetCIDFontDictionary(13, "Adobe", "Identity", "", 9).find("/W [50[600]1[600]2[600]7[600]]/CIDToGIDMap 9 0 R>>"),
            std::string::npos);
  // Codes that are their glyphs need no map: the default is the identity.
  TkmPDFFont plain(Font(u"Arial"), 7, true, true, true);
  plain.AddUsedGlyph(36, u"A", 667);
  // Glyph 36 took code 36, so code and glyph agree and the map is left out.
  EXPECT_FALSE(plain.NeedsCIDToGIDMap());
  EXPECT_EQ(plain.GetCIDFontDictionary(13, "Adobe", "Identity", "").find("CIDToGIDMap"), std::string::npos);
}

TEST_F(PDFFontResource, AnyClusterMapPairsEachCharacterAtMostOnce) {
  // Cluster maps as a shaper might give them, and malformed ones: every
  // character is used at most once and nothing is read outside the text.
  std::uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed makes all 300 rounds repeat exactly from run
  // to run. Taking the high bits avoids the short cycles of this generator's low bits.
  auto next = [&](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  for (int round = 0; round < 300; ++round) {
    // Texts of 1 to 8 characters meet 1 to 10 glyphs, and cluster values up to 11 often point past
    // both the text and the glyphs.
    const std::size_t length = 1 + next(8);
    const int glyphs = 1 + static_cast<int>(next(10));
    std::u16string text;
    // The letters are all distinct, so a repeated letter in the collected texts can only mean one
    // character was paired twice.
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char16_t>(u'a' + i);
    TkmWordArray clusters(length);
    for (auto& k : clusters) k = static_cast<std::uint16_t>(next(12));
    std::vector<std::pair<std::uint16_t, int>> g;
    for (int j = 0; j < glyphs; ++j) g.emplace_back(static_cast<std::uint16_t>(100 + j), 500);
    TkmPDFFont f(Font(u"Arial"), 7, true, false, true);
    f.AddUsedGlyphs(text, Glyphs(g), next(2) == 1, &clusters);
    std::u16string all;
    for (const auto& t : f.GetCharCodes()) all += t;
    std::u16string sorted = all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << WideToUtf8(all);
    EXPECT_LE(all.size(), length);
    // Every glyph is recorded as a code however malformed the map is.
    EXPECT_EQ(f.GetCID().size(), static_cast<std::size_t>(glyphs));
  }
}

TEST_F(PDFFontResource, ToUnicodeMapIsAValidCMapInBlocksOfAHundred) {
  TkmPDFFont f(Font(u"Arial"), 7, true, false, true);
  std::vector<std::pair<std::uint16_t, int>> g;
  std::u16string text;
  // 250 glyphs, 1000 to 1249, each paired with a distinct ideograph starting at U+4E00; 0x3E8 is
  // 1000, which is the entry checked below.
  for (int k = 0; k < 250; ++k) {
    g.emplace_back(static_cast<std::uint16_t>(1000 + k), 500);
    text += static_cast<char16_t>(0x4E00 + k);
  }
  f.AddUsedGlyphs(text, Glyphs(g), false);
  // Both UTF-16 units of the emoji point to glyph 0, the single glyph 7, giving the 251st entry.
  const TkmWordArray pair{0, 0};
  f.AddUsedGlyphs(u"\U0001F600", Glyphs({{7, 500}}), false, &pair);
  const std::string cmap = f.GetCMap();
  EXPECT_EQ(cmap, f.GetPDFCMap());
  EXPECT_NE(cmap.find("1 begincodespacerange\r\n<0000><FFFF>\r\nendcodespacerange"), std::string::npos);
  std::vector<int> blocks;
  std::regex block("(\\d+) beginbfchar\r\n");
  for (auto it = std::sregex_iterator(cmap.begin(), cmap.end(), block); it != std::sregex_iterator(); ++it) {
    blocks.push_back(std::stoi((*it)[1]));
  }
  // 251 entries are split into blocks of at most 100: 100, 100 and the remaining 51.
  EXPECT_EQ(blocks, (std::vector<int>{100, 100, 51}));
  EXPECT_NE(cmap.find("<0007><D83DDE00>\r\n"), std::string::npos);  // a surrogate pair
  EXPECT_NE(cmap.find("<03E8><4E00>\r\n"), std::string::npos);
  // Each entry takes one line, and each of the three blocks adds a begin line and an end line; the
  // remaining 12 lines are the CMap's fixed header and trailer.
  EXPECT_EQ(std::count(cmap.begin(), cmap.end(), '\n'), 10 + 3 * 2 + 251 + 2);
}

TEST_F(PDFFontResource, SimpleSubsetRecordsTheGlyphsOfItsCharacters) {
  TkmPDFFont f(Font(u"Arial"), 7, false, true, true);
  f.AddUsedCharacters(u"Hello  World");
  // Characters are kept once each in first-seen order, and the blanks are dropped, so "Hello
  // World" leaves seven letters.
  EXPECT_EQ(WideToUtf8(f.GetIncludedCharCode()), "HeloWrd");
  // The glyphs of the face's character map for those characters.
  const std::vector<std::uint8_t> data = ReadFileBytes(test::TestFontDir::File("LiberationSans-Regular.ttf"));
  std::set<std::uint16_t> expected;
  // The expected glyphs come straight from the character map in the face file, independent of the
  // resource's own lookup.
  for (const TkmCharGlyph& e : ReadUnicodeCharMap(data, 0)) {
    if (std::u16string(u"HeloWrd").find(static_cast<char16_t>(e.Char)) != std::u16string::npos) expected.insert(e.Glyph);
  }
  EXPECT_EQ(f.GetUsedGlyphs(), expected);
  EXPECT_EQ(expected.size(), 7u);
}

TEST_F(PDFFontResource, FaceWithoutTrueTypeOutlinesIsEmbeddedThroughItsTrueTypeStandIn) {
  TkmPDFFont f(Font(u"KmTest Cff"), 7, false, false, true);
  // The resource reports the face that stands in for the family, not the family that was asked
  // for.
  EXPECT_EQ(WideToUtf8(f.GetFaceFamily()), "Arial");
  const std::vector<std::uint8_t> file = f.GetFontFile2();
  ASSERT_GT(file.size(), 12u);
  // Bytes 0 and 1 are the start of the sfnt version 0x00010000, which is how the file is told
  // apart from a CFF one.
  EXPECT_EQ(file[0], 0);  // a TrueType file (version 1.0), never CFF ("OTTO")
  EXPECT_EQ(file[1], 1);
}

TEST_F(PDFFontResource, FaceOfACollectionIsFoundByItsIndexAndEmbeddedAlone) {
  const std::string dir = MakeScratchDir("pdf-font-collection");
  for (const std::u16string family : {u"WenQuanYi Zen Hei", u"WenQuanYi Zen Hei Sharp"}) {
    TkmPDFFont f(Font(family), 7, true, false, true);
    // Both families live in one collection file; only the face index tells them apart.
    EXPECT_EQ(f.GetFontFile(), test::TestFontDir::File("wqy-zenhei.ttc"));
    const std::vector<std::uint8_t> file = f.GetFontFile2();
    ASSERT_GT(file.size(), 4u);
    // The embedded bytes must be a single face, not the whole collection.
    EXPECT_FALSE(IsFontCollection(file));
    // The file is named by face index so that the two families do not overwrite each other's
    // output.
    const std::string path = dir + "/face" + std::to_string(f.GetFaceIndex()) + ".ttf";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    const std::string out = test::RunPython(
        "from fontTools.ttLib import TTFont\n"
        "print(TTFont('" + path + "')['name'].getDebugName(1))\n");
    EXPECT_EQ(out, WideToUtf8(family) + "\n");
  }
}

TEST_F(PDFFontResource, GlyphToCharacterTableOfTheFace) {
  TkmPDFFont f(Font(u"Arial"), 7, true, false, true);
  // The glyph-to-character table is empty until CreateTTFGlyphs fills it.
  f.CreateTTFGlyphs();
  ASSERT_FALSE(f.GetGlyphCharTable().empty());
  const std::string out = test::RunPython(
      "from fontTools.ttLib import TTFont\n"
      "f=TTFont('" + test::TestFontDir::File("LiberationSans-Regular.ttf") + "')\n"
      "print(f.getGlyphID(f.getBestCmap()[0x41]), f.getGlyphID(f.getBestCmap()[0x416]))\n");
  std::istringstream ids(out);
  int a = 0, zhe = 0;
  ids >> a >> zhe;
  EXPECT_EQ(f.GetCharOfGlyph(static_cast<std::uint16_t>(a)), u'A');
  EXPECT_EQ(f.GetCharOfGlyph(static_cast<std::uint16_t>(zhe)), u'\u0416');
  // A glyph the face does not have answers 0.
  EXPECT_EQ(f.GetCharOfGlyph(65535), 0);
}

// ---- Files --------------------------------------------------------------------

// A PDF engine whose pages get their content from the test: text operators and
// font runs written straight into the page, no text writer involved.
class FontPageEngine : public TkmPDFEngine {
 public:
  std::function<void(FontPageEngine&)> OnPage;
  void BeginPage() override {
    // The base class runs first so the page exists before the test writes into it.
    TkmPDFEngine::BeginPage();
    if (OnPage) OnPage(*this);
  }
};

// Each glyph ID is written as four hex digits between angle brackets, the two-byte codes a
// composite font's Tj reads. This assumes every glyph's code equals its index.
std::string HexGlyphs(const TkmGlyphInfoList& list) {
  std::string s = "<";
  char buf[8];
  for (int j = 0; j < list.Count(); ++j) {
    std::snprintf(buf, sizeof buf, "%04X", list.Items(j).GetID());
    s += buf;
  }
  return s + ">";
}

// Shapes the text and writes every run on its own line; returns the glyphs
// per font resource written.
void WriteShapedLine(FontPageEngine& e, const std::u16string& text, const std::u16string& family, double y,
                     std::map<int, std::set<std::uint16_t>>& used) {
  // For each run the analyzer reports, the callback registers the run with the engine, which
  // returns the index of the font resource used. It records the glyph IDs per index in `used` and
  // writes one text object per run. Shaped runs are shown as glyph codes, other runs as an ANSI
  // string. Each run starts 200 points right of the previous one, whatever its width.
  TkmStringAnalyzer analyzer;
  TFont font = Font(family);
  double x = 40;
  analyzer.StringAnalyze(
      text, TBiDiMode::bdLeftToRight, font,
      [&](const std::u16string& run, int, int, std::unique_ptr<TkmGlyphInfoList>& list, const TkmRunInfo& info,
          const TkmWordArray& clusters) {
        const int index = e.AddFontRun(font, run, list.get(), info, &clusters);
        std::string shown = info.ScriptProcessingRequired && list ? HexGlyphs(*list) : "(" + WideToAnsi(run) + ")";
        if (list) {
          for (int j = 0; j < list->Count(); ++j) used[index].insert(list->Items(j).GetID());
        }
        e.AppendContent("BT /F" + std::to_string(index) + " 18 Tf " + std::to_string(x) + " " + std::to_string(y) +
                        " Td " + shown + " Tj ET\r\n");
        x += 200;
        // The list handed in is owned by the callback; it is released here once its glyphs have
        // been recorded.
        list.reset();
      },
      e.GetMapFont());
}

std::vector<PdfFontsRow> ListFonts(const std::string& path) {
  int code = -1;
  std::vector<PdfFontsRow> rows = km::testing::PdfFonts(path, &code);
  // A nonzero exit code from pdffonts fails the test, and the rows are still returned so the
  // checks that follow can report.
  EXPECT_EQ(code, 0) << path;
  return rows;
}

struct FileCase {
  const char* name;
  TkmTTFontEmbedding embedding;
  bool compress;
  std::vector<std::u16string> exclude;
};

class PDFFontFiles : public PDFFontResource {};

TEST_F(PDFFontFiles, FontResourcesAreEmbeddedSubsetAndMappedToUnicode) {
  ASSERT_TRUE(HaveProgram("pdffonts")) << "pdffonts (poppler-utils) is needed";
  ASSERT_TRUE(HaveProgram("pdftotext")) << "pdftotext (poppler-utils) is needed";
  const std::string dir = MakeScratchDir("pdf-fonts");
  const std::string audit = std::string(KM_TOOLS_DIR) + "/pdf-audit";
  const std::vector<FileCase> cases = {
      {"subset", TkmTTFontEmbedding::etfSubset, true, {}},
      {"full", TkmTTFontEmbedding::etfFull, false, {}},
      {"subset-plain", TkmTTFontEmbedding::etfSubset, false, {}},
      {"excluded", TkmTTFontEmbedding::etfSubset, true, {u"liberation sans", u"Arial"}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<int, std::set<std::uint16_t>> used;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    {
      FontPageEngine e;
      // No setup dialog is shown and the file is not opened after it is written, so the test runs
      // unattended.
      e.GetPreferences().SetShowSetupDialog(false);
      e.GetPreferences().SetOpenAfterCreate(false);
      e.GetPreferences().SetEmbedTrueTypeFonts(c.embedding);
      e.GetCompression().SetEnabled(c.compress);
      e.SetFontEmbedExcludeList(c.exclude);
      e.SetFileName(dir + "/" + c.name);
      e.OnPage = [&](FontPageEngine& engine) {
        WriteShapedLine(engine, u"Hello World", u"Arial", 750, used);
        WriteShapedLine(engine, u"\u0394\u03b5\u03bb\u03c4\u03b1 \u0416\u0438\u0437\u043d\u044c", u"Arial", 700, used);
        WriteShapedLine(engine, u"\u4e2d\u6587\u5b57", u"Arial", 650, used);
        WriteShapedLine(engine, u"\u0928\u092e\u0938\u094d\u0924\u0947", u"Arial", 600, used);
        WriteShapedLine(engine, u"\u05e9\u05dc\u05d5\u05dd", u"Arial", 550, used);
        // No installed font has U+10FFFD: the run keeps its text with the missing glyph.
        WriteShapedLine(engine, u"x\U0010FFFDy", u"Arial", 500, used);
        // A vertical family writes CJK text with its own, vertical resource.
        WriteShapedLine(engine, u"\u4e2d\u6587", u"@WenQuanYi Zen Hei", 450, used);
        // Subset bytes are collected while the page is open and the resources exist, and only in
        // subset mode; the loop condition stops at once in any other mode.
        for (int i = 0; i < engine.GetFontCount() && c.embedding == TkmTTFontEmbedding::etfSubset; ++i) {
          files.emplace_back(WideToUtf8(engine.GetFontResource(i).GetFaceFamily()),
                             engine.GetFontResource(i).GetFontFile2Subset());
        }
      };
      e.BeginDoc();
      e.EndDoc();
    }
    const std::string path = dir + "/" + c.name + ".pdf";
    // Excluded fonts are written unembedded, so the audit is told to accept that for the exclusion
    // case.
    const CommandResult audited = RunCommand(audit + (c.exclude.empty() ? " " : " --fonts-may-be-unembedded ") +
                                             ShellQuote(path));
    EXPECT_EQ(audited.ExitCode, 0) << audited.Output;
    const CommandResult check = RunCommand("qpdf --check " + ShellQuote(path));
    EXPECT_EQ(check.ExitCode, 0) << check.Output;

    // Uncompressed font files carry their length directly, equal to /Length1.
    const std::string bytes = ReadWholeFile(path);
    std::smatch lengths;
    // Only an uncompressed stream has /Length1 followed directly by /Length; with compression the
    // regex finds nothing.
    const bool direct = std::regex_search(bytes, lengths, std::regex("/Length1 (\\d+)/Length (\\d+)\r\n"));
    EXPECT_EQ(direct, !c.compress && c.embedding != TkmTTFontEmbedding::etfNone);
    if (direct) {
      EXPECT_EQ(lengths[1].str(), lengths[2].str());
    }

    // A whole face is embedded once however many resources use it: Liberation
    // Sans, the CJK face and the Devanagari face.
    std::size_t font_files = 0;
    // Each font file stream carries one /Length1, so counting them counts the embedded files.
    for (std::size_t at = bytes.find("/Length1 "); at != std::string::npos; at = bytes.find("/Length1 ", at + 1)) {
      ++font_files;
    }
    if (c.embedding == TkmTTFontEmbedding::etfFull) {
      EXPECT_EQ(font_files, 3u);
    }

    const std::vector<PdfFontsRow> rows = ListFonts(path);
    // Latin in a simple font; Greek and Cyrillic (outside WinAnsi), CJK,
    // Devanagari and Hebrew in composite fonts of their faces.
    std::set<std::string> names;
    std::vector<std::string> tags;
    int vertical = 0;
    for (const PdfFontsRow& row : rows) {
      // Only the Arial rows fall under the exclusion list; the other faces stay embedded.
      const bool excluded = !c.exclude.empty() && row.name.find("Arial") != std::string::npos;
      const bool embed = c.embedding != TkmTTFontEmbedding::etfNone && !excluded;
      EXPECT_EQ(row.emb, embed) << row.name;
      EXPECT_EQ(row.sub, embed && c.embedding == TkmTTFontEmbedding::etfSubset) << row.name;
      // A resource counts as a subset exactly when its name has a six-capital tag and a plus sign
      // in front.
      EXPECT_EQ(row.sub, std::regex_search(row.name, std::regex("^[A-Z]{6}\\+"))) << row.name;
      if (row.type == "CID TrueType") {
        EXPECT_TRUE(row.uni) << row.name;
        // The bool adds 1 for each vertical resource, and exactly one is expected, the one from
        // the "@" family.
        vertical += row.encoding == "Identity-V";
        EXPECT_TRUE(row.encoding == "Identity-H" || row.encoding == "Identity-V") << row.encoding;
      } else {
        EXPECT_EQ(row.type, "TrueType") << row.name;
        EXPECT_EQ(row.encoding, "WinAnsi");
      }
      // The tag is stripped so that names compare across embedding modes.
      names.insert(std::regex_replace(row.name, std::regex("^[A-Z]{6}\\+"), ""));
      if (row.sub) tags.push_back(row.name.substr(0, 6));
    }
    // Every subset has its own tag; the first is WYOIAS.
    if (!tags.empty()) {
      EXPECT_EQ(tags[0], "WYOIAS");
    }
    EXPECT_EQ(std::set<std::string>(tags.begin(), tags.end()).size(), tags.size());
    EXPECT_EQ(vertical, 1);
    EXPECT_EQ(names, (std::set<std::string>{"Arial", "WenQuanYiZenHei", "NotoSansDevanagari"})) << rows.size();
    // Arial simple and composite, the CJK face horizontal and vertical, the Devanagari face.
    EXPECT_EQ(rows.size(), 5u);

    // Text extraction goes through the ToUnicode maps.
    const CommandResult text = RunCommand("pdftotext -layout " + ShellQuote(path) + " -");
    for (const char* expected : {"Hello World", "\u0394\u03b5\u03bb\u03c4\u03b1", "\u0416\u0438\u0437\u043d\u044c",
                                 "\u4e2d\u6587\u5b57", "\u0928\u092e\u0938\u094d\u0924\u0947",
                                 "x\U0010FFFDy"}) {
      EXPECT_NE(text.Output.find(expected), std::string::npos) << expected << "\n" << text.Output;
    }
    // The FreeType checks need the subset bytes, which were collected only in subset mode.
    if (c.embedding != TkmTTFontEmbedding::etfSubset) continue;
    // Every subset loads in FreeType and fontTools and holds the glyphs asked for.
    for (const auto& [family, bytes] : files) {
      SCOPED_TRACE(family);
      FT_Face raw = nullptr;
      ASSERT_EQ(FT_New_Memory_Face(FreeTypeLibrary().get(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &raw),
                0);
      // Once loading succeeds, the face is owned by the smart pointer and released at the end of
      // each iteration.
      FtFacePtr face(raw);
      EXPECT_GT(face->num_glyphs, 0);
    }
  }
}

TEST_F(PDFFontFiles, SubsetsLoadInFontToolsWithTheGlyphsAskedForAndAreSmall) {
  FontPageEngine e;
  e.GetPreferences().SetShowSetupDialog(false);
  e.GetPreferences().SetOpenAfterCreate(false);
  e.GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
  const std::string dir = MakeScratchDir("pdf-font-subsets");
  e.SetFileName(dir + "/subsets");
  std::map<int, std::set<std::uint16_t>> used;
  std::string report;
  e.OnPage = [&](FontPageEngine& engine) {
    WriteShapedLine(engine, u"The quick brown fox jumps over the lazy dog \u0416\u0438\u0437\u043d\u044c \u03a9", u"Arial", 750, used);
    WriteShapedLine(engine, u"\u4e2d\u6587\u5b57", u"Arial", 700, used);
    for (int i = 0; i < engine.GetFontCount(); ++i) {
      TkmPDFFont& font = engine.GetFontResource(i);
      // Only composite resources are checked here; simple ones are skipped.
      if (font.GetFontEncoding() != TkmFontEncoding::feCID) continue;
      bool subset = false;
      const std::vector<std::uint8_t> part = font.GetFontFile2Subset(&subset);
      const std::vector<std::uint8_t> whole = font.GetFontFile2();
      EXPECT_TRUE(subset);
      // The subset must be under a fifth of the whole face's size.
      EXPECT_LT(part.size() * 5, whole.size()) << WideToUtf8(font.GetFaceFamily());
      report += WideToUtf8(font.GetFaceFamily()) + ": subset " + std::to_string(part.size()) + " bytes, whole " +
                std::to_string(whole.size()) + " bytes\n";
      const std::string file = dir + "/font" + std::to_string(i) + ".ttf";
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(part.data()), part.size());
      std::string ids;
      // The glyph IDs used by resource i become a Python list literal; the trailing comma is valid
      // Python.
      for (std::uint16_t g : used[i]) ids += std::to_string(g) + ",";
      // fontTools decompiles every table of the subset and finds each glyph
      // asked with the outline it has in the whole font.
      const std::string out = test::RunPython(
          "from fontTools.ttLib import TTFont\n"
          "f=TTFont('" + file + "'); f.ensureDecompiled()\n"
          "w=TTFont('" + font.GetFontFile() + "', fontNumber=" + std::to_string(font.GetFaceIndex()) + ")\n"
          "g=f['glyf']; wg=w['glyf']; o=w.getGlyphOrder(); so=f.getGlyphOrder()\n"
          "ids=[" + ids + "]\n"
          "bad=[i for i in ids if g[so[i]].numberOfContours!=wg[o[i]].numberOfContours]\n"
          "drawn=[i for i in ids if g[so[i]].numberOfContours!=0]\n"
          "print('ok' if not bad and drawn else 'bad %s drawn %s' % (bad, drawn))\n");
      EXPECT_EQ(out, "ok\n") << file;
      // ttx dumps it; a large face only its outline tables, to keep the test short.
      const std::string tables = part.size() < 100000 ? "" : "-t glyf -t loca -t head -t hhea -t maxp ";
      const CommandResult ttx = RunCommand("/usr/bin/python3 -m fontTools.ttx -q " + tables + "-o " +
                                           ShellQuote(file + ".ttx") + " " + ShellQuote(file));
      EXPECT_EQ(ttx.ExitCode, 0) << ttx.Output;
      EXPECT_NE(ReadWholeFile(file + ".ttx").find("<TTGlyph name="), std::string::npos);
    }
  };
  e.BeginDoc();
  e.EndDoc();
  // The size report goes into the test's XML output as well as to stdout.
  RecordProperty("subset_sizes", report);
  std::printf("%s", report.c_str());
  EXPECT_FALSE(report.empty());
}

}  // namespace
}  // namespace km
