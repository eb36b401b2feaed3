// The standard workload with cairo's PDF surface and a FreeType face.
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdexcept>
#include <string>

#include "kmBenchWorkload.h"
#include "kmBenchWriters.h"

namespace km::bench {

namespace {

// The FreeType library stays open for the life of the process: cairo may keep
// a font face in its cache after the last reference is gone, and the face
// needs its library until cairo lets it go.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) throw std::runtime_error("FreeType cannot start");
    return l;
  }();
  return library;
}

}  // namespace

void WriteWithCairo(const std::string& path, int pages) {
  FT_Face face = nullptr;
  if (FT_New_Face(Library(), WorkloadFontFile(), 0, &face) != 0)
    throw std::runtime_error(std::string("FreeType cannot open ") + WorkloadFontFile());
  cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
  // The face is closed when cairo releases the font face, not before.
  static const cairo_user_data_key_t kFaceKey{};
  if (cairo_font_face_set_user_data(font, &kFaceKey, face, [](void* f) { FT_Done_Face(static_cast<FT_Face>(f)); }) !=
      CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(font);
    FT_Done_Face(face);
    throw std::runtime_error("cairo cannot hold the FreeType face");
  }
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), kPageWidth, kPageHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_face(cr, font);
  cairo_set_font_size(cr, kFontSize);
  cairo_set_line_width(cr, kStrokeWidth);
  for (int p = 0; p < pages; ++p) {
    for (int k = 0; k < kRectsPerPage; ++k) {
      const TBenchRect r = WorkloadRect(p, k);
      cairo_rectangle(cr, r.X, r.Y, r.W, r.H);
      cairo_set_source_rgb(cr, kFill[0], kFill[1], kFill[2]);
      cairo_fill_preserve(cr);
      cairo_set_source_rgb(cr, kStroke[0], kStroke[1], kStroke[2]);
      cairo_stroke(cr);
    }
    for (int k = 0; k < kSegmentsPerPage; ++k) {
      const TBenchSegment s = WorkloadSegment(p, k);
      cairo_move_to(cr, s.X1, s.Y1);
      cairo_line_to(cr, s.X2, s.Y2);
      cairo_stroke(cr);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int l = 0; l < kLinesPerPage; ++l) {
      cairo_move_to(cr, kTextLeft, WorkloadBaseline(l));
      cairo_show_text(cr, WorkloadLine(p, l).c_str());
    }
    cairo_show_page(cr);
  }
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t finished = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(font);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(status));
  if (finished != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(finished));
}

}  // namespace km::bench
