#pragma once
// The functions of cairo that the raster canvas uses, found in libcairo the
// first time a bitmap is drawn on (see kmSharedLibrary.h): a document that
// draws no picture does not load cairo. Each member is the cairo function of
// the same name without its "cairo_" prefix.

#include <cairo-ft.h>
#include <cairo.h>

namespace km {

struct TCairoApi {
  decltype(&::cairo_clip) clip = nullptr;
  decltype(&::cairo_close_path) close_path = nullptr;
  decltype(&::cairo_create) create = nullptr;
  decltype(&::cairo_curve_to) curve_to = nullptr;
  decltype(&::cairo_destroy) destroy = nullptr;
  decltype(&::cairo_fill) fill = nullptr;
  decltype(&::cairo_fill_preserve) fill_preserve = nullptr;
  decltype(&::cairo_font_face_destroy) font_face_destroy = nullptr;
  decltype(&::cairo_font_options_create) font_options_create = nullptr;
  decltype(&::cairo_font_options_destroy) font_options_destroy = nullptr;
  decltype(&::cairo_font_options_set_antialias) font_options_set_antialias = nullptr;
  decltype(&::cairo_font_options_set_hint_metrics) font_options_set_hint_metrics = nullptr;
  decltype(&::cairo_font_options_set_hint_style) font_options_set_hint_style = nullptr;
  decltype(&::cairo_format_stride_for_width) format_stride_for_width = nullptr;
  decltype(&::cairo_ft_font_face_create_for_ft_face) ft_font_face_create_for_ft_face = nullptr;
  decltype(&::cairo_identity_matrix) identity_matrix = nullptr;
  decltype(&::cairo_image_surface_create) image_surface_create = nullptr;
  decltype(&::cairo_image_surface_create_for_data) image_surface_create_for_data = nullptr;
  decltype(&::cairo_image_surface_get_data) image_surface_get_data = nullptr;
  decltype(&::cairo_image_surface_get_height) image_surface_get_height = nullptr;
  decltype(&::cairo_image_surface_get_stride) image_surface_get_stride = nullptr;
  decltype(&::cairo_image_surface_get_width) image_surface_get_width = nullptr;
  decltype(&::cairo_line_to) line_to = nullptr;
  decltype(&::cairo_matrix_init) matrix_init = nullptr;
  decltype(&::cairo_move_to) move_to = nullptr;
  decltype(&::cairo_new_path) new_path = nullptr;
  decltype(&::cairo_paint) paint = nullptr;
  decltype(&::cairo_pattern_create_for_surface) pattern_create_for_surface = nullptr;
  decltype(&::cairo_pattern_destroy) pattern_destroy = nullptr;
  decltype(&::cairo_pattern_set_extend) pattern_set_extend = nullptr;
  decltype(&::cairo_rectangle) rectangle = nullptr;
  decltype(&::cairo_reset_clip) reset_clip = nullptr;
  decltype(&::cairo_restore) restore = nullptr;
  decltype(&::cairo_rotate) rotate = nullptr;
  decltype(&::cairo_save) save = nullptr;
  decltype(&::cairo_scaled_font_destroy) scaled_font_destroy = nullptr;
  decltype(&::cairo_set_antialias) set_antialias = nullptr;
  decltype(&::cairo_set_dash) set_dash = nullptr;
  decltype(&::cairo_set_fill_rule) set_fill_rule = nullptr;
  decltype(&::cairo_set_font_face) set_font_face = nullptr;
  decltype(&::cairo_set_font_options) set_font_options = nullptr;
  decltype(&::cairo_set_font_size) set_font_size = nullptr;
  decltype(&::cairo_set_line_cap) set_line_cap = nullptr;
  decltype(&::cairo_set_line_join) set_line_join = nullptr;
  decltype(&::cairo_set_line_width) set_line_width = nullptr;
  decltype(&::cairo_set_matrix) set_matrix = nullptr;
  decltype(&::cairo_set_source) set_source = nullptr;
  decltype(&::cairo_set_source_rgb) set_source_rgb = nullptr;
  decltype(&::cairo_set_source_surface) set_source_surface = nullptr;
  decltype(&::cairo_show_glyphs) show_glyphs = nullptr;
  decltype(&::cairo_stroke) stroke = nullptr;
  decltype(&::cairo_surface_destroy) surface_destroy = nullptr;
  decltype(&::cairo_surface_flush) surface_flush = nullptr;
  decltype(&::cairo_surface_mark_dirty) surface_mark_dirty = nullptr;
  decltype(&::cairo_translate) translate = nullptr;
};

// cairo's functions, all found when first asked for. Throws EkmError when
// libcairo cannot be loaded or lacks one of them (then again at the next call).
const TCairoApi& Cairo();

}  // namespace km
