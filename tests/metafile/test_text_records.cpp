// Text records of the interpreter: alignment sets, character clean-up, font
// records and their sizes under mappings and transforms, strings with and
// without advances, reference points and alignments, current-position
// chains, clipping, opaque backgrounds, glyph-index strings, and records
// whose fields do not fit their size.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "../platform/kmTestFonts.h"
#include "MetafileTestKit.h"
#include "kmEmfTypes.h"
#include "kmFontCatalog.h"
#include "kmScreen.h"

namespace km::test {
namespace {

using namespace km::emf;
using A = TkmEMFAlignment;

// Setting the high bit in an EMR_SELECTOBJECT index selects a stock object rather than a handle
// from the table, so `kStock | 5` selects stock object 5.
constexpr std::uint32_t kStock = 0x80000000;

// The screen is held at 96 dpi and the font catalog is built from the test font directory for the
// whole life of each test, so font metrics and sizes do not depend on the host machine.
class TextRecords : public ::testing::Test {
 protected:
  // A metafile that selects a font (handle 1) of the given height and face, then the records of `body`.
  std::vector<std::string> RunText(const std::function<void(EmfBuilder&)>& body, std::int32_t height = -16,
                                   const std::u16string& face = u"Arial", int inputRes = 96) {
    EmfBuilder b;
    b.Rec(EMR_EXTCREATEFONTINDIRECTW, FontWords(1, height, face)).Rec(EMR_SELECTOBJECT, {1});
    body(b);
    // The fixture is replaced on every call, so TextItems and fixture->Engine always refer to the
    // latest run only; items from an earlier run are released here.
    fixture = std::make_unique<ItemsFixture>(inputRes);
    return fixture->Run(b.Bytes());
  }
  // Keeps the text items of the latest run in their original order and skips every other kind of
  // item; RunText must have been called first, or `fixture` is null.
  std::vector<TkmTextItem*> TextItems() {
    std::vector<TkmTextItem*> out;
    for (auto& item : fixture->Items())
      if (auto* t = dynamic_cast<TkmTextItem*>(item.get())) out.push_back(t);
    return out;
  }

  ScopedScreenResolution screen{96, 96};
  ScopedFontCatalog catalog{FontCatalog::FromDirectory(TestFontDir::Path())};
  std::unique_ptr<ItemsFixture> fixture;
};

// The flags are the GDI alignment bits: 1 update-CP, 2 right, 6 centre, 8 bottom, 24 baseline,
// 0x100 right-to-left. Zero maps to the three defaults. Baseline (24) contains the bottom bit, yet
// 24|2 = 26 must yield RIGHT and BASELINE, not BOTTOM.
TEST(TextAlignment, FlagWordsBecomeSets) {
  struct Case { std::uint32_t flags; TkmEMFAlignments set; };
  const std::vector<Case> cases = {
      {0, {A::TA_NOUPDATECP, A::TA_LEFT, A::TA_TOP}},
      {24 | 6 | 1, {A::TA_UPDATECP, A::TA_CENTER, A::TA_BASELINE}},
      {2 | 8, {A::TA_NOUPDATECP, A::TA_RIGHT, A::TA_BOTTOM}},
      {6 | 0x100, {A::TA_NOUPDATECP, A::TA_CENTER, A::TA_TOP, A::TA_RTLREADING}},
      {24 | 2, {A::TA_NOUPDATECP, A::TA_RIGHT, A::TA_BASELINE}},
  };
  for (const Case& c : cases) EXPECT_TRUE(SetAlignment(c.flags) == c.set) << c.flags;
}

// Typographic quote and prime forms map to plain or modifier characters, one per input character.
// The dropped set covers DEL and some C1 codes, while U+0080 and ordinary letters survive.
TEST(TextCharacters, MappingAndDecoding) {
  std::u16string mapped;
  for (char16_t c : std::u16string(u"It\u2019s \u2032\u066D\u02B9")) mapped += TkmMetafileProcessor::DoCharMapping(c);
  EXPECT_EQ(mapped, u"It\u02BCs '*'");
  for (char16_t c : {0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x017F, 0x0181})
    EXPECT_TRUE(TkmMetafileProcessor::IsDroppedByDecoding(c)) << int(c);
  for (char16_t c : {u'a', u'\u00E9', u'\u20AC', u'\u0080'})
    EXPECT_FALSE(TkmMetafileProcessor::IsDroppedByDecoding(c)) << int(c);
  // This plain TEST has no fixture, so it sets the screen itself: 16 pixels at 96 dpi is 16 × 72 /
  // 96 = 12 points.
  ScopedScreenResolution screen(96, 96);
  EXPECT_DOUBLE_EQ(TkmMetafileProcessor::GetSizeFromHeight(-16), 12.0);
}

// Worked sizes: world scale 2 turns 16 px into 32 px, which is 24 pt. A 1000→500 anisotropic map
// turns -32 into 16 px, which is 12 pt. Lometric -50 is 5 mm, about 18.9 px or 14.2 pt, which
// rounds to 14. The large cases give 149 × 0.75 = 111.75, which rounds to 112.
TEST_F(TextRecords, FontSizesFollowTheMappingAndTheTransform) {
  struct Case {
    const char* name;
    std::function<void(EmfBuilder&)> setup;
    std::int32_t height;
    int size;  // points at the device resolution
    int inputRes = 96;
  };
  const std::vector<Case> cases = {
      {"mode 0", [](EmfBuilder&) {}, -16, 12},
      {"text mode", [](EmfBuilder& b) { b.Rec(EMR_SETMAPMODE, {MM_TEXT}); }, -16, 12},
      {"world scale 2",
       [](EmfBuilder& b) { b.Rec(EMR_SETWORLDTRANSFORM, {F(2), F(0), F(0), F(2), F(0), F(0)}); }, -16, 24},
      {"anisotropic half",
       [](EmfBuilder& b) {
         b.Rec(EMR_SETMAPMODE, {MM_ANISOTROPIC}).Rec(EMR_SETWINDOWEXTEX, {1000, 1000}).Rec(EMR_SETVIEWPORTEXTEX, {500, 500});
       },
       -32, 12},
      {"lometric", [](EmfBuilder& b) { b.Rec(EMR_SETMAPMODE, {MM_LOMETRIC}); }, -50, 14},
      // A large font under a transform keeps its size (a 28-point title at 384 dpi).
      {"large with window extent",
       [](EmfBuilder& b) { b.Rec(EMR_SETWINDOWEXTEX, {100, 100}); }, -149, 112, 384},
      {"large with world transform",
       [](EmfBuilder& b) { b.Rec(EMR_SETWORLDTRANSFORM, {F(1), F(0), F(0), F(1), F(0), F(0)}); }, -149, 112, 384},
      // A transform read from a file can make the height too large for any
      // integer: it is held at a million pixels (750,000 points).
      {"em height under a huge transform",
       [](EmfBuilder& b) { b.Rec(EMR_SETWORLDTRANSFORM, {F(1e20f), F(0), F(0), F(1e20f), F(0), F(0)}); }, -16, 750000},
      {"cell height under a huge transform",
       [](EmfBuilder& b) { b.Rec(EMR_SETWORLDTRANSFORM, {F(1e20f), F(0), F(0), F(1e20f), F(0), F(0)}); }, 16, 750000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setup records come before font 2, so the mapping or transform is already in force when
    // that font is created and the string is drawn. Font 1 from RunText is only a default that
    // font 2 replaces.
    RunText(
        [&](EmfBuilder& b) {
          c.setup(b);
          b.Rec(EMR_EXTCREATEFONTINDIRECTW, FontWords(2, c.height, u"Arial")).Rec(EMR_SELECTOBJECT, {2});
          b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"x"));
        },
        -16, u"Arial", c.inputRes);
    const auto texts = TextItems();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->GetFont().GetSize(), c.size);
  }
}

// In FontWords, 800 is the weight, 900 is an escapement in tenths of a degree (so 90°), and the
// three flags are italic, underline and strike-out. The second font checks that weight 700 alone
// gives bold.
TEST_F(TextRecords, FontStylesNameAndEscapement) {
  RunText([](EmfBuilder& b) {
    b.Rec(EMR_EXTCREATEFONTINDIRECTW, FontWords(2, -16, u"Times New Roman", 800, 900, true, true, true));
    b.Rec(EMR_SELECTOBJECT, {2}).Rec(EMR_EXTTEXTOUTW, TextWords(10, 20, u"a"));
    b.Rec(EMR_EXTCREATEFONTINDIRECTW, FontWords(3, -16, u"Arial", 700)).Rec(EMR_SELECTOBJECT, {3});
    b.Rec(EMR_EXTTEXTOUTW, TextWords(10, 20, u"b"));
  });
  const auto texts = TextItems();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->GetFont().GetName(), u"Times New Roman");
  EXPECT_FALSE(texts[0]->GetFont().IsBold());  // 800 is not bold, only 700 is
  EXPECT_TRUE(texts[0]->GetFont().IsItalic());
  EXPECT_TRUE(texts[0]->GetFont().GetStyle().Contains(TFontStyle::fsUnderline));
  EXPECT_TRUE(texts[0]->GetFont().GetStyle().Contains(TFontStyle::fsStrikeOut));
  EXPECT_EQ(texts[0]->GetRotationAngle(), 90);
  EXPECT_TRUE(texts[1]->GetFont().IsBold());
}

// Ascent and cell height are read from the catalog's own font instead of being hard-coded, so the
// expected tops follow whatever metrics the test fonts have.
TEST_F(TextRecords, StringsBecomeItemsAtTheirTopLeftCorner) {
  // Liberation Sans at 16 pixels: ascent 15, cell height 19 (rounded metrics).
  double ascent = 0, cell = 0;
  {
    TFont f;
    f.SetName(u"Arial");
    f.SetHeight(-16);
    const TTextMetric tm = FontCatalog::Default().CreateFont(f)->GetTextMetrics();
    ascent = tm.tmAscent;
    cell = tm.tmHeight;
  }
  // This guards against a failed font lookup. Zero metrics would make the baseline and bottom
  // cases equal to the top case and hide errors.
  ASSERT_GT(ascent, 10);
  const std::vector<std::int32_t> dx = {10, 10, 10, 10};  // 40 pixels
  struct Case {
    std::uint32_t align;
    double x, y;
  };
  // The advances total 40 px, so a centred string starting at 100 has its left edge at 100 − 20 =
  // 80, and a right-aligned one at 60. Baseline and bottom alignment raise the top by the ascent
  // or by the cell height.
  const std::vector<Case> cases = {
      {TA_LEFT | TA_TOP, 100, 50},
      {TA_LEFT | TA_BASELINE, 100, 50 - ascent},
      {TA_LEFT | TA_BOTTOM, 100, 50 - cell},
      {TA_CENTER | TA_TOP, 80, 50},
      {TA_RIGHT | TA_TOP, 60, 50},
      {TA_RIGHT | TA_BASELINE, 60, 50 - ascent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    RunText([&](EmfBuilder& b) {
      b.Rec(EMR_SETTEXTALIGN, {c.align}).Rec(EMR_EXTTEXTOUTW, TextWords(100, 50, u"Text", true, 0, dx));
    });
    const auto texts = TextItems();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NEAR(texts[0]->GetX(), c.x, 1e-9);
    EXPECT_NEAR(texts[0]->GetY(), c.y, 1e-9);
    EXPECT_TRUE(texts[0]->GetIsFromMetafile());
    EXPECT_EQ(texts[0]->GetCharSpaceArray(), std::vector<double>({10, 10, 10, 10}));
  }
}

// With a 90° escapement the baseline points up the page, so the top-left corner shifts sideways in
// x while y stays at the reference point.
TEST_F(TextRecords, RotatedBaselineTextMovesAcrossItsDirection) {
  RunText([](EmfBuilder& b) {
    b.Rec(EMR_EXTCREATEFONTINDIRECTW, FontWords(2, -16, u"Arial", 400, 900)).Rec(EMR_SELECTOBJECT, {2});
    b.Rec(EMR_SETTEXTALIGN, {TA_BASELINE}).Rec(EMR_EXTTEXTOUTW, TextWords(100, 200, u"Up"));
  });
  const auto texts = TextItems();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->GetRotationAngle(), 90);
  EXPECT_LT(texts[0]->GetX(), 100 - 10);  // the top lies to the left of the upward baseline
  EXPECT_NEAR(texts[0]->GetY(), 200, 1e-9);
}

// Without advances the shift comes from the engine's own measure with the item's font. The width
// guard makes sure a zero measure cannot make the check pass trivially.
TEST_F(TextRecords, RightAndCentreAlignedTextWithoutAdvancesIsShiftedByItsWidth) {
  for (std::uint32_t align : {TA_RIGHT, TA_CENTER}) {
    RunText([&](EmfBuilder& b) {
      b.Rec(EMR_SETTEXTALIGN, {align}).Rec(EMR_EXTTEXTOUTW, TextWords(300, 50, u"Measured"));
    });
    const auto texts = TextItems();
    ASSERT_EQ(texts.size(), 1u);
    const double width = fixture->Engine.TextSizeW(u"Measured", texts[0]->GetFont()).cx;
    ASSERT_GT(width, 40);
    EXPECT_NEAR(texts[0]->GetX(), 300 - (align == TA_RIGHT ? width : width / 2), 1e-9) << align;
  }
}

// With TA_UPDATECP the record coordinates (0,0) are ignored. The first string starts at the MoveTo
// point 40 and moves the position by its advances 7 + 8 = 15, reaching 55. The second string,
// which has no advances, moves it by its measured width.
TEST_F(TextRecords, CurrentPositionChainsStringsOneAfterAnother) {
  RunText([](EmfBuilder& b) {
    b.Rec(EMR_SETTEXTALIGN, {TA_UPDATECP}).Rec(EMR_MOVETOEX, {40, 30});
    b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"ab", true, 0, {7, 8}));
    b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"cd"));
    b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"ef"));
  });
  const auto texts = TextItems();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_DOUBLE_EQ(texts[0]->GetX(), 40);
  EXPECT_DOUBLE_EQ(texts[1]->GetX(), 55);
  const double cd = fixture->Engine.TextSizeW(u"cd", texts[1]->GetFont()).cx;
  EXPECT_DOUBLE_EQ(texts[2]->GetX(), 55 + cd);
  for (const TkmTextItem* t : texts) EXPECT_DOUBLE_EQ(t->GetY(), 30);
}

TEST_F(TextRecords, ColoursBackgroundClipAndDirection) {
  // The opaque record produces a background rectangle first, in the background colour 0x00FFFF,
  // and then a text item that carries its clip box. After the switch to transparent mode and
  // right-to-left reading, the Hebrew string is flagged " rtl wide".
  const auto items = RunText([](EmfBuilder& b) {
    b.Rec(EMR_SETTEXTCOLOR, {0x0000FF}).Rec(EMR_SETBKCOLOR, {0x00FFFF});
    b.Rec(EMR_EXTTEXTOUTW, TextWords(10, 20, u"opaque", true, ETO_OPAQUE | ETO_CLIPPED, {}, TRect{5, 15, 90, 40}));
    b.Rec(EMR_SETBKMODE, {TRANSPARENT}).Rec(EMR_SETTEXTALIGN, {0x100});
    b.Rec(EMR_EXTTEXTOUTW, TextWords(10, 60, u"\u05E9\u05DC"));
  });
  // The check uses at least four items because the output ends with an EOF entry after the
  // rectangle and the two texts.
  ASSERT_GE(items.size(), 4u);
  EXPECT_EQ(items[0], "Rectangle 5,15 90,40 P000000/1/clear B00FFFF");
  EXPECT_EQ(items[1], "Text 'opaque' at 10,20 font Arial/12 angle 0 align l clip 5,15,90,40 B00FFFF");
  // Index 1 of TextItems is the Hebrew string, which is items[2] in the full output because the
  // rectangle comes first.
  EXPECT_EQ(TextItems().at(1)->GetLines().Get(0), u"\u05E9\u05DC");
  EXPECT_NE(items[2].find(" rtl wide"), std::string::npos) << items[2];
  EXPECT_EQ(TextItems()[0]->GetFont().GetColor(), 0x0000FFu);
}

// The fill colour comes from the background colour, not the selected brush, so the null brush does
// not stop the fill. The inverted rectangle {0,0,-1,-1} produces nothing at all, which leaves only
// EOF.
TEST_F(TextRecords, OpaqueRectangleOfAnEmptyStringIsFilled) {
  const auto items = RunText([](EmfBuilder& b) {
    b.Rec(EMR_SETBKCOLOR, {0x808080}).Rec(EMR_SELECTOBJECT, {kStock | 5});  // NULL_BRUSH selected
    b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"", true, ETO_OPAQUE, {}, TRect{1, 2, 30, 40}));
    b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"", true, ETO_OPAQUE, {}, TRect{0, 0, -1, -1}));
  });
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], "Rectangle 1,2 30,40 P000000/1/clear B808080");
  EXPECT_EQ(items[1], "EOF");
}

// A dropped character adds its advance to the character kept before it. In the wide record, a gets
// 1 + 2 = 3 and b gets 3 + 4 = 7. In the ANSI record, é gets 7 + 8 = 15. The explicit lengths keep
// the embedded NULs in the strings.
TEST_F(TextRecords, DroppedCharactersHandTheirAdvancesOn) {
  RunText([](EmfBuilder& b) {
    b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, std::u16string(u"a\u0081b\0c", 5), true, 0, {1, 2, 3, 4, 5}));
    b.Rec(EMR_EXTTEXTOUTA, TextWords(0, 0, std::u16string(u"x\u00E9\0y", 4), false, 0, {6, 7, 8, 9}));
  });
  const auto texts = TextItems();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->GetLines().Get(0), u"abc");
  EXPECT_EQ(texts[0]->GetCharSpaceArray(), std::vector<double>({3, 7, 5}));
  EXPECT_EQ(texts[1]->GetLines().Get(0), u"x\u00E9y");
  EXPECT_EQ(texts[1]->GetCharSpaceArray(), std::vector<double>({6, 15, 9}));
  EXPECT_FALSE(texts[1]->GetIsWideString());
}

// The last font argument, 2, is the symbol character set. U+F081 is dropped because of its low
// byte, and the string is not wide. After handle 1 (Arial) is selected again, U+0081 stays in a
// wide string, so dropping applies only to decoded text.
TEST_F(TextRecords, SymbolFontTextIsNeverWideAndAlwaysDecoded) {
  RunText([](EmfBuilder& b) {
    b.Rec(EMR_EXTCREATEFONTINDIRECTW, FontWords(2, -16, u"KmTest Symbol", 400, 0, false, false, false, 2));
    b.Rec(EMR_SELECTOBJECT, {2}).Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"\uF020\uF081\uF0B7"));
    b.Rec(EMR_SELECTOBJECT, {1}).Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"\u0141\u0081"));
  });
  const auto texts = TextItems();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_FALSE(texts[0]->GetIsWideString());
  EXPECT_EQ(texts[0]->GetLines().Get(0), u"\uF020\uF0B7");
  EXPECT_TRUE(texts[1]->GetIsWideString());
  EXPECT_EQ(texts[1]->GetLines().Get(0), u"\u0141\u0081");
}

// Text in "Symbol" or "Wingdings", which are not installed, comes out as the
// characters those fonts draw for its codes (plain or moved to U+F0xx, wide
// or ANSI records), shown by a face that has them.
TEST_F(TextRecords, SymbolFontCodesBecomeTheirCharacters) {
  // The second string has four codes but expects three characters, because U+F07F has no character
  // and is left out. The ANSI record is also expected to come out wide once its codes are mapped.
  RunText([](EmfBuilder& b) {
    b.Rec(EMR_EXTCREATEFONTINDIRECTW, FontWords(2, -16, u"Symbol", 400, 0, false, false, false, 2));
    b.Rec(EMR_SELECTOBJECT, {2});
    b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"abg", true, 0, {5, 6, 7}));
    b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 20, u"\uF061\uF0D6\uF07F\uF0B3"));
    b.Rec(EMR_EXTTEXTOUTA, TextWords(0, 40, u"p\u00A5", false));
    b.Rec(EMR_EXTCREATEFONTINDIRECTW, FontWords(3, -16, u"WINGDINGS", 400, 0, false, false, false, 2));
    b.Rec(EMR_SELECTOBJECT, {3});
    b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 60, u"\uF0FCl\u00E8\uF0FE"));
  });
  const auto texts = TextItems();
  ASSERT_EQ(texts.size(), 4u);
  const std::u16string expected[] = {u"\u03B1\u03B2\u03B3", u"\u03B1\u221A\u2265", u"\u03C0\u221E",
                                     u"\u2713\u25CF\u2794\u2611"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(texts[i]->GetLines().Get(0), expected[i]) << i;
    EXPECT_EQ(texts[i]->GetFont().GetName(), u"DejaVu Sans") << i;
    EXPECT_TRUE(texts[i]->GetIsWideString()) << i;
  }
  // The advances stay with their characters; a code the font has no
  // character for hands its advance on.
  EXPECT_EQ(texts[0]->GetCharSpaceArray(), std::vector<double>({5, 6, 7}));
}

// The flag 0x10 is ETO_GLYPH_INDEX. glyphOf looks up a character's glyph index in a named face,
// and the two faces must number 'K' differently. That way a correct 'K' in both records shows that
// each record was read with its own font.
TEST_F(TextRecords, GlyphIndicesAreReadWithTheFontOfTheirRecord) {
  auto glyphOf = [](const std::u16string& family, char16_t c) {
    TFont f;
    f.SetName(family);
    f.SetHeight(-100);
    return static_cast<std::int32_t>(FontCatalog::Default().CreateFont(f)->Face().GetGlyphIndex(c));
  };
  const std::int32_t dejavuK = glyphOf(u"DejaVu Sans", u'K');
  const std::int32_t dejavuZhe = glyphOf(u"DejaVu Sans", u'\u0416');
  const std::int32_t libK = glyphOf(u"WenQuanYi Zen Hei", u'K');
  ASSERT_NE(dejavuK, 0);
  ASSERT_NE(dejavuZhe, 0);
  ASSERT_NE(libK, dejavuK) << "the two faces must number their glyphs differently";
  RunText([&](EmfBuilder& b) {
    std::u16string first{static_cast<char16_t>(dejavuK), static_cast<char16_t>(dejavuZhe)};
    b.Rec(EMR_EXTCREATEFONTINDIRECTW, FontWords(2, -16, u"DejaVu Sans")).Rec(EMR_SELECTOBJECT, {2});
    b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, first, true, 0x10));
    b.Rec(EMR_EXTCREATEFONTINDIRECTW, FontWords(3, -16, u"WenQuanYi Zen Hei")).Rec(EMR_SELECTOBJECT, {3});
    b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, std::u16string(1, static_cast<char16_t>(libK)), true, 0x10));
    // A glyph the face does not map to any character is left out.
    b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, std::u16string{static_cast<char16_t>(libK), 0xFFF0}, true, 0x10, {4, 5}));
  });
  const auto texts = TextItems();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0]->GetLines().Get(0), u"K\u0416");
  EXPECT_EQ(texts[1]->GetLines().Get(0), u"K");
  EXPECT_EQ(texts[2]->GetLines().Get(0), u"K");
  EXPECT_EQ(texts[2]->GetCharSpaceArray(), std::vector<double>({9}));
}

TEST_F(TextRecords, FieldsThatDoNotFitTheRecordSkipIt) {
  struct Case {
    const char* name;
    std::function<void(EmfBuilder&)> record;
    std::size_t texts;
  };
  // These helpers overwrite single words of the TextWords output: word 9 is the character count,
  // and words 10 and 16 are the string and advance offsets. Each helper takes a copy, so the
  // original record words are unchanged.
  auto withCount = [](std::vector<std::int64_t> w, std::int64_t n) {
    w[9] = n;
    return w;
  };
  auto withOffsets = [](std::vector<std::int64_t> w, std::int64_t offString, std::int64_t offDx) {
    w[10] = offString;
    w[16] = offDx;
    return w;
  };
  // 0x2000 is ETO_PDY, which needs an x and y advance pair for each character: four values fit two
  // characters, two do not. The 11-word record ends before its string. The two-word font record
  // still lets the text through, drawn in Arial.
  const std::vector<Case> cases = {
      {"fits", [](EmfBuilder& b) { b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"ok", true, 0, {1, 2})); }, 1},
      {"count past the end",
       [&](EmfBuilder& b) { b.Rec(EMR_EXTTEXTOUTW, withCount(TextWords(0, 0, u"ok", true, 0, {1, 2}), 100000)); }, 0},
      {"huge count", [&](EmfBuilder& b) { b.Rec(EMR_EXTTEXTOUTW, withCount(TextWords(0, 0, u"ok"), 0xFFFFFFFF)); }, 0},
      {"string offset past the end",
       [&](EmfBuilder& b) { b.Rec(EMR_EXTTEXTOUTW, withOffsets(TextWords(0, 0, u"ok", true, 0, {1, 2}), 4000, 80)); }, 0},
      {"advances past the end",
       [&](EmfBuilder& b) { b.Rec(EMR_EXTTEXTOUTW, withOffsets(TextWords(0, 0, u"ok", true, 0, {1, 2}), 76, 84)); }, 0},
      {"x and y advances",
       [](EmfBuilder& b) { b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"ok", true, 0x2000, {3, 0, 4, 0})); }, 1},
      {"x advances only with ETO_PDY",
       [](EmfBuilder& b) { b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"ok", true, 0x2000, {3, 4})); }, 0},
      {"short record", [](EmfBuilder& b) { b.Rec(EMR_EXTTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, 5, 5, 2, 76}); }, 0},
      {"short font record", [](EmfBuilder& b) { b.Rec(EMR_EXTCREATEFONTINDIRECTW, {2, -16}).Rec(EMR_SELECTOBJECT, {2}).Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"ok")); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunText(c.record);
    const auto texts = TextItems();
    ASSERT_EQ(texts.size(), c.texts);
    if (c.texts == 1) {
      EXPECT_EQ(texts[0]->GetLines().Get(0), u"ok");
      EXPECT_EQ(texts[0]->GetFont().GetName(), u"Arial");
    }
  }
  // With ETO_PDY, only the x member of each pair becomes a character spacing; the y values 9 are
  // discarded.
  RunText([](EmfBuilder& b) { b.Rec(EMR_EXTTEXTOUTW, TextWords(0, 0, u"ok", true, 0x2000, {3, 9, 4, 9})); });
  EXPECT_EQ(TextItems().at(0)->GetCharSpaceArray(), std::vector<double>({3, 4}));
}

// At 384 dpi the input is four times the screen resolution. Positions are divided by four (800 −
// 80 = 720 gives 180, and 400 gives 100), while the advances keep their device values 40, 40.
// Height 64 × 0.75 gives 48.
TEST_F(TextRecords, MetafileResolutionAdvancesStayInDevicePixels) {
  RunText(
      [](EmfBuilder& b) {
        b.Rec(EMR_SETTEXTALIGN, {TA_RIGHT}).Rec(EMR_EXTTEXTOUTW, TextWords(800, 400, u"ab", true, 0, {40, 40}));
      },
      -64, u"Arial", 384);
  const auto texts = TextItems();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->GetFont().GetSize(), 48);  // 12 points at four times the screen's resolution
  EXPECT_EQ(texts[0]->GetCharSpaceArray(), std::vector<double>({40, 40}));
  EXPECT_DOUBLE_EQ(texts[0]->GetX(), 200 - 20);  // 80 device pixels are 20 native ones
  EXPECT_DOUBLE_EQ(texts[0]->GetY(), 100);
}

}  // namespace
}  // namespace km::test
