// The standard workload with libHaru.
#include <hpdf.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "kmBenchWorkload.h"
#include "kmBenchWriters.h"

namespace km::bench {

namespace {

// libHaru reports errors through this callback; the writer checks the last
// one after each step instead of unwinding through the C library.
struct THaruError {
  // The first error libHaru reported; HPDF_OK means none so far.
  HPDF_STATUS Code = HPDF_OK;
  HPDF_STATUS Detail = HPDF_OK;
};

// Only the first error is kept, so the failure that set off the others is the one Check reports.
// data is the THaruError passed to HPDF_New.
void OnHaruError(HPDF_STATUS code, HPDF_STATUS detail, void* data) {
  auto* error = static_cast<THaruError*>(data);
  if (error->Code == HPDF_OK) {
    error->Code = code;
    error->Detail = detail;
  }
}

// Throws once any error has been recorded; Code is never reset, so every Check after a failure
// would throw.
void Check(const THaruError& error, const char* step) {
  if (error.Code != HPDF_OK)
    throw std::runtime_error(std::string("libHaru failed at ") + step + ": error 0x" +
                             std::to_string(static_cast<unsigned>(error.Code)) + ", detail " +
                             std::to_string(static_cast<unsigned>(error.Detail)));
}

}  // namespace

void WriteWithHaru(const std::string& path, int pages) {
  THaruError error;
  // HPDF_Free runs however the function is left, including when a Check throws.
  std::unique_ptr<_HPDF_Doc_Rec, void (*)(HPDF_Doc)> pdf(HPDF_New(OnHaruError, &error), HPDF_Free);
  if (!pdf) throw std::runtime_error("libHaru cannot create a document");
  HPDF_SetCompressionMode(pdf.get(), HPDF_COMP_ALL);
  // HPDF_TRUE embeds the font; HPDF_GetFont looks the font up by the name returned here.
  const char* name = HPDF_LoadTTFontFromFile(pdf.get(), WorkloadFontFile(), HPDF_TRUE);
  Check(error, "loading the font");
  HPDF_Font font = HPDF_GetFont(pdf.get(), name, "WinAnsiEncoding");
  Check(error, "selecting the font");
  for (int p = 0; p < pages; ++p) {
    HPDF_Page page = HPDF_AddPage(pdf.get());
    HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(kPageWidth));
    HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(kPageHeight));
    // Flips top-based workload coordinates to PDF's bottom-up ones: a top of 70 becomes 841.89 -
    // 70 = 771.89.
    auto y = [](double top) { return static_cast<HPDF_REAL>(kPageHeight - top); };
    HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(kStrokeWidth));
    HPDF_Page_SetRGBFill(page, kFill[0], kFill[1], kFill[2]);
    HPDF_Page_SetRGBStroke(page, kStroke[0], kStroke[1], kStroke[2]);
    for (int k = 0; k < kRectsPerPage; ++k) {
      const TBenchRect r = WorkloadRect(p, k);
      // A PDF rectangle starts at its lower-left corner, which is the workload's bottom edge. On
      // page 0, k 0 has Y 60 and H 40, so y(100) = 741.89.
      HPDF_Page_Rectangle(page, static_cast<HPDF_REAL>(r.X), y(r.Y + r.H), static_cast<HPDF_REAL>(r.W),
                          static_cast<HPDF_REAL>(r.H));
      HPDF_Page_FillStroke(page);
    }
    for (int k = 0; k < kSegmentsPerPage; ++k) {
      const TBenchSegment s = WorkloadSegment(p, k);
      HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(s.X1), y(s.Y1));
      HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(s.X2), y(s.Y2));
      HPDF_Page_Stroke(page);
    }
    // Text is filled in black, replacing the rectangles' fill colour.
    HPDF_Page_SetRGBFill(page, 0, 0, 0);
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(kFontSize));
    for (int l = 0; l < kLinesPerPage; ++l)
      HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(kTextLeft), y(WorkloadBaseline(l)), WorkloadLine(p, l).c_str());
    HPDF_Page_EndText(page);
    // Drawing errors are caught once per page, not after each call.
    Check(error, "writing a page");
  }
  HPDF_SaveToFile(pdf.get(), path.c_str());
  Check(error, "saving");
}

}  // namespace km::bench
