// Text in every script, drawn with TextOut and TextBox and read back from
// real files: the text that pdftotext and mutool extract, the faces pdffonts
// lists, the glyphs the content draws (no missing glyph where an installed
// face has one), the place of marks against a HarfBuzz and FreeType rendering
// of the same text, the ends of aligned and justified lines, vertical CJK,
// and the reuse of pictures across brush changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <hb-ft.h>
#include <hb.h>

#include "../platform/kmTestFonts.h"
#include "graphics_tools.h"
#include "image_tools.h"
#include "kmCodePage.h"
#include "kmFontCatalog.h"
#include "kmFontHandles.h"
#include "kmJpegImage.h"
#include "kmMetafile.h"
#include "kmMetafileCanvas.h"
#include "kmPDFEng.h"
#include "kmPngImage.h"
#include "kmScreen.h"
#include "pdf_tools.h"

namespace km {
namespace {

using namespace km::testing;

TFont Font(const std::u16string& family, int size, bool bold = false) {
  TFont f;
  f.SetName(family);
  f.SetSize(size);
  f.SetColor(clBlack);
  if (bold) f.SetStyle({TFontStyle::fsBold});
  return f;
}

// The characters poppler wraps a right-to-left stretch of a line in.
std::string WithoutBidiMarks(const std::string& utf8) {
  std::u16string s = Utf8ToWide(utf8);
  std::u16string out;
  for (char16_t c : s) {
    if ((c >= 0x202A && c <= 0x202E) || c == 0x200E || c == 0x200F) continue;
    out += c;
  }
  return WideToUtf8(out);
}

std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \n\f\r");
  const auto e = s.find_last_not_of(" \n\f\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string WithoutBlanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != ' ' && c != '\n' && c != '\f') out += c;
  }
  return out;
}

// Non-empty lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = Trimmed(line);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

class Scripts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HaveProgram("pdftotext")) << "pdftotext (poppler-utils) is needed";
    ASSERT_TRUE(HaveProgram("mutool")) << "mutool (mupdf-tools) is needed";
    dir = MakeScratchDir(std::string("scripts-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // Writes `name`.pdf with the drawing of `draw`; returns its path.
  std::string Write(const std::string& name, const std::function<void(TkmPDFEngine&)>& draw, int res = 96) {
    const std::string path = dir + "/" + name + ".pdf";
    auto e = NewLetterEngine<TkmPDFEngine>(path, res);
    e->GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
    e->BeginDoc();
    draw(*e);
    e->EndDoc();
    const CommandResult audit = RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") + " " + ShellQuote(path));
    EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
    return path;
  }
  static std::string Poppler(const std::string& path, const std::string& options = "") {
    const CommandResult r = RunCommand("pdftotext " + options + " " + ShellQuote(path) + " -");
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return r.Output;
  }
  static std::string MuPdf(const std::string& path) {
    // mutool's own warnings (on standard error) are not the text.
    const CommandResult r = RunCommand("(mutool draw -q -F txt " + ShellQuote(path) + " 2>/dev/null)");
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return r.Output;
  }

  ScopedScreenResolution screen{96, 96};
  ScopedFontCatalog catalog{FontCatalog::FromDirectory(test::TestFontDir::ScriptsPath())};
  std::string dir;
};

// ---- Copied text ----------------------------------------------------------------

struct Sample {
  const char* label;
  std::u16string text;
  std::u16string family;
  bool mixed = false;  // left-to-right and right-to-left text on one line
};

// The samples of the issue and those of the analysis tests, each on a line
// of its own.
const std::vector<Sample>& ExtractionSamples() {
  static const std::vector<Sample> samples = {
      {"Devanagari pre-base vowel signs", u"\u0939\u093f\u0928\u094d\u0926\u0940 \u0915\u093f\u0924\u093e\u092c",
       u"Noto Sans Devanagari"},
      {"Devanagari anusvara", u"\u0932\u093f\u0916\u093e \u0932\u0902\u092c\u093e", u"Noto Sans Devanagari"},
      {"Devanagari conjuncts", u"\u0928\u092e\u0938\u094d\u0924\u0947", u"Arial"},
      {"Thai sara am with tone", u"\u0e19\u0e49\u0e33", u"Noto Sans Thai"},
      {"Thai sara am", u"\u0e04\u0e33", u"Noto Sans Thai"},
      {"Thai", u"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", u"Arial"},
      {"Hebrew", u"\u05e9\u05dc\u05d5\u05dd", u"Arial"},
      {"Hebrew with points", u"\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd \u05d1\u05bc\u05b0\u05e8\u05b5\u05d0\u05e9\u05b4\u05c1\u05d9\u05ea",
       u"Noto Sans Hebrew"},
      {"Arabic with lam-alef", u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064a\u0643\u0645", u"Noto Sans Arabic"},
      {"Arabic ligatures", u"\u0639\u0644\u0649 \u0644\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", u"Noto Sans Arabic"},
      {"Arabic in a Latin font", u"\u0633\u0644\u0627\u0645", u"Arial"},
      {"Greek", u"\u0394\u03b5\u03bb\u03c4\u03b1", u"DejaVu Sans"},
      {"Cyrillic", u"\u0416\u0438\u0437\u043d\u044c", u"Arial"},
      {"CJK", u"\u4e2d\u6587\u5b57", u"Arial"},
      {"Latin", u"Hello", u"Arial"},
      {"beyond the basic plane", u"a\U0001F0A1b", u"Arial"},
      {"mixed Arabic", u"Hello \u0645\u0631\u062d\u0628\u0627 World", u"Noto Sans Arabic", true},
      {"mixed Hebrew", u"Hello \u05e9\u05dc\u05d5\u05dd World", u"Noto Sans Hebrew", true},
      {"mixed Thai", u"Hello \u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35 World", u"Noto Sans Thai"},
      {"mixed Devanagari", u"Hello \u0928\u092e\u0938\u094d\u0924\u0947 World", u"Noto Sans Devanagari"},
  };
  return samples;
}

TEST_F(Scripts, EverySampleIsExtractedAsItsSourceText) {
  const std::vector<Sample>& samples = ExtractionSamples();
  const std::string path = Write("samples", [&](TkmPDFEngine& e) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      e.SetFont(Font(samples[i].family, 14));
      e.TextOut(40, 40 + 40 * static_cast<double>(i), samples[i].text);
    }
  });
  const std::vector<std::string> mupdf = Lines(MuPdf(path));
  const std::vector<std::string> poppler = Lines(Poppler(path));
  ASSERT_EQ(mupdf.size(), samples.size()) << MuPdf(path);
  ASSERT_EQ(poppler.size(), samples.size()) << Poppler(path);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(samples[i].label);
    const std::string source = WideToUtf8(samples[i].text);
    // mutool takes the text in the order of the content.
    EXPECT_EQ(mupdf[i], source);
    // pdftotext orders a line by position and marks right-to-left stretches;
    // in a line of both directions it moves the blank between them into the
    // right-to-left stretch, so there the letters are compared without blanks.
    if (samples[i].mixed) {
      EXPECT_EQ(WithoutBlanks(WithoutBidiMarks(poppler[i])), WithoutBlanks(source)) << poppler[i];
    } else {
      EXPECT_EQ(WithoutBidiMarks(poppler[i]), source);
    }
  }
}

// A glyph that stands for different text in different places gets a code
// for each: the ToUnicode map gives every code one text.
TEST_F(Scripts, AGlyphWithTwoMeaningsIsWrittenWithTwoCodes) {
  const std::string path = Write("meanings", [](TkmPDFEngine& e) {
    e.SetFont(Font(u"Noto Sans Devanagari", 14));
    e.TextOut(40, 40, u"\u0939\u093f \u0915\u093f");  // the vowel sign i stands before two consonants
  });
  const std::string out = test::RunPython(
      "import pikepdf\n"
      "p=pikepdf.open('" + path + "')\n"
      "f=p.pages[0].Resources.Font\n"
      "for k in f:\n"
      "  d=f[k].DescendantFonts[0]\n"
      "  m=d.CIDToGIDMap.read_bytes()\n"
      "  cmap=f[k].ToUnicode.read_bytes().decode('latin1')\n"
      "  import re\n"
      "  pairs=re.findall(r'<([0-9A-F]{4})><([0-9A-F]+)>', cmap)\n"
      "  glyphs={}\n"
      "  for code,text in pairs:\n"
      "    c=int(code,16); g=(m[2*c]<<8)|m[2*c+1]\n"
      "    glyphs.setdefault(g,set()).add(text)\n"
      "  print(max(len(v) for v in glyphs.values()))\n");
  // Some glyph (the vowel sign, drawn before its consonant) carries two texts.
  EXPECT_EQ(out, "2\n");
  EXPECT_EQ(Trimmed(MuPdf(path)), "\u0939\u093f \u0915\u093f");
}

// ---- Missing glyphs and fallback -----------------------------------------------------

// The number of glyphs the page content draws with glyph 0 (.notdef), found
// through each font's encoding, CIDToGIDMap and embedded font file.
int NotdefCount(const std::string& path) {
  const std::string out = test::RunPython(
      "import io, pikepdf\n"
      "from fontTools.ttLib import TTFont\n"
      "p=pikepdf.open('" + path + "')\n"
      "count=0\n"
      "for page in p.pages:\n"
      "  fonts=page.Resources.Font\n"
      "  cur=None\n"
      "  for operands, op in pikepdf.parse_content_stream(page):\n"
      "    op=str(op)\n"
      "    if op=='Tf':\n"
      "      f=fonts[str(operands[0])]\n"
      "      if f.Subtype=='/Type0':\n"
      "        d=f.DescendantFonts[0]\n"
      "        m=d.get('/CIDToGIDMap')\n"
      "        data=None if m is None or isinstance(m, pikepdf.Name) else m.read_bytes()\n"
      "        cur=('cid',data)\n"
      "      else:\n"
      "        tt=TTFont(io.BytesIO(f.FontDescriptor.FontFile2.read_bytes()))\n"
      "        cur=('simple',tt.getBestCmap() or {})\n"
      "    elif op in ('Tj','TJ'):\n"
      "      items=operands[0] if op=='TJ' else [operands[0]]\n"
      "      for s in items:\n"
      "        if not isinstance(s, pikepdf.String): continue\n"
      "        b=bytes(s)\n"
      "        if cur[0]=='cid':\n"
      "          for i in range(0,len(b)-1,2):\n"
      "            c=(b[i]<<8)|b[i+1]\n"
      "            g=c if cur[1] is None else ((cur[1][2*c]<<8)|cur[1][2*c+1] if 2*c+1<len(cur[1]) else 0)\n"
      "            count+= g==0\n"
      "        else:\n"
      "          for ch in b.decode('cp1252', errors='replace'):\n"
      "            count+= ord(ch) not in cur[1]\n"
      "print(count)\n");
  return std::stoi(out.empty() ? "-1" : out);
}

TEST_F(Scripts, CharactersAFaceLacksComeFromAFaceThatHasThem) {
  struct Case {
    const char* label;
    std::u16string family;
    std::u16string text;
  };
  // Each face's OS/2 ranges claim Basic Latin, its character map lacks the letters.
  const std::vector<Case> cases = {
      {"Arabic face", u"Noto Sans Arabic", u"Hello \u0645\u0631\u062d\u0628\u0627 World"},
      {"Hebrew face", u"Noto Sans Hebrew", u"Hello \u05e9\u05dc\u05d5\u05dd World"},
      {"Thai face", u"Noto Sans Thai", u"Hello \u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35 World"},
      {"Devanagari face", u"Noto Sans Devanagari", u"Hello \u0928\u092e\u0938\u094d\u0924\u0947 World"},
      {"Latin only, in the Arabic face", u"Noto Sans Arabic", u"Plain words"},
      {"a symbol beyond the basic plane", u"Arial", u"card \U0001F0A1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = Write("fallback", [&](TkmPDFEngine& e) {
      e.SetFont(Font(c.family, 14));
      e.TextOut(40, 40, c.text);
    });
    EXPECT_EQ(NotdefCount(path), 0);
    EXPECT_EQ(Trimmed(MuPdf(path)), WideToUtf8(c.text));
    // The face asked for keeps the characters it has.
    bool asked = false;
    const std::string base = std::regex_replace(WideToUtf8(c.family), std::regex(" "), "");
    for (const PdfFontsRow& row : PdfFonts(path)) asked = asked || row.name.find(base) != std::string::npos;
    EXPECT_TRUE(asked || c.family == u"Arial");
  }
  // A character no installed face has is the only glyph 0.
  const std::string path = Write("nowhere", [](TkmPDFEngine& e) {
    e.SetFont(Font(u"Arial", 14));
    e.TextOut(40, 40, u"x\U0010FFFDy");
  });
  EXPECT_EQ(NotdefCount(path), 1);
}

TEST_F(Scripts, AControlCharacterKeepsTheLineInItsFace) {
  struct Case {
    const char* label;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {"tab", u"Name:\tValue"},
      {"line feed", u"first\nsecond"},
      {"carriage return", u"first\rsecond"},
      {"start of heading", u"a\u0001b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = Write("control", [&](TkmPDFEngine& e) {
      e.SetFont(Font(u"Arial", 14));
      e.TextOut(40, 40, c.text);
    });
    const std::vector<PdfFontsRow> rows = PdfFonts(path);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].name.find("Arial"), std::string::npos) << rows[0].name;
    EXPECT_EQ(NotdefCount(path), 0);
  }
}

// The font files of the directory whose outlines each embedded face holds:
// fontTools compares every drawn glyph of the embedded file with the glyph of
// the same index in each candidate file.
std::vector<std::string> EmbeddedFaceFiles(const std::string& path, const std::string& fonts) {
  const std::string out = test::RunPython(
      "import io, os, glob, pikepdf\n"
      "from fontTools.ttLib import TTFont\n"
      "p=pikepdf.open('" + path + "')\n"
      "files=sorted(glob.glob('" + fonts + "/*.ttf'))\n"
      "sources={f: TTFont(f) for f in files}\n"
      "for k,f in p.pages[0].Resources.Font.items():\n"
      "  d=f.DescendantFonts[0] if f.Subtype=='/Type0' else f\n"
      "  tt=TTFont(io.BytesIO(d.FontDescriptor.FontFile2.read_bytes()))\n"
      "  glyf=tt['glyf']; order=tt.getGlyphOrder()\n"
      "  drawn=[i for i,n in enumerate(order) if i>0 and glyf[n].numberOfContours>0]\n"
      "  for name,src in sources.items():\n"
      "    so=src.getGlyphOrder(); sg=src['glyf']\n"
      "    if len(so)!=len(order): continue\n"
      "    same=all(sg[so[i]].numberOfContours==glyf[order[i]].numberOfContours and\n"
      "             list(sg[so[i]].getCoordinates(sg)[0])==list(glyf[order[i]].getCoordinates(glyf)[0]) for i in drawn)\n"
      "    if same and drawn: print(os.path.basename(name))\n");
  std::vector<std::string> files;
  std::istringstream in(out);
  for (std::string f; in >> f;) files.push_back(f);
  return files;
}

TEST_F(Scripts, FallbackKeepsTheWeightAndPrefersThePlainDesign) {
  struct Case {
    const char* label;
    std::u16string text;
    bool bold;
    std::string file;  // the face the characters come from
  };
  // Noto Sans Thai and Noto Looped Thai both have the Thai letters, in a
  // regular and a bold face each.
  const std::vector<Case> cases = {
      {"Thai, regular", u"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", false, "NotoSansThai-Regular.ttf"},
      {"Thai, bold", u"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", true, "NotoSansThai-Bold.ttf"},
      {"Devanagari, bold", u"\u0928\u092e\u0938\u094d\u0924\u0947", true, "NotoSansDevanagari-Bold.ttf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = Write("weight", [&](TkmPDFEngine& e) {
      e.SetFont(Font(u"Arial", 14, c.bold));
      e.TextOut(40, 40, u"Text " + c.text);
    });
    const std::vector<std::string> files = EmbeddedFaceFiles(path, test::TestFontDir::ScriptsPath());
    EXPECT_NE(std::find(files.begin(), files.end(), c.file), files.end()) << ::testing::PrintToString(files);
    for (const std::string& f : files) EXPECT_EQ(f.find("Looped"), std::string::npos) << f;
    EXPECT_EQ(Trimmed(MuPdf(path)), "Text " + WideToUtf8(c.text));
  }
}

// ---- Marks where the shaper puts them ----------------------------------------------

// A line drawn by HarfBuzz and FreeType without anti-aliasing: the ink of
// `text` in the face file at `pixels` per em, its baseline at (x, y).
Pixels ReferenceRendering(const std::string& file, int index, const std::u16string& text, double pixels, int width,
                          int height, int x, int y) {
  Pixels out;
  out.width = width;
  out.height = height;
  out.rgb.assign(static_cast<std::size_t>(width) * height, 0xFFFFFF);
  FT_Face raw = nullptr;
  EXPECT_EQ(FT_New_Face(FreeTypeLibrary().get(), file.c_str(), index, &raw), 0) << file;
  if (raw == nullptr) return out;
  FtFacePtr face(raw);
  FT_Set_Char_Size(face.get(), 0, static_cast<FT_F26Dot6>(std::lround(pixels * 64)), 72, 72);
  hb_font_t* font = hb_ft_font_create_referenced(face.get());
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                      static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* at = hb_buffer_get_glyph_positions(buffer, &count);
  double pen = x;
  for (unsigned g = 0; g < count; ++g) {
    if (FT_Load_Glyph(face.get(), infos[g].codepoint, FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0) {
      const FT_Bitmap& b = face->glyph->bitmap;
      const int left = static_cast<int>(std::lround(pen + at[g].x_offset / 64.0)) + face->glyph->bitmap_left;
      const int top = static_cast<int>(std::lround(y - at[g].y_offset / 64.0)) - face->glyph->bitmap_top;
      for (unsigned r = 0; r < b.rows; ++r) {
        for (unsigned c = 0; c < b.width; ++c) {
          const bool ink = (b.buffer[r * b.pitch + (c >> 3)] >> (7 - (c & 7))) & 1;
          const int px = left + static_cast<int>(c), py = top + static_cast<int>(r);
          if (ink && px >= 0 && py >= 0 && px < width && py < height) out.rgb[static_cast<std::size_t>(py) * width + px] = 0;
        }
      }
    }
    pen += at[g].x_advance / 64.0;
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  return out;
}

bool IsInk(const Pixels& p, int x, int y) {
  return x >= 0 && y >= 0 && x < p.width && y < p.height && (p.At(x, y) & 0xFF) < 128;
}

int InkCount(const Pixels& p) {
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) n += IsInk(p, x, y) ? 1 : 0;
  return n;
}

// How far the ink of two pictures lies apart: for every ink pixel of either,
// the distance (in pixels, the greater of the two axes) to the nearest ink
// pixel of the other, up to 17; the largest such distance, and the number of
// pixels farther than one pixel.
struct InkGap {
  int Largest = 0;
  int BeyondOne = 0;
};
InkGap InkDistance(const Pixels& a, const Pixels& b) {
  constexpr int kFar = 16;
  InkGap gap;
  auto one_way = [&](const Pixels& from, const Pixels& to) {
    for (int y = 0; y < from.height; ++y) {
      for (int x = 0; x < from.width; ++x) {
        if (!IsInk(from, x, y)) continue;
        int d = 0;
        while (d <= kFar) {
          bool found = false;
          for (int v = -d; v <= d && !found; ++v)
            for (int u = -d; u <= d && !found; ++u)
              found = (std::abs(u) == d || std::abs(v) == d) && IsInk(to, x + u, y + v);
          if (found) break;
          ++d;
        }
        gap.Largest = std::max(gap.Largest, d);
        gap.BeyondOne += d > 1 ? 1 : 0;
      }
    }
  };
  one_way(a, b);
  one_way(b, a);
  return gap;
}

// The family under which the catalogue lists a font file of the directory.
std::u16string FamilyOfFile(const std::string& file) {
  for (const FontFaceEntry& face : FontCatalog::Default().GetFaces()) {
    if (face.file.size() >= file.size() && face.file.compare(face.file.size() - file.size(), file.size(), file) == 0) {
      return face.family;
    }
  }
  ADD_FAILURE() << "no face from " << file;
  return {};
}

TEST_F(Scripts, MarksStandWhereTheShaperPlacesThem) {
  struct Case {
    const char* label;
    const char* file;
    std::u16string text;
  };
  // Faces that place their marks with GPOS: without the offsets a mark would
  // sit over the next letter, a letter's width away.
  const std::vector<Case> cases = {
      {"Looped Thai", "NotoLoopedThai-Regular.ttf",
       u"\u0e1b\u0e39\u0e48 \u0e17\u0e35\u0e48\u0e19\u0e35\u0e48 \u0e19\u0e49\u0e33"},
      {"Hebrew points", "NotoSansHebrew-Regular.ttf", u"\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd"},
      {"Devanagari", "NotoSansDevanagari-Regular.ttf",
       u"\u0915\u093f\u0924\u093e\u092c \u0939\u093f\u0928\u094d\u0926\u0940"},
  };
  constexpr int kDpi = 288;  // four times the page's 72 points per inch
  constexpr int kSize = 24;
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.label);
    const std::u16string family = FamilyOfFile(c.file);
    const std::string path = Write("marks-" + std::to_string(n), [&](TkmPDFEngine& e) {
      e.SetFont(Font(family, kSize));
      e.TextOut(100, 100, c.text);
    });
    // The PDF at 288 dots per inch, the area of the line only.
    const int x0 = 100 * 3 - 40, y0 = 100 * 3 - 40, w = 1100, h = 300;
    const std::string drawnFile = dir + "/drawn-" + std::to_string(n);
    const CommandResult r = RunCommand("pdftoppm -r " + std::to_string(kDpi) + " -mono -aa no -aaVector no -x " +
                                       std::to_string(x0) + " -y " + std::to_string(y0) + " -W " + std::to_string(w) +
                                       " -H " + std::to_string(h) + " -singlefile " + ShellQuote(path) + " " +
                                       ShellQuote(drawnFile));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const Pixels drawn = ReadPicture(drawnFile + ".pbm");
    ASSERT_GT(InkCount(drawn), 0);
    // The reference: the face file and text shaped by HarfBuzz and drawn by
    // FreeType at the same size, on the baseline the line's cell puts 40
    // pixels below the area's top (the ascent of the face at that size).
    auto face = FontCatalog::Default().CreateFont(Font(family, kSize));
    ASSERT_NE(face, nullptr);
    const double em = kSize * kDpi / 72.0;
    const int baseline = 40 + static_cast<int>(std::lround(face->GetTextMetrics().tmAscent * 3.0));
    const Pixels reference =
        ReferenceRendering(test::TestFontDir::ScriptsPath() + "/" + c.file, 0, c.text, em, w, h, 40, baseline);
    // Every mark within a pixel of where the reference draws it: the two
    // rasterisers may still disagree about a stray edge pixel, never about
    // where a glyph stands (a misplaced mark is a letter's width away).
    const InkGap gap = InkDistance(drawn, reference);
    EXPECT_LE(gap.Largest, 2) << "see " << drawnFile;
    EXPECT_LE(gap.BeyondOne, InkCount(reference) / 1000)
        << "ink of " << InkCount(drawn) << " and " << InkCount(reference) << " pixels; see " << drawnFile;
    // The reference beside the rendering, for a look when they differ.
    std::ofstream pbm(dir + "/reference-" + std::to_string(n) + ".pbm");
    pbm << "P1\n" << w << " " << h << "\n";
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) pbm << (IsInk(reference, x, y) ? '1' : '0');
      pbm << "\n";
    }
  }
}

// ---- Lines that reach the box edge -----------------------------------------------

// The words of each line of a file (by their top), left to right.
std::vector<std::vector<PdfWord>> WordLines(const std::string& path) {
  std::map<long, std::vector<PdfWord>> lines;
  for (const PdfWord& w : PdfWords(path)) lines[std::lround(w.yMin * 10)].push_back(w);
  std::vector<std::vector<PdfWord>> out;
  for (auto& [y, words] : lines) {
    std::sort(words.begin(), words.end(), [](const PdfWord& a, const PdfWord& b) { return a.xMin < b.xMin; });
    out.push_back(words);
  }
  return out;
}

// A wrapped Latin line keeps the blank after its last word: justified, the
// line spreads over its inner blanks only, and its last word ends at the
// box's right edge.
TEST_F(Scripts, JustifiedLatinLinesReachTheBoxEdge) {
  const std::u16string text =
      u"Justified lines of a text box spread their words over the whole width of the box, "
      u"and only the last line of the paragraph keeps its natural width at the left edge.";
  const std::string path = Write("latin", [&](TkmPDFEngine& e) {
    e.SetFont(Font(u"DejaVu Sans", 12));
    e.GetFrame().SetInternalMargin(TkmRect{0, 0, 0, 0});
    e.TextBox(kmRect(100, 100, 500, 400), text, TkmHAlignment::haJustify, TkmVAlignment::vaTop);
  });
  // The box spans 75 to 375 points.
  const std::vector<std::vector<PdfWord>> lines = WordLines(path);
  ASSERT_GE(lines.size(), 3u) << Poppler(path);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(lines[i].front().xMin, 75, 1.0);
    EXPECT_NEAR(lines[i].back().xMax, 375, 1.0);
  }
  EXPECT_LT(lines.back().back().xMax, 375 - 20.0);
}

TEST_F(Scripts, AlignedAndJustifiedArabicLinesReachTheBoxEdge) {
  const std::u16string text =
      u"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u0647\u0630\u0627 \u0646\u0635 "
      u"\u0639\u0631\u0628\u064a \u0637\u0648\u064a\u0644 \u064a\u062c\u0628 \u0623\u0646 \u064a\u0644\u062a\u0641 "
      u"\u062f\u0627\u062e\u0644 \u0627\u0644\u0645\u0631\u0628\u0639 \u0628\u0634\u0643\u0644 \u0635\u062d\u064a\u062d "
      u"\u0648\u0645\u062a\u0633\u0627\u0648 \u0639\u0644\u0649 \u0627\u0644\u062c\u0627\u0646\u0628\u064a\u0646";
  struct Case {
    const char* label;
    TkmHAlignment align;
  };
  for (const Case& c : {Case{"right", TkmHAlignment::haRight}, Case{"justified", TkmHAlignment::haJustify}}) {
    SCOPED_TRACE(c.label);
    const std::string path = Write("box", [&](TkmPDFEngine& e) {
      e.SetFont(Font(u"Noto Sans Arabic", 12));
      e.GetFrame().SetInternalMargin(TkmRect{0, 0, 0, 0});
      e.TextBox(kmRect(100, 100, 500, 400), text, c.align, TkmVAlignment::vaTop);
    });
    // The box spans 75 to 375 points.
    const std::vector<std::vector<PdfWord>> lines = WordLines(path);
    ASSERT_GE(lines.size(), 2u) << Poppler(path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      const double left = lines[i].front().xMin, right = lines[i].back().xMax;
      EXPECT_GE(left, 75 - 1.0);
      EXPECT_LE(right, 375 + 1.0);
      const bool last = i + 1 == lines.size();
      if (c.align == TkmHAlignment::haJustify && !last) {
        // Stretched over the whole width.
        EXPECT_NEAR(left, 75, 1.0);
        EXPECT_NEAR(right, 375, 1.0);
      }
      if (c.align == TkmHAlignment::haRight && last) {
        // The last line holds no blank after its last word.
        EXPECT_NEAR(right, 375, 1.0);
      }
      if (c.align == TkmHAlignment::haRight && !last) {
        // A wrapped line keeps the blank after its last word (it is measured
        // with it), so its letters end one blank before the edge.
        EXPECT_NEAR(right, 375, 4.0);
        EXPECT_GT(right, 370.0);
      }
    }
    // Every letter is on the page once, in reading order.
    std::string all;
    for (const std::string& line : Lines(MuPdf(path))) all += line;
    EXPECT_EQ(WithoutBlanks(all), WithoutBlanks(WideToUtf8(text)));
  }
}

// ---- Vertical writing ------------------------------------------------------------

// The boxes mutool finds for the characters of a file, in the order of the
// content: x and y of the box's corners in points from the top-left.
struct CharBox {
  std::string text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
std::vector<CharBox> MuPdfChars(const std::string& path) {
  const CommandResult r = RunCommand("(mutool draw -q -F stext " + ShellQuote(path) + " 2>/dev/null)");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  std::vector<CharBox> chars;
  const std::regex one("<char quad=\"([-0-9. ]+)\"[^>]* c=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(r.Output.begin(), r.Output.end(), one); it != std::sregex_iterator(); ++it) {
    std::istringstream q((*it)[1].str());
    std::vector<double> v;
    for (double d; q >> d;) v.push_back(d);
    if (v.size() != 8) continue;
    CharBox c;
    c.text = (*it)[2].str();
    c.xMin = std::min({v[0], v[2], v[4], v[6]});
    c.xMax = std::max({v[0], v[2], v[4], v[6]});
    c.yMin = std::min({v[1], v[3], v[5], v[7]});
    c.yMax = std::max({v[1], v[3], v[5], v[7]});
    chars.push_back(c);
  }
  return chars;
}

TEST_F(Scripts, AnAtFamilyWritesCjkTopToBottom) {
  const std::u16string text = u"\u4e2d\u6587\u5b57\u4f53";
  struct Case {
    const char* label;
    int angle;
  };
  for (const Case& c : {Case{"column", 270}, Case{"turned line", 0}}) {
    SCOPED_TRACE(c.label);
    double width = 0;
    const std::string path = Write("vertical", [&](TkmPDFEngine& e) {
      e.SetFont(Font(u"@WenQuanYi Zen Hei", 20));
      e.SetTextRotation(c.angle);
      e.TextOut(200, 200, text);
      width = e.TextWidth(text);
      // A neighbour where the line's measured width ends.
      e.SetTextRotation(0);
      e.SetFont(Font(u"Arial", 20));
      if (c.angle == 0) e.TextOut(200 + width, 200, u"After");
    });
    bool vertical = false;
    for (const PdfFontsRow& row : PdfFonts(path)) vertical = vertical || row.encoding == "Identity-V";
    EXPECT_TRUE(vertical);
    EXPECT_EQ(WithoutBlanks(MuPdf(path)), WideToUtf8(text) + (c.angle == 0 ? "After" : ""));
    const std::vector<CharBox> chars = MuPdfChars(path);
    ASSERT_EQ(chars.size(), text.size() + (c.angle == 0 ? 5 : 0));
    const double em = 20;  // points
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (c.angle == 270) {
        // Upright, one below the other an em apart, in one column that hangs
        // left of the anchor (x = 150 points) as a turned line does.
        EXPECT_NEAR(chars[i + 1].yMin - chars[i].yMin, em, 0.5);
        EXPECT_NEAR(chars[i + 1].xMin, chars[i].xMin, 0.5);
        EXPECT_LE(chars[i].xMax, 150 + 0.5);
        EXPECT_GE(chars[i].xMin, 150 - em - 4);
      } else {
        // On their side, an em apart along the line.
        EXPECT_NEAR(chars[i + 1].xMin - chars[i].xMin, em, 0.5);
      }
    }
    if (c.angle == 0) {
      // The glyphs lie between the anchor (150 points) and the measured end
      // of the line, where the neighbour starts.
      const double end = (200 + width) * 0.75;
      EXPECT_NEAR(chars[text.size()].xMin, end, 0.5);
      for (std::size_t i = 0; i < text.size(); ++i) {
        EXPECT_GE(chars[i].xMin, 150 - em / 2);
        EXPECT_LE(chars[i].xMax, end + 0.5);
      }
    }
  }
}

// ---- Rotated boxes and aligned single lines: as laid out ---------------------

// A rotated box lays its lines out as an unrotated box does and turns each
// line about its own place: the text of line i starts at the box's left edge,
// one line height below line i - 1, turned by the box's angle.
TEST_F(Scripts, ARotatedBoxTurnsEachLineAboutItsOwnPlace) {
  std::vector<std::string> origins;
  const std::string path = dir + "/rotated.pdf";
  auto e = NewLetterEngine<TCaptureEngine>(path);
  e->GetCompression().SetEnabled(false);
  e->BeginDoc();
  e->SetFont(Font(u"Arial", 10));
  e->GetFrame().SetInternalMargin(TkmRect{0, 0, 0, 0});
  e->SetTextRotation(90);
  e->TextBox(kmRect(100, 100, 300, 300), u"one two three four five six seven eight nine ten", TkmHAlignment::haLeft,
             TkmVAlignment::vaTop);
  const double lineHeight = e->TextSize(u"W", e->GetFont()).cy;
  e->EndDoc();
  const std::string& c = e->Contents.at(0);
  const std::regex tm("0\\.0000 1\\.0000 -1\\.0000 0\\.0000 (-?[0-9.]+) (-?[0-9.]+) Tm ");
  std::vector<std::pair<double, double>> at;
  for (auto it = std::sregex_iterator(c.begin(), c.end(), tm); it != std::sregex_iterator(); ++it) {
    at.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  }
  ASSERT_GE(at.size(), 2u) << c;
  for (std::size_t i = 1; i < at.size(); ++i) {
    // Each line's top-left corner moves down the page by a line height; the
    // text origin of a line turned by 90 degrees lies its ascent to the right.
    EXPECT_NEAR(at[i].first, at[0].first, 0.01);
    EXPECT_NEAR(at[0].second - at[i].second, static_cast<double>(i) * lineHeight * 0.75, 0.01);
  }
}

// TextOut places its text at X whatever the alignment; the alignment keeps
// the measured centre and right end with the item for engines that use them.
TEST_F(Scripts, SingleLineTextStartsAtItsPositionWhateverTheAlignment) {
  for (TkmHAlignment a : {TkmHAlignment::haLeft, TkmHAlignment::haCenter, TkmHAlignment::haRight}) {
    SCOPED_TRACE(static_cast<int>(a));
    double width = 0;
    const std::string path = Write("aligned", [&](TkmPDFEngine& e) {
      e.SetFont(Font(u"Arial", 10));
      e.SetTextAlignment(a);
      e.TextOut(400, 100, u"Aligned");
      width = e.TextWidth(u"Aligned");
    });
    const std::vector<PdfWord> words = PdfWords(path);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_NEAR(words[0].xMin, 300, 0.5);
    EXPECT_NEAR(words[0].xMax, (400 + width) * 0.75, 1.0);
  }
}

// ---- Pictures under brush changes ------------------------------------------------

TEST_F(Scripts, AnOpaquePictureIsWrittenOnceWhateverTheBrush) {
  ASSERT_TRUE(HaveProgram("pdfimages")) << "pdfimages (poppler-utils) is needed";
  // Pictures other than bitmaps are recorded with the engine's brush.
  TJPEGImage jpeg;
  jpeg.Assign(Gradient(64, 48));
  auto rgba = [](bool see_through) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 64 * 48; ++i) pixels.insert(pixels.end(), {200, 100, 50, see_through ? std::uint8_t(128) : std::uint8_t(255)});
    TPngImage png;
    png.SetPixels(64, 48, pixels, see_through);
    return png;
  };
  const TPngImage opaque = rgba(false), glass = rgba(true);
  TMetafile drawing;
  drawing.SetWidth(64);
  drawing.SetHeight(48);
  {
    TMetafileCanvas canvas(drawing);
    canvas.SetBrush(MakeBrush(clRed));
    canvas.Rectangle(8, 8, 40, 30);
  }
  struct Case {
    const char* label;
    const TGraphic* picture;
    TkmOutputImageFormat format;
    std::size_t objects;
  };
  const std::vector<Case> cases = {
      {"JPEG", &jpeg, TkmOutputImageFormat::ifJPEG, 1},
      {"opaque PNG", &opaque, TkmOutputImageFormat::ifBMP, 1},
      // The brush shows through transparent pixels, or fills what a drawing
      // leaves unpainted: each brush its own object.
      {"PNG with alpha", &glass, TkmOutputImageFormat::ifBMP, 2},
      {"metafile", &drawing, TkmOutputImageFormat::ifBMP, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = Write("pictures", [&](TkmPDFEngine& e) {
      TkmImageSettings settings;
      settings.SetStretch(true);
      settings.SetOutputImageFormat(c.format);
      e.SetImageSettings(settings);
      double y = 100;
      for (TColor colour : {TColor(0x0000FF), TColor(0x00FF00)}) {
        e.GetBrush().SetColor(colour);
        e.DrawImage(kmRect(100, y, 300, y + 150), *c.picture);
        y += 200;
      }
    });
    const std::vector<ListedImage> images = ListImages(path);
    std::vector<int> objects;
    for (const ListedImage& i : images) {
      if (i.type == "image") objects.push_back(i.object);
    }
    ASSERT_EQ(objects.size(), 2u);  // two placements
    std::sort(objects.begin(), objects.end());
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
    EXPECT_EQ(objects.size(), c.objects);
  }
}

}  // namespace
}  // namespace km
