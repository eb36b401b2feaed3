/*
 * Holds styled text as UTF-16 with runs of character formats, reads it from RTF, and lays it out
 * and paints it. FromRtf hands RTF to TRichTextReader, a byte-by-byte state machine with a stack
 * of group states that appends characters to a TRichText. LayoutRichText and FormatRange both
 * build a TRichMeasurer, which measures runs only when Layout reaches them. Layout breaks lines to
 * a rectangle. FormatRange then draws each line run by run through the canvas's ExtTextOut, with
 * advances derived from rounded positions.
 */
#include "kmRichText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <deque>

#include "kmCodePage.h"
#include "kmFileBytes.h"
#include "kmFontCatalog.h"
#include "kmFontMetrics.h"

namespace km {

// ---- Document ---------------------------------------------------------------

const TRichCharFormat& TRichText::FormatAt(int pos) const {
  // The static default is used for an empty document, so callers always get a reference.
  static const TRichCharFormat kDefault;
  if (runs_.empty()) return kDefault;
  // upper_bound finds the first run that starts after pos, and the run before it covers pos. With
  // runs starting at 0 and 5, pos 7 gets the second run's format, and a pos before the first run
  // gets the first run's.
  auto it = std::upper_bound(runs_.begin(), runs_.end(), pos, [](int p, const TRichRun& r) { return p < r.Start; });
  return it == runs_.begin() ? runs_.front().Format : std::prev(it)->Format;
}

void TRichText::Append(std::u16string_view text, const TRichCharFormat& format) {
  if (text.empty()) return;
  // Text that has the same format as the last run extends that run, so adjacent equal formats
  // never form two runs.
  if (!runs_.empty() && runs_.back().Format == format) {
    runs_.back().Length += static_cast<int>(text.size());
  } else {
    // Length() is read before text_ grows, so it is the new run's start.
    runs_.push_back({Length(), static_cast<int>(text.size()), format});
  }
  text_.append(text);
}

TRichText TRichText::FromPlainText(const std::u16string& text, const TRichCharFormat& format) {
  TRichText doc;
  std::u16string normal;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // CR LF pairs and lone LFs both become a single CR: "a\r\nb\nc" becomes "a\rb\rc".
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    normal += text[i] == u'\n' ? u'\r' : text[i];
  }
  doc.Append(normal, format);
  return doc;
}

// ---- Reader -----------------------------------------------------------------

namespace {

// Group nesting is bounded here; OpenGroup throws once the stack holds this many states.
constexpr int kMaxDepth = 200;

enum class TDestination { Text, FontTable, ColorTable, Skip };

// The state a group inherits and may change. It is copied onto the stack at '{' and dropped at
// '}', so formatting changes end with their group.
struct TGroupState {
  TRichCharFormat Format;
  TDestination Destination = TDestination::Text;
  int UnicodeSkip = 1;  // \uc
};

// Destinations whose content is not shown.
constexpr std::array<std::string_view, 40> kSkipped = {
    "stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf", "footer",
    "footerl", "footerr", "footerf", "footnote", "fldinst", "themedata", "colorschememapping",
    "latentstyles", "datastore", "xmlnstbl", "listtable", "listoverridetable", "rsidtbl", "generator",
    "mmathPr", "author", "operator", "title", "subject", "keywords", "comment", "doccomm", "company",
    "filetbl", "revtbl", "pgdsctbl", "bkmkstart", "bkmkend", "xe", "tc", "private"};

// This is a linear search over the list above.
bool IsSkippedDestination(std::string_view word) {
  return std::find(kSkipped.begin(), kSkipped.end(), word) != kSkipped.end();
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Turns RTF bytes into a TRichText. It keeps the read position and a stack of group states, and
// collects the font table, colour table and pending font selection in its members.
class TRichTextReader {
 public:
  explicit TRichTextReader(std::string_view rtf) : in_(rtf) {}

  // A base state is pushed so that State() always has a group. Reading stops at the end of the
  // input, or once the outermost group closes after \rtf. A font entry with no closing ';' is
  // still stored.
  TRichText Read() {
    stack_.push_back({});
    while (pos_ < in_.size() && !done_) Step();
    FinishFontEntry();
    return std::move(doc_);
  }

 private:
  TGroupState& State() { return stack_.back(); }

  void Step() {
    char c = in_[pos_++];
    switch (c) {
      case '{': OpenGroup(); break;
      case '}': CloseGroup(); break;
      case '\\': ControlSymbolOrWord(); break;
      case '\r':
      case '\n': break;  // line ends in RTF source are not text
      default: Char(static_cast<unsigned char>(c)); break;
    }
  }

  void OpenGroup() {
    // The limit throws instead of truncating, so a deeply nested file fails as a whole.
    if (static_cast<int>(stack_.size()) >= kMaxDepth) throw ERichTextError("RTF groups are nested too deeply");
    // The new group starts as a copy of its parent's state.
    stack_.push_back(State());
    group_start_ = true;
  }

  void CloseGroup() {
    if (State().Destination == TDestination::FontTable) FinishFontEntry();
    stack_.pop_back();
    // The outermost group closed: the document ends here.
    if (stack_.size() <= 1) {
      if (stack_.empty()) stack_.push_back({});
      done_ = seen_rtf_;
    }
    group_start_ = false;
  }

  // A backslash at the very end of the input is ignored. A non-letter after it forms a control
  // symbol; letters, up to 32 of them, form a control word.
  void ControlSymbolOrWord() {
    if (pos_ >= in_.size()) return;
    char c = in_[pos_];
    if (!IsLetter(c)) {
      ++pos_;
      ControlSymbol(c);
      group_start_ = false;
      return;
    }
    std::size_t start = pos_;
    while (pos_ < in_.size() && IsLetter(in_[pos_]) && pos_ - start < 32) ++pos_;
    std::string_view word = in_.substr(start, pos_ - start);
    bool has_param = false;
    long param = 0;
    bool negative = false;
    // A '-' counts as a sign only when a digit follows, so "\li-" reads as a word with no
    // parameter.
    if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && IsDigit(in_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    std::size_t digits = 0;
    while (pos_ < in_.size() && IsDigit(in_[pos_])) {
      // Parameters are 16- or 32-bit in practice; clamp instead of overflowing.
      if (digits++ < 10) param = std::min(param * 10 + (in_[pos_] - '0'), 0x7FFFFFFFL);
      ++pos_;
      has_param = true;
    }
    if (negative) param = -param;
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiting space belongs to the word
    // This records whether the word opened its group, which decides whether a skipped destination
    // name takes effect.
    bool first_in_group = group_start_;
    group_start_ = false;
    ControlWord(word, has_param, param, first_in_group);
  }

  void ControlSymbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}': Char(static_cast<unsigned char>(c)); break;
      case '~': Emit(u'\u00A0'); break;
      case '_': Emit(u'\u2011'); break;
      case '-': break;  // optional hyphen: not shown
      // \* marks the group as skipped. A \fonttbl or \colortbl later in the same group still
      // switches it, since ControlWord tests those first.
      case '*': State().Destination = TDestination::Skip; break;
      case '\'': Hex(); break;
      case '\r':
      case '\n': Paragraph(); break;  // "\<newline>" is \par
      default: break;
    }
  }

  void Hex() {
    int hi = pos_ < in_.size() ? HexValue(in_[pos_]) : -1;
    int lo = pos_ + 1 < in_.size() ? HexValue(in_[pos_ + 1]) : -1;
    // If the two hex digits are missing or invalid, pos_ stays on them and they are then read as
    // ordinary characters.
    if (hi < 0 || lo < 0) return;
    pos_ += 2;
    Byte(static_cast<unsigned char>(hi * 16 + lo));
  }

  void ControlWord(std::string_view w, bool has_param, long p, bool first_in_group) {
    TGroupState& s = State();
    // \b and \b1 turn a flag on; \b0 turns it off.
    bool on = !has_param || p != 0;
    if (w == "rtf") {
      seen_rtf_ = true;
    } else if (w == "fonttbl") {
      s.Destination = TDestination::FontTable;
      font_ = {};
    } else if (w == "colortbl") {
      s.Destination = TDestination::ColorTable;
      red_ = green_ = blue_ = 0;
      color_set_ = false;
    } else if (IsSkippedDestination(w) && (first_in_group || w == "pict")) {
      s.Destination = TDestination::Skip;
    } else if (w == "bin") {
      // Binary data: skip it, never past the end.
      std::size_t n = has_param && p > 0 ? static_cast<std::size_t>(p) : 0;
      pos_ += std::min(n, in_.size() - pos_);
    } else if (s.Destination == TDestination::FontTable) {
      FontTableWord(w, has_param, p);
    } else if (s.Destination == TDestination::ColorTable) {
      ColorTableWord(w, p);
    } else if (s.Destination == TDestination::Text) {
      TextWord(w, has_param, p, on);
    }
  }

  void FontTableWord(std::string_view w, bool has_param, long p) {
    // Each \f in the table starts a new entry and first stores the previous one.
    if (w == "f" && has_param) {
      FinishFontEntry();
      font_.Number = static_cast<int>(p);
      font_open_ = true;
    } else if (w == "fcharset") {
      // Charsets outside 0-255 are clamped into that range.
      font_.Charset = static_cast<TFontCharset>(std::clamp(p, 0L, 255L));
    }
  }

  void ColorTableWord(std::string_view w, long p) {
    // The colour words are clamped to 0-255: \red300 gives 255.
    int v = static_cast<int>(std::clamp(p, 0L, 255L));
    if (w == "red") red_ = v, color_set_ = true;
    else if (w == "green") green_ = v, color_set_ = true;
    else if (w == "blue") blue_ = v, color_set_ = true;
  }

  void TextWord(std::string_view w, bool has_param, long p, bool on) {
    TRichCharFormat& f = State().Format;
    if (w == "b") f.Bold = on;
    else if (w == "i") f.Italic = on;
    else if (w == "ul") f.Underline = on;
    else if (w == "ulnone") f.Underline = false;
    else if (w == "fs" && has_param && p > 0) f.HalfPoints = static_cast<int>(std::min(p, 3276L));
    else if (w == "cf") f.Color = ColorEntry(p);
    else if (w == "f" && has_param) SelectFont(static_cast<int>(p));
    else if (w == "deff" && has_param) default_font_ = static_cast<int>(p);
    else if (w == "plain") Plain();
    else if (w == "pard") f.Alignment = TRichAlignment::raLeft;
    else if (w == "ql") f.Alignment = TRichAlignment::raLeft;
    else if (w == "qr") f.Alignment = TRichAlignment::raRight;
    else if (w == "qc") f.Alignment = TRichAlignment::raCenter;
    else if (w == "qj") f.Alignment = TRichAlignment::raJustify;
    else if (w == "par") Paragraph();
    else if (w == "line") Emit(u'\v');
    else if (w == "tab") Emit(u'\t');
    else if (w == "uc" && has_param) State().UnicodeSkip = static_cast<int>(std::clamp(p, 0L, 10L));
    else if (w == "u" && has_param) Unicode(p);
    else if (w == "emdash") Emit(u'\u2014');
    else if (w == "endash") Emit(u'\u2013');
    else if (w == "bullet") Emit(u'\u2022');
    else if (w == "lquote") Emit(u'\u2018');
    else if (w == "rquote") Emit(u'\u2019');
    else if (w == "ldblquote") Emit(u'\u201C');
    else if (w == "rdblquote") Emit(u'\u201D');
  }

  // Resets the character format but keeps the paragraph alignment, then selects the \deff font.
  void Plain() {
    TRichCharFormat& f = State().Format;
    TRichAlignment keep = f.Alignment;
    f = TRichCharFormat{};
    f.Alignment = keep;
    SelectFont(default_font_);
  }

  // Entry 0, or any index at or below zero, gives the table's first entry; an index past the table
  // gives clWindowText. With table ";\red255\green0\blue0;", \cf1 is red, while \cf0 and \cf5 are
  // clWindowText.
  TColor ColorEntry(long index) const {
    if (index <= 0 || index >= static_cast<long>(doc_.colors_.size())) {
      return index > 0 || doc_.colors_.empty() ? clWindowText : doc_.colors_[0];
    }
    return doc_.colors_[static_cast<std::size_t>(index)];
  }

  // A font number missing from the table is remembered in pending_font_, and Arial is used until
  // Emit looks again.
  void SelectFont(int number) {
    for (const TRichFontEntry& e : doc_.fonts_) {
      if (e.Number == number) {
        State().Format.FontName = e.Name;
        State().Format.Charset = e.Charset;
        return;
      }
    }
    pending_font_ = number;
    State().Format.FontName = u"Arial";
  }

  // Stores the collected name, decoded with AnsiToWide and trimmed of spaces at both ends, or
  // Arial when nothing is left.
  void FinishFontEntry() {
    if (!font_open_) return;
    font_open_ = false;
    std::u16string name = AnsiToWide(font_name_);
    while (!name.empty() && name.back() == u' ') name.pop_back();
    while (!name.empty() && name.front() == u' ') name.erase(name.begin());
    font_.Name = name.empty() ? u"Arial" : name;
    font_name_.clear();
    doc_.fonts_.push_back(font_);
    font_ = {};
  }

  void Paragraph() {
    // \par outside the text destination adds nothing.
    if (State().Destination == TDestination::Text) Emit(u'\r');
  }

  void Unicode(long value) {
    if (value < 0) value += 65536;
    Emit(static_cast<char16_t>(value & 0xFFFF));
    // Skip the fallback characters that follow: \'hh and plain characters
    // count one each, a control word or symbol counts one, braces stop it.
    for (int n = State().UnicodeSkip; n > 0 && pos_ < in_.size(); --n) {
      char c = in_[pos_];
      if (c == '{' || c == '}') break;
      // Line ends in the source do not count toward the fallback characters to skip.
      if (c == '\r' || c == '\n') {
        ++pos_;
        ++n;
        continue;
      }
      if (c != '\\') {
        ++pos_;
        continue;
      }
      ++pos_;
      if (pos_ >= in_.size()) break;
      if (in_[pos_] == '\'') {
        // This skips the quote and its two hex digits, stopping at the end of the input.
        pos_ = std::min(pos_ + 3, in_.size());
      } else if (IsLetter(in_[pos_])) {
        while (pos_ < in_.size() && IsLetter(in_[pos_])) ++pos_;
        if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
        while (pos_ < in_.size() && IsDigit(in_[pos_])) ++pos_;
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
      } else {
        ++pos_;
      }
    }
  }

  void Char(unsigned char c) { Byte(c); }

  // Routes one byte by destination. In the font table it builds the name until ';'; in the colour
  // table a ';' closes an entry; in text it is decoded as one ANSI byte.
  void Byte(unsigned char c) {
    TGroupState& s = State();
    if (s.Destination == TDestination::FontTable) {
      if (c == ';') FinishFontEntry();
      else {
        font_open_ = true;
        font_name_ += static_cast<char>(c);
      }
      return;
    }
    if (s.Destination == TDestination::ColorTable) {
      if (c == ';') {
        // A ';' with no colour words before it stores clWindowText, so an empty first entry gives
        // entry 0 that colour.
        doc_.colors_.push_back(color_set_ ? RGB(static_cast<std::uint8_t>(red_), static_cast<std::uint8_t>(green_), static_cast<std::uint8_t>(blue_)) : clWindowText);
        red_ = green_ = blue_ = 0;
        color_set_ = false;
      }
      return;
    }
    if (s.Destination != TDestination::Text) return;
    char in[1] = {static_cast<char>(c)};
    std::u16string wide = AnsiToWide(std::string_view(in, 1));
    // A byte that AnsiToWide cannot decode is emitted as '?'.
    Emit(wide.empty() ? u'?' : wide[0]);
  }

  void Emit(char16_t ch) {
    if (State().Destination != TDestination::Text) return;
    // pending_font_ is cleared before and after the lookup. This way, a font still missing does
    // not make every later character search again.
    if (pending_font_ >= 0) {
      // A font selected before the table was read: look again now.
      int n = pending_font_;
      pending_font_ = -1;
      SelectFont(n);
      pending_font_ = -1;
    }
    doc_.Append(std::u16string_view(&ch, 1), State().Format);
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::vector<TGroupState> stack_;
  TRichText doc_;
  bool done_ = false;
  bool seen_rtf_ = false;
  bool group_start_ = false;
  int default_font_ = 0;
  int pending_font_ = -1;
  TRichFontEntry font_;
  bool font_open_ = false;
  std::string font_name_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool color_set_ = false;
};

TRichText TRichText::FromRtf(std::string_view rtf) {
  std::size_t lead = rtf.find_first_not_of(" \t\r\n");
  // Leading whitespace is ignored. Anything that does not then start with "{\rtf" is loaded as
  // plain text decoded with AnsiToWide.
  if (lead == std::string_view::npos || rtf.substr(lead, 5) != "{\\rtf")
    return FromPlainText(AnsiToWide(rtf));
  return TRichTextReader(rtf.substr(lead)).Read();
}

void TRichEdit::LoadFromFile(const std::string& path) {
  const TBytes bytes = ReadFileBytes(path);
  LoadFromBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// ---- Measuring ----------------------------------------------------------------

TFont RichFormatFont(const TRichCharFormat& format, double unitsPerInch) {
  TFont font;
  // The font's resolution is set to the layout's units, so its height is in those units. For
  // example, 24 half points at 96 units per inch gives an em of 12 × 96 / 72 = 16 and a height of
  // -16.
  font.SetPixelsPerInch(static_cast<int>(std::max(1.0, std::nearbyint(unitsPerInch))));
  font.SetName(format.FontName);
  double em = format.HalfPoints / 2.0 * unitsPerInch / 72.0;
  font.SetHeight(-static_cast<int>(std::max(1.0, std::nearbyint(em))));
  TFontStyles style;
  if (format.Bold) style.Include(TFontStyle::fsBold);
  if (format.Italic) style.Include(TFontStyle::fsItalic);
  if (format.Underline) style.Include(TFontStyle::fsUnderline);
  font.SetStyle(style);
  font.SetCharset(format.Charset);
  font.SetColor(format.Color);
  return font;
}

std::vector<std::int32_t> CharAdvances(const FontInstance& font, std::u16string_view text) {
  // There is one entry per UTF-16 unit; the second unit of a surrogate pair keeps 0, and a tab is
  // measured as a space.
  std::vector<std::int32_t> advances(text.size(), 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t ch = text[i];
    bool pair = ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    if (ch == u'\t') ch = u' ';
    advances[i] = font.GlyphAdvance(font.Face().GetGlyphIndex(ch));
    if (pair) ++i;
  }
  return advances;
}

namespace {

// The metrics a line needs of one run, in logical units.
struct TRunMetrics {
  int Ascent = 0;
  int Descent = 0;
};

// Measures a document at a resolution, run by run as the layout reaches
// them (a long document laid out into a small rectangle measures only what
// fits); runs of the same format share one font. Advances are fractional (the
// face's advance widths at the exact em size), so that a layout at 96 units
// per inch breaks lines where one at 384 does; painting rounds positions,
// not advances.
class TRichMeasurer {
 public:
  // Every run starts unmeasured, with zero advances; Advance and Metrics fill a run in the first
  // time they touch it.
  TRichMeasurer(const TRichText& doc, double unitsPerInch) : doc_(doc), units_(unitsPerInch) {
    metrics_.resize(doc.GetRuns().size());
    measured_.assign(doc.GetRuns().size(), false);
    advances_.assign(doc.GetText().size(), 0.0);
  }

  double Advance(int pos) {
    Measure(RunOf(pos));
    return advances_[static_cast<std::size_t>(pos)];
  }
  const TRunMetrics& Metrics(std::size_t run) {
    Measure(run);
    return metrics_[run];
  }

  // A pos before the first run maps to run 0.
  std::size_t RunOf(int pos) const {
    const auto& runs = doc_.GetRuns();
    auto it = std::upper_bound(runs.begin(), runs.end(), pos, [](int p, const TRichRun& r) { return p < r.Start; });
    return it == runs.begin() ? 0 : static_cast<std::size_t>(std::prev(it) - runs.begin());
  }

 private:
  struct TFontEntry {
    TRichCharFormat Format;
    std::shared_ptr<const FontInstance> Font;
    int Ascent = 0, Descent = 0;
  };

  // Entries are matched on every field except colour and alignment, so runs that differ only in
  // those share one font.
  const TFontEntry& FontFor(const TRichCharFormat& format) {
    for (const TFontEntry& e : fonts_)
      if (e.Format.FontName == format.FontName && e.Format.HalfPoints == format.HalfPoints &&
          e.Format.Bold == format.Bold && e.Format.Italic == format.Italic &&
          e.Format.Underline == format.Underline && e.Format.Charset == format.Charset)
        return e;
    // This entry is built and cached on the first use of a format. When no font is created, ascent
    // and descent are estimated from the em: an em of 16 gives 14 and 4.
    TFontEntry e;
    e.Format = format;
    e.Font = FontCatalog::Default().CreateFont(RichFormatFont(format, units_));
    if (e.Font) {
      TTextMetric tm = e.Font->GetTextMetrics();
      e.Ascent = tm.tmAscent;
      e.Descent = tm.tmDescent;
    } else {
      double em = format.HalfPoints / 2.0 * units_ / 72.0;
      e.Ascent = static_cast<int>(std::nearbyint(em * 0.9));
      e.Descent = static_cast<int>(std::nearbyint(em * 0.25));
    }
    fonts_.push_back(std::move(e));
    return fonts_.back();
  }

  void Measure(std::size_t r) {
    if (r >= measured_.size() || measured_[r]) return;
    measured_[r] = true;
    const TRichRun& run = doc_.GetRuns()[r];
    const TFontEntry& font = FontFor(run.Format);
    TRunMetrics& m = metrics_[r];
    m.Ascent = font.Ascent;
    m.Descent = font.Descent;
    if (!font.Font) return;
    const FontFace& face = font.Font->Face();
    const double em = run.Format.HalfPoints / 2.0 * units_ / 72.0;
    // Advances are scaled from font units. For example, with 2048 units per em, an em of 16 and a
    // 1229-unit advance, the result is 9.6.
    const double per_unit = em / std::max(1, face.GetUnitsPerEm());
    const std::u16string& text = doc_.GetText();
    for (int i = run.Start; i < run.Start + run.Length; ++i) {
      char32_t ch = text[i];
      // Break marks keep a zero advance, so they add no width to a line.
      if (ch == u'\r' || ch == u'\v') continue;
      if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < run.Start + run.Length && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        advances_[i] = face.GetAdvanceUnits(face.GetGlyphIndex(ch)) * per_unit;
        ++i;
        continue;
      }
      if (ch == u'\t') ch = u' ';
      advances_[i] = face.GetAdvanceUnits(face.GetGlyphIndex(ch)) * per_unit;
    }
  }

  const TRichText& doc_;
  double units_;
  std::vector<TRunMetrics> metrics_;
  std::vector<bool> measured_;
  std::vector<double> advances_;
  std::deque<TFontEntry> fonts_;  // a deque keeps references to entries valid
};

bool IsBreakMark(char16_t c) { return c == u'\r' || c == u'\v'; }
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// A laid-out line with its fractional width.
struct TLaidLine {
  TRichLine Line;
  double Width = 0;
};

// Breaks the range's text into lines that fit the rectangle. It returns the lines with their
// fractional widths and stores in next the position where laying out stopped.
std::vector<TLaidLine> Layout(const TRichText& doc, TRichMeasurer& m, const TRichFormatRange& range,
                              int* next) {
  const std::u16string& text = doc.GetText();
  const int length = doc.Length();
  const int first = std::clamp(range.First, 0, length);
  // A negative Last means the end of the text.
  const int last = range.Last < 0 ? length : std::clamp(range.Last, first, length);
  const double width = std::max(0, range.Rect.Width());
  const int height = std::max(0, range.Rect.Height());

  std::vector<TLaidLine> lines;
  int pos = first, top = 0;
  while (pos < last) {
    // The line ends at a mark, after the last space that fits, or (a word
    // wider than the line) before the first character that does not fit.
    double x = 0;
    int end = pos, last_space = -1;
    while (end < last && !IsBreakMark(text[end])) {
      // A line always takes at least its first character, so it makes progress even when that
      // character is wider than the line. Spaces never break the line here, so trailing spaces may
      // run past the edge.
      if (x + m.Advance(end) > width + 1e-9 && end > pos && !IsSpace(text[end])) break;
      x += m.Advance(end);
      if (IsSpace(text[end])) last_space = end;
      ++end;
    }
    int line_end = end;
    // A break mark ends the line after the mark. Otherwise a line cut short wraps after its last
    // space; without a space it ends where the width ran out.
    if (end < last && IsBreakMark(text[end])) {
      line_end = end + 1;
    } else if (end < last && last_space >= pos) {
      line_end = last_space + 1;
    }
    // The drawn part leaves out trailing spaces and break marks.
    int draw_end = std::min(line_end, end);
    while (draw_end > pos && (IsSpace(text[draw_end - 1]) || IsBreakMark(text[draw_end - 1]))) --draw_end;
    // Height: the tallest run of the line (of its mark when it is empty).
    int ascent = 0, descent = 0;
    // The range includes the mark itself, so an empty line gets the height of its mark's run.
    for (int i = pos; i < std::max(line_end, pos + 1) && i < length; ++i) {
      const TRunMetrics& rm = m.Metrics(m.RunOf(i));
      ascent = std::max(ascent, rm.Ascent);
      descent = std::max(descent, rm.Descent);
    }
    // The first line that does not fit ends the layout, and pos then reports where the next page
    // starts.
    if (top + ascent + descent > height) break;
    TLaidLine laid;
    laid.Line = {pos, line_end, draw_end, top, ascent + descent, ascent, 0};
    for (int i = pos; i < draw_end; ++i) laid.Width += m.Advance(i);
    // Only the reported width is rounded; x positions keep their fractions.
    laid.Line.Width = static_cast<int>(std::nearbyint(laid.Width));
    lines.push_back(laid);
    top += ascent + descent;
    pos = line_end;
  }
  if (next) *next = pos;
  return lines;
}

}  // namespace

std::vector<TRichLine> LayoutRichText(const TRichText& doc, const TRichFormatRange& range, int* next) {
  TRichMeasurer measurer(doc, range.UnitsPerInch);
  std::vector<TRichLine> lines;
  for (const TLaidLine& l : Layout(doc, measurer, range, next)) lines.push_back(l.Line);
  return lines;
}

int FormatRange(const TRichText& doc, TCanvas* canvas, const TRichFormatRange& range) {
  TRichMeasurer measurer(doc, range.UnitsPerInch);
  int next = 0;
  std::vector<TLaidLine> lines = Layout(doc, measurer, range, &next);
  // With no canvas, the layout only measures and returns the next position.
  if (!canvas) return next;

  const TFont saved_font = canvas->GetFont();
  const TColor saved_color = canvas->GetTextColor();
  const TBkMode saved_mode = canvas->GetBkMode();
  const std::uint32_t saved_align = canvas->GetTextAlign();
  // Each run is drawn on the baseline with no background; the canvas's own settings are restored
  // at the end.
  canvas->SetBkMode(TRANSPARENT);
  canvas->SetTextAlign(TA_LEFT | TA_BASELINE);

  const std::u16string& text = doc.GetText();
  for (const TLaidLine& laid : lines) {
    const TRichLine& line = laid.Line;
    // Justified text is placed as left-aligned. Any free room shifts right-aligned lines by all of
    // it and centred lines by half.
    double room = std::max(0.0, range.Rect.Width() - laid.Width);
    TRichAlignment align = doc.FormatAt(line.First).Alignment;
    double x = range.Rect.Left + (align == TRichAlignment::raRight    ? room
                                  : align == TRichAlignment::raCenter ? room / 2
                                                                      : 0.0);
    // Lines are stacked from the rectangle's top, with each baseline one ascent below its line's
    // top.
    const int baseline = range.Rect.Top + line.Top + line.Ascent;
    int i = line.First;
    while (i < line.DrawEnd) {
      const TRichRun& r = doc.GetRuns()[measurer.RunOf(i)];
      // A line is drawn in pieces, each ending at the end of its run or of the drawn part.
      int piece_end = std::min(line.DrawEnd, r.Start + r.Length);
      std::u16string piece = text.substr(i, piece_end - i);
      // Each character starts at its rounded position; the advances are the
      // differences, so rounding never accumulates along the line.
      std::vector<std::int32_t> advances;
      // For example, three advances of 9.6 starting at x = 0 reach positions 10, 19 and 29, giving
      // advances of 10, 9 and 10.
      const int start = static_cast<int>(std::nearbyint(x));
      int at = start;
      for (int k = i; k < piece_end; ++k) {
        x += measurer.Advance(k);
        int to = static_cast<int>(std::nearbyint(x));
        advances.push_back(to - at);
        at = to;
      }
      // Tabs are drawn as spaces, matching how they were measured.
      for (char16_t& c : piece)
        if (c == u'\t') c = u' ';
      canvas->SetFont(RichFormatFont(r.Format, range.UnitsPerInch));
      canvas->SetTextColor(r.Format.Color);
      canvas->ExtTextOut(start, baseline, 0, nullptr, piece, advances);
      i = piece_end;
    }
  }
  canvas->SetFont(saved_font);
  canvas->SetTextColor(saved_color);
  canvas->SetBkMode(saved_mode);
  canvas->SetTextAlign(saved_align);
  return next;
}

}  // namespace km
