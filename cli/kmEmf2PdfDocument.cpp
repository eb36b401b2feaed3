/*
 * Turns each loaded EMF picture into a page of one PDF, which the engine writes into memory.
 * LayoutEmf2PdfPage picks the page size and the rectangle the picture is played into. AddPage
 * applies that size, begins the document on its first call or opens a new page, then plays the
 * metafile and may add a bookmark. Finish ends the document only if a page was added.
 */
#include "kmEmf2PdfDocument.h"

#include <algorithm>
#include <filesystem>

#include "kmCodePage.h"

namespace km {

namespace {

constexpr double kPointsPerMM = 72.0 / 25.4;

// The factor that brings both sides within the page limits, keeping the
// proportions; where no factor can (a needle-thin frame), the larger side wins.
double LimitScale(double w, double h) {
  double s = 1.0;
  const double larger = std::max(w, h), smaller = std::min(w, h);
  if (smaller * s < kEmf2PdfMinPageSide) s = kEmf2PdfMinPageSide / smaller;
  // If growing the smaller side to the minimum pushes the larger side past the maximum, the factor
  // shrinks again so the larger side fits. The smaller side then ends below the minimum, and the
  // clamp when laying out the page lifts it, so such a page loses the picture's proportions.
  if (larger * s > kEmf2PdfMaxPageSide) s = kEmf2PdfMaxPageSide / larger;
  return s;
}

}  // namespace

TEmf2PdfPageLayout LayoutEmf2PdfPage(double PictureWidth, double PictureHeight, const TEmf2PdfOptions& options) {
  TEmf2PdfPageLayout l;
  if (options.Page == TEmf2PdfPageKind::pkFrame) {
    const double s = LimitScale(PictureWidth, PictureHeight);
    l.PageWidth = std::clamp(PictureWidth * s, kEmf2PdfMinPageSide, kEmf2PdfMaxPageSide);
    l.PageHeight = std::clamp(PictureHeight * s, kEmf2PdfMinPageSide, kEmf2PdfMaxPageSide);
    l.Picture = kmRect(0, 0, l.PageWidth, l.PageHeight);
    return l;
  }
  l.PageWidth = options.Paper.WidthMM * kPointsPerMM;
  l.PageHeight = options.Paper.HeightMM * kPointsPerMM;
  // Fit takes the smaller ratio. A 400 x 200 pt picture on A4 (595.3 x 841.9) scales by 1.488 to
  // 595.3 x 297.6 and is centred 272.1 from the top. Without Fit the picture keeps its size and
  // may overhang the paper.
  const double s = options.Fit ? std::min(l.PageWidth / PictureWidth, l.PageHeight / PictureHeight) : 1.0;
  const double w = PictureWidth * s, h = PictureHeight * s;
  const double left = (l.PageWidth - w) / 2, top = (l.PageHeight - h) / 2;
  l.Picture = kmRect(left, top, left + w, top + h);
  return l;
}

TEmf2PdfDocument::TEmf2PdfDocument(const TEmf2PdfOptions& options, bool Bookmarks)
    : FOptions(options), FBookmarks(Bookmarks) {
  ConfigureEmf2PdfEngine(FEngine, options);
  // The engine writes into FBytes instead of a file, so the PDF stays in memory.
  FEngine.GetPreferences().SetOutputToUserStream(true);
  FEngine.SetUserStream(&FBytes);
  FEngine.OnErrorMessage = [this](TkmCustomDocumentEngine&, const EkmError& e) { FNotes.push_back(e.what()); };
}

TEmf2PdfDocument::~TEmf2PdfDocument() = default;

TEmf2PdfPageLayout LayoutEmf2PdfPage(const TEmf2PdfPicture& picture, const TEmf2PdfOptions& options) {
  if (options.Page != TEmf2PdfPageKind::pkBounds) return LayoutEmf2PdfPage(picture.WidthPt, picture.HeightPt, options);
  // The page holds the whole drawing; the frame, which the picture is
  // placed by, sits inside it where the drawing has it.
  const double w = picture.DrawingRightPt - picture.DrawingLeftPt, h = picture.DrawingBottomPt - picture.DrawingTopPt;
  TEmf2PdfOptions byFrame = options;
  byFrame.Page = TEmf2PdfPageKind::pkFrame;
  TEmf2PdfPageLayout l = LayoutEmf2PdfPage(w, h, byFrame);
  const double sx = w > 0 ? l.PageWidth / w : 1.0, sy = h > 0 ? l.PageHeight / h : 1.0;
  // Take a 100 x 50 pt frame whose drawing runs from -20 to 130 across and 0 to 50 down, with no
  // limit scaling. The page is 150 x 50, and the picture is placed from 20 to 120 across.
  l.Picture = kmRect(-picture.DrawingLeftPt * sx, -picture.DrawingTopPt * sy,
                     (picture.WidthPt - picture.DrawingLeftPt) * sx, (picture.HeightPt - picture.DrawingTopPt) * sy);
  return l;
}

TEmf2PdfPageLayout TEmf2PdfDocument::AddPage(TEmf2PdfPicture& picture, const std::string& Title) {
  const TEmf2PdfPageLayout l = LayoutEmf2PdfPage(picture, FOptions);
  // A page takes the page settings in force when it is opened.
  TkmPageSettings& page = FEngine.GetPage();
  page.SetPaperSize(TkmPaperSize::Custom);
  page.SetWidth(l.PageWidth);
  page.SetHeight(l.PageHeight);
  // The first page begins the document, so a document without pages is never begun.
  if (FPages == 0) {
    FEngine.BeginDoc();
    // Attachments belong to the document begun.
    for (const auto& [path, description] : FOptions.Attachments) {
      const std::u16string name = Utf8ToWide(std::filesystem::path(path).filename().string());
      if (description.empty())
        FEngine.AttachFile(path, name);
      else
        FEngine.AttachFile(path, name, Utf8ToWide(description));
    }
  } else {
    FEngine.NewPage();
  }
  ++FPages;
  FEngine.PlayMetafile(l.Picture, picture.Metafile);
  // The page count is read after the page is opened, so it points the bookmark at this page.
  if (FBookmarks) FEngine.AddTOCItem(Utf8ToWide(Title), -1, FEngine.GetPageCount(), 0);
  return l;
}

void TEmf2PdfDocument::Finish() {
  // EndDoc runs only for a document that BeginDoc started.
  if (FPages > 0) FEngine.EndDoc();
}

}  // namespace km
