/*
 * Builds a table of cairo function pointers by looking each one up by name in the shared cairo
 * library, then returns the table by reference. Loading and lookup go through LoadedOnce, which
 * receives the library name, a phrase naming the use, and a binder that fills one table. Cairo()
 * keeps no state of its own.
 */
#include "kmCairoApi.h"

#include "kmSharedLibrary.h"

namespace km {

const TCairoApi& Cairo() {
  // The binder only pairs each member with the exported symbol of the same name plus the "cairo_"
  // prefix. A cairo function the canvas starts to call needs both a member in TCairoApi and a line
  // here. Without the line, the member keeps its nullptr default.
  const auto bind = [](const TSharedLibrary& cairo, TCairoApi& a) {
    cairo.Bind(a.clip, "cairo_clip");
    cairo.Bind(a.close_path, "cairo_close_path");
    cairo.Bind(a.create, "cairo_create");
    cairo.Bind(a.curve_to, "cairo_curve_to");
    cairo.Bind(a.destroy, "cairo_destroy");
    cairo.Bind(a.fill, "cairo_fill");
    cairo.Bind(a.fill_preserve, "cairo_fill_preserve");
    cairo.Bind(a.font_face_destroy, "cairo_font_face_destroy");
    cairo.Bind(a.font_options_create, "cairo_font_options_create");
    cairo.Bind(a.font_options_destroy, "cairo_font_options_destroy");
    cairo.Bind(a.font_options_set_antialias, "cairo_font_options_set_antialias");
    cairo.Bind(a.font_options_set_hint_metrics, "cairo_font_options_set_hint_metrics");
    cairo.Bind(a.font_options_set_hint_style, "cairo_font_options_set_hint_style");
    cairo.Bind(a.format_stride_for_width, "cairo_format_stride_for_width");
    cairo.Bind(a.ft_font_face_create_for_ft_face, "cairo_ft_font_face_create_for_ft_face");
    cairo.Bind(a.identity_matrix, "cairo_identity_matrix");
    cairo.Bind(a.image_surface_create, "cairo_image_surface_create");
    cairo.Bind(a.image_surface_create_for_data, "cairo_image_surface_create_for_data");
    cairo.Bind(a.image_surface_get_data, "cairo_image_surface_get_data");
    cairo.Bind(a.image_surface_get_height, "cairo_image_surface_get_height");
    cairo.Bind(a.image_surface_get_stride, "cairo_image_surface_get_stride");
    cairo.Bind(a.image_surface_get_width, "cairo_image_surface_get_width");
    cairo.Bind(a.line_to, "cairo_line_to");
    cairo.Bind(a.matrix_init, "cairo_matrix_init");
    cairo.Bind(a.move_to, "cairo_move_to");
    cairo.Bind(a.new_path, "cairo_new_path");
    cairo.Bind(a.paint, "cairo_paint");
    cairo.Bind(a.pattern_create_for_surface, "cairo_pattern_create_for_surface");
    cairo.Bind(a.pattern_destroy, "cairo_pattern_destroy");
    cairo.Bind(a.pattern_set_extend, "cairo_pattern_set_extend");
    cairo.Bind(a.rectangle, "cairo_rectangle");
    cairo.Bind(a.reset_clip, "cairo_reset_clip");
    cairo.Bind(a.restore, "cairo_restore");
    cairo.Bind(a.rotate, "cairo_rotate");
    cairo.Bind(a.save, "cairo_save");
    cairo.Bind(a.scaled_font_destroy, "cairo_scaled_font_destroy");
    cairo.Bind(a.set_antialias, "cairo_set_antialias");
    cairo.Bind(a.set_dash, "cairo_set_dash");
    cairo.Bind(a.set_fill_rule, "cairo_set_fill_rule");
    cairo.Bind(a.set_font_face, "cairo_set_font_face");
    cairo.Bind(a.set_font_options, "cairo_set_font_options");
    cairo.Bind(a.set_font_size, "cairo_set_font_size");
    cairo.Bind(a.set_line_cap, "cairo_set_line_cap");
    cairo.Bind(a.set_line_join, "cairo_set_line_join");
    cairo.Bind(a.set_line_width, "cairo_set_line_width");
    cairo.Bind(a.set_matrix, "cairo_set_matrix");
    cairo.Bind(a.set_source, "cairo_set_source");
    cairo.Bind(a.set_source_rgb, "cairo_set_source_rgb");
    cairo.Bind(a.set_source_surface, "cairo_set_source_surface");
    cairo.Bind(a.show_glyphs, "cairo_show_glyphs");
    cairo.Bind(a.stroke, "cairo_stroke");
    cairo.Bind(a.surface_destroy, "cairo_surface_destroy");
    cairo.Bind(a.surface_flush, "cairo_surface_flush");
    cairo.Bind(a.surface_mark_dirty, "cairo_surface_mark_dirty");
    cairo.Bind(a.translate, "cairo_translate");
  };
  // Every call passes the same build-time soname (KM_CAIRO_SONAME) and the same binder to
  // LoadedOnce. Callers can therefore call Cairo() at each use instead of keeping the reference.
  // The second argument is a phrase naming the use that needed cairo.
  return LoadedOnce<TCairoApi>(KM_CAIRO_SONAME, "drawing on a bitmap", bind);
}

}  // namespace km
