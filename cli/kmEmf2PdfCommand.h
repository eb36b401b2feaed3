#pragma once
// The emf2pdf command: reads the arguments, converts, reports, and returns
// the exit status.

#include <span>
#include <string>

namespace km {

// The exit statuses of emf2pdf.
enum TEmf2PdfExit : int {
  exConverted = 0,     // every input was converted
  exInputsFailed = 1,  // some inputs failed; the PDF holds the others
  exUsage = 2,         // the command line was wrong
  exOutputFailed = 3   // an output could not be written
};

// Runs the command with the arguments (without the program name): the PDF or
// the help on standard output, messages on standard error.
int RunEmf2Pdf(std::span<const std::string> args);

// The PDF that --each writes for an input: NAME.pdf in OutDir, or beside the
// input when OutDir is empty.
std::string Emf2PdfEachOutput(const std::string& input, const std::string& OutDir);

}  // namespace km
