#pragma once
// Running the independent PDF readers (qpdf, poppler, pdf-audit) from tests.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../platform/kmScopedEnv.h"

namespace km::testing {

struct CommandResult {
  int ExitCode = -1;
  std::string Output;  // standard output and standard error together
};

// Runs a shell command and collects its output.
CommandResult RunCommand(const std::string& command);

// Quotes a path for the shell.
std::string ShellQuote(const std::string& text);

// Fails the calling test loudly when a program the test relies on is missing.
bool HaveProgram(const std::string& name);

// A fresh, empty folder under the build tree for one test's files.
std::string MakeScratchDir(const std::string& name);

// The value of a "Key: value" line of pdfinfo's output, trimmed; empty when absent.
std::string PdfInfoField(const std::string& pdfinfoOutput, const std::string& key);

std::string ReadWholeFile(const std::string& path);

// One row of pdffonts' table.
struct PdfFontsRow {
  std::string name, type, encoding;
  bool emb = false, sub = false, uni = false;
};
// The rows pdffonts lists for a file; its exit code in *exitCode when asked.
std::vector<PdfFontsRow> PdfFonts(const std::string& path, int* exitCode = nullptr);

// One word as pdftotext -bbox finds it, in points from the page's top-left corner.
struct PdfWord {
  int page = 0;  // from 1
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::string text;  // UTF-8, entities decoded
};
// Every word of the file in reading order; empty when pdftotext fails (its
// exit code in *exitCode when asked).
std::vector<PdfWord> PdfWords(const std::string& path, int* exitCode = nullptr);

// One line of text from the words pdftotext -tsv finds: the words of a page
// whose tops agree (within 0.1 pt, however far apart they stand), read from
// left to right; the box around them in points from the page's top-left
// corner, and the words joined by single blanks.
struct PdfTextLine {
  int page = 0;  // from 1
  double left = 0, top = 0, right = 0, bottom = 0;
  std::string text;
};
// Every line of the file, by page and from the top; empty when pdftotext
// fails (its exit code in *exitCode when asked).
std::vector<PdfTextLine> PdfTextLines(const std::string& path, int* exitCode = nullptr);

// Sets or clears SOURCE_DATE_EPOCH for one scope.
class ScopedEpoch : public test::ScopedEnv {
 public:
  explicit ScopedEpoch(const char* value) : ScopedEnv("SOURCE_DATE_EPOCH", value) {}
};

}  // namespace km::testing
