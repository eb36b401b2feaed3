// The emf2pdf command line: what each argument list means, the refusals with
// their reasons, what the options set in the PDF engine, and the page layout.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kmEmf2PdfCommand.h"
#include "kmEmf2PdfDocument.h"
#include "kmEmf2PdfOptions.h"

namespace km {
namespace {

// Takes the vector by value so the tests can pass braced lists directly.
TEmf2PdfOptions Parse(std::vector<std::string> args) { return ParseEmf2PdfArguments(args); }

// The usage error of an argument list; empty when it is accepted.
std::string UsageError(std::vector<std::string> args) {
  // Only EEmf2PdfUsage is caught; any other exception escapes and fails the calling test.
  try {
    ParseEmf2PdfArguments(args);
  } catch (const EEmf2PdfUsage& e) {
    return e.what();
  }
  return {};
}

TEST(Emf2PdfArguments, InputsAndOutputsInTheirForms) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> inputs;
    std::string output;
    bool each;
    std::string outDir;
  };
  // Inputs keep the order given ("b.emf" before "a.emf"); "-o" takes its value attached or as the
  // next argument, "--output" with "=" or as the next argument, and "-" is accepted both as an
  // input and as the output. With --each no output name is stored, and --out-dir may come before
  // or after --each.
  const std::vector<Case> cases = {
      {{"a.emf", "-o", "out.pdf"}, {"a.emf"}, "out.pdf", false, ""},
      {{"-oout.pdf", "a.emf", "b.emf"}, {"a.emf", "b.emf"}, "out.pdf", false, ""},
      {{"--output=o.pdf", "b.emf", "a.emf"}, {"b.emf", "a.emf"}, "o.pdf", false, ""},
      {{"--output", "o.pdf", "x.emf"}, {"x.emf"}, "o.pdf", false, ""},
      {{"-", "-o", "-"}, {"-"}, "-", false, ""},
      {{"--each", "a.emf", "d/b.emf"}, {"a.emf", "d/b.emf"}, "", true, ""},
      {{"--each", "--out-dir", "D", "a.emf"}, {"a.emf"}, "", true, "D"},
      {{"--out-dir=D", "a.emf", "--each"}, {"a.emf"}, "", true, "D"},
      // After "--" every argument is an input, even one that starts with "-".
      {{"-qo", "x.pdf", "--", "-odd.emf", "--each"}, {"-odd.emf", "--each"}, "x.pdf", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const TEmf2PdfOptions o = Parse(c.args);
    EXPECT_EQ(o.Inputs, c.inputs);
    EXPECT_EQ(o.Output, c.output);
    EXPECT_EQ(o.Each, c.each);
    EXPECT_EQ(o.OutDir, c.outDir);
  }
  // "-qo" bundles -q with -o, and -o then takes the next argument as its value.
  EXPECT_TRUE(Parse({"-qo", "x.pdf", "a.emf"}).Quiet);
  EXPECT_FALSE(Parse({"-o", "x.pdf", "a.emf"}).Quiet);
}

TEST(Emf2PdfArguments, RefusedWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;  // a part of the message
  };
  // Each reason is only a part of the message. The checks do not depend on option order:
  // --owner-password before --encrypt is checked the same way. "--page frame" does not satisfy
  // --fit, so --fit needs a paper size; a page side of zero, a negative one, 6000 mm, or a size
  // with no unit is refused. For --attach, "=text" leaves an empty file name and "." is a
  // directory, so both are refused.
  const std::vector<Case> cases = {
      {{}, "no input metafile"},
      {{"-o", "x.pdf"}, "no input metafile"},
      {{"a.emf"}, "no output"},
      {{"--each", "-o", "x.pdf", "a.emf"}, "--each and -o cannot be used together"},
      {{"--out-dir", "D", "a.emf", "-o", "x.pdf"}, "--out-dir needs --each"},
      {{"--fit", "a.emf", "-o", "x.pdf"}, "--fit needs --page"},
      {{"--page", "frame", "--fit", "a.emf", "-o", "x.pdf"}, "--fit needs --page"},
      {{"-", "-", "-o", "x.pdf"}, "can be read only once"},
      {{"--each", "-"}, "needs -o"},
      {{"--bogus", "a.emf", "-o", "x.pdf"}, "unknown option '--bogus'"},
      {{"-z", "a.emf", "-o", "x.pdf"}, "unknown option '-z'"},
      {{"--each=yes", "a.emf"}, "option '--each' takes no value"},
      {{"a.emf", "-o"}, "option '-o' needs a value"},
      {{"a.emf", "-o", "x.pdf", "--title"}, "option '--title' needs a value"},
      {{"--page", "B7", "a.emf", "-o", "x.pdf"}, "invalid value 'B7' for --page"},
      {{"--page", "0x10mm", "a.emf", "-o", "x.pdf"}, "invalid value '0x10mm' for --page"},
      {{"--page", "10x-5mm", "a.emf", "-o", "x.pdf"}, "invalid value '10x-5mm' for --page"},
      {{"--page", "6000x10mm", "a.emf", "-o", "x.pdf"}, "invalid value '6000x10mm' for --page"},
      {{"--page", "100x150", "a.emf", "-o", "x.pdf"}, "invalid value '100x150' for --page"},
      {{"--jpeg-quality", "0", "a.emf", "-o", "x.pdf"}, "for --jpeg-quality"},
      {{"--jpeg-quality", "101", "a.emf", "-o", "x.pdf"}, "for --jpeg-quality"},
      {{"--jpeg-quality", "50%", "a.emf", "-o", "x.pdf"}, "for --jpeg-quality"},
      {{"--pdf-version", "2.0", "a.emf", "-o", "x.pdf"}, "invalid value '2.0' for --pdf-version (one of: 1.4, 1.5"},
      {{"--compression", "zip", "a.emf", "-o", "x.pdf"}, "for --compression (one of: none, fast, normal, max)"},
      {{"--fonts", "some", "a.emf", "-o", "x.pdf"}, "for --fonts (one of: none, full, subset)"},
      {{"--encrypt", "des", "a.emf", "-o", "x.pdf"}, "invalid value 'des' for --encrypt (one of: rc4-40, rc4-128, aes-256)"},
      {{"--user-password", "u", "a.emf", "-o", "x.pdf"}, "--user-password needs --encrypt"},
      {{"--owner-password", "o", "a.emf", "-o", "x.pdf"}, "--owner-password needs --encrypt"},
      {{"--allow", "print", "a.emf", "-o", "x.pdf"}, "--allow needs --encrypt"},
      {{"--encrypt", "aes-256", "--allow", "print,fax", "a.emf", "-o", "x.pdf"}, "invalid value 'fax' for --allow"},
      {{"--encrypt", "aes-256", "--allow", "", "a.emf", "-o", "x.pdf"}, "invalid value '' for --allow"},
      // RC4 passwords are Windows-1252; a password is UTF-8 at every level.
      {{"--encrypt", "rc4-128", "--user-password", "пароль", "a.emf", "-o", "x.pdf"},
       "--user-password: PDF encryption: RC4 takes only passwords of Windows-1252 characters"},
      {{"--owner-password", "密码", "--encrypt", "rc4-40", "a.emf", "-o", "x.pdf"}, "--owner-password: PDF encryption: RC4"},
      {{"--encrypt", "aes-256", "--user-password", "\xFF", "a.emf", "-o", "x.pdf"}, "not valid UTF-8"},
      {{"--pdfa", "4b", "a.emf", "-o", "x.pdf"}, "invalid value '4b' for --pdfa (one of: 1b, 2b, 3b)"},
      {{"--pdfa", "1b", "--encrypt", "aes-256", "a.emf", "-o", "x.pdf"}, "--pdfa and --encrypt cannot be used together"},
      {{"--pdf-version", "1.7", "--pdfa", "2b", "a.emf", "-o", "x.pdf"}, "--pdfa and --pdf-version cannot"},
      {{"--pdfa", "3b", "--fonts", "none", "a.emf", "-o", "x.pdf"}, "--pdfa and --fonts none cannot"},
      {{"--attach", "no-such-file.xml", "a.emf", "-o", "x.pdf"}, "--attach: 'no-such-file.xml' is not a file"},
      {{"--attach", "=text", "a.emf", "-o", "x.pdf"}, "--attach: '' is not a file"},
      {{"--attach", ".", "a.emf", "-o", "x.pdf"}, "--attach: '.' is not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string error = UsageError(c.args);
    // A substring match, so the message may carry more text around the reason.
    EXPECT_NE(error.find(c.reason), std::string::npos) << "message: " << error;
  }
}

// Help and version are set without the input and output checks that refuse other lists.
TEST(Emf2PdfArguments, HelpAndVersionNeedNoInput) {
  EXPECT_TRUE(Parse({"--help"}).Help);
  EXPECT_TRUE(Parse({"-h"}).Help);
  EXPECT_TRUE(Parse({"--version"}).Version);
  // Whatever else the line holds.
  EXPECT_TRUE(Parse({"--each", "-o", "x", "--help"}).Help);
}

TEST(Emf2PdfArguments, PageSizes) {
  struct Case {
    std::string value;
    TEmf2PdfPageKind kind;
    double width, height;  // millimetres, for a paper
  };
  // Paper names ignore case, and a custom size accepts "x" or "X", "mm" or "MM" and decimals;
  // "frame" has no paper, so its sizes are not checked.
  const std::vector<Case> cases = {
      {"frame", TEmf2PdfPageKind::pkFrame, 0, 0},      {"A4", TEmf2PdfPageKind::pkPaper, 210, 297},
      {"a4", TEmf2PdfPageKind::pkPaper, 210, 297},     {"Letter", TEmf2PdfPageKind::pkPaper, 215.9, 279.4},
      {"LETTER", TEmf2PdfPageKind::pkPaper, 215.9, 279.4}, {"A3", TEmf2PdfPageKind::pkPaper, 297, 420},
      {"100x150mm", TEmf2PdfPageKind::pkPaper, 100, 150}, {"12.5X40MM", TEmf2PdfPageKind::pkPaper, 12.5, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const TEmf2PdfOptions o = Parse({"--page", c.value, "a.emf", "-o", "x.pdf"});
    EXPECT_EQ(o.Page, c.kind);
    if (c.kind == TEmf2PdfPageKind::pkPaper) {
      // DOUBLE_EQ allows only a few units in the last place, so 215.9 must parse to the same
      // double as the literal.
      EXPECT_DOUBLE_EQ(o.Paper.WidthMM, c.width);
      EXPECT_DOUBLE_EQ(o.Paper.HeightMM, c.height);
    }
  }
  // With no --page the page follows the picture's frame.
  EXPECT_EQ(Parse({"a.emf", "-o", "x.pdf"}).Page, TEmf2PdfPageKind::pkFrame);
}

// What the command always asks of the engine, and what the options change.
TEST(Emf2PdfArguments, EngineSettings) {
  {
    // Defaults with no options: no setup dialog, no opening after creation, processing after each
    // page, subset font embedding, PDF 1.4, normal compression and points as the unit.
    TkmPDFEngine e;
    ConfigureEmf2PdfEngine(e, Parse({"a.emf", "-o", "x.pdf"}));
    EXPECT_FALSE(e.GetPreferences().GetShowSetupDialog());
    EXPECT_FALSE(e.GetPreferences().GetOpenAfterCreate());
    EXPECT_TRUE(e.GetPreferences().GetProcessAfterEachPage());
    EXPECT_EQ(e.GetPreferences().GetEmbedTrueTypeFonts(), TkmTTFontEmbedding::etfSubset);
    EXPECT_EQ(e.GetPDFVersion(), TkmPDFVersion::PDF_VER14);
    EXPECT_TRUE(e.GetCompression().GetEnabled());
    EXPECT_EQ(e.GetCompression().GetLevel(), TkmCompressionLevel::clNormal);
    EXPECT_EQ(e.GetMeasurementUnit(), TkmUnitType::muPoints);
  }
  {
    TkmPDFEngine e;
    ConfigureEmf2PdfEngine(e, Parse({"--compression", "max", "a.emf", "-o", "x.pdf"}));
    EXPECT_EQ(e.GetCompression().GetLevel(), TkmCompressionLevel::clMaxCompress);
  }
  // The title is passed as UTF-8 with Greek and Japanese characters and read back from the engine
  // as a UTF-16 string, so the conversion between them is checked too.
  const TEmf2PdfOptions o =
      Parse({"--pdf-version", "1.6", "--compression=fast", "--fonts", "full", "--title", "Γράφημα 図",
             "--author", "Ann", "--subject", "Charts", "--keywords", "a, b", "--creator", "plotter",
             "--jpeg-quality", "40", "a.emf", "-o", "x.pdf"});
  TkmPDFEngine e;
  ConfigureEmf2PdfEngine(e, o);
  EXPECT_EQ(e.GetPDFVersion(), TkmPDFVersion::PDF_VER16);
  EXPECT_TRUE(e.GetCompression().GetEnabled());
  EXPECT_EQ(e.GetCompression().GetLevel(), TkmCompressionLevel::clFastest);
  EXPECT_EQ(e.GetPreferences().GetEmbedTrueTypeFonts(), TkmTTFontEmbedding::etfFull);
  EXPECT_EQ(e.GetDocInfo().GetTitle(), u"Γράφημα 図");
  EXPECT_EQ(e.GetDocInfo().GetAuthor(), u"Ann");
  EXPECT_EQ(e.GetDocInfo().GetSubject(), u"Charts");
  EXPECT_EQ(e.GetDocInfo().GetKeywords(), u"a, b");
  EXPECT_EQ(e.GetDocInfo().GetCreator(), u"plotter");
  EXPECT_EQ(e.GetImageSettings().GetJPEGQuality(), 40);

  TkmPDFEngine plain;
  // "--compression none" disables compression rather than choosing a level, and without --encrypt
  // encryption stays off.
  ConfigureEmf2PdfEngine(plain, Parse({"--compression", "none", "--fonts", "none", "a.emf", "-o", "x.pdf"}));
  EXPECT_FALSE(plain.GetCompression().GetEnabled());
  EXPECT_EQ(plain.GetPreferences().GetEmbedTrueTypeFonts(), TkmTTFontEmbedding::etfNone);
  EXPECT_FALSE(plain.GetEncryption().GetEnabled());
}

// --pdfa sets the version; --attach takes FILE or FILE=TEXT (a value naming a
// file is the file, whole); --outline and --no-outline.
TEST(Emf2PdfArguments, PdfaAttachmentsAndOutline) {
  const std::string dir = ::testing::TempDir() + "emf2pdf_attach";
  std::filesystem::create_directories(dir);
  // A file whose own name holds "=" tests the rule that a value naming an existing file is taken
  // whole, with no text.
  const std::string plain = dir + "/data.xml", equals = dir + "/a=b.txt";
  std::ofstream(plain) << "x";
  std::ofstream(equals) << "y";
  // In the second --attach the text keeps its own "=" signs, so the file part ends at the "="
  // right after "data.xml".
  const TEmf2PdfOptions o = Parse({"--pdfa", "3b", "--attach", plain, "--attach", plain + "=Die Daten = alle",
                                   "--attach", equals, "--outline", "a.emf", "-o", "x.pdf"});
  using A = std::vector<std::pair<std::string, std::string>>;
  // Attachments keep their order, and the same file may be attached twice.
  EXPECT_EQ(o.Attachments, (A{{plain, ""}, {plain, "Die Daten = alle"}, {equals, ""}}));
  // Outline is unset when neither --outline nor --no-outline is given, so the default is left to
  // the code that reads it.
  EXPECT_EQ(o.Outline, std::optional<bool>(true));
  EXPECT_EQ(Parse({"--no-outline", "a.emf", "-o", "x.pdf"}).Outline, std::optional<bool>(false));
  EXPECT_FALSE(Parse({"a.emf", "-o", "x.pdf"}).Outline.has_value());
  // The PDF/A level ignores case ("2B") and is stored in the engine as its PDF version.
  for (const auto& [value, version] : {std::pair{"1b", TkmPDFVersion::PDFA_VER1B},
                                       std::pair{"2B", TkmPDFVersion::PDFA_VER2B},
                                       std::pair{"3b", TkmPDFVersion::PDFA_VER3B}}) {
    TkmPDFEngine e;
    ConfigureEmf2PdfEngine(e, Parse({"--pdfa", value, "a.emf", "-o", "x.pdf"}));
    EXPECT_EQ(e.GetPDFVersion(), version) << value;
  }
  std::filesystem::remove_all(dir);
}

TEST(Emf2PdfArguments, EncryptionSettings) {
  using U = TkmUserPermissionsType;
  struct Case {
    std::vector<std::string> args;
    TkmPDFEncryptionLevel level;
    std::string user, owner;
    TkmUserPermissions allow;
  };
  const TkmUserPermissions all{U::AllowCopy, U::AllowModify, U::AllowPrint, U::AllowAnnotation, U::AllowFormFill,
                               U::AllowAccessibility, U::AllowDocAssembly, U::AllowHighResPrint};
  // With no --allow all eight permissions are granted; "none" grants none; a comma-separated list
  // grants just the names given, such as "annotate", "fill-forms" and "assemble". "Grüße" is
  // accepted under RC4 because each of its characters is in Windows-1252, and passwords come back
  // as the UTF-8 strings given.
  const std::vector<Case> cases = {
      {{"--encrypt", "aes-256"}, TkmPDFEncryptionLevel::elAES_256Bit, "", "", all},
      {{"--encrypt=RC4-40", "--user-password", "usr", "--allow", "none"}, TkmPDFEncryptionLevel::elRC4_40Bit, "usr",
       "", {}},
      {{"--owner-password=own", "--encrypt", "rc4-128", "--allow", "print,high-res-print"},
       TkmPDFEncryptionLevel::elRC4_128Bit, "", "own", {U::AllowPrint, U::AllowHighResPrint}},
      {{"--encrypt", "aes-256", "--user-password", "пароль", "--owner-password", "密码", "--allow",
        "copy,modify,annotate,fill-forms,accessibility,assemble"},
       TkmPDFEncryptionLevel::elAES_256Bit, "пароль", "密码",
       {U::AllowCopy, U::AllowModify, U::AllowAnnotation, U::AllowFormFill, U::AllowAccessibility,
        U::AllowDocAssembly}},
      {{"--encrypt", "rc4-128", "--user-password", "Grüße", "--allow", "all"}, TkmPDFEncryptionLevel::elRC4_128Bit,
       "Grüße", "", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    // An input and an output are appended so the parser accepts the list.
    args.insert(args.end(), {"a.emf", "-o", "x.pdf"});
    TkmPDFEngine e;
    ConfigureEmf2PdfEngine(e, Parse(args));
    const TkmPDFEncryptionSettings& s = e.GetEncryption();
    EXPECT_TRUE(s.GetEnabled());
    EXPECT_EQ(s.GetLevel(), c.level);
    EXPECT_EQ(s.GetUserPassword(), c.user);
    EXPECT_EQ(s.GetOwnerPassword(), c.owner);
    EXPECT_TRUE(s.GetUserPermissions() == c.allow);
  }
}

// Every option of the table is in the help, and every help line fits 79 columns.
TEST(Emf2PdfHelp, ListsEveryOptionWithinTheWidth) {
  const std::string help = Emf2PdfHelpText();
  // Each long name must appear after "--", and a short name must appear as "-x, --", directly
  // before its long form.
  for (const TEmf2PdfOption& option : Emf2PdfOptionTable()) {
    EXPECT_NE(help.find("--" + std::string(option.Long)), std::string::npos) << option.Long;
    if (option.Short) {
      EXPECT_NE(help.find(std::string("-") + option.Short + ", --"), std::string::npos);
    }
  }
  std::size_t start = 0;
  while (start < help.size()) {
    // The last line may have no newline: find gives npos, substr then takes the rest, and the loop
    // stops after checking it.
    const std::size_t end = help.find('\n', start);
    const std::string line = help.substr(start, end - start);
    std::size_t columns = 0;  // UTF-8 characters
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so "é" (two
    // bytes) counts as one column.
    for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
    EXPECT_LE(columns, 79u) << line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// Page layout in points: the frame's size, the page limits, a paper.
TEST(Emf2PdfLayout, PagesAndPlaces) {
  struct Case {
    std::vector<std::string> page;  // extra arguments
    double pictureW, pictureH;
    double pageW, pageH;
    double left, top, right, bottom;
  };
  // Millimetres to points: divide by 25.4 to get inches, then multiply by 72.
  const double a4w = 210 / 25.4 * 72, a4h = 297 / 25.4 * 72;  // 595.28 x 841.89
  // 28800 exceeds the 14,400 limit, so both sides are halved to 14400x500. A 1x2 picture is scaled
  // by 3 to reach the 3-point minimum, giving 3x6. With --fit on A4, 1000x500 is scaled by
  // a4w/1000 to a4w by a4w/2 and centred vertically; on 100x100 mm, 10x40 is scaled by side/40 to
  // side/4 by side and centred horizontally.
  const std::vector<Case> cases = {
      {{}, 400, 300, 400, 300, 0, 0, 400, 300},
      // Beyond 14,400 points: scaled down, proportions kept.
      {{}, 28800, 1000, 14400, 500, 0, 0, 14400, 500},
      // Below 3 points: scaled up.
      {{}, 1, 2, 3, 6, 0, 0, 3, 6},
      // On A4 at its own size, in the middle.
      {{"--page", "A4"}, 100, 50, a4w, a4h, (a4w - 100) / 2, (a4h - 50) / 2, (a4w + 100) / 2, (a4h + 50) / 2},
      // Scaled to fit: the width limits a wide picture.
      {{"--page", "A4", "--fit"}, 1000, 500, a4w, a4h, 0, (a4h - a4w / 2) / 2, a4w, (a4h + a4w / 2) / 2},
      // And the height a tall one, also scaling up.
      {{"--page", "100x100mm", "--fit"}, 10, 40, 100 / 25.4 * 72, 100 / 25.4 * 72,
       (100 / 25.4 * 72 - 100 / 25.4 * 72 / 4) / 2, 0, (100 / 25.4 * 72 + 100 / 25.4 * 72 / 4) / 2,
       100 / 25.4 * 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.page) + " " + std::to_string(c.pictureW) + "x" +
                 std::to_string(c.pictureH));
    std::vector<std::string> args = c.page;
    args.insert(args.end(), {"a.emf", "-o", "x.pdf"});
    const TEmf2PdfPageLayout l = LayoutEmf2PdfPage(c.pictureW, c.pictureH, Parse(args));
    EXPECT_NEAR(l.PageWidth, c.pageW, 1e-9);
    EXPECT_NEAR(l.PageHeight, c.pageH, 1e-9);
    EXPECT_NEAR(l.Picture.Left, c.left, 1e-9);
    EXPECT_NEAR(l.Picture.Top, c.top, 1e-9);
    EXPECT_NEAR(l.Picture.Right, c.right, 1e-9);
    EXPECT_NEAR(l.Picture.Bottom, c.bottom, 1e-9);
  }
}

TEST(Emf2PdfEach, OutputNames) {
  // The extension is replaced by ".pdf" whatever its case. The directory is kept unless an output
  // directory is given; then only the file name goes under it, and a name with no extension just
  // gets ".pdf".
  EXPECT_EQ(Emf2PdfEachOutput("charts/q1.emf", ""), "charts/q1.pdf");
  EXPECT_EQ(Emf2PdfEachOutput("q1.EMF", ""), "q1.pdf");
  EXPECT_EQ(Emf2PdfEachOutput("charts/q1.emf", "out"), "out/q1.pdf");
  EXPECT_EQ(Emf2PdfEachOutput("noext", "out"), "out/noext.pdf");
}

}  // namespace
}  // namespace km
