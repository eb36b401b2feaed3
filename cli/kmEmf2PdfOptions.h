#pragma once
// The options of the emf2pdf command. One table (Emf2PdfOptionTable) lists
// every option with its names, its value, its help text and what it does;
// parsing, `--help` and the manual page are all made from it, so an option is
// added in one place: a row of the table (and, for a new kind of setting, a
// field of TEmf2PdfOptions).

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kmPDFSettings.h"

namespace km {

class TkmPDFEngine;

// A command line the command cannot act on; the message names the fault.
class EEmf2PdfUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A paper that a picture is placed on, in millimetres (portrait).
struct TEmf2PdfPaper {
  double WidthMM = 0;
  double HeightMM = 0;
};

// How a page is sized: by its metafile's frame, by the union of its frame and
// its bounds (all that was drawn, where a program's frame does not cover its
// drawing), or as a paper the picture is placed on.
enum class TEmf2PdfPageKind { pkFrame, pkBounds, pkPaper };

// Where the pictures go and how the pages are sized.
struct TEmf2PdfOptions {
  std::vector<std::string> Inputs;    // in the order given; "-" is standard input
  std::string Output;                 // -o: one PDF of every input; "-" is standard output
  bool Each = false;                  // one PDF per input, NAME.pdf
  std::string OutDir;                 // with Each: the folder of the PDFs
  TEmf2PdfPageKind Page = TEmf2PdfPageKind::pkFrame;
  TEmf2PdfPaper Paper;                // with pkPaper
  bool Fit = false;                   // on a paper: scaled to fit instead of at its size
  bool Quiet = false;                 // no progress bar
  bool Help = false;
  bool Version = false;
  // --encrypt (none: not encrypted), its UTF-8 passwords and permissions.
  std::optional<TkmPDFEncryptionLevel> Encrypt;
  std::optional<std::string> UserPassword, OwnerPassword;
  std::optional<TkmUserPermissions> Allow;
  // --pdfa: the PDF/A version (none: not PDF/A); --pdf-version was given.
  std::optional<TkmPDFVersion> PdfA;
  bool PdfVersionGiven = false;
  // --fonts none was given.
  bool FontsNone = false;
  // --attach: files to embed (path, UTF-8 description, empty: none), in order.
  std::vector<std::pair<std::string, std::string>> Attachments;
  // --outline / --no-outline; none: a bookmark per input when there are several.
  std::optional<bool> Outline;
  // What the options ask of the PDF engine, in the order they were given.
  std::vector<std::function<void(TkmPDFEngine&)>> EngineSettings;
};

// One option: its names, the name of its value (empty for a switch), the help
// text (one paragraph, wrapped by whoever shows it) and what it does with its
// value. Apply throws EEmf2PdfUsage for a value it does not accept.
struct TEmf2PdfOption {
  std::string_view Long;   // without the leading "--"
  char Short = 0;          // 0: no one-letter form
  std::string_view Value;  // "FILE", "N", ...; empty for a switch
  std::string_view Help;
  std::function<void(TEmf2PdfOptions&, const std::string& value)> Apply;
};

// Every option of the command, in the order --help lists them.
std::span<const TEmf2PdfOption> Emf2PdfOptionTable();

// Reads the arguments (without the program name). Throws EEmf2PdfUsage for an
// unknown option, a missing or refused value, or a combination that cannot
// work (no input, no output, --out-dir without --each, ...). With --help or
// --version the rest of the line is not checked.
TEmf2PdfOptions ParseEmf2PdfArguments(std::span<const std::string> args);

// Applies the settings the command always uses (no dialog, no viewer, fonts
// embedded as subsets, pages processed one by one), then the options' own.
void ConfigureEmf2PdfEngine(TkmPDFEngine& engine, const TEmf2PdfOptions& options);

// The text of --help: usage, description, every option, exit statuses.
std::string Emf2PdfHelpText();
// The manual page (roff, man macros) made from the same texts.
std::string Emf2PdfManPage(std::string_view version);

}  // namespace km
