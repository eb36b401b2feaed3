// The help text and the manual page of emf2pdf, both made from the option
// table and the texts below.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "kmEmf2PdfOptions.h"

namespace km {

namespace {

// Used only by the manual page, as the text after "emf2pdf \-" in its NAME section.
constexpr std::string_view kSummary = "convert enhanced metafiles (EMF) to PDF";

// Each line follows "emf2pdf ": in the help the first is prefixed "Usage:" and the rest "or:", and
// in the manual page each gets a bold program name and a line break.
constexpr std::array<std::string_view, 2> kSynopsis{
    "[OPTION]... IN.emf... -o OUT.pdf",
    "--each [--out-dir DIR] [OPTION]... IN.emf...",
};

// Each entry is one paragraph: the help wraps it at kWidth after a blank line, and the manual page
// opens it with .PP.
constexpr std::array<std::string_view, 3> kDescription{
    "Converts enhanced metafiles to PDF. Every metafile becomes one page, in the order given; \"-\" as an "
    "input reads one metafile from standard input. By default each page has the size of its metafile's "
    "frame, so that the PDF looks like the picture.",
    "A file that is not an enhanced metafile, or that is truncated or damaged, is named on standard error "
    "with the reason, and the other files are still converted. At the end a summary line on standard error "
    "gives the files, the pages written, the files that failed and the time taken.",
    "With SOURCE_DATE_EPOCH set, the same inputs and options give the same bytes.",
};

// An exit code and its meaning, both as text: two columns in the help and a .TP entry in the
// manual page.
struct TExitStatus {
  std::string_view Code;
  std::string_view Meaning;
};
constexpr std::array<TExitStatus, 4> kExitStatuses{{
    {"0", "every input was converted"},
    {"1", "some inputs failed; the PDF holds the others"},
    {"2", "the command line was wrong"},
    {"3", "an output could not be written"},
}};

// Each entry begins with the variable's name; the help wraps it indented by two spaces.
constexpr std::array<std::string_view, 2> kEnvironment{
    "SOURCE_DATE_EPOCH: a number of seconds since 1970-01-01 00:00 UTC that dates the documents instead of "
    "the clock, so that repeated runs give the same bytes.",
    "KMDOC_FONT_CACHE: the file that keeps the list of installed fonts between runs (by default "
    "kmdoc/font-catalog under XDG_CACHE_HOME or ~/.cache); empty turns it off. The list is made again "
    "whenever a font folder or fontconfig's configuration changes.",
};

struct TExample {
  std::string_view Command;
  std::string_view Meaning;
};
// The help prints the command on its own line and the meaning below it, indented by six spaces.
constexpr std::array<TExample, 5> kExamples{{
    {"emf2pdf chart.emf -o chart.pdf", "One picture, one page of the picture's size."},
    {"emf2pdf *.emf -o all.pdf", "Every metafile of the folder into one PDF, a page each."},
    {"emf2pdf --each --out-dir pdf *.emf", "One PDF per metafile, written into the folder pdf."},
    {"emf2pdf --page A4 --fit --title \"Charts\" q1.emf q2.emf -o charts.pdf",
     "Two pictures scaled onto A4 pages, with a document title."},
    {"producer | emf2pdf - -o - | consumer", "A metafile from a pipe, the PDF to a pipe."},
}};

// The widest line Wrap produces, counting its indent.
constexpr std::size_t kWidth = 79;
// The column where every option's help text begins, after the option's title.
constexpr std::size_t kHelpColumn = 26;

// The words of text in lines of at most width - indent characters, each line
// indented by indent spaces (a word longer than a line stands alone).
std::string Wrap(std::string_view text, std::size_t indent, std::size_t firstColumn) {
  // line gathers the words of the current output line; column is where that line starts, which for
  // the first line is firstColumn because the caller has already written that many characters.
  std::string out, line;
  std::size_t column = firstColumn;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // find gives npos after the last word, clamped to the text's end; pos then passes the end and
    // the loop stops.
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    const std::string_view word = text.substr(pos, end - pos);
    pos = end + 1;
    // Runs of spaces give empty words, which are dropped, so several spaces become one.
    if (word.empty()) continue;
    // The first word of a line is always taken, however long. Example: at column 26 with a line of
    // 50 characters, a 3-letter word needs 26 + 50 + 1 + 3 = 80 > 79, so the line is closed.
    if (!line.empty() && column + line.size() + 1 + word.size() > kWidth) {
      // The closed line ends with a newline and the next one starts with indent spaces, which is
      // why column becomes indent.
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
      column = indent;
    }
    line += (line.empty() ? "" : " ") + std::string(word);
  }
  // The output always ends with a newline; an empty text gives just "\n".
  return out + line + "\n";
}

// "-o, --output FILE" or "    --each".
std::string OptionTitle(const TEmf2PdfOption& option) {
  // A zero Short means no one-letter form; four spaces stand in the width of "-o, " so the long
  // names line up.
  std::string title = option.Short ? std::string("-") + option.Short + ", " : "    ";
  title += "--" + std::string(option.Long);
  if (!option.Value.empty()) title += " " + std::string(option.Value);
  return title;
}

// Text for roff: backslashes doubled as \e, every hyphen a minus sign, and a
// line that would start with a control character protected.
std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A roff "\e" prints a backslash.
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

}  // namespace

// Usage lines, description, options, exit statuses, environment and examples, each section after a
// blank line.
std::string Emf2PdfHelpText() {
  std::string out;
  for (std::size_t i = 0; i < kSynopsis.size(); ++i)
    out += std::string(i == 0 ? "Usage: " : "  or:  ") + "emf2pdf " + std::string(kSynopsis[i]) + "\n";
  for (std::string_view paragraph : kDescription) out += "\n" + Wrap(paragraph, 0, 0);
  out += "\nOptions:\n";
  for (const TEmf2PdfOption& option : Emf2PdfOptionTable()) {
    std::string title = "  " + OptionTitle(option);
    // A title that would leave fewer than two spaces before the help column goes on its own line.
    // Example: "  -o, --output FILE" is 19 characters, 21 ≤ 26, so it is padded with 7 spaces; "
    // --user-password TEXT" is 26, so its help starts on the next line.
    if (title.size() + 2 > kHelpColumn) {
      out += title + "\n" + std::string(kHelpColumn, ' ');
    } else {
      out += title + std::string(kHelpColumn - title.size(), ' ');
    }
    // firstColumn is kHelpColumn because the line already holds 26 characters.
    out += Wrap(option.Help, kHelpColumn, kHelpColumn);
  }
  out += "\nExit status:\n";
  for (const TExitStatus& status : kExitStatuses)
    out += "  " + std::string(status.Code) + "  " + std::string(status.Meaning) + "\n";
  out += "\nEnvironment:\n";
  // The two spaces written before are why both the first column and the indent are 2.
  for (std::string_view variable : kEnvironment) out += "  " + Wrap(variable, 2, 2);
  out += "\nExamples:\n";
  for (const TExample& example : kExamples)
    out += "  " + std::string(example.Command) + "\n      " + Wrap(example.Meaning, 6, 6);
  return out;
}

// Builds the manual page in roff from the same texts as the help.
std::string Emf2PdfManPage(std::string_view version) {
  // The date field of .TH is left empty and the version goes in the source field.
  std::string out = ".TH EMF2PDF 1 \"\" \"kmdoc " + Roff(version) + "\" \"User Commands\"\n";
  // No hyphenation and ragged right: option names stay whole.
  out += ".nh\n.ad l\n";
  // The NAME line takes the form name \- summary.
  out += ".SH NAME\nemf2pdf \\- " + Roff(kSummary) + "\n";
  out += ".SH SYNOPSIS\n";
  // .br keeps each synopsis line on its own line despite filling.
  for (std::string_view line : kSynopsis) out += "\\fBemf2pdf\\fR " + Roff(line) + "\n.br\n";
  out += ".SH DESCRIPTION\n";
  for (std::string_view paragraph : kDescription) out += ".PP\n" + Roff(paragraph) + "\n";
  out += ".SH OPTIONS\n";
  for (const TEmf2PdfOption& option : Emf2PdfOptionTable()) {
    out += ".TP\n";
    // The one-letter name is not passed through Roff, so its hyphen is written as "\-" here.
    if (option.Short) out += "\\fB\\-" + std::string(1, option.Short) + "\\fR, ";
    out += "\\fB\\-\\-" + Roff(option.Long) + "\\fR";
    if (!option.Value.empty()) out += " \\fI" + Roff(option.Value) + "\\fR";
    out += "\n" + Roff(option.Help) + "\n";
  }
  out += ".SH EXIT STATUS\n";
  for (const TExitStatus& status : kExitStatuses)
    out += ".TP\n\\fB" + Roff(status.Code) + "\\fR\n" + Roff(status.Meaning) + "\n";
  out += ".SH ENVIRONMENT\n";
  for (std::string_view variable : kEnvironment) out += ".PP\n" + Roff(variable) + "\n";
  out += ".SH EXAMPLES\n";
  for (const TExample& example : kExamples)
    out += ".TP\n\\fB" + Roff(example.Command) + "\\fR\n" + Roff(example.Meaning) + "\n";
  return out;
}

}  // namespace km
