#pragma once
// One PDF of emf2pdf: pictures placed on pages by the PDF engine, the bytes
// kept in memory until the document is complete.

#include <cstddef>
#include <string>
#include <vector>

#include "kmEmf2PdfInput.h"
#include "kmEmf2PdfOptions.h"
#include "kmPDFEng.h"
#include "kmStreams.h"

namespace km {

// A page's size and the picture's place on it, in points from the top left.
struct TEmf2PdfPageLayout {
  double PageWidth = 0;
  double PageHeight = 0;
  TkmRect Picture{};
};

// The smallest and largest page side that every PDF reader accepts.
inline constexpr double kEmf2PdfMinPageSide = 3.0;
inline constexpr double kEmf2PdfMaxPageSide = 14400.0;

// Where a picture goes: a page of its frame's size (scaled, keeping its
// proportions, only when a side lies outside the page limits), or the
// paper's page with the picture in the middle, at its size or scaled to fit.
TEmf2PdfPageLayout LayoutEmf2PdfPage(double PictureWidth, double PictureHeight, const TEmf2PdfOptions& options);
// The same for a picture, which with --page bounds takes a page of its whole
// drawing, the frame placed inside it.
TEmf2PdfPageLayout LayoutEmf2PdfPage(const TEmf2PdfPicture& picture, const TEmf2PdfOptions& options);

class TEmf2PdfDocument {
 public:
  // Bookmarks: give each page a table-of-contents entry. The options'
  // attachments are embedded.
  TEmf2PdfDocument(const TEmf2PdfOptions& options, bool Bookmarks);
  ~TEmf2PdfDocument();
  TEmf2PdfDocument(const TEmf2PdfDocument&) = delete;
  TEmf2PdfDocument& operator=(const TEmf2PdfDocument&) = delete;

  // Adds a page for the picture (the document begins with the first one)
  // and returns where it went; Title names its bookmark. Errors of the
  // engine propagate as EkmError.
  TEmf2PdfPageLayout AddPage(TEmf2PdfPicture& picture, const std::string& Title);
  // Ends the document; afterwards Bytes() holds the PDF.
  void Finish();

  std::size_t Pages() const { return FPages; }
  // What the engine left out and why (through its OnErrorMessage).
  const std::vector<std::string>& Notes() const { return FNotes; }
  TMemoryStream& Bytes() { return FBytes; }
  // The engine, for checks of what the document recorded.
  TkmPDFEngine& Engine() { return FEngine; }

 private:
  const TEmf2PdfOptions& FOptions;
  bool FBookmarks;
  TMemoryStream FBytes;
  TkmPDFEngine FEngine;
  std::size_t FPages = 0;
  std::vector<std::string> FNotes;
};

}  // namespace km
