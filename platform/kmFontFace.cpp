/*
 * Wraps one FreeType face of an installed font file and answers what layout and export ask of it:
 * names, style, metrics, character sets, raw font data, glyph indices, advances and outlines.
 * Every face holds the one library FreeTypeLibrary makes, so the library outlives the face. The
 * constructor fixes the cell metrics and may select the face's symbol character map, which
 * LookUpGlyphIndex and GetCharsets then depend on. Glyph indices, unscaled advances, the reverse
 * character map and the scaled advance tables are filled in mutable members on first request, so
 * const calls change the face's state.
 */
#include "kmFontFace.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <freetype/ftadvanc.h>
#include <freetype/ftoutln.h>
#include <freetype/tttables.h>
#include <freetype/tttags.h>

#include "kmCodePage.h"
#include "kmFileBytes.h"
#include "kmMath.h"

namespace km {

FtLibraryShared FreeTypeLibrary() {
  // Made once, at the first call. When FT_Init_FreeType fails, the static stays null and every
  // later call returns null without trying again.
  static FtLibraryShared library = []() -> FtLibraryShared {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return nullptr;
    return FtLibraryShared(lib, FtLibraryDeleter());
  }();
  return library;
}

namespace {

// The caller must ensure at + 4 <= b.size(), as GetFontData checks before each call.
std::uint32_t BigEndian32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
         std::uint32_t(b[at + 3]);
}

bool FileStartsWithCollectionTag(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char tag[4] = {};
  // A file that cannot be opened or is shorter than four bytes gives false.
  return in.read(tag, 4) && std::string(tag, 4) == "ttcf";
}

const TT_OS2* Os2(FT_Face face) {
  auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType reports version 0xFFFF for a face without a real OS/2 table, so that case counts as
  // no table and callers fall back.
  return os2 != nullptr && os2->version != 0xFFFF ? os2 : nullptr;
}

}  // namespace

FontFace::FontFace(std::string path, int index, FtLibraryShared library, FtFacePtr face)
    : path_(std::move(path)), index_(index), library_(std::move(library)), face_(std::move(face)) {
  in_collection_ = FileStartsWithCollectionTag(path_);
  const TT_OS2* os2 = Os2(face_.get());
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face_.get(), FT_SFNT_HHEA));
  // The cell falls back in three steps: OS/2 Windows metrics when their sum is positive, then hhea
  // (whose descender is negative), then FreeType's own. For example, hhea 800/-200 gives ascent
  // 800 and descent 200.
  if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
    cell_ascent_ = os2->usWinAscent;
    cell_descent_ = os2->usWinDescent;
  } else if (hhea != nullptr && hhea->Ascender - hhea->Descender > 0) {
    cell_ascent_ = hhea->Ascender;
    cell_descent_ = -hhea->Descender;
  } else {
    cell_ascent_ = face_->ascender;
    cell_descent_ = -face_->descender;
  }
  // has_unicode is taken once, before the loop. A (3,0) map is selected only when Unicode was not
  // already selected, but symbol_cmap_ is set either way.
  bool has_unicode = face_->charmap != nullptr && face_->charmap->encoding == FT_ENCODING_UNICODE;
  for (int i = 0; i < face_->num_charmaps; ++i) {
    FT_CharMap map = face_->charmaps[i];
    if (map->platform_id == 3 && map->encoding_id == 0) {
      symbol_cmap_ = true;
      if (!has_unicode) FT_Set_Charmap(face_.get(), map);
    }
  }
}

std::unique_ptr<FontFace> FontFace::Open(const std::string& path, int index) {
  FtLibraryShared lib = FreeTypeLibrary();
  // A failed library or a negative index gives nullptr before FreeType is asked.
  if (!lib || index < 0) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(lib.get(), path.c_str(), index, &face) != 0) return nullptr;
  // The face is wrapped at once so FtFacePtr releases it on every path. The constructor is
  // private, so new is used here and not make_unique.
  return std::unique_ptr<FontFace>(new FontFace(path, index, std::move(lib), FtFacePtr(face)));
}

std::u16string FontFace::GetFamilyName() const {
  return face_->family_name ? Utf8ToWide(face_->family_name) : std::u16string();
}

std::u16string FontFace::GetStyleName() const {
  return face_->style_name ? Utf8ToWide(face_->style_name) : std::u16string();
}

bool FontFace::HasTable(std::uint32_t tag) const {
  FT_ULong length = 0;
  // A null buffer only asks for the length, and a table of length 0 counts as missing.
  return FT_Load_Sfnt_Table(face_.get(), tag, 0, nullptr, &length) == 0 && length > 0;
}

bool FontFace::IsFixedPitch() const {
  auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face_.get(), FT_SFNT_POST));
  if (post != nullptr && post->isFixedPitch != 0) return true;
  const TT_OS2* os2 = Os2(face_.get());
  // PANOSE family 2 (Latin text) with proportion 9 (monospaced) marks fixed pitch even when the
  // post table does not.
  if (os2 != nullptr && os2->panose[0] == 2 && os2->panose[3] == 9) return true;
  return FT_IS_FIXED_WIDTH(face_.get());
}

// A face with OS/2 weight 600 is bold even without FreeType's bold style flag.
bool FontFace::IsBold() const { return GetWeight() >= 600; }

bool FontFace::IsItalic() const { return (face_->style_flags & FT_STYLE_FLAG_ITALIC) != 0; }

int FontFace::GetWeight() const {
  const TT_OS2* os2 = Os2(face_.get());
  // A weight outside 1..1000 is passed over, and the style flag decides.
  if (os2 != nullptr && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) return os2->usWeightClass;
  return (face_->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
}

std::uint32_t FontFace::GetUnicodeRange(int word) const {
  const TT_OS2* os2 = Os2(face_.get());
  if (os2 == nullptr) return 0;
  switch (word) {
    case 0: return static_cast<std::uint32_t>(os2->ulUnicodeRange1);
    case 1: return static_cast<std::uint32_t>(os2->ulUnicodeRange2);
    case 2: return static_cast<std::uint32_t>(os2->ulUnicodeRange3);
    case 3: return static_cast<std::uint32_t>(os2->ulUnicodeRange4);
    default: return 0;
  }
}

std::vector<std::uint8_t> FontFace::GetFontData(std::uint32_t request) const {
  if (request == kFontDataCollection) return in_collection_ ? ReadFileBytes(path_) : std::vector<std::uint8_t>();
  if (request == kFontDataWholeFont) {
    std::vector<std::uint8_t> file = ReadFileBytes(path_);
    if (!in_collection_) return file;
    // The face's table directory offset comes from the collection header.
    std::size_t entry = 12 + 4 * std::size_t(index_);
    if (file.size() < 12 || entry + 4 > file.size()) return {};
    std::uint32_t count = BigEndian32(file, 8);
    std::uint32_t offset = BigEndian32(file, entry);
    // An index past numFonts or an offset past the end gives empty data. The slice runs to the end
    // of the file, so other faces' tables come along.
    if (std::uint32_t(index_) >= count || offset >= file.size()) return {};
    return std::vector<std::uint8_t>(file.begin() + offset, file.end());
  }
  // Any other request is a table tag. The first call learns the length, and the second fills a
  // buffer of that size.
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face_.get(), request, 0, nullptr, &length) != 0 || length == 0) return {};
  std::vector<std::uint8_t> table(length);
  if (FT_Load_Sfnt_Table(face_.get(), request, 0, table.data(), &length) != 0) return {};
  return table;
}

unsigned FontFace::KeepGlyphIndex(char32_t ch) const {
  // Code points above U+FFFF are not kept and go to FreeType every time.
  if (ch > 0xFFFF) return LookUpGlyphIndex(ch);
  // The high byte picks the block and the low byte the slot: U+00E9 is block 0, slot 0xE9.
  std::unique_ptr<GlyphBlock>& block = glyph_blocks_[ch >> 8];
  if (!block) {
    block = std::make_unique<GlyphBlock>();
    // kUnknown marks an unasked slot, so a glyph index of 0 (no glyph) can be kept like any other.
    block->fill(kUnknown);
  }
  std::uint32_t& glyph = (*block)[ch & 0xFF];
  if (glyph == kUnknown) glyph = LookUpGlyphIndex(ch);
  return glyph;
}

unsigned FontFace::LookUpGlyphIndex(char32_t ch) const {
  unsigned glyph = FT_Get_Char_Index(face_.get(), ch);
  bool symbol_selected = face_->charmap != nullptr && face_->charmap->encoding == FT_ENCODING_MS_SYMBOL;
  // Symbol faces map their characters at U+F020..U+F0FF. When the symbol map is selected and 'A'
  // (0x41) is not found, it is looked up again as 0xF041.
  if (glyph == 0 && symbol_selected && ch >= 0x20 && ch <= 0xFF) glyph = FT_Get_Char_Index(face_.get(), 0xF000 + ch);
  return glyph;
}

char32_t FontFace::GetCharOfGlyph(unsigned glyph) const {
  if (!glyph_chars_built_) {
    glyph_chars_built_ = true;
    // The flag is set before the walk, so a face with no mapped codes is not walked again.
    glyph_chars_.assign(static_cast<std::size_t>(std::max<FT_Long>(face_->num_glyphs, 0)), 0);
    FT_UInt index = 0;
    // Codes come in increasing order, so the first code seen for a glyph is its lowest.
    for (FT_ULong code = FT_Get_First_Char(face_.get(), &index); index != 0;
         code = FT_Get_Next_Char(face_.get(), code, &index)) {
      // Glyph indices past num_glyphs are skipped.
      if (index < glyph_chars_.size() && glyph_chars_[index] == 0) glyph_chars_[index] = static_cast<char32_t>(code);
    }
  }
  return glyph < glyph_chars_.size() ? glyph_chars_[glyph] : 0;
}

int FontFace::KeepAdvanceUnits(unsigned glyph) const {
  // The table is sized once, with at least one entry. Glyphs past its end are asked of FreeType
  // every time.
  if (advances_.empty()) advances_.assign(static_cast<std::size_t>(std::max<FT_Long>(face_->num_glyphs, 1)), kNoAdvance);
  std::int32_t* kept = glyph < advances_.size() ? &advances_[glyph] : nullptr;
  if (kept != nullptr && *kept != kNoAdvance) return *kept;
  FT_Fixed advance = 0;
  // A failed lookup gives 0, and that 0 is kept too.
  if (FT_Get_Advance(face_.get(), glyph, FT_LOAD_NO_SCALE, &advance) != 0) advance = 0;
  if (kept != nullptr) *kept = static_cast<std::int32_t>(advance);
  return static_cast<int>(advance);
}

FontFace::ScaledAdvances& FontFace::AdvancesAt(double em_pixels) const {
  for (const std::unique_ptr<ScaledAdvances>& kept : scaled_) {
    // The em sizes are compared exactly, so 12.0 and 12.0000001 make two tables.
    if (kept && kept->em_ == em_pixels) return *kept;
  }
  // With no match, slots are replaced in turn. A ninth distinct size replaces the table made
  // first, however recently it was used.
  std::unique_ptr<ScaledAdvances>& slot = scaled_[next_scaled_];
  next_scaled_ = (next_scaled_ + 1) % kScaledSizes;
  slot = std::make_unique<ScaledAdvances>();
  slot->face_ = this;
  slot->em_ = em_pixels;
  slot->pixels_.assign(static_cast<std::size_t>(std::max<FT_Long>(face_->num_glyphs, 1)), kNoAdvance);
  slot->latin_.fill(kNoAdvance);
  return *slot;
}

// OfLatin has already masked ch to 0..255, so it indexes latin_ directly.
int FontFace::ScaledAdvances::KeepLatin(char16_t ch) {
  const int pixels = At(face_->GetGlyphIndex(ch));
  latin_[ch] = pixels;
  return pixels;
}

int FontFace::ScaledAdvances::Keep(unsigned glyph) {
  // For example, an advance of 1229 units at 16 px with 2048 units per em gives 1229 × 16 / 2048 =
  // 9.6015625, which rounds to 10.
  const int pixels =
      static_cast<int>(Round(face_->GetAdvanceUnits(glyph) * em_ / face_->GetUnitsPerEm()));
  // A glyph past the table still gets its value, but it is not kept.
  if (glyph < pixels_.size()) pixels_[glyph] = pixels;
  return pixels;
}

std::vector<TFontCharset> FontFace::GetCharsets() const {
  // A symbol map outranks any code page bits.
  if (symbol_cmap_) return {SYMBOL_CHARSET};
  // Code page range bits of OS/2 and the character set each stands for.
  struct Bit { int bit; TFontCharset charset; };
  static constexpr Bit kBits[] = {
      {0, ANSI_CHARSET},     {1, EASTEUROPE_CHARSET}, {2, RUSSIAN_CHARSET},     {3, GREEK_CHARSET},
      {4, TURKISH_CHARSET},  {5, HEBREW_CHARSET},     {6, ARABIC_CHARSET},      {7, BALTIC_CHARSET},
      {8, VIETNAMESE_CHARSET}, {16, THAI_CHARSET},    {17, SHIFTJIS_CHARSET},   {18, GB2312_CHARSET},
      {19, HANGEUL_CHARSET}, {20, CHINESEBIG5_CHARSET}, {21, JOHAB_CHARSET},    {29, MAC_CHARSET},
      {30, OEM_CHARSET},     {31, SYMBOL_CHARSET}};
  const TT_OS2* os2 = Os2(face_.get());
  // ulCodePageRange1 exists only from OS/2 version 1. A version-0 table leaves range 0 and so
  // gives ANSI.
  std::uint32_t range = os2 != nullptr && os2->version >= 1 ? os2->ulCodePageRange1 : 0;
  std::vector<TFontCharset> sets;
  // For example, a range of 0x00000005 sets bits 0 and 2 and gives ANSI then RUSSIAN.
  for (const Bit& b : kBits) {
    if (range & (std::uint32_t(1) << b.bit)) sets.push_back(b.charset);
  }
  if (sets.empty()) sets.push_back(ANSI_CHARSET);
  return sets;
}

namespace {

// The decompose callbacks share this state. The pen is kept because FreeType gives a conic its
// control point and end but not its start.
struct OutlineWalk {
  std::vector<TOutlineStep>* steps;
  double x = 0, y = 0;      // the pen
  bool open = false;        // a contour is open
};

int OutlineMove(const FT_Vector* to, void* user) {
  auto& w = *static_cast<OutlineWalk*>(user);
  // A move while a contour is open closes that contour first, so each contour ends in 'h'.
  if (w.open) w.steps->push_back({'h'});
  w.steps->push_back({'m', 0, 0, 0, 0, static_cast<double>(to->x), static_cast<double>(to->y)});
  w.x = to->x;
  w.y = to->y;
  w.open = true;
  return 0;
}

int OutlineLine(const FT_Vector* to, void* user) {
  auto& w = *static_cast<OutlineWalk*>(user);
  w.steps->push_back({'l', 0, 0, 0, 0, static_cast<double>(to->x), static_cast<double>(to->y)});
  w.x = to->x;
  w.y = to->y;
  return 0;
}

// A quadratic curve is the cubic whose control points lie two thirds of the
// way from each end to the quadratic's control point.
int OutlineConic(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto& w = *static_cast<OutlineWalk*>(user);
  const double cx = control->x, cy = control->y;
  // From pen (0,0) with control (30,60) to (90,0), the first control point is (20,40) and the
  // second is 90 + 2/3 × (30 − 90) = 50, giving (50,40).
  w.steps->push_back({'c', w.x + 2.0 / 3.0 * (cx - w.x), w.y + 2.0 / 3.0 * (cy - w.y), to->x + 2.0 / 3.0 * (cx - to->x),
                      to->y + 2.0 / 3.0 * (cy - to->y), static_cast<double>(to->x), static_cast<double>(to->y)});
  w.x = to->x;
  w.y = to->y;
  return 0;
}

int OutlineCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto& w = *static_cast<OutlineWalk*>(user);
  w.steps->push_back({'c', static_cast<double>(c1->x), static_cast<double>(c1->y), static_cast<double>(c2->x),
                      static_cast<double>(c2->y), static_cast<double>(to->x), static_cast<double>(to->y)});
  w.x = to->x;
  w.y = to->y;
  return 0;
}

}  // namespace

std::vector<TOutlineStep> FontFace::GetGlyphOutline(unsigned glyph) const {
  std::vector<TOutlineStep> steps;
  FT_Face face = face_.get();
  // The glyph is loaded unscaled, unhinted and without bitmaps, so its coordinates stay in font
  // units like GetAdvanceUnits.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return steps;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return steps;
  FT_Outline_Funcs funcs{};
  funcs.move_to = OutlineMove;
  funcs.line_to = OutlineLine;
  funcs.conic_to = OutlineConic;
  funcs.cubic_to = OutlineCubic;
  OutlineWalk walk{&steps};
  // On a decompose failure any partial steps are dropped.
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &walk) != 0) return {};
  // The last contour has no following move to close it, so it is closed here.
  if (walk.open) steps.push_back({'h'});
  return steps;
}

}  // namespace km
