// Paragraphs: flowing text that starts at the paragraph position of the
// current page or band and continues on new pages, and its layout into text
// items when the page is encoded.
//
// While a paragraph is open, text runs on in its lines. What overflows the
// band moves, a whole number of lines at a time, into continuation
// paragraphs at the band's top-left; EndPara puts each continuation on a new
// page (with AutoPaginate). The loop that makes continuations always ends:
// it stops when the band has no height, when a line step is not positive,
// and when the only line left would have to leave a source that already
// starts at the band's top (see the header for the outcomes).

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "kmCstDocEng.h"
#include "kmMath.h"

namespace km {

namespace {

bool IsBlankOrControl(char16_t c) { return c <= 32; }

// The line without leading and trailing blanks and control characters.
std::u16string Trimmed(const std::u16string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The line with every CR LF pair removed.
std::u16string WithoutLineBreaks(const std::u16string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') {
      ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// The words of a justified line: split at every space (two spaces in a row
// give an empty word); a word that begins with a double quote runs to the
// closing quote, spaces included, and loses both quotes.
std::vector<std::u16string> JustifiedWords(const std::u16string& t) {
  std::vector<std::u16string> words;
  std::size_t i = 0;
  while (true) {
    std::u16string word;
    if (i < t.size() && t[i] == u'"') {
      const std::size_t close = t.find(u'"', i + 1);
      const std::size_t end = close == std::u16string::npos ? t.size() : close;
      word = t.substr(i + 1, end - i - 1);
      i = close == std::u16string::npos ? t.size() : close + 1;
    }
    const std::size_t space = t.find(u' ', i);
    const std::size_t end = space == std::u16string::npos ? t.size() : space;
    word += t.substr(i, end - i);
    words.push_back(word);
    if (space == std::u16string::npos) break;
    i = space + 1;
  }
  return words;
}

// A rounded position as a text item's anchor keeps it: values beyond the
// integer range (or not numbers) are held at its ends.
int AnchorPos(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(Round(v));
}

}  // namespace

// ---------------------------------------------------------------------------
// Measures

double TkmCustomDocumentEngine::LineHeight(const TFont& Font) { return TextSize(u"W", Font).cy; }

double TkmCustomDocumentEngine::LineStep(const TFont& Font, double LineSpacing) {
  const double step = LineHeight(Font) * LineSpacing;
  return std::isfinite(step) ? step : 0.0;
}

double TkmCustomDocumentEngine::ParagraphTextHeight(TkmParagraphItem& AParagraph) {
  return LineStep(AParagraph.GetFont(), AParagraph.GetSettings().GetLineSpacing()) * AParagraph.GetLines().Count();
}

int TkmCustomDocumentEngine::GetParaContinuationCount() const { return static_cast<int>(FParaItem.size()); }

// ---------------------------------------------------------------------------
// Recording

std::unique_ptr<TkmParagraphItem> TkmCustomDocumentEngine::NewParagraph(double X, double Y) const {
  auto paragraph = std::make_unique<TkmParagraphItem>();
  const TkmTextFormatting& format = *FTextFormatting;
  paragraph->SetSettings(format);
  paragraph->SetFont(FFont);
  paragraph->SetBrush(FBrush);
  paragraph->SetTextEffects(*FTextEffects);
  paragraph->SetX(X);
  paragraph->SetY(Y);
  paragraph->SetWidth(FBandRect.Right - X - format.NativeRightIndent() - format.NativeLeftIndent());
  paragraph->SetHeight(FBandRect.Bottom - Y);
  return paragraph;
}

void TkmCustomDocumentEngine::WrapIntoParagraph(TkmParagraphItem& AParagraph, const std::u16string& Text) {
  const double width = AParagraph.GetWidth();
  WrapTextIntoLines(Text, width, width - AParagraph.GetSettings().NativeFirstLineIndent(), AParagraph.GetLines(),
                    false, AParagraph.GetFont());
}

void TkmCustomDocumentEngine::SetParaContinuationsInUse() {
  FIsParaStarted.assign(FParaItem.size(), true);
  FIsParaStarted.push_back(false);
}

void TkmCustomDocumentEngine::BeginPara() {
  if (!FIsDocumentStarted) return;
  FCurrentOffsetY += FTextFormatting->NativeBeforeSpace();
  const double x = FBandRect.Left;
  const double y = FBandRect.Top + FCurrentOffsetY;
  // No page break here, even when y lies below the band.
  FParagraphItem = NewParagraph(x, y);
  FParaItem.clear();
  SetParaContinuationsInUse();
  FIsParagraphStarted = true;
  if (!FApplySuperScriptSubScriptOnParagraph) return;
  TkmParagraphItem& paragraph = *FParagraphItem;
  paragraph.SetIsRunMode(true);
  paragraph.SetX(0);
  paragraph.SetY(0);
  TkmParaRun& run = *paragraph.GetParaRunList().front();
  run.SetX(x);
  run.SetY(y);
  run.SetFont(FFont);
  run.SetBrush(FBrush);
  run.SetTextEffects(*FTextEffects);
  run.SetSettings(*FTextFormatting);
}

double TkmCustomDocumentEngine::TextOut(const std::u16string& Text) {
  if (!CanRecordText() || !FIsParagraphStarted || !FParagraphItem) return 0;
  if (FParagraphItem->GetIsRunMode()) return TextOutRun(Text);
  // Placeholders first: a caller's variable handler may record, even end
  // this paragraph, and then the text has nowhere to go.
  const TkmParagraphItem* paragraph = FParagraphItem.get();
  const std::u16string text = ReplacePlaceHolders(Text, false);
  if (!FIsParagraphStarted || FParagraphItem.get() != paragraph) return 0;
  TkmParagraphItem& target = FParaItem.empty() ? *FParagraphItem : *FParaItem.back();
  WrapIntoParagraph(target, text);
  double R = target.GetHeight() - ParagraphTextHeight(target);
  const double bandHeight = FBandRect.Bottom - FBandRect.Top;
  // R <= 0: the text overflows the band (R is false for a result that is not a number).
  while (R <= 0 && bandHeight > 0) {
    TkmParagraphItem& source = FParaItem.empty() ? *FParagraphItem : *FParaItem.back();
    const int count = source.GetLines().Count();
    // The lines that must leave the source: moved only when the source holds
    // that many; a line step that is not positive moves none.
    int move = count + 1;
    const double step = LineStep(FFont, source.GetSettings().GetLineSpacing());
    if (step > 0) {
      const double need = std::ceil(std::fabs(R) / step);
      if (need <= count) move = static_cast<int>(need);
    }
    // A source that starts at the band's top keeps its first line: moving it
    // to another band top would gain nothing.
    const bool atBandTop = !FParaItem.empty() || source.GetY() <= FBandRect.Top;
    if (atBandTop && move == count && count > 0) move = count - 1;
    if (R < 0 && move == 0) break;

    FParaItem.push_back(NewParagraph(FBandRect.Left, FBandRect.Top));
    SetParaContinuationsInUse();
    TkmParagraphItem& continuation = *FParaItem.back();
    std::u16string moved;
    if (move <= count) {
      TWideStrings& lines = source.GetLines();
      for (int i = count - move; i < count; ++i) moved += lines.Get(i);
      for (int i = 0; i < move; ++i) lines.Delete(lines.Count() - 1);
    }
    if (FBandType == TkmBandType::btFooter) return -1 / FNativeConversionFactor;
    if (moved != u"\r\n") {
      const std::u16string movedText = ReplacePlaceHolders(moved, false);
      if (!FIsParagraphStarted || FParagraphItem.get() != paragraph) return 0;
      WrapIntoParagraph(continuation, movedText);
    }
    R = continuation.GetHeight() - ParagraphTextHeight(continuation);
  }
  return R / FNativeConversionFactor;
}

// Run mode: the text goes into the paragraph's last run, which then sits
// right after the first line of the run before it; a new empty run takes the
// next call's text.
double TkmCustomDocumentEngine::TextOutRun(const std::u16string& Text) {
  const TkmParagraphItem* open = FParagraphItem.get();
  const std::u16string text = ReplacePlaceHolders(Text, false);
  if (!FIsParagraphStarted || FParagraphItem.get() != open) return 0;
  TkmParagraphItem& paragraph = *FParagraphItem;
  auto& runs = paragraph.GetParaRunList();
  TkmParaRun& run = *runs.back();
  run.SetFont(FFont);
  run.SetBrush(FBrush);
  run.SetTextEffects(*FTextEffects);
  const double width = paragraph.GetWidth();
  WrapTextIntoLines(text, width, width - paragraph.GetSettings().NativeFirstLineIndent(),
                    run.GetLines(), false, run.GetFont());
  if (runs.size() > 1) {
    TkmParaRun& previous = *runs[runs.size() - 2];
    const double advance =
        previous.GetLines().Count() > 0 ? TextSize(previous.GetLines().Get(0), run.GetFont()).cx : 0.0;
    run.SetX(previous.GetX() + advance);
    run.SetY(previous.GetY());
  }
  const double R = paragraph.GetHeight() -
                   LineStep(run.GetFont(), paragraph.GetSettings().GetLineSpacing()) * run.GetLines().Count();
  auto next = std::make_unique<TkmParaRun>();
  next->SetFont(FFont);
  next->SetBrush(FBrush);
  next->SetTextEffects(*FTextEffects);
  next->SetSettings(*FTextFormatting);
  runs.push_back(std::move(next));
  return R / FNativeConversionFactor;
}

void TkmCustomDocumentEngine::EndPara() {
  if (!FIsDocumentStarted || !FIsParagraphStarted || !FParagraphItem) return;
  FIsParagraphStarted = false;
  std::unique_ptr<TkmParagraphItem> paragraph = std::move(FParagraphItem);
  std::vector<std::unique_ptr<TkmParagraphItem>> continuations = std::move(FParaItem);
  FParaItem.clear();
  SetParaContinuationsInUse();
  if (paragraph->GetIsRunMode()) {
    // One line of the last run's font.
    const TFont& font = paragraph->GetParaRunList().back()->GetFont();
    paragraph->SetHeight(LineStep(font, paragraph->GetSettings().GetLineSpacing()));
  } else {
    paragraph->SetHeight(ParagraphTextHeight(*paragraph));
  }
  FCurrentOffsetY += paragraph->GetHeight();
  AddDocumentItem(std::move(paragraph));
  // Without AutoPaginate the text that did not fit the band is not output.
  if (!FIsAutoPaginate || continuations.empty()) return;
  TkmParagraphItem& last = *continuations.back();
  last.SetHeight(ParagraphTextHeight(last));
  const double lastHeight = last.GetHeight();
  bool samePage = false;
  for (auto& continuation : continuations) {
    TWideStrings& lines = continuation->GetLines();
    if (lines.Count() == 0 || lines.Get(0) == u"\r\n") samePage = true;
    if (!samePage) NewPage();
    AddDocumentItem(std::move(continuation));
  }
  FCurrentOffsetY += lastHeight;
}

// ---------------------------------------------------------------------------
// Encoding

void TkmCustomDocumentEngine::EncodeParagraph(TkmParagraphItem& AObject) {
  const TkmTextFormatting& format = AObject.GetSettings();
  const double LI = format.NativeLeftIndent(), FLI = format.NativeFirstLineIndent();
  const double W = AObject.GetWidth();
  const TkmHAlignment alignment = format.GetAlignment();
  if (AObject.GetIsRunMode()) {
    for (const auto& run : AObject.GetParaRunList()) {
      const double step = LineStep(run->GetFont(), format.GetLineSpacing());
      EncodeParagraphLines(run->GetLines(), run->GetFont(), run->GetBrush(), run->GetTextEffects(), run->GetX(),
                           run->GetY(), W, LI, FLI, alignment, step);
    }
    return;
  }
  const double step = LineStep(AObject.GetFont(), format.GetLineSpacing());
  if (alignment == TkmHAlignment::haJustify) {
    EncodeJustifiedParagraph(AObject, step);
    return;
  }
  EncodeParagraphLines(AObject.GetLines(), AObject.GetFont(), AObject.GetBrush(), AObject.GetTextEffects(),
                       AObject.GetX(), AObject.GetY(), W, LI, FLI, alignment, step);
}

// One temporary item serves every line: the first line starts at the first-line
// indent and has that much less room, right-aligned lines end at X + LI + W.
void TkmCustomDocumentEngine::EncodeParagraphLines(TWideStrings& Lines, const TFont& Font, const TBrush& Brush,
                                                   const TkmTextEffects& Effects, double X, double Y, double W,
                                                   double LI, double FLI, TkmHAlignment Alignment, double Step) {
  TkmTextItem item;
  item.SetFont(Font);
  item.SetBrush(Brush);
  item.SetTextEffects(Effects);
  for (int s = 0; s < Lines.Count(); ++s) {
    const std::u16string t = WithoutLineBreaks(Lines.Get(s));
    const double m = TextSize(t, Font).cx;
    const double base = s == 0 ? X + LI + FLI : X + LI;
    const double A = s == 0 ? W - FLI : W;
    double x = base;
    TkmHAlignment itemAlignment = TkmHAlignment::haLeft;
    if (Alignment == TkmHAlignment::haRight) {
      x = base + A - m;
      itemAlignment = TkmHAlignment::haRight;
    } else if (Alignment == TkmHAlignment::haCenter) {
      x = base + (A - m) / 2;
      itemAlignment = TkmHAlignment::haCenter;
    }
    item.SetAlignment(itemAlignment);
    item.SetWidthOfTheText(m);
    item.SetCenterAndRightAlignTextPos(TkmIntPoint{AnchorPos(x + m / 2), AnchorPos(x + m)});
    item.SetX(x);
    item.SetY(Y + s * Step);
    item.GetLines().Clear();
    item.GetLines().Add(t);
    EncodeText(item);
  }
}

// Every line but the last is spread word by word from X + LI + FLI to X + W;
// the last line is output as it stands.
void TkmCustomDocumentEngine::EncodeJustifiedParagraph(TkmParagraphItem& AObject, double Step) {
  const TkmTextFormatting& format = AObject.GetSettings();
  const double LI = format.NativeLeftIndent(), FLI = format.NativeFirstLineIndent();
  const double X = AObject.GetX(), Y = AObject.GetY(), W = AObject.GetWidth();
  const TFont& font = AObject.GetFont();
  auto output = [&](const std::u16string& text, double x, double y, TkmHAlignment alignment) {
    TkmTextItem item;
    item.SetFont(font);
    item.SetBrush(AObject.GetBrush());
    item.SetTextEffects(AObject.GetTextEffects());
    item.SetAlignment(alignment);
    item.SetX(x);
    item.SetY(y);
    item.GetLines().Add(text);
    EncodeText(item);
  };
  TWideStrings& lines = AObject.GetLines();
  const int n = lines.Count();
  for (int s = 0; s + 1 < n; ++s) {
    const std::u16string t = Trimmed(lines.Get(s));
    if (t.empty()) continue;
    const std::vector<std::u16string> words = JustifiedWords(t);
    const double y = Y + s * Step;
    double x = X + LI + FLI;
    if (words.size() == 1) {
      output(words.front(), x, y, TkmHAlignment::haJustify);
      continue;
    }
    std::u16string joined;
    for (const std::u16string& word : words) joined += word;
    const double gap = (W - FLI - LI - TextSize(joined, font).cx) / static_cast<double>(words.size() - 1);
    for (std::size_t j = 0; j < words.size(); ++j) {
      if (j > 0) x += TextSize(words[j - 1], font).cx + gap;
      output(words[j], x, y, TkmHAlignment::haJustify);
    }
  }
  // The last line shows without its line break, like every text item.
  if (n > 0) output(RemoveTerminalCRLF(lines.Get(n - 1)), X + LI + FLI, Y + (n - 1) * Step, TkmHAlignment::haLeft);
}

}  // namespace km
