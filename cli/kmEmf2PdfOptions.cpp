/*
 * Turns the emf2pdf command line into a TEmf2PdfOptions through one table of options, each with a
 * long name, an optional one-letter name, a value placeholder, its help text and an Apply
 * function; the same table feeds the help text and the manual page. Options whose values form a
 * closed list are looked up without regard to case in constant tables. Many options do not touch
 * the engine at once but queue closures in EngineSettings, which ConfigureEmf2PdfEngine runs after
 * setting its own defaults, so the user's choices win and the last of repeated options wins.
 * ParseEmf2PdfArguments applies the arguments in order and then refuses impossible combinations,
 * and every problem is thrown as EEmf2PdfUsage.
 */
#include "kmEmf2PdfOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <utility>

#include "kmCodePage.h"
#include "kmPDFCrypt3.h"
#include "kmPDFEng.h"

namespace km {

namespace {

// ---- Values of the options ---------------------------------------------------

bool SameText(std::string_view a, std::string_view b) {
  // Lengths are compared first; then characters match when their lowercase forms are equal, taken
  // as unsigned char so bytes above 127 are valid input to tolower.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A named value of an option whose values form a closed list.
template <typename T>
struct TNamedValue {
  std::string_view Name;
  T Value;
};

// Returns the first entry whose name matches without regard to case; otherwise the error lists
// every name in table order, such as "invalid value 'x' for --fonts (one of: none, full, subset)".
template <typename T, std::size_t N>
T LookUp(const std::array<TNamedValue<T>, N>& table, const std::string& value, std::string_view option) {
  for (const auto& entry : table)
    if (SameText(entry.Name, value)) return entry.Value;
  std::string names;
  for (const auto& entry : table) names += (names.empty() ? "" : ", ") + std::string(entry.Name);
  throw EEmf2PdfUsage("invalid value '" + value + "' for --" + std::string(option) + " (one of: " + names + ")");
}

// The values of --pdf-version.
constexpr std::array<TNamedValue<TkmPDFVersion>, 4> kVersions{{{"1.4", TkmPDFVersion::PDF_VER14},
                                                               {"1.5", TkmPDFVersion::PDF_VER15},
                                                               {"1.6", TkmPDFVersion::PDF_VER16},
                                                               {"1.7", TkmPDFVersion::PDF_VER17}}};

// The values of --pdfa; they are passed to the same SetPDFVersion as --pdf-version.
constexpr std::array<TNamedValue<TkmPDFVersion>, 3> kPdfAVersions{{{"1b", TkmPDFVersion::PDFA_VER1B},
                                                                   {"2b", TkmPDFVersion::PDFA_VER2B},
                                                                   {"3b", TkmPDFVersion::PDFA_VER3B}}};

// Compression off, or on at one of the engine's levels.
struct TCompressionChoice {
  bool Enabled;
  TkmCompressionLevel Level;
};
// "none" carries a level too, because the setting always sets both the switch and the level.
constexpr std::array<TNamedValue<TCompressionChoice>, 4> kCompressions{
    {{"none", {false, TkmCompressionLevel::clMaxCompress}},
     {"fast", {true, TkmCompressionLevel::clFastest}},
     {"normal", {true, TkmCompressionLevel::clNormal}},
     {"max", {true, TkmCompressionLevel::clMaxCompress}}}};

constexpr std::array<TNamedValue<TkmTTFontEmbedding>, 3> kFontModes{{{"none", TkmTTFontEmbedding::etfNone},
                                                                     {"full", TkmTTFontEmbedding::etfFull},
                                                                     {"subset", TkmTTFontEmbedding::etfSubset}}};

constexpr std::array<TNamedValue<TkmPDFEncryptionLevel>, 3> kEncryptions{
    {{"rc4-40", TkmPDFEncryptionLevel::elRC4_40Bit},
     {"rc4-128", TkmPDFEncryptionLevel::elRC4_128Bit},
     {"aes-256", TkmPDFEncryptionLevel::elAES_256Bit}}};

using P = TkmUserPermissionsType;
// Each name of --allow with the permission it includes.
constexpr std::array<TNamedValue<P>, 8> kPermissions{{{"print", P::AllowPrint},
                                                      {"high-res-print", P::AllowHighResPrint},
                                                      {"copy", P::AllowCopy},
                                                      {"modify", P::AllowModify},
                                                      {"annotate", P::AllowAnnotation},
                                                      {"fill-forms", P::AllowFormFill},
                                                      {"accessibility", P::AllowAccessibility},
                                                      {"assemble", P::AllowDocAssembly}}};

// "all", "none" or permissions separated by commas.
TkmUserPermissions ParsePermissions(const std::string& value) {
  TkmUserPermissions set;
  // "none" gives the empty set and "all" every one of the eight permissions.
  if (SameText(value, "none")) return set;
  if (SameText(value, "all")) {
    for (const auto& p : kPermissions) set.Include(p.Value);
    return set;
  }
  // When no comma remains, substr from `from` takes the rest of the value. Example: "print,copy"
  // gives "print", then from = 6 and "copy", then returns. An empty piece, as in "print,,copy" or
  // a trailing comma, fails LookUp as the invalid value ''.
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = value.find(',', from);
    set.Include(LookUp(kPermissions, value.substr(from, comma - from), "allow"));
    if (comma == std::string::npos) return set;
    from = comma + 1;
  }
}

// Papers by name, portrait, in millimetres.
constexpr std::array<TNamedValue<TEmf2PdfPaper>, 5> kPapers{{{"A4", {210, 297}},
                                                             {"A3", {297, 420}},
                                                             {"A5", {148, 210}},
                                                             {"Letter", {215.9, 279.4}},
                                                             {"Legal", {215.9, 355.6}}}};

// The largest page side a PDF reader is bound to accept: 14,400 points.
constexpr double kMaxPaperMM = 14400.0 / 72.0 * 25.4;

// A positive decimal number, the whole text.
std::optional<double> ParseNumber(std::string_view text) {
  // The fixed format takes no exponent; the whole text must be consumed, so spaces or units refuse
  // it, and !(v > 0) refuses zero, negatives and NaN.
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || !(v > 0)) return std::nullopt;
  return v;
}

// "frame", a paper name or "WxHmm".
void ApplyPage(TEmf2PdfOptions& o, const std::string& value) {
  // "frame" and "bounds" are tried before the paper names.
  if (SameText(value, "frame")) {
    o.Page = TEmf2PdfPageKind::pkFrame;
    return;
  }
  if (SameText(value, "bounds")) {
    o.Page = TEmf2PdfPageKind::pkBounds;
    return;
  }
  for (const auto& paper : kPapers)
    if (SameText(paper.Name, value)) {
      o.Page = TEmf2PdfPageKind::pkPaper;
      o.Paper = paper.Value;
      return;
    }
  const std::string_view v(value);
  // The first "x" or "X" splits width from height, and the value must end in "mm" in any case.
  // Example: "100x150mm" gives x = 3, the width "100" and the height substr(4, 9 - 2 - 4) = "150".
  const std::size_t x = v.find_first_of("xX");
  if (x != std::string_view::npos && v.size() > 2 && SameText(v.substr(v.size() - 2), "mm")) {
    const auto w = ParseNumber(v.substr(0, x));
    const auto h = ParseNumber(v.substr(x + 1, v.size() - 2 - (x + 1)));
    // kMaxPaperMM is 14,400 points, 5080 mm, so each side stays within the page limit.
    if (w && h && *w <= kMaxPaperMM && *h <= kMaxPaperMM) {
      o.Page = TEmf2PdfPageKind::pkPaper;
      o.Paper = TEmf2PdfPaper{*w, *h};
      return;
    }
  }
  // Any other value is refused with every accepted form listed.
  std::string names = "frame, bounds";
  for (const auto& paper : kPapers) names += ", " + std::string(paper.Name);
  throw EEmf2PdfUsage("invalid value '" + value + "' for --page (one of: " + names +
                      ", or WxHmm such as 100x150mm, each side at most 5080mm)");
}

// FILE or FILE=DESCRIPTION: a value that names a file is the file, whole;
// otherwise it is split at its first "=". The file must be readable now.
void ApplyAttach(TEmf2PdfOptions& o, const std::string& value) {
  std::error_code ec;
  std::string path = value, description;
  const std::size_t eq = value.find('=');
  // The whole value is tried as a file first, and only when it is not one and has an "=" is it
  // split. Example: "notes=v2.txt" is the file itself when such a file exists, and otherwise the
  // file "notes" with the description "v2.txt". The error_code overload makes a failed check count
  // as no file instead of throwing.
  if (!std::filesystem::is_regular_file(value, ec) && eq != std::string::npos) {
    path = value.substr(0, eq);
    description = value.substr(eq + 1);
  }
  // A value starting with "=" leaves an empty path, which is refused.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec))
    throw EEmf2PdfUsage("--attach: '" + path + "' is not a file that can be read");
  o.Attachments.emplace_back(path, description);
}

// The whole text must be a whole number from 1 to 100, so "+5", " 5" or "5.0" are refused.
int ParseQuality(const std::string& value) {
  int q = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), q);
  if (ec != std::errc() || end != value.data() + value.size() || q < 1 || q > 100)
    throw EEmf2PdfUsage("invalid value '" + value + "' for --jpeg-quality (a whole number from 1 to 100)");
  return q;
}

// An option that records a setting of the engine.
using TEngineSetting = std::function<void(TkmPDFEngine&)>;
// Settings are queued in command-line order, so a later option of the same kind overrides an
// earlier one when they run.
void AddSetting(TEmf2PdfOptions& o, TEngineSetting setting) { o.EngineSettings.push_back(std::move(setting)); }

// One of the document information texts, given as UTF-8.
TEmf2PdfOption InfoOption(std::string_view name, std::string_view help,
                          void (TkmDocInfo::*set)(const std::u16string&)) {
  // These options have no one-letter name and take TEXT; the value is converted from UTF-8 when
  // parsed and kept in the closure, which calls the given setter of the engine's document
  // information later.
  return {name, 0, "TEXT", help, [set](TEmf2PdfOptions& o, const std::string& v) {
            AddSetting(o, [set, text = Utf8ToWide(v)](TkmPDFEngine& e) { (e.GetDocInfo().*set)(text); });
          }};
}

// The order of this list is the order of the options in the help and the manual page.
std::vector<TEmf2PdfOption> MakeOptionTable() {
  return {
      {"output", 'o', "FILE",
       "Writes one PDF with a page for every input, in the order given, to FILE; \"-\" writes it to "
       "standard output. The file is written under a temporary name in its folder and renamed over FILE "
       "when it is complete.",
       [](TEmf2PdfOptions& o, const std::string& v) { o.Output = v; }},
      {"each", 0, "",
       "Writes one PDF per input instead: NAME.pdf beside each input NAME.emf, or in the folder given "
       "by --out-dir.",
       [](TEmf2PdfOptions& o, const std::string&) { o.Each = true; }},
      {"out-dir", 0, "DIR", "With --each, writes the PDFs into DIR (made when it does not exist).",
       [](TEmf2PdfOptions& o, const std::string& v) { o.OutDir = v; }},
      {"page", 0, "SIZE",
       "The size of the pages. frame (the default) makes each page the size of its metafile's frame, so "
       "that the PDF looks like the picture (a frame outside the PDF page limits, 3 to 14,400 points a side, is "
       "scaled into them, with a warning). bounds makes it the union of the frame and the bounds the metafile "
       "records of what it drew, for programs whose frame does not cover their drawing. A4, A3, A5, Letter, Legal "
       "or WxHmm (such as 100x150mm) "
       "place each picture in the middle of a portrait page of that paper, at its own size or, with "
       "--fit, scaled to fit.",
       ApplyPage},
      {"fit", 0, "", "With --page and a paper, scales each picture to fill the paper, keeping its proportions.",
       [](TEmf2PdfOptions& o, const std::string&) { o.Fit = true; }},
      {"pdf-version", 0, "V", "The PDF version the file declares: 1.4 (the default), 1.5, 1.6 or 1.7.",
       [](TEmf2PdfOptions& o, const std::string& v) {
         // Recorded so that CheckCombination can refuse --pdf-version together with --pdfa, since
         // both set the engine's PDF version.
         const TkmPDFVersion version = LookUp(kVersions, v, "pdf-version");
         o.PdfVersionGiven = true;
         AddSetting(o, [version](TkmPDFEngine& e) { e.SetPDFVersion(version); });
       }},
      {"pdfa", 0, "LEVEL",
       "Writes PDF/A for archiving: 1b, 2b or 3b. Every font is embedded, colours are tied to sRGB, and the "
       "document information is repeated as XMP metadata. PDF/A-1b draws transparent shapes opaque (with a "
       "warning); only 3b may carry --attach files. Cannot be combined with --encrypt, --pdf-version or "
       "--fonts none.",
       [](TEmf2PdfOptions& o, const std::string& v) {
         // Kept in the options for the checks of CheckCombination and also queued as the engine's
         // version.
         const TkmPDFVersion version = LookUp(kPdfAVersions, v, "pdfa");
         o.PdfA = version;
         AddSetting(o, [version](TkmPDFEngine& e) { e.SetPDFVersion(version); });
       }},
      {"attach", 0, "FILE[=TEXT]",
       "Embeds FILE in the PDF under its file name, with TEXT as its description (UTF-8). Repeat it for "
       "several files; a name given twice is kept as NAME (2). A value that names an existing file is taken "
       "whole as the file, otherwise it is split at its first \"=\".",
       ApplyAttach},
      {"outline", 0, "",
       "Gives every input a bookmark named after its file, pointing at its page (the default for several "
       "inputs).",
       [](TEmf2PdfOptions& o, const std::string&) { o.Outline = true; }},
      {"no-outline", 0, "", "No bookmarks, also for several inputs.",
       [](TEmf2PdfOptions& o, const std::string&) { o.Outline = false; }},
      {"compression", 0, "LEVEL",
       "Flate compression of page contents, fonts and images: none, fast, normal (the default) or max. max "
       "makes files less than 1 % smaller than normal and takes about four times as long to compress.",
       [](TEmf2PdfOptions& o, const std::string& v) {
         // The value is checked now, so a bad one fails before any engine exists.
         const TCompressionChoice c = LookUp(kCompressions, v, "compression");
         AddSetting(o, [c](TkmPDFEngine& e) {
           e.GetCompression().SetEnabled(c.Enabled);
           e.GetCompression().SetLevel(c.Level);
         });
       }},
      {"fonts", 0, "MODE",
       "How the TrueType fonts of the text are embedded: subset (the default: only the glyphs used), "
       "full, or none (the reader substitutes fonts it has).",
       [](TEmf2PdfOptions& o, const std::string& v) {
         const TkmTTFontEmbedding mode = LookUp(kFontModes, v, "fonts");
         // Recorded for the PDF/A check; the last --fonts given decides it.
         o.FontsNone = mode == TkmTTFontEmbedding::etfNone;
         AddSetting(o, [mode](TkmPDFEngine& e) { e.GetPreferences().SetEmbedTrueTypeFonts(mode); });
       }},
      InfoOption("title", "The document title (UTF-8).", &TkmDocInfo::SetTitle),
      InfoOption("author", "The document author (UTF-8).", &TkmDocInfo::SetAuthor),
      InfoOption("subject", "The document subject (UTF-8).", &TkmDocInfo::SetSubject),
      InfoOption("keywords", "The document keywords (UTF-8).", &TkmDocInfo::SetKeywords),
      InfoOption("creator", "The application named as the document's creator (UTF-8).", &TkmDocInfo::SetCreator),
      {"encrypt", 0, "LEVEL",
       "Protects the PDF with a password: aes-256 (AES with a 256-bit key, the level to choose), or "
       "rc4-128 and rc4-40 (RC4, for old readers: weak, and their passwords take only Windows-1252 "
       "characters). Without passwords the PDF opens without one but keeps the permissions of --allow.",
       [](TEmf2PdfOptions& o, const std::string& v) { o.Encrypt = LookUp(kEncryptions, v, "encrypt"); }},
      {"user-password", 0, "TEXT",
       "With --encrypt, the password that opens the PDF (UTF-8). A password on the command line can be seen "
       "by other users of the machine while the command runs.",
       [](TEmf2PdfOptions& o, const std::string& v) { o.UserPassword = v; }},
      {"owner-password", 0, "TEXT",
       "With --encrypt, the password that also lifts the permissions (UTF-8); without it the user "
       "password serves as both.",
       [](TEmf2PdfOptions& o, const std::string& v) { o.OwnerPassword = v; }},
      {"allow", 0, "LIST",
       "With --encrypt, what a reader opening the PDF with the user password may do: all (the default), "
       "none, or a list separated by commas of print, high-res-print (only with print), copy, modify, "
       "annotate, fill-forms, accessibility and assemble. rc4-40 knows only print, copy, modify and annotate.",
       [](TEmf2PdfOptions& o, const std::string& v) { o.Allow = ParsePermissions(v); }},
      {"jpeg-quality", 0, "N",
       "The quality, 1 to 100 (the default), of the bitmaps that the PDF stores as JPEG.",
       [](TEmf2PdfOptions& o, const std::string& v) {
         // Checked now and applied to the engine later.
         const int quality = ParseQuality(v);
         AddSetting(o, [quality](TkmPDFEngine& e) { e.GetImageSettings().SetJPEGQuality(quality); });
       }},
      {"quiet", 'q', "",
       "No progress bar. Without it a terminal shows one for more than one input (files done, files per "
       "second, the current file); a pipe never does. Errors and the summary line still go to standard "
       "error.",
       [](TEmf2PdfOptions& o, const std::string&) { o.Quiet = true; }},
      {"help", 'h', "", "Shows this help and exits.",
       [](TEmf2PdfOptions& o, const std::string&) { o.Help = true; }},
      {"version", 0, "", "Shows the version and exits.",
       [](TEmf2PdfOptions& o, const std::string&) { o.Version = true; }},
  };
}

// Long names must match exactly, case included.
const TEmf2PdfOption* FindLong(std::string_view name) {
  for (const TEmf2PdfOption& option : Emf2PdfOptionTable())
    if (option.Long == name) return &option;
  return nullptr;
}

// The check of Short keeps a NUL character in an argument from matching the options that have no
// one-letter name.
const TEmf2PdfOption* FindShort(char name) {
  for (const TEmf2PdfOption& option : Emf2PdfOptionTable())
    if (option.Short != 0 && option.Short == name) return &option;
  return nullptr;
}

// The combinations that cannot work.
void CheckCombination(const TEmf2PdfOptions& o) {
  // The checks run in this order and the first that fails is the one reported.
  if (o.Inputs.empty()) throw EEmf2PdfUsage("no input metafile");
  if (o.Each && !o.Output.empty()) throw EEmf2PdfUsage("--each and -o cannot be used together");
  if (!o.Each && o.Output.empty()) throw EEmf2PdfUsage("no output: give -o OUT.pdf, or --each");
  if (!o.OutDir.empty() && !o.Each) throw EEmf2PdfUsage("--out-dir needs --each");
  if (o.Fit && o.Page != TEmf2PdfPageKind::pkPaper) throw EEmf2PdfUsage("--fit needs --page with a paper size");
  // "-" given after "--" is an input too and is counted.
  const auto stdinCount = std::count(o.Inputs.begin(), o.Inputs.end(), "-");
  if (stdinCount > 1) throw EEmf2PdfUsage("standard input (\"-\") can be read only once");
  if (stdinCount > 0 && o.Each) throw EEmf2PdfUsage("standard input (\"-\") needs -o: --each names each PDF after its input");
  // The PDF/A checks apply only when --pdfa was given.
  if (o.PdfA) {
    // What PDF/A forbids is refused here rather than written and reported.
    if (o.Encrypt) throw EEmf2PdfUsage("--pdfa and --encrypt cannot be used together: PDF/A allows no encryption");
    if (o.PdfVersionGiven) throw EEmf2PdfUsage("--pdfa and --pdf-version cannot be used together");
    if (o.FontsNone) throw EEmf2PdfUsage("--pdfa and --fonts none cannot be used together: PDF/A embeds every font");
    if (!o.Attachments.empty() && *o.PdfA != TkmPDFVersion::PDFA_VER3B)
      throw EEmf2PdfUsage("--attach needs --pdfa 3b: PDF/A-1b and -2b allow no attached files");
  }
  // Without encryption the password and --allow options are refused, and the password checks below
  // are not needed.
  if (!o.Encrypt) {
    if (o.UserPassword) throw EEmf2PdfUsage("--user-password needs --encrypt");
    if (o.OwnerPassword) throw EEmf2PdfUsage("--owner-password needs --encrypt");
    if (o.Allow) throw EEmf2PdfUsage("--allow needs --encrypt");
    return;
  }
  // Each given password is checked against the chosen level, and the engine's error becomes a
  // usage error headed by the option's name.
  for (const auto& [name, password] : {std::pair{"--user-password", &o.UserPassword},
                                       std::pair{"--owner-password", &o.OwnerPassword}}) {
    try {
      if (*password) CheckEncryptionPassword(**password, *o.Encrypt);
    } catch (const EkmError& e) {
      throw EEmf2PdfUsage(std::string(name) + ": " + e.what());
    }
  }
}

}  // namespace

// The table is built once, on the first call, and lives until the program ends, so the span and
// the option pointers taken from it stay valid.
std::span<const TEmf2PdfOption> Emf2PdfOptionTable() {
  static const std::vector<TEmf2PdfOption> table = MakeOptionTable();
  return table;
}

TEmf2PdfOptions ParseEmf2PdfArguments(std::span<const std::string> args) {
  TEmf2PdfOptions o;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--", as well as for "-", empty arguments and anything not starting with "-", the
    // argument is an input.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      o.Inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // The value of an option that takes one: attached, or the next argument.
    auto valueOf = [&](const std::string& shown, std::optional<std::string> attached) {
      if (attached) return *attached;
      if (i + 1 >= args.size()) throw EEmf2PdfUsage("option " + shown + " needs a value");
      return args[++i];
    };
    if (arg.starts_with("--")) {
      const std::size_t eq = arg.find('=');
      // The name is the text between "--" and the first "="; "--output=a=b" gives the name
      // "output" and the value "a=b".
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const TEmf2PdfOption* option = FindLong(name);
      if (!option) throw EEmf2PdfUsage("unknown option '--" + name + "'");
      std::optional<std::string> attached;
      if (eq != std::string::npos) attached = arg.substr(eq + 1);
      if (option->Value.empty()) {
        // An option without a value refuses "=", even "--each=".
        if (attached) throw EEmf2PdfUsage("option '--" + name + "' takes no value");
        option->Apply(o, {});
      } else {
        option->Apply(o, valueOf("'--" + name + "'", attached));
      }
      continue;
    }
    // One or more one-letter options ("-q", "-qo FILE", "-oFILE").
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const TEmf2PdfOption* option = FindShort(arg[k]);
      if (!option) throw EEmf2PdfUsage(std::string("unknown option '-") + arg[k] + "'");
      if (option->Value.empty()) {
        option->Apply(o, {});
        continue;
      }
      std::optional<std::string> attached;
      if (k + 1 < arg.size()) attached = arg.substr(k + 1);
      option->Apply(o, valueOf(std::string("'-") + arg[k] + "'", attached));
      break;
    }
  }
  // With --help or --version the combination checks are skipped, so they work without inputs;
  // unknown options still fail.
  if (!o.Help && !o.Version) CheckCombination(o);
  return o;
}

// The defaults are set first and the queued settings run after them, so --compression, --fonts and
// the others override these; encryption comes last, from the options themselves.
void ConfigureEmf2PdfEngine(TkmPDFEngine& engine, const TEmf2PdfOptions& options) {
  TkmPDFPreferences& p = engine.GetPreferences();
  p.SetShowSetupDialog(false);
  p.SetOpenAfterCreate(false);
  p.SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
  // Pages are written as they are done, so a batch needs the memory of one page.
  p.SetProcessAfterEachPage(true);
  // zlib's default level: the highest level costs four times the compression
  // time of the default for files under 1 % smaller, which a converter run
  // over many files feels more than its output's size.
  engine.GetCompression().SetLevel(TkmCompressionLevel::clNormal);
  // Points measured from the page, the units in which the page layouts are given.
  engine.SetMeasurementUnit(TkmUnitType::muPoints);
  engine.SetReferencePoint(TkmReferencePoint::rpPage);
  for (const auto& setting : options.EngineSettings) setting(engine);
  if (options.Encrypt) {
    TkmPDFEncryptionSettings& e = engine.GetEncryption();
    e.SetEnabled(true);
    e.SetLevel(*options.Encrypt);
    // A password not given is passed as an empty one.
    e.SetUserPassword(options.UserPassword.value_or(""));
    e.SetOwnerPassword(options.OwnerPassword.value_or(""));
    // Permissions are set only when --allow was given; otherwise the engine keeps its own.
    if (options.Allow) e.SetUserPermissions(*options.Allow);
  }
}

}  // namespace km
