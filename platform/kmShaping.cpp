/*
 * Splits UTF-16 text into runs that share one bidirectional embedding level and one script, gives
 * the visual order of such runs, tells whether text needs complex shaping and whether a face has
 * glyphs for it, and shapes a run into glyphs, advances and cluster maps. ICU is called directly
 * for bidi levels and scripts. HarfBuzz is reached only through a table of function pointers bound
 * on first use. Each face's HarfBuzz font is built once and kept in a static cache. ScriptShape
 * takes a TScriptItem like those ScriptItemize yields, using its level for direction and its ICU
 * script code for the HarfBuzz script.
 */
#include "kmShaping.h"

#include <map>
#include <memory>
#include <utility>

#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include "kmSharedLibrary.h"

namespace km {

namespace {

// The functions of HarfBuzz used here, found the first time a run is shaped
// (see kmSharedLibrary.h): most documents hold no text that needs shaping,
// and do not load HarfBuzz and the libraries it depends on. Each member is
// the HarfBuzz function of the same name without its "hb_" prefix.
struct THarfBuzzApi {
  // decltype gives each pointer the exact signature from the HarfBuzz headers, so calls through
  // the table are type-checked although the library is only loaded at run time; each stays null
  // until the bind step fills it.
  decltype(&::hb_blob_create_from_file_or_fail) blob_create_from_file_or_fail = nullptr;
  decltype(&::hb_blob_destroy) blob_destroy = nullptr;
  decltype(&::hb_buffer_add_utf16) buffer_add_utf16 = nullptr;
  decltype(&::hb_buffer_create) buffer_create = nullptr;
  decltype(&::hb_buffer_destroy) buffer_destroy = nullptr;
  decltype(&::hb_buffer_get_glyph_infos) buffer_get_glyph_infos = nullptr;
  decltype(&::hb_buffer_get_glyph_positions) buffer_get_glyph_positions = nullptr;
  decltype(&::hb_buffer_get_script) buffer_get_script = nullptr;
  decltype(&::hb_buffer_guess_segment_properties) buffer_guess_segment_properties = nullptr;
  decltype(&::hb_buffer_set_direction) buffer_set_direction = nullptr;
  decltype(&::hb_buffer_set_script) buffer_set_script = nullptr;
  decltype(&::hb_face_create) face_create = nullptr;
  decltype(&::hb_face_destroy) face_destroy = nullptr;
  decltype(&::hb_font_create) font_create = nullptr;
  decltype(&::hb_font_destroy) font_destroy = nullptr;
  decltype(&::hb_font_get_face) font_get_face = nullptr;
  decltype(&::hb_ot_layout_get_glyph_class) ot_layout_get_glyph_class = nullptr;
  decltype(&::hb_script_from_string) script_from_string = nullptr;
  decltype(&::hb_shape) shape = nullptr;
};

const THarfBuzzApi& HarfBuzz() {
  // Fills every pointer of the table from the library by its exported name; the field and the
  // symbol must be kept in step when a function is added.
  const auto bind = [](const TSharedLibrary& harfbuzz, THarfBuzzApi& a) {
    harfbuzz.Bind(a.blob_create_from_file_or_fail, "hb_blob_create_from_file_or_fail");
    harfbuzz.Bind(a.blob_destroy, "hb_blob_destroy");
    harfbuzz.Bind(a.buffer_add_utf16, "hb_buffer_add_utf16");
    harfbuzz.Bind(a.buffer_create, "hb_buffer_create");
    harfbuzz.Bind(a.buffer_destroy, "hb_buffer_destroy");
    harfbuzz.Bind(a.buffer_get_glyph_infos, "hb_buffer_get_glyph_infos");
    harfbuzz.Bind(a.buffer_get_glyph_positions, "hb_buffer_get_glyph_positions");
    harfbuzz.Bind(a.buffer_get_script, "hb_buffer_get_script");
    harfbuzz.Bind(a.buffer_guess_segment_properties, "hb_buffer_guess_segment_properties");
    harfbuzz.Bind(a.buffer_set_direction, "hb_buffer_set_direction");
    harfbuzz.Bind(a.buffer_set_script, "hb_buffer_set_script");
    harfbuzz.Bind(a.face_create, "hb_face_create");
    harfbuzz.Bind(a.face_destroy, "hb_face_destroy");
    harfbuzz.Bind(a.font_create, "hb_font_create");
    harfbuzz.Bind(a.font_destroy, "hb_font_destroy");
    harfbuzz.Bind(a.font_get_face, "hb_font_get_face");
    harfbuzz.Bind(a.ot_layout_get_glyph_class, "hb_ot_layout_get_glyph_class");
    harfbuzz.Bind(a.script_from_string, "hb_script_from_string");
    harfbuzz.Bind(a.shape, "hb_shape");
  };
  // Every HarfBuzz call in this file, including those in the deleters below, goes through this
  // accessor, so the library is loaded by whichever call comes first.
  return LoadedOnce<THarfBuzzApi>(KM_HARFBUZZ_SONAME, "shaping text", bind);
}

struct UBiDiDeleter { void operator()(UBiDi* b) const { ubidi_close(b); } };
// The HarfBuzz deleters only ever release objects that were made through the same table, so the
// table is already bound when they run.
struct HbBlobDeleter { void operator()(hb_blob_t* b) const { HarfBuzz().blob_destroy(b); } };
struct HbFaceDeleter { void operator()(hb_face_t* f) const { HarfBuzz().face_destroy(f); } };
struct HbFontDeleter { void operator()(hb_font_t* f) const { HarfBuzz().font_destroy(f); } };
struct HbBufferDeleter { void operator()(hb_buffer_t* b) const { HarfBuzz().buffer_destroy(b); } };
using HbFacePtr = std::unique_ptr<hb_face_t, HbFaceDeleter>;
using HbFontPtr = std::unique_ptr<hb_font_t, HbFontDeleter>;

bool IsNeutralScript(UScriptCode s) {
  // Common and Inherited cover spaces, punctuation, digits and combining marks; the invalid code
  // is what a failed script lookup could report.
  return s == USCRIPT_COMMON || s == USCRIPT_INHERITED || s == USCRIPT_UNKNOWN || s == USCRIPT_INVALID_CODE;
}

// One HarfBuzz font per face file and index, kept for the process.
hb_font_t* HbFont(const FontFace& face) {
  // Keyed by file path and face index, so two instances of one face at different sizes share a
  // single HarfBuzz font.
  static std::map<std::pair<std::string, int>, std::pair<HbFacePtr, HbFontPtr>> cache;
  auto key = std::make_pair(face.GetPath(), face.GetIndex());
  auto it = cache.find(key);
  if (it == cache.end()) {
    std::unique_ptr<hb_blob_t, HbBlobDeleter> blob(HarfBuzz().blob_create_from_file_or_fail(face.GetPath().c_str()));
    // A file that cannot be read yields null and leaves nothing in the cache, so a later call
    // tries the file again.
    if (!blob) return nullptr;
    // The HarfBuzz face keeps its own reference to the blob, so releasing the blob at the end of
    // this block does not free the font data.
    HbFacePtr hb_face(HarfBuzz().face_create(blob.get(), static_cast<unsigned>(face.GetIndex())));
    HbFontPtr hb_font(HarfBuzz().font_create(hb_face.get()));
    it = cache.emplace(key, std::make_pair(std::move(hb_face), std::move(hb_font))).first;
  }
  return it->second.second.get();
}

}  // namespace

std::vector<TScriptItem> ScriptItemize(std::u16string_view text, bool right_to_left) {
  std::vector<TScriptItem> items;
  if (text.empty()) return items;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, UBiDiDeleter> bidi(ubidi_openSized(static_cast<int32_t>(text.size()), 0, &status));
  if (U_FAILURE(status)) return items;
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                right_to_left ? 1 : 0, nullptr, &status);
  if (U_FAILURE(status)) return items;
  const UBiDiLevel* levels = ubidi_getLevels(bidi.get(), &status);
  if (U_FAILURE(status)) return items;

  // The script of every code unit. A character of no script of its own takes
  // the script of the character before it when both have the same embedding
  // level, else the script of the next character that has one, so a space
  // between a right-to-left word and a left-to-right one joins the run of its
  // own level instead of making a run of its own.
  const int n = static_cast<int>(text.size());
  std::vector<UScriptCode> scripts(n, USCRIPT_COMMON);
  for (int i = 0; i < n;) {
    UChar32 cp;
    int start = i;
    // U16_NEXT steps over a whole surrogate pair, and the loop below gives both of its code units
    // the same script.
    U16_NEXT(text.data(), i, n, cp);
    UErrorCode e = U_ZERO_ERROR;
    UScriptCode s = uscript_getScript(cp, &e);
    if (U_FAILURE(e)) s = USCRIPT_COMMON;
    for (int k = start; k < i; ++k) scripts[k] = s;
  }
  std::vector<UScriptCode> next_real(n + 1, USCRIPT_COMMON);
  // next_real[i] is the first non-neutral script at or after i, or Common when there is none.
  for (int i = n - 1; i >= 0; --i) next_real[i] = IsNeutralScript(scripts[i]) ? next_real[i + 1] : scripts[i];
  for (int i = 0; i < n; ++i) {
    if (!IsNeutralScript(scripts[i])) continue;
    // Resolution runs left to right, so a chain of neutrals at one level copies the first resolved
    // script forward; text made only of neutrals stays Common.
    if (i > 0 && levels[i - 1] == levels[i]) scripts[i] = scripts[i - 1];
    else if (!IsNeutralScript(next_real[i])) scripts[i] = next_real[i];
    else if (i > 0) scripts[i] = scripts[i - 1];
  }
  for (int i = 0; i < n; ++i) {
    // Example: "abc אבג" read left-to-right has levels 0 0 0 0 1 1 1; the space takes Latin from
    // the "c" at the same level, giving the items [0,4) at level 0 in Latin and [4,7) at level 1
    // in Hebrew.
    if (items.empty() || levels[i] != items.back().Level || scripts[i] != items.back().Script) {
      items.push_back({i, i, levels[i], scripts[i]});
    }
    // EndPos is one past the last code unit in the item, so the items cover the text with no gaps.
    items.back().EndPos = i + 1;
  }
  return items;
}

std::vector<int> ScriptLayout(const std::vector<std::uint8_t>& levels) {
  std::vector<int> map(levels.size());
  if (levels.empty()) return map;
  // The map is indexed by visual position and holds the logical index; for levels {0, 1, 1} it is
  // {0, 2, 1}.
  ubidi_reorderVisual(reinterpret_cast<const UBiDiLevel*>(levels.data()), static_cast<int32_t>(levels.size()),
                      map.data());
  return map;
}

bool ScriptIsComplex(std::u16string_view text) {
  static const UScriptCode kComplex[] = {
      USCRIPT_ARABIC, USCRIPT_SYRIAC, USCRIPT_THAANA, USCRIPT_NKO, USCRIPT_HEBREW, USCRIPT_DEVANAGARI,
      USCRIPT_BENGALI, USCRIPT_GURMUKHI, USCRIPT_GUJARATI, USCRIPT_ORIYA, USCRIPT_TAMIL, USCRIPT_TELUGU,
      USCRIPT_KANNADA, USCRIPT_MALAYALAM, USCRIPT_SINHALA, USCRIPT_THAI, USCRIPT_LAO, USCRIPT_TIBETAN,
      USCRIPT_MYANMAR, USCRIPT_KHMER, USCRIPT_MONGOLIAN, USCRIPT_JAVANESE, USCRIPT_BALINESE, USCRIPT_LANNA,
      USCRIPT_NEW_TAI_LUE, USCRIPT_BUGINESE, USCRIPT_LIMBU, USCRIPT_SUNDANESE, USCRIPT_CHAKMA, USCRIPT_MANDAIC};
  const int n = static_cast<int>(text.size());
  for (int i = 0; i < n;) {
    UChar32 cp;
    U16_NEXT(text.data(), i, n, cp);
    UCharDirection dir = u_charDirection(cp);
    // Any strong right-to-left character counts as complex, whatever its script, because it needs
    // bidi handling even without contextual glyph forms.
    if (dir == U_RIGHT_TO_LEFT || dir == U_RIGHT_TO_LEFT_ARABIC) return true;
    UErrorCode e = U_ZERO_ERROR;
    UScriptCode s = uscript_getScript(cp, &e);
    for (UScriptCode c : kComplex) {
      if (s == c) return true;
    }
  }
  return false;
}

bool IsNotDrawn(char32_t c) {
  // C0 controls, DEL and the C1 controls are never drawn, and neither are default-ignorable code
  // points such as joiners and variation selectors.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}

bool FaceCovers(const FontFace& face, std::u16string_view text) {
  const int n = static_cast<int>(text.size());
  for (int i = 0; i < n;) {
    UChar32 cp;
    U16_NEXT(text.data(), i, n, cp);
    // Glyph index 0 means the face has no glyph for the character; characters that are not drawn
    // never make the face fail, and empty text is always covered.
    if (!IsNotDrawn(static_cast<char32_t>(cp)) && face.GetGlyphIndex(static_cast<char32_t>(cp)) == 0) return false;
  }
  return true;
}

TShapedRun ScriptShape(const FontInstance& font, std::u16string_view run, const TScriptItem& item, bool vertical) {
  TShapedRun out;
  if (run.empty()) return out;
  hb_font_t* hb_font = HbFont(font.Face());
  if (hb_font == nullptr) return out;
  std::unique_ptr<hb_buffer_t, HbBufferDeleter> buffer(HarfBuzz().buffer_create());
  // The whole run is both the context and the item, so the clusters HarfBuzz returns are UTF-16
  // offsets within run.
  HarfBuzz().buffer_add_utf16(buffer.get(), reinterpret_cast<const std::uint16_t*>(run.data()), static_cast<int>(run.size()),
                      0, static_cast<int>(run.size()));
  HarfBuzz().buffer_set_direction(buffer.get(), item.IsRTL() ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  HarfBuzz().buffer_set_script(buffer.get(),
                       HarfBuzz().script_from_string(uscript_getShortName(static_cast<UScriptCode>(item.Script)), -1));
  // This only fills the properties still unset after direction and script, such as the language.
  HarfBuzz().buffer_guess_segment_properties(buffer.get());
  HarfBuzz().shape(hb_font, buffer.get(), nullptr, 0);

  unsigned count = 0;
  hb_glyph_info_t* infos = HarfBuzz().buffer_get_glyph_infos(buffer.get(), &count);
  // Both calls report the glyph count of the same shaped buffer, so count fits both arrays.
  hb_glyph_position_t* positions = HarfBuzz().buffer_get_glyph_positions(buffer.get(), &count);
  hb_face_t* hb_face = HarfBuzz().font_get_face(hb_font);
  out.Glyphs.resize(count);
  out.VisAttrs.resize(count);
  out.Placements.resize(count);
  out.Clusters.resize(count);
  for (unsigned g = 0; g < count; ++g) {
    out.Glyphs[g] = static_cast<std::uint16_t>(infos[g].codepoint);
    out.Clusters[g] = static_cast<int>(infos[g].cluster);
    // The font keeps HarfBuzz's default scale, so advances and offsets are in the face's design
    // units, not in device units.
    out.Placements[g] = {positions[g].x_advance, positions[g].x_offset, positions[g].y_offset};
    out.VisAttrs[g].ZeroWidth = positions[g].x_advance == 0;
    out.VisAttrs[g].Diacritic =
        HarfBuzz().ot_layout_get_glyph_class(hb_face, infos[g].codepoint) == HB_OT_LAYOUT_GLYPH_CLASS_MARK;
  }
  if (vertical && !item.IsRTL()) {
    // The vertical forms (rotated brackets, shifted small kana) in place of
    // the horizontal ones, when top-to-bottom shaping gives glyph for glyph.
    std::unique_ptr<hb_buffer_t, HbBufferDeleter> down(HarfBuzz().buffer_create());
    HarfBuzz().buffer_add_utf16(down.get(), reinterpret_cast<const std::uint16_t*>(run.data()), static_cast<int>(run.size()), 0,
                        static_cast<int>(run.size()));
    HarfBuzz().buffer_set_direction(down.get(), HB_DIRECTION_TTB);
    HarfBuzz().buffer_set_script(down.get(), HarfBuzz().buffer_get_script(buffer.get()));
    HarfBuzz().buffer_guess_segment_properties(down.get());
    HarfBuzz().shape(hb_font, down.get(), nullptr, 0);
    unsigned down_count = 0;
    const hb_glyph_info_t* down_infos = HarfBuzz().buffer_get_glyph_infos(down.get(), &down_count);
    bool same = down_count == count;
    for (unsigned g = 0; same && g < count; ++g) same = down_infos[g].cluster == infos[g].cluster;
    // Only glyph IDs are replaced; advances and offsets stay those of the horizontal shaping, and
    // any difference in glyph count or clusters keeps the horizontal glyphs.
    for (unsigned g = 0; same && g < count; ++g) out.Glyphs[g] = static_cast<std::uint16_t>(down_infos[g].codepoint);
  }
  // Cluster starts in logical order, and the first glyph of every cluster.
  std::map<unsigned, std::uint16_t> first_glyph;
  for (unsigned k = 0; k < count; ++k) {
    // A right-to-left buffer comes back in visual order, so walking it from the end visits glyphs
    // in logical order and the first glyph met for a cluster is its logical first.
    unsigned g = item.IsRTL() ? count - 1 - k : k;
    if (first_glyph.emplace(infos[g].cluster, static_cast<std::uint16_t>(g)).second) out.VisAttrs[g].ClusterStart = true;
  }
  out.LogClust.assign(run.size(), 0);
  for (std::size_t i = 0; i < run.size() && !first_glyph.empty(); ++i) {
    // Each code unit maps to the first glyph of the cluster with the largest start not past it; a
    // right-to-left run of three characters with buffer clusters [2, 1, 0] gives LogClust {2, 1,
    // 0}, and a pair of code units sharing cluster 0 both get that cluster's glyph.
    auto it = first_glyph.upper_bound(static_cast<unsigned>(i));
    if (it != first_glyph.begin()) --it;
    out.LogClust[i] = it->second;
  }
  // When shaping yields no glyphs, LogClust stays all zero.
  return out;
}

}  // namespace km
