#pragma once
// Owning handles of cairo's objects: each is a std::unique_ptr with cairo's
// own release function. The font libraries' handles are in kmFontHandles.h.

#include <memory>

#include <cairo.h>

#include "kmFontHandles.h"

namespace km {

template <typename T, void (*Release)(T*)>
struct LibDeleter {
  void operator()(T* p) const {
    if (p) Release(p);
  }
};

using CairoPtr = std::unique_ptr<cairo_t, LibDeleter<cairo_t, cairo_destroy>>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, LibDeleter<cairo_surface_t, cairo_surface_destroy>>;
using CairoFontFacePtr = std::unique_ptr<cairo_font_face_t, LibDeleter<cairo_font_face_t, cairo_font_face_destroy>>;
using CairoScaledFontPtr =
    std::unique_ptr<cairo_scaled_font_t, LibDeleter<cairo_scaled_font_t, cairo_scaled_font_destroy>>;
using CairoFontOptionsPtr =
    std::unique_ptr<cairo_font_options_t, LibDeleter<cairo_font_options_t, cairo_font_options_destroy>>;

}  // namespace km
