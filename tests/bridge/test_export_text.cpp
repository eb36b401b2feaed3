// The "PDF" button's flow on the bundled template: the memo texts that the
// report views paint on the page metafiles reach PDF1.pdf as text, in
// installed faces that stand in for the template's fonts, and the title
// keeps its size.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "../pdf/pdf_tools.h"
#include "kmAppComponents.h"
#include "kmFontCatalog.h"
#include "kmShell.h"

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace km::testing;

std::string WithoutBlanks(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }), s.end());
  return s;
}

TEST(ExportText, MemoTextsOfTheTemplateAreTextOfPDF1) {
  const std::string dir = MakeScratchDir("export-text");
  const fs::path previous = fs::current_path();
  fs::copy_file(fs::path(KM_SOURCE_DIR) / "app" / "Test.fr3", fs::path(dir) / "Test.fr3");
  fs::current_path(dir);
  {
    ScopedEpoch epoch("1700000000");
    ScopedShellOpener shell([](const std::string&) { return true; });
    TkmAppComponents app;
    app.btn_PDFClick();
  }
  fs::current_path(previous);
  const std::string pdf = dir + "/PDF1.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  // The form's engine does not embed fonts.
  const CommandResult audit = RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") +
                                         " --fonts-may-be-unembedded " + ShellQuote(pdf));
  EXPECT_EQ(audit.ExitCode, 0) << audit.Output;

  const CommandResult text = RunCommand("pdftotext -f 1 -l 1 -raw " + ShellQuote(pdf) + " -");
  ASSERT_EQ(text.ExitCode, 0) << text.Output;
  const std::string found = WithoutBlanks(text.Output);
  for (const char* memo : {"Rechnung Nr. 4711", "Müller & Söhne GmbH", "Große Straße 5", "80331 München",
                           "Gesamtbetrag: 1.234,56 €", "Bitte überweisen Sie den Betrag", "Zahlbar ohne Abzug"}) {
    EXPECT_NE(found.find(WithoutBlanks(memo)), std::string::npos) << memo << "\n" << text.Output;
  }

  // Every font names a family that an installed face draws (Arial and Tahoma
  // through their installed twins), and carries that face's widths.
  int code = -1;
  const std::vector<PdfFontsRow> fonts = PdfFonts(pdf, &code);
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(fonts.empty());
  for (const PdfFontsRow& row : fonts) {
    std::string base = row.name.substr(row.name.find('+') == std::string::npos ? 0 : row.name.find('+') + 1);
    base = base.substr(0, base.find(','));
    EXPECT_FALSE(FontCatalog::Default().ResolveFamily(std::u16string(base.begin(), base.end())).empty()) << row.name;
  }

  // The title's font: 28 points are 37 whole pixels at 96 per inch, drawn at
  // four times that in the page metafile; the page content scales by a
  // quarter. No rule for large fonts may shrink it.
  const std::string qdf = dir + "/qdf.pdf";
  ASSERT_EQ(RunCommand("qpdf --qdf --object-streams=disable " + ShellQuote(pdf) + " " + ShellQuote(qdf)).ExitCode, 0);
  const std::string content = ReadWholeFile(qdf);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(content, m, std::regex("q ([0-9.]+) 0 0 [0-9.]+ 0 0 cm")));
  const double scale = std::stod(m[1]);
  ASSERT_TRUE(std::regex_search(content, m, std::regex(R"re(/F[0-9]+ ([0-9.]+) Tf\r?\n[^\r\n]*Td[^\r\n]*\r?\n[^\r\n]*Tc\r?\n\[\(R\))re")))
      << "title not found";
  EXPECT_NEAR(std::stod(m[1]) * scale, 37 * 72.0 / 96, 0.01);

  // Its words are higher than those of the address block (15 pixels).
  const std::vector<PdfWord> words = PdfWords(pdf);
  auto height = [&](const std::string& word) {
    for (const PdfWord& w : words)
      if (w.page == 1 && w.text == word) return w.yMax - w.yMin;
    ADD_FAILURE() << word << " not found";
    return 0.0;
  };
  EXPECT_GT(height("Rechnung"), 2 * height("M\u00FCnchen"));
}

}  // namespace
}  // namespace km
