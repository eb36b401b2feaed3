// Document features read back from real files: PDF/A documents checked by
// PDFBox's preflight (pdfa-check) and pdf-audit, their sRGB profile, XMP
// packet and information dictionary; the outline tree (qpdf, mutool);
// attachments (qpdf --show-attachment, pdfdetach); page thumbnails (pikepdf).

#include <gtest/gtest.h>

#include <fstream>
#include <cctype>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "../platform/kmTestFonts.h"
#include "graphics_tools.h"
#include "image_tools.h"
#include "kmCodePage.h"
#include "kmException.h"
#include "kmFontCatalog.h"
#include "kmJpegImage.h"
#include "kmPDFEng.h"
#include "kmPngImage.h"
#include "kmScreen.h"
#include "pdf_tools.h"

namespace km {
namespace {

using namespace km::testing;

// Test pictures are read from the source tree, not the build tree.
std::string Picture(const std::string& name) { return std::string(KM_SOURCE_DIR) + "/tests/data/pictures/" + name; }

TFont Font(const std::u16string& family, int size) {
  TFont f;
  f.SetName(family);
  f.SetSize(size);
  f.SetColor(clBlack);
  return f;
}

// operator<< on std::string writes size() characters, so contents with embedded NUL bytes reach
// the file whole.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Each test gets the required tools checked, a fresh directory named after the test, a 96 dpi
// screen and a font catalog built from the test fonts. Member initialisers run before SetUp, so
// the screen and catalog settings are in place for the whole test.
class DocumentFeatures : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"qpdf", "mutool", "pdfdetach", "pdfinfo"}) ASSERT_TRUE(HaveProgram(p)) << p << " is needed";
    // The directory is named after the running test, so tests never share or see each other's
    // files.
    dir = MakeScratchDir(std::string("features-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // Every engine starts with subset embedding. Tests that need another mode change it after this
  // call.
  std::unique_ptr<TkmPDFEngine> Engine(const std::string& path) {
    auto e = NewLetterEngine<TkmPDFEngine>(path);
    e->GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
    return e;
  }
  static void Audit(const std::string& path) {
    const CommandResult audit = RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") + " " + ShellQuote(path));
    EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
  }
  // pdfa-check's verdict as a list of the findings left; empty: valid. The
  // checker runs PDFBox's PDF/A-1b preflight and, for part 3, forgives the
  // catalog's embedded files (1.4.7) but not the /EF entry of each file
  // dictionary (1.2.9 "EmbeddedFile entry is present in a File... dictionary"),
  // which PDF/A-3 allows just the same: for part 3 that finding is forgiven
  // here, and nothing else.
  static std::string PdfaFindings(const std::string& path, int part) {
    // A nonzero exit is not final: the findings it printed are filtered first.
    const CommandResult r = RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdfa-check") + " --part " +
                                       std::to_string(part) + " " + ShellQuote(path));
    if (r.ExitCode == 0) return {};
    std::string left;
    std::istringstream in(r.Output);
    bool finding = false;
    for (std::string line; std::getline(in, line);) {
      // A finding line contains " : " and starts with a digit after any indentation, for example "
      // 1.2.9 : text". The " : " test guarantees a non-blank character exists, so the indexing is
      // in range.
      const bool numbered = line.find(" : ") != std::string::npos && !line.empty() && std::isdigit(static_cast<unsigned char>(line[line.find_first_not_of(' ')]));
      if (!numbered) continue;
      finding = true;
      // What the checker itself forgives for the later parts.
      const std::string code = line.substr(line.find_first_not_of(' '), line.find(" : ") - line.find_first_not_of(' '));
      if (part >= 2 && code == "7.11.2") continue;
      if (part == 3 && code == "1.4.7") continue;
      if (part == 3 && code == "1.2.9" &&
          line.find("EmbeddedFile entry is present in a File") != std::string::npos)
        continue;
      // Findings that are not forgiven are kept one per line, so an empty result means every
      // finding was forgiven.
      left += line + "\n";
    }
    // A failure without findings (the checker could not run) is never forgiven.
    return finding ? left : r.Output.empty() ? std::string("pdfa-check failed") : r.Output;
  }
  // Prepends a script that imports pikepdf and opens the file as pdf, then runs the body. The
  // tests compare its result with the text the body prints.
  static std::string Python(const std::string& path, const std::string& body) {
    return test::RunPython("import sys, pikepdf\npdf = pikepdf.open(" + PyString(path) + ")\n" + body);
  }
  // Builds a single-quoted Python literal by escaping backslashes and quotes: a'b\c becomes
  // 'a\'b\\c'. Other bytes, including UTF-8, pass through.
  static std::string PyString(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
      if (c == '\\' || c == '\'') out += '\\';
      out += c;
    }
    return out + "'";
  }

  ScopedScreenResolution screen{96, 96};
  ScopedFontCatalog catalog{FontCatalog::FromDirectory(test::TestFontDir::ScriptsPath())};
  std::string dir;
};

// ---- PDF/A --------------------------------------------------------------------

struct PdfaCase {
  // The label names the output file and the trace. The part is handed to pdfa-check. cjk adds a
  // line of Chinese, and attachments adds two embedded files.
  const char* label;
  TkmPDFVersion version;
  int part;
  bool cjk;
  bool attachments;
};

// Text in several scripts, a JPEG and a PNG with alpha, outlines, thumbnails,
// information with letters beyond ASCII and (PDF/A-3) two attachments.
TEST_F(DocumentFeatures, PdfaDocumentsValidate) {
  using V = TkmPDFVersion;
  // Only the part 3 case attaches files, since another test shows parts 1 and 2 leave attachments
  // out and report them.
  const PdfaCase cases[] = {
      {"1b", V::PDFA_VER1B, 1, false, false},
      {"2b", V::PDFA_VER2B, 2, true, false},
      {"3b", V::PDFA_VER3B, 3, true, true},
  };
  const std::string xml1 = dir + "/invoice-data.xml", xml2 = dir + "/notes.txt";
  WriteBytes(xml1, "<?xml version=\"1.0\"?><a>\xC3\xA9t\xC3\xA9</a>\n");
  // The explicit length of 16 keeps the \x01 \x02 \xFF tail and makes the contents non-text bytes.
  WriteBytes(xml2, std::string("plain notes\r\n\x01\x02\xFF", 16));
  for (const PdfaCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir + "/pdfa-" + c.label + ".pdf";
    auto e = Engine(path);
    e->SetPDFVersion(c.version);
    TkmDocInfo& info = e->GetDocInfo();
    // The markup characters, and characters beyond ASCII, exercise escaping in both the XMP packet
    // and the information dictionary.
    info.SetTitle(u"Pr\u00fcfbericht \u03a3 \u0416 & <tags>");
    info.SetAuthor(u"Zo\u00eb \u00c5str\u00f6m");
    info.SetSubject(u"Stra\u00dfen \"quoted\"");
    info.SetKeywords(u"caf\u00e9, na\u00efve");
    info.SetCreator(u"km tests \u2013 PDF/A");
    e->BeginDoc();
    e->SetFont(Font(u"Arial", 14));
    e->TextOut(40, 40, u"Latin: Grüße, façade");
    // The Greek line uses a different family, so the document carries more than one embedded font.
    e->SetFont(Font(u"DejaVu Sans", 14));
    e->TextOut(40, 80, u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac");
    e->SetFont(Font(u"Arial", 14));
    e->TextOut(40, 120, u"\u0420\u0443\u0441\u0441\u043a\u0438\u0439");
    if (c.cjk) e->TextOut(40, 160, u"\u4e2d\u6587\u5b57");
    TJPEGImage jpeg;
    jpeg.LoadFromFile(Picture("rgb.jpg"));
    e->DrawImage(TkmRect{40, 200, 140, 280}, jpeg);
    TPngImage png;
    png.LoadFromFile(Picture("rgba.png"));
    e->DrawImage(TkmRect{160, 200, 260, 280}, png);
    // Thumbnails go on pages 1 and 2, and the outline gets one top-level entry on page 1 and a
    // nested pair on page 2.
    e->AddThumbnailImage(jpeg, 1);
    e->AddTOCItem(u"\u00dcbersicht", -1, 1, 40);
    e->NewPage();
    e->TextOut(40, 40, u"Seite 2");
    e->AddThumbnailImage(jpeg, 2);
    // AddTOCItem returns the entry's index, which the next call uses as its parent.
    const int parent = e->AddTOCItem(u"Kapitel \u0416", -1, 2, 10);
    e->AddTOCItem(u"Abschnitt", parent, 2, 40);
    if (c.attachments) {
      e->AttachFile(xml1, u"data.xml", u"Die Daten");
      e->AttachFile(xml2, u"notes.txt");
    }
    e->EndDoc();
    Audit(path);
    EXPECT_EQ(PdfaFindings(path, c.part), "");
    // The output intent's profile: ICC version 2, display class, RGB, its
    // header's size matches the stream's length, and Little CMS (through
    // Pillow) opens it.
    const std::string profile = Python(path,
        "import io\n"
        "from PIL import ImageCms\n"
        "oi = pdf.Root.OutputIntents[0]\n"
        "s = oi.DestOutputProfile\n"
        "b = s.read_raw_bytes()\n"
        "p = ImageCms.getOpenProfile(io.BytesIO(b))\n"
        "print(int(s.Length) == len(b), int.from_bytes(b[0:4], 'big') == len(b), b[8], b[12:16].decode(), "
        "b[16:20].decode(), p.profile.xcolor_space, str(oi.S))\n"
        "cs = pdf.Root.Pages.Kids[0].Resources.ColorSpace.CS0\n"
        "print(str(cs[0]), cs[1].read_raw_bytes() == b)\n");
    // The profile reports a matching length, matching header size, major version 2, class mntr and
    // colour space RGB twice. The field is four characters ending in a blank, and print adds a
    // separator, hence the double blanks. The page's CS0 is ICCBased and shares the same profile
    // bytes.
    EXPECT_EQ(profile, "True True 2 mntr RGB  RGB  /GTS_PDFA1\n/ICCBased True\n");
    // The packet is strict XML and agrees with the information dictionary.
    const std::string xmp = Python(path,
        "import xml.dom.minidom\n"
        "xml.dom.minidom.parseString(pdf.Root.Metadata.read_bytes())\n"
        "m = pdf.open_metadata()\n"
        "i = pdf.docinfo\n"
        "print(m['dc:title'] == str(i.Title), m['dc:creator'] == [str(i.Author)], "
        "m['dc:description'] == str(i.Subject), m['pdf:Keywords'] == str(i.Keywords), "
        "m['xmp:CreatorTool'] == str(i.Creator), m.pdfa_status, m['xmp:CreateDate'])\n");
    // The packet's dates carry the fixed suffix "+05:30" whatever the zone.
    EXPECT_EQ(xmp, std::string("True True True True True ") + std::to_string(c.part) + "B 2026-12-11T09:30:15+05:30\n");
  }
}

// Subsets list their codes; with embedding switched off PDF/A still embeds
// every font (whole faces then).
TEST_F(DocumentFeatures, PdfaFontsAreEmbeddedWithTheirCodeSets) {
  // A subset font must print a map, a complete CIDSet and at least one code. A whole face must
  // print a map and no CIDSet.
  const std::pair<TkmTTFontEmbedding, const char*> cases[] = {
      {TkmTTFontEmbedding::etfSubset, "subset True True True"},
      {TkmTTFontEmbedding::etfNone, "whole True True"},
  };
  for (const auto& [embedding, expected] : cases) {
    SCOPED_TRACE(expected);
    // Both cases write the same path. The second run's engine replaces the first file.
    const std::string path = dir + "/fonts.pdf";
    auto e = Engine(path);
    e->SetPDFVersion(TkmPDFVersion::PDFA_VER2B);
    // This overrides the subset default that Engine sets.
    e->GetPreferences().SetEmbedTrueTypeFonts(embedding);
    e->BeginDoc();
    e->SetFont(Font(u"Arial", 12));
    e->TextOut(40, 40, u"Plain text");
    e->TextOut(40, 80, u"\u0928\u092e\u0938\u094d\u0924\u0947 \u4e2d\u6587");
    e->EndDoc();
    Audit(path);
    int rc = -1;
    // rc receives pdffonts' exit code through the out-pointer.
    const std::vector<PdfFontsRow> fonts = PdfFonts(path, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_GE(fonts.size(), 3u);
    for (const PdfFontsRow& f : fonts) EXPECT_TRUE(f.emb) << f.name;
    // Every composite font names its CIDToGIDMap; a composite subset lists
    // code 0 and each code its text uses in /CIDSet, a whole face has none.
    const std::string out = Python(path,
        "for p in pdf.pages:\n"
        "  for name, f in p.Resources.Font.items():\n"
        "    if f.Subtype != '/Type0': continue\n"
        "    d = f.DescendantFonts[0]\n"
        "    has_map = str(d.get('/CIDToGIDMap', 'none')) != 'none'\n"
        "    if str(d.BaseFont)[7:8] != '+':\n"
        "      print('whole', has_map, '/CIDSet' not in d.FontDescriptor)\n"
        "      continue\n"
        "    bits = d.FontDescriptor.CIDSet.read_bytes()\n"
        "    w = list(d.W)\n"
        "    codes = [int(w[k]) for k in range(0, len(w), 2)]\n"
        "    ok = all(c // 8 < len(bits) and bits[c // 8] & (0x80 >> (c % 8)) for c in codes + [0])\n"
        "    print('subset', has_map, ok, len(codes) > 0)\n");
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    // Any False anywhere in the script's output fails the test, even on a line the substring check
    // did not look at.
    EXPECT_EQ(out.find("False"), std::string::npos) << out;
    EXPECT_EQ(PdfaFindings(path, 2), "");
  }
}

TEST_F(DocumentFeatures, PdfaRefusesAFontItMayNotEmbed) {
  const std::string path = dir + "/excluded.pdf";
  auto e = Engine(path);
  e->SetPDFVersion(TkmPDFVersion::PDFA_VER1B);
  // Arial is put on the exclude list, yet PDF/A requires it embedded, so the conflict can only be
  // resolved by refusing.
  e->SetFontEmbedExcludeList({u"Arial"});
  e->BeginDoc();
  e->SetFont(Font(u"Arial", 12));
  e->TextOut(40, 40, u"Hello");
  // EndDoc must throw EkmError. FAIL is reached only if it returns.
  try {
    e->EndDoc();
    FAIL() << "EndDoc accepted an unembedded font in PDF/A";
  } catch (const EkmError& error) {
    EXPECT_NE(std::string(error.what()).find("PDF/A needs every font embedded, but \"Arial\" cannot be embedded"),
              std::string::npos)
        << error.what();
  }
  // An ifstream on a missing file is not good(), so this checks that no partial document was left
  // behind.
  EXPECT_FALSE(std::ifstream(path).good()) << "a refused document leaves no file";
}

// What PDF/A-1b forbids is left out and reported, and the file stays valid:
// line art below full opacity is drawn opaque; links in the text stay.
TEST_F(DocumentFeatures, PdfaConflictsAreLeftOutAndReported) {
  const std::string path = dir + "/conflicts.pdf";
  auto e = Engine(path);
  e->SetPDFVersion(TkmPDFVersion::PDFA_VER1B);
  std::vector<std::string> notes;
  // Non-fatal problems arrive through this handler instead of an exception, so the test can count
  // them.
  e->OnErrorMessage = [&](TkmCustomDocumentEngine&, const EkmError& error) { notes.push_back(error.what()); };
  e->BeginDoc();
  // An opacity of 40 is below the 100% that PDF/A-1b requires, so the filled shapes drawn next are
  // the conflict.
  e->GetLineArtSettings().SetOpacity(40);
  e->SetBrush(MakeBrush(clRed, TBrushStyle::bsSolid));
  e->Rectangle(10, 10, 100, 100, true);
  e->Ellipse(110, 10, 200, 100, true);
  e->SetFont(Font(u"Arial", 12));
  e->TextOut(40, 140, u"See https://example.org/page for more");
  e->EndDoc();
  Audit(path);
  EXPECT_EQ(PdfaFindings(path, 1), "");
  // Two shapes hit the conflict, but exactly one note is expected.
  ASSERT_EQ(notes.size(), 1u) << "reported once per document";
  EXPECT_NE(notes[0].find("PDF/A-1b does not allow line art below 100% opacity"), std::string::npos) << notes[0];
  // No /ExtGState at all shows that the opacity was not written in any form.
  EXPECT_EQ(ReadWholeFile(path).find("/ExtGState"), std::string::npos);
}

// Values XML cannot carry are dropped from the packet and the information
// dictionary alike; markup characters are escaped.
TEST_F(DocumentFeatures, XmpValuesAreEscapedAndAgreeWithTheInformation) {
  const std::string path = dir + "/escaped.pdf";
  auto e = Engine(path);
  e->SetPDFVersion(TkmPDFVersion::PDFA_VER1B);
  // The title mixes control characters, U+FFFE, markup and é. The expected result keeps a<b>&"c"é
  // and drops the rest, in both the packet and the dictionary.
  e->GetDocInfo().SetTitle(std::u16string(u"a\x01<b>&\"c\"\x1F") + u"\uFFFE" + u"\u00e9");
  // A tab is allowed in XML, so the author survives unchanged and must match in both places.
  e->GetDocInfo().SetAuthor(u"x\ty");
  e->BeginDoc();
  e->EndDoc();
  Audit(path);
  const std::string out = Python(path,
      "import xml.dom.minidom\n"
      "xml.dom.minidom.parseString(pdf.Root.Metadata.read_bytes())\n"
      "m = pdf.open_metadata()\n"
      "print(repr(str(pdf.docinfo.Title)), m['dc:title'] == str(pdf.docinfo.Title), "
      "m['dc:creator'] == [str(pdf.docinfo.Author)], 'dc:description' in m)\n");
  // dc:description is absent because no subject was set.
  EXPECT_EQ(out, "'a<b>&\"c\"\u00e9' True True False\n");
  EXPECT_EQ(PdfaFindings(path, 1), "");
}

// ---- Outlines -------------------------------------------------------------------

TEST_F(DocumentFeatures, OutlinesFollowTheTableOfContents) {
  const std::string path = dir + "/outline.pdf";
  auto e = Engine(path);
  e->BeginDoc();
  e->NewPage();
  e->NewPage();
  // The tree is A (page 1) and B (page 2) at the top. C (page 3) sits under B, D (page 1) under C,
  // E (page 2) under B, and a link entry under A.
  const int a = e->AddTOCItem(u"A (first)", -1, 1, 0);
  const int b = e->AddTOCItem(u"B \u0416", -1, 2, 100);
  const int c = e->AddTOCItem(u"C", b, 3, 0);
  e->AddTOCItem(u"D", c, 1, 0);
  e->AddTOCItem(u"E", b, 2, 0);
  // The address is given with leading and trailing blanks. The expected outputs show it trimmed.
  e->AddTOCItem(u"Link", a, "  https://example.org/x  ");
  e->EndDoc();
  Audit(path);
  const CommandResult mutool = RunCommand("mutool show " + ShellQuote(path) + " outline");
  ASSERT_EQ(mutool.ExitCode, 0) << mutool.Output;
  // Prints depth, title, the 1-based page found by matching the destination's page object, the
  // address and the closed flag.
  const std::string titles = Python(path,
      "with pdf.open_outline() as o:\n"
      "  def walk(items, depth):\n"
      "    for it in items:\n"
      "      page = None\n"
      "      if it.destination is not None:\n"
      "        page = [p.objgen for p in pdf.pages].index(it.destination[0].objgen) + 1\n"
      "      uri = str(it.action.URI) if it.action is not None else ''\n"
      "      print(depth, it.title, page, uri, it.is_closed)\n"
      "      walk(it.children, depth + 1)\n"
      "  walk(o.root, 0)\n");
  // Only C, a nested entry with a child, is closed. Top-level entries and leaves stay open.
  EXPECT_EQ(titles,
            "0 A (first) 1  False\n"
            "1 Link None https://example.org/x False\n"
            "0 B \xD0\x96 2  False\n"
            "1 C 3  True\n"
            "2 D 1  False\n"
            "1 E 2  False\n");
  // The same tree as qpdf and mutool read it: depth, title, target page.
  const std::string expected = "0 A (first) 1\n1 Link -\n0 B \xD0\x96 2\n1 C 3\n2 D 1\n1 E 2\n";
  // qpdf's destpageposfrom1 is null for the link entry, which prints as "-".
  const std::string qpdf = test::RunPython(
      "import json, subprocess\n"
      "j = json.loads(subprocess.run(['qpdf', '--json', '--json-key=outlines', " + PyString(path) + "],"
      " capture_output=True, check=True).stdout)\n"
      "def walk(items, depth):\n"
      "  for it in items:\n"
      "    print(depth, it['title'], it['destpageposfrom1'] or '-')\n"
      "    walk(it['kids'], depth + 1)\n"
      "walk(j['outlines'], 0)\n");
  EXPECT_EQ(qpdf, expected);
  // mutool: one line per entry, a tab per level, the title quoted, then
  // "#page=N..." or the address.
  std::string mu;
  std::istringstream lines(mutool.Output);
  for (std::string line; std::getline(lines, line);) {
    // The quote's position minus two gives the depth. Two characters precede the title at the top
    // level and each level adds a tab, so a quote at position 3 means depth 1.
    const std::size_t q1 = line.find('"'), q2 = line.rfind('"');
    if (q1 == std::string::npos || q2 <= q1) continue;
    // The page is searched after the closing quote, so a title containing "#page=" cannot be
    // mistaken for the target. stoi stops at the first non-digit.
    const std::size_t page = line.find("#page=", q2);
    mu += std::to_string(q1 - 2) + " " + line.substr(q1 + 1, q2 - q1 - 1) + " " +
          (page == std::string::npos ? "-" : std::to_string(std::stoi(line.substr(page + 6)))) + "\n";
  }
  EXPECT_EQ(mu, expected) << mutool.Output;
  // Root: two top-level entries; B: two direct children, open; C (nested): closed.
  const std::string bytes = ReadWholeFile(path);
  EXPECT_NE(bytes.find("/Count 2\r\n"), std::string::npos);
  // The minus sign marks C as closed with one hidden descendant.
  EXPECT_NE(bytes.find("/Count -1\r\n"), std::string::npos);
}

// A sibling's number is taken before the entry's children are written, and
// each entry is written after its children: A, B (top level) and C (child of
// B) under root R are R+1, R+2, R+3, written in the order R+1, R+3, R+2, R.
TEST_F(DocumentFeatures, OutlineObjectsAreNumberedAndWrittenInTreeOrder) {
  const std::string path = dir + "/order.pdf";
  auto e = Engine(path);
  e->BeginDoc();
  e->NewPage();
  e->AddTOCItem(u"A", -1, 1, 0);
  const int b = e->AddTOCItem(u"B", -1, 2, 0);
  e->AddTOCItem(u"C", b, 2, 0);
  e->EndDoc();
  Audit(path);
  const std::string bytes = ReadWholeFile(path);
  const std::size_t at = bytes.find("/Outlines ");
  ASSERT_NE(at, std::string::npos);
  // stoi reads the number after "/Outlines " and stops at the blank before "0 R".
  const int r = std::stoi(bytes.substr(at + 10));
  // The CRLF before the number keeps object 12 from matching inside "112 0 obj".
  auto offset = [&](int n) { return bytes.find("\r\n" + std::to_string(n) + " 0 obj\r\n"); };
  // The body spans from the object's header to its endobj, so searches stay inside one object.
  auto body = [&](int n) { return bytes.substr(offset(n), bytes.find("endobj", offset(n)) - offset(n)); };
  for (int n = r; n <= r + 3; ++n) ASSERT_NE(offset(n), std::string::npos) << n;
  EXPECT_LT(offset(r + 1), offset(r + 3));
  EXPECT_LT(offset(r + 3), offset(r + 2));
  EXPECT_LT(offset(r + 2), offset(r));
  const auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
  // B's dictionary points both First and Last at C and counts one open child.
  EXPECT_NE(body(r + 2).find("/First " + ref(r + 3) + "/Last " + ref(r + 3) + "/Count 1"), std::string::npos)
      << body(r + 2);
  EXPECT_NE(body(r).find("/First " + ref(r + 1) + "/Last " + ref(r + 2) + "/Count 2"), std::string::npos) << body(r);
  // The root is found by number, so its dictionary can be checked for a missing /Type.
  EXPECT_EQ(body(r).find("/Type"), std::string::npos) << "the root has no /Type";
}

TEST_F(DocumentFeatures, ADocumentWithoutEntriesHasNoOutline) {
  const std::string path = dir + "/none.pdf";
  auto e = Engine(path);
  e->BeginDoc();
  e->EndDoc();
  // With no entries, not even an empty /Outlines is written.
  EXPECT_EQ(ReadWholeFile(path).find("/Outlines"), std::string::npos);
}

// ---- Attachments --------------------------------------------------------------

TEST_F(DocumentFeatures, AttachmentsAreFoundByNameAndKeepTheirBytes) {
  struct File {
    std::u16string name;
    std::string stored;  // the name readers find it under (UTF-8)
    std::string content;
    // When exists is false, the source file is never written, so attaching it fails.
    bool exists = true;
  };
  // The names cover parentheses, a backslash, an equals sign, one that sorts last, a duplicate, a
  // missing file and non-ASCII text. The second dup.txt is found under "dup (2).txt".
  const std::vector<File> files = {
      {u"zeta.txt", "zeta.txt", "last in the tree"},
      {u"a(b).xml", "a(b).xml", "<x>parentheses</x>"},
      {u"back\\slash.bin", "back\\slash.bin", std::string("\0\x01\x02\xFF\r\n", 6)},
      {u"k=v.txt", "k=v.txt", "equals sign"},
      {u"dup.txt", "dup.txt", "first of two"},
      {u"dup.txt", "dup (2).txt", "second of two"},
      {u"gone.txt", "gone.txt", "", false},
      {u"\u00e9t\u00e9.txt", "\xC3\xA9t\xC3\xA9.txt", "accents"},
  };
  // The same attachments are written once as plain PDF 1.7 and once as PDF/A-3b, which also needs
  // /AF.
  for (TkmPDFVersion version : {TkmPDFVersion::PDF_VER17, TkmPDFVersion::PDFA_VER3B}) {
    const std::string path = dir + (version == TkmPDFVersion::PDF_VER17 ? "/attach.pdf" : "/attach-a3.pdf");
    auto e = Engine(path);
    e->SetPDFVersion(version);
    std::vector<std::string> notes;
    e->OnErrorMessage = [&](TkmCustomDocumentEngine&, const EkmError& error) { notes.push_back(error.what()); };
    e->BeginDoc();
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Each file gets its own source path by index, so the duplicate names still carry different
      // contents.
      const std::string source = dir + "/source" + std::to_string(i);
      if (files[i].exists) WriteBytes(source, files[i].content);
      e->AttachFile(source, files[i].name, u"about (" + files[i].name + u")");
    }
    e->EndDoc();
    Audit(path);
    if (version == TkmPDFVersion::PDFA_VER3B) {
      EXPECT_EQ(PdfaFindings(path, 3), "");
    }
    // Exactly one note is expected, and it comes from the missing file.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("cannot read"), std::string::npos) << notes[0];
    // A missing file must not leave a reference to object 0 behind.
    EXPECT_EQ(ReadWholeFile(path).find(" 0 0 R"), std::string::npos) << "no reference to object 0";
    // The enum's integer value keeps the two versions' output directories apart.
    const std::string saved = dir + "/saved-" + std::to_string(static_cast<int>(version));
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(saved) + " && pdfdetach -saveall -o " + ShellQuote(saved) + " " +
                         ShellQuote(path)).ExitCode, 0);
    for (const File& f : files) {
      SCOPED_TRACE(f.stored);
      // On success, qpdf prints the raw attachment bytes, which must equal the written contents
      // exactly.
      const CommandResult shown = RunCommand("qpdf --show-attachment=" + ShellQuote(f.stored) + " " + ShellQuote(path));
      if (!f.exists) {
        EXPECT_NE(shown.ExitCode, 0);
        continue;
      }
      EXPECT_EQ(shown.ExitCode, 0) << shown.Output;
      EXPECT_EQ(shown.Output, f.content);
      EXPECT_EQ(ReadWholeFile(saved + "/" + f.stored), f.content);
    }
    const std::string names = Python(path,
        "print(sorted(pdf.attachments.keys()) == list(pdf.attachments.keys()), len(pdf.attachments), "
        "len(pdf.Root.get('/AF', [])))\n");
    // Seven names are present in sorted order, one fewer than were attached. /AF lists them only
    // for PDF/A-3b.
    EXPECT_EQ(names, version == TkmPDFVersion::PDFA_VER3B ? "True 7 7\n" : "True 7 0\n");
  }
}

// A file that cannot be read leaves no trace; with no file left there is no
// name dictionary and no /AF. PDF/A-1b and -2b leave attachments out, saying so.
TEST_F(DocumentFeatures, AttachmentsThatCannotBeWrittenAreLeftOutAndReported) {
  using V = TkmPDFVersion;
  const std::string present = dir + "/present.txt";
  WriteBytes(present, "here");
  struct Case {
    const char* label;
    V version;
    std::string path;
    const char* note;
  };
  // Two cases fail to read the source (missing, or a directory). Two fail because the version
  // forbids attachments.
  const Case cases[] = {
      {"missing file", V::PDFA_VER3B, dir + "/absent.txt", "cannot read"},
      {"a directory", V::PDF_VER14, dir, "cannot read"},
      {"PDF/A-1b", V::PDFA_VER1B, present, "PDF/A-1b does not allow embedded files"},
      {"PDF/A-2b", V::PDFA_VER2B, present, "PDF/A-2b does not allow embedded files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case writes the same output path, replacing the previous file.
    const std::string path = dir + "/left-out.pdf";
    auto e = Engine(path);
    e->SetPDFVersion(c.version);
    std::vector<std::string> notes;
    e->OnErrorMessage = [&](TkmCustomDocumentEngine&, const EkmError& error) { notes.push_back(error.what()); };
    e->BeginDoc();
    e->AttachFile(c.path, u"file.txt");
    e->EndDoc();
    Audit(path);
    const std::string bytes = ReadWholeFile(path);
    // None of the attachment structures may appear when the only file is left out.
    EXPECT_EQ(bytes.find("/Names"), std::string::npos);
    EXPECT_EQ(bytes.find("/AF"), std::string::npos);
    EXPECT_EQ(bytes.find("/Filespec"), std::string::npos);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
    if (IsPDFA(c.version)) {
      // The part is derived from the version: 1b gives 1, 2b gives 2, and anything else 3.
      EXPECT_EQ(PdfaFindings(path, c.version == V::PDFA_VER1B ? 1 : c.version == V::PDFA_VER2B ? 2 : 3), "");
    }
  }
}

// Names, descriptions, titles and addresses are strings of their objects:
// encrypted with the document, read back by readers given the password.
TEST_F(DocumentFeatures, AttachmentsAndOutlinesOfAnEncryptedDocument) {
  // Runs the same checks under two different encryption methods.
  for (TkmPDFEncryptionLevel level : {TkmPDFEncryptionLevel::elAES_256Bit, TkmPDFEncryptionLevel::elRC4_128Bit}) {
    SCOPED_TRACE(static_cast<int>(level));
    const std::string path = dir + "/encrypted.pdf";
    auto e = Engine(path);
    e->GetEncryption().SetEnabled(true);
    e->GetEncryption().SetLevel(level);
    // Every reader below is given this user password.
    e->GetEncryption().SetUserPassword("pw");
    e->BeginDoc();
    e->NewPage();
    WriteBytes(dir + "/one", "first file");
    WriteBytes(dir + "/two", "second file");
    // The files are attached out of name order. The expected key list starts with a.txt, matching
    // the name tree's sorted order.
    e->AttachFile(dir + "/two", u"b (2).txt", u"zweite Datei");
    e->AttachFile(dir + "/one", u"a.txt");
    const int top = e->AddTOCItem(u"Kapitel", -1, 2, 0);
    e->AddTOCItem(u"Web", top, "https://example.org/");
    e->EndDoc();
    const CommandResult audit =
        RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") + " --password=pw " + ShellQuote(path));
    EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
    EXPECT_EQ(RunCommand("qpdf --password=pw --show-attachment=a.txt " + ShellQuote(path)).Output, "first file");
    EXPECT_EQ(RunCommand("qpdf --password=pw --show-attachment='b (2).txt' " + ShellQuote(path)).Output, "second file");
    const std::string out = test::RunPython(
        "import pikepdf\n"
        "pdf = pikepdf.open(" + PyString(path) + ", password='pw')\n"
        "a = pdf.attachments\n"
        "print(list(a.keys()), a['b (2).txt'].description)\n"
        "with pdf.open_outline() as o:\n"
        "  k = o.root[0]\n"
        "  print(k.title, k.children[0].title, str(k.children[0].action.URI))\n");
    // The description, titles and address read back decrypted, which shows they were encrypted as
    // strings of their objects.
    EXPECT_EQ(out, "['a.txt', 'b (2).txt'] zweite Datei\nKapitel Web https://example.org/\n");
  }
}

// A PDF/A-3 invoice: the attachment named "ZUGFeRD-invoice.xml" brings the
// fixed invoice packet and file dictionary; the document values the
// information dictionary carries are added to the packet, so that both agree.
TEST_F(DocumentFeatures, AnInvoiceAttachmentBringsTheInvoicePacket) {
  const std::string path = dir + "/invoice.pdf";
  WriteBytes(dir + "/invoice.xml", "<rsm:CrossIndustryDocument/>\n");
  auto e = Engine(path);
  e->SetPDFVersion(TkmPDFVersion::PDFA_VER3B);
  e->GetDocInfo().SetTitle(u"Rechnung 42 <M\u00e4rz>");
  e->GetDocInfo().SetAuthor(u"Buchhaltung");
  e->GetDocInfo().SetSubject(u"Strom & Gas");
  e->GetDocInfo().SetKeywords(u"invoice");
  e->GetDocInfo().SetCreator(u"km");
  e->BeginDoc();
  // The given description is not used: the expected output shows a fixed one in its place.
  e->AttachFile(dir + "/invoice.xml", u"ZUGFeRD-invoice.xml", u"ignored");
  e->EndDoc();
  Audit(path);
  EXPECT_EQ(PdfaFindings(path, 3), "");
  const std::string out = Python(path,
      "import xml.dom.minidom\n"
      "xml.dom.minidom.parseString(pdf.Root.Metadata.read_bytes())\n"
      "m = pdf.open_metadata()\n"
      "f = pdf.Root.AF[0]\n"
      "i = pdf.docinfo\n"
      "print(m.pdfa_status, str(f.Desc), str(f.AFRelationship), "
      "m['{urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#}DocumentFileName'], "
      "m['dc:title'] == str(i.Title), m['dc:creator'] == [str(i.Author)], m['dc:description'] == str(i.Subject), "
      "m['pdf:Keywords'] == str(i.Keywords), m['xmp:CreatorTool'] == str(i.Creator))\n");
  // The packet status is 3B, the file dictionary carries the fixed description and /Alternative,
  // and the packet names the attachment. All five information values agree with the packet.
  EXPECT_EQ(out, "3B ZUGFeRD Invoice /Alternative ZUGFeRD-invoice.xml True True True True True\n");
  EXPECT_EQ(RunCommand("qpdf --show-attachment=ZUGFeRD-invoice.xml " + ShellQuote(path)).Output,
            "<rsm:CrossIndustryDocument/>\n");
}

// ---- Thumbnails ---------------------------------------------------------------

TEST_F(DocumentFeatures, ThumbnailsNameAnImageOnlyForPagesThatTakeOne) {
  const std::string path = dir + "/thumbs.pdf";
  auto e = Engine(path);
  // Page 4 is skipped, so the written document has four pages.
  e->SetPagesToRender("1-3,5");
  e->BeginDoc();
  TJPEGImage jpeg;
  jpeg.LoadFromFile(Picture("rgb.jpg"));
  TPngImage png;
  png.LoadFromFile(Picture("rgb.png"));
  // Creates pages 2 through 5, giving five source pages.
  for (int p = 2; p <= 5; ++p) e->NewPage();
  e->AddThumbnailImage(jpeg, 1);
  e->AddThumbnailImage(jpeg, 2);   // the same picture and settings: one image
  e->AddThumbnailImage(png, 3);
  e->AddThumbnailImage(png, 4);    // page 4 is not rendered
  e->AddThumbnailImage(jpeg, 9);   // beyond the count
  e->AddThumbnailImage(12345, 5);  // no such picture
  e->EndDoc();
  Audit(path);
  // Prints, for each page, the thumbnail's object number and size, or None.
  const std::string out = Python(path,
      "for p in pdf.pages:\n"
      "  t = p.obj.get('/Thumb')\n"
      "  print(None if t is None else (t.objgen[0], int(t.Width), int(t.Height)))\n");
  // Splits the printed text at newlines. A trailing fragment without a newline would be dropped.
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> v;
    std::string l;
    for (char ch : out) {
      if (ch == '\n') { v.push_back(l); l.clear(); } else { l += ch; }
    }
    return v;
  }();
  ASSERT_EQ(lines.size(), 4u) << out;
  EXPECT_NE(lines[0], "None");
  EXPECT_EQ(lines[0], lines[1]) << "pages 1 and 2 share one image";
  EXPECT_NE(lines[2], "None");
  // A different picture gets a different image object.
  EXPECT_NE(lines[2], lines[0]);
  EXPECT_EQ(lines[3], "None") << "page 5 names a picture that does not exist";
  // The same picture as JPEG at two qualities: two images.
  const std::string path2 = dir + "/qualities.pdf";
  auto q = Engine(path2);
  q->GetImageSettings().SetOutputImageFormat(TkmOutputImageFormat::ifJPEG);
  q->BeginDoc();
  q->NewPage();
  // Changing the quality between registrations of the same picture must produce two separate JPEG
  // images.
  q->GetImageSettings().SetJPEGQuality(80);
  q->AddThumbnailImage(png, 1);
  q->GetImageSettings().SetJPEGQuality(90);
  q->AddThumbnailImage(png, 2);
  q->EndDoc();
  Audit(path2);
  EXPECT_EQ(Python(path2, "t = [p.obj.Thumb for p in pdf.pages]\n"
                          "print(t[0].objgen != t[1].objgen, str(t[0].Filter), str(t[1].Filter))\n"),
            "True /DCTDecode /DCTDecode\n");
  // Each image has its picture's size.
  const auto size = [](const TGraphic& g) { return ", " + std::to_string(g.GetWidth()) + ", " + std::to_string(g.GetHeight()) + ")"; };
  // The suffix carries width and height, so equality is checked without the object number.
  EXPECT_TRUE(lines[0].ends_with(size(jpeg))) << lines[0];
  EXPECT_TRUE(lines[2].ends_with(size(png))) << lines[2];
  const std::string xref = RunCommand("qpdf --check " + ShellQuote(path)).Output;
  EXPECT_NE(xref.find("No syntax or stream encoding errors"), std::string::npos) << xref;
}

TEST_F(DocumentFeatures, AThumbnailRegisteredAfterItsPageEndedIsIgnored) {
  const std::string path = dir + "/late.pdf";
  auto e = Engine(path);
  // With processing after each page, page 1 is written when NewPage is called. A thumbnail
  // registered for it afterwards can no longer be attached.
  e->GetPreferences().SetProcessAfterEachPage(true);
  e->BeginDoc();
  TJPEGImage jpeg;
  jpeg.LoadFromFile(Picture("rgb.jpg"));
  e->AddThumbnailImage(jpeg, 1);
  e->GetImageSettings().SetJPEGQuality(50);
  e->AddThumbnailImage(jpeg, 1);  // the first registration stays
  e->NewPage();                   // page 1 ends here
  e->AddThumbnailImage(jpeg, 1);  // too late
  e->EndDoc();
  Audit(path);
  // Counts streams that have /Width and no /Subtype and that no page uses as a thumbnail. Zero
  // shows that the ignored registrations left no orphaned image objects.
  const std::string out = Python(path,
      "print([p.obj.get('/Thumb') is not None for p in pdf.pages], "
      "sum(1 for o in pdf.objects if isinstance(o, pikepdf.Stream) and '/Width' in o and o.objgen not in "
      "[q.obj.get('/Thumb').objgen for q in pdf.pages if q.obj.get('/Thumb') is not None] and '/Subtype' not in o))\n");
  EXPECT_EQ(out, "[True, False] 0\n");
}

}  // namespace
}  // namespace km
