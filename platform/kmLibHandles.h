#pragma once
// Owning handles of cairo's objects: each is a std::unique_ptr that releases
// its object with cairo's own function. The font libraries' handles are in
// kmFontHandles.h.

#include <memory>

#include "kmCairoApi.h"
#include "kmFontHandles.h"

namespace km {

// Releases with the cairo function that `Release` points to in TCairoApi.
template <typename T, auto TCairoApi::*Release>
struct CairoDeleter {
  void operator()(T* p) const {
    if (p) (Cairo().*Release)(p);
  }
};

using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter<cairo_t, &TCairoApi::destroy>>;
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter<cairo_surface_t, &TCairoApi::surface_destroy>>;
using CairoFontFacePtr =
    std::unique_ptr<cairo_font_face_t, CairoDeleter<cairo_font_face_t, &TCairoApi::font_face_destroy>>;
using CairoScaledFontPtr =
    std::unique_ptr<cairo_scaled_font_t, CairoDeleter<cairo_scaled_font_t, &TCairoApi::scaled_font_destroy>>;
using CairoFontOptionsPtr =
    std::unique_ptr<cairo_font_options_t, CairoDeleter<cairo_font_options_t, &TCairoApi::font_options_destroy>>;

}  // namespace km
