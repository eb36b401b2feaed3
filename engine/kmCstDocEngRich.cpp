// Rich text drawn onto the page's recording canvas, page after page.
//
// The document is rendered by the platform's rich-edit control (format-range:
// a character range into a rectangle, returning the first character that did
// not fit) straight onto the page canvas; what it draws there becomes items
// of the page when the page is closed, like any other canvas drawing.

#include <algorithm>
#include <string>

#include "kmCstDocEng.h"
#include "kmMath.h"
#include "kmRichText.h"
#include "kmScreen.h"

namespace km {

namespace {

int Twips(double native) { return static_cast<int>(Round(native) * 1440 / static_cast<long long>(CPixelsPerInch)); }

// Twips to the page canvas's logical units, which are pixels at the input
// resolution (the canvas of a page is sized at that resolution, and the
// interpreter reads its records so).
int CanvasUnits(int twips, int resolution) {
  return static_cast<int>(Round(twips * static_cast<double>(resolution) / 1440.0));
}

}  // namespace

// Horizontal edges are converted with the horizontal resolution, vertical
// edges with the vertical one.
TkmIntRect TkmCustomDocumentEngine::RichTextTwipsRect(double ALeft, double ATop, double ARight,
                                                      double ABottom) const {
  return TkmIntRect{Twips(NativeXPos(ALeft)), Twips(NativeYPos(ATop)), Twips(NativeXPos(ARight)),
                    Twips(NativeYPos(ABottom))};
}

TRect TkmCustomDocumentEngine::RichTextCanvasRect(const TkmIntRect& Twips) const {
  return TRect{CanvasUnits(Twips.Left, FInputXRes), CanvasUnits(Twips.Top, FInputYRes),
               CanvasUnits(Twips.Right, FInputXRes), CanvasUnits(Twips.Bottom, FInputYRes)};
}

void TkmCustomDocumentEngine::RenderRichTextPages(const TkmRichTextRenderStep& Render, double ALeft, double ATop,
                                                  double ARight, double ABottom, int StartPos, int EndPos,
                                                  TColor BackgroundColor) {
  if (!FIsDocumentStarted || !Render) return;
  const TkmIntRect twips = RichTextTwipsRect(ALeft, ATop, ARight, ABottom);
  // The background covers the same canvas rectangle the text is laid into.
  const TRect fill = RichTextCanvasRect(twips);
  int from = StartPos;
  while (FCanvas) {
    if (BackgroundColor != clWhite) {
      const TBrush saved = FCanvas->GetBrush();
      TBrush brush;
      brush.SetColor(BackgroundColor);
      brush.SetStyle(TBrushStyle::bsSolid);
      FCanvas->SetBrush(brush);
      FCanvas->FillRect(fill);
      FCanvas->SetBrush(saved);
    }
    const int next = Render(*FCanvas, twips, from, EndPos);
    if (next < 0 || (EndPos >= 0 && next >= EndPos)) return;
    if (next <= from) return;  // nothing fitted: no later page can take it either
    NewPage();
    from = next;
  }
}

void TkmCustomDocumentEngine::DrawRichText(TRichEdit& RichEdit, double ALeft, double ATop, double ARight,
                                           double ABottom, int StartPos, int EndPos, TColor BackgroundColor) {
  const int length = RichEdit.GetTextLength();
  const int end = EndPos < 0 ? length : std::min(EndPos, length);
  RenderRichTextPages(
      [&](TMetafileCanvas& canvas, const TkmIntRect& twips, int from, int) {
        TRichFormatRange range;
        range.Rect = RichTextCanvasRect(twips);
        range.First = std::max(0, from);
        range.Last = end;
        // Fonts are sized at the vertical resolution; the layout's widths follow
        // them, so a horizontal resolution that differs only moves the rectangle.
        range.UnitsPerInch = std::max(1, FInputYRes);
        const int next = RichEdit.FormatRange(&canvas, range);
        return next >= end ? -1 : next;
      },
      ALeft, ATop, ARight, ABottom, StartPos, end, BackgroundColor);
}

void TkmCustomDocumentEngine::ExportRichText(const std::string& FilePath, double ALeft, double ATop, double ARight,
                                             double ABottom, int StartPos, int EndPos, TColor BackgroundColor) {
  if (!FIsDocumentStarted) return;
  TRichEdit edit;
  edit.LoadFromFile(FilePath);
  DrawRichText(edit, ALeft, ATop, ARight, ABottom, StartPos, EndPos, BackgroundColor);
}

// The stream is read from its position to its end, as a rich-edit control
// loads a stream.
void TkmCustomDocumentEngine::ExportRichText(TStream& FileStream, double ALeft, double ATop, double ARight,
                                             double ABottom, int StartPos, int EndPos, TColor BackgroundColor) {
  if (!FIsDocumentStarted) return;
  std::string bytes;
  char buffer[16384];
  for (std::size_t n; (n = FileStream.Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  TRichEdit edit;
  edit.LoadFromBytes(bytes);
  DrawRichText(edit, ALeft, ATop, ARight, ABottom, StartPos, EndPos, BackgroundColor);
}

}  // namespace km
