/*
 * Builds a catalogue of installed font faces, either from fontconfig or from an earlier process's
 * cache file, and chooses a face for a logical font request. ListFaces collects the non-variable
 * faces with their Windows-style family, weight, slant and width, sorted by family ignoring ASCII
 * case, then by file and index; the constructor relies on that order to keep each family once.
 * Select resolves the requested name to an installed family, directly or through a metric twin, or
 * else falls back to a family that offers the character set. It then scores that family's faces
 * and caches the result, which CreateFont turns into a FontInstance. Opened faces and selections
 * are memoised in mutable maps, and the process-wide default lives in a lazily filled slot that
 * SetDefault can swap.
 */
#include "kmFontCatalog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "kmCodePage.h"
#include "kmFontCatalogCache.h"
#include "kmMath.h"
#include "kmScreen.h"

namespace km {

namespace {

// Only a-z are folded to upper case; every other character, non-ASCII letters included, is
// compared as it is.
char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// A strict weak order for std::sort: names are ordered first by folded letters, then by raw code
// units when they are equal after folding, so "Arial" comes before "arial" because 'A' is below
// 'a'.
bool LessIgnoringCase(const std::u16string& a, const std::u16string& b) {
  auto less = [](char16_t x, char16_t y) { return FoldAscii(x) < FoldAscii(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), less)) return false;
  return a < b;  // same letters: a fixed order for names that differ only in case
}

std::u16string FcString(FcPattern* pattern, const char* object, int n) {
  FcChar8* value = nullptr;
  // Returns empty both when the n-th value is absent and when it is not a string; WindowsFamily
  // takes empty as the end of the list.
  if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || value == nullptr) return {};
  return Utf8ToWide(reinterpret_cast<const char*>(value));
}

// The Windows-style family of a face: fontconfig lists the typographic family
// first and the legacy (name ID 1) family after it; the last English name is
// the legacy one.
std::u16string WindowsFamily(FcPattern* pattern) {
  std::u16string first, english;
  // Example: with "DejaVu Sans" (en) listed first and "DejaVu Sans Condensed" (en) after it,
  // english ends as the latter; a face with no English name falls back to the first listed family.
  for (int n = 0;; ++n) {
    std::u16string name = FcString(pattern, FC_FAMILY, n);
    if (name.empty()) break;
    if (n == 0) first = name;
    if (FcString(pattern, FC_FAMILYLANG, n) == u"en") english = name;
  }
  return english.empty() ? first : english;
}

std::vector<FontFaceEntry> ListFaces(FcConfig* config) {
  // An empty pattern matches every face, and the object set limits which properties each listed
  // pattern carries.
  FcPatternPtr all(FcPatternCreate());
  FcObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                                          FC_WIDTH, FC_VARIABLE, nullptr));
  FcFontSetPtr set(FcFontList(config, all.get(), objects.get()));
  std::vector<FontFaceEntry> faces;
  if (!set) return faces;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcBool variable = FcFalse;
    // Patterns flagged as variable are skipped entirely.
    if (FcPatternGetBool(p, FC_VARIABLE, 0, &variable) == FcResultMatch && variable) continue;
    FcChar8* file = nullptr;
    // These defaults apply when a pattern does not carry the property.
    int index = 0, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
    double weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    if (index >> 16 != 0) continue;  // named instances of variable fonts
    FcPatternGetDouble(p, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    FcPatternGetInteger(p, FC_WIDTH, 0, &width);
    FontFaceEntry e;
    e.family = WindowsFamily(p);
    if (e.family.empty()) continue;
    e.style = FcString(p, FC_STYLE, 0);
    e.file = reinterpret_cast<const char*>(file);
    e.index = index;
    // Converts fontconfig's weight scale to OpenType classes (FC_WEIGHT_REGULAR becomes 400,
    // FC_WEIGHT_BOLD 700), the scale that BestFace compares with lfWeight.
    e.weight = static_cast<int>(Round(FcWeightToOpenTypeDouble(weight)));
    // Oblique faces count as italic as well.
    e.italic = slant != FC_SLANT_ROMAN;
    e.width = width;
    faces.push_back(std::move(e));
  }
  // fontconfig lists in no promised order; sort for stable selection.
  std::sort(faces.begin(), faces.end(), [](const FontFaceEntry& a, const FontFaceEntry& b) {
    if (a.family != b.family) return LessIgnoringCase(a.family, b.family);
    // Within a family, ties are broken by file path and then collection index, so BestFace, which
    // keeps the first of equal scores, picks the same face on every run.
    if (a.file != b.file) return a.file < b.file;
    return a.index < b.index;
  });
  return faces;
}

// Only &, <, > and " are replaced, which is enough for the text content of the dir and cachedir
// elements that FromDirectory builds.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A function-local static, so the default catalogue is built on demand and destroyed at exit;
// Default and SetDefault both go through it.
std::unique_ptr<FontCatalog>& DefaultSlot() {
  static std::unique_ptr<FontCatalog> slot;
  return slot;
}

}  // namespace

bool SameFamilyName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  // Names are mostly compared with themselves, spelt alike: one comparison
  // of the bytes answers for them.
  if (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0) return true;
  // Only ASCII letters fold, so "dejavu sans" matches "DejaVu Sans", but a non-ASCII letter
  // matches only itself.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

TLogFont LogFontFromFont(const TFont& font) {
  TLogFont lf;
  lf.lfFaceName = font.GetName();
  lf.lfHeight = font.GetHeight();
  // Only the bold flag reaches the request, so any weight becomes either 700 or 400.
  lf.lfWeight = font.IsBold() ? 700 : 400;
  lf.lfItalic = font.IsItalic();
  lf.lfUnderline = font.GetStyle().Contains(TFontStyle::fsUnderline);
  lf.lfStrikeOut = font.GetStyle().Contains(TFontStyle::fsStrikeOut);
  lf.lfCharSet = font.GetCharset();
  return lf;
}

FontCatalog::FontCatalog(std::vector<FontFaceEntry> faces) : faces_(std::move(faces)) {
  for (const FontFaceEntry& f : faces_) {
    // Relies on faces_ being sorted by family, so equal names sit next to each other; the
    // comparison is exact, so names that differ only in case stay separate entries.
    if (families_.empty() || families_.back() != f.family) families_.push_back(f.family);
  }
}

FontCatalog::~FontCatalog() = default;

std::unique_ptr<FontCatalog> FontCatalog::FromSystem() {
  const std::string cache = FontCatalogCachePath();
  if (!cache.empty()) {
    // A valid cache file skips fontconfig's initialisation and listing, and its entries already
    // carry their character sets.
    if (auto faces = ReadFontCatalogCache(cache)) return std::unique_ptr<FontCatalog>(new FontCatalog(std::move(*faces)));
  }
  // The time is taken before listing so that files changed during the listing count as recent when
  // the cache is written.
  const std::time_t listedFrom = std::time(nullptr);
  FcConfigPtr config(FcInitLoadConfigAndFonts());
  // Without a configuration the catalogue is empty and nothing is cached; Select then finds no
  // face, and CreateFont returns null.
  if (!config) return std::unique_ptr<FontCatalog>(new FontCatalog({}));
  std::vector<FontFaceEntry> faces = ListFaces(config.get());
  // Does nothing for an empty cache path; otherwise it may open faces to fill in their charsets,
  // which is why faces is passed here before it is moved into the catalogue.
  WriteFontCatalogCache(cache, config.get(), faces, listedFrom);
  return std::unique_ptr<FontCatalog>(new FontCatalog(std::move(faces)));
}

std::unique_ptr<FontCatalog> FontCatalog::FromDirectory(const std::string& directory) {
  // A configuration of its own: the one font directory and a cache folder
  // that is writable, so fontconfig neither reads the system's settings nor
  // complains about caches.
  std::error_code ec;
  std::filesystem::path cache = std::filesystem::temp_directory_path(ec) / "km-fontconfig-cache";
  std::string xml = "<?xml version=\"1.0\"?><fontconfig><dir>" + XmlEscape(directory) + "</dir><cachedir>" +
                    XmlEscape(cache.string()) + "</cachedir></fontconfig>";
  FcConfigPtr config(FcConfigCreate());
  if (!config) return nullptr;
  if (!FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(xml.c_str()), FcFalse) ||
      !FcConfigBuildFonts(config.get())) {
    // Either failure gives null rather than a partial catalogue; catalogues built this way are
    // never cached, and their charsets stay unknown until a face is opened.
    return nullptr;
  }
  return std::unique_ptr<FontCatalog>(new FontCatalog(ListFaces(config.get())));
}

FontCatalog& FontCatalog::Default() {
  auto& slot = DefaultSlot();
  // Builds the catalogue only on the first call; a catalogue installed earlier by SetDefault is
  // used instead of listing the system fonts.
  if (!slot) slot = FromSystem();
  return *slot;
}

std::unique_ptr<FontCatalog> FontCatalog::SetDefault(std::unique_ptr<FontCatalog> catalog) {
  // Passing null clears the slot, and the next Default call builds the system catalogue again.
  std::unique_ptr<FontCatalog> previous = std::move(DefaultSlot());
  DefaultSlot() = std::move(catalog);
  return previous;
}

bool FontCatalog::IsInstalled(std::u16string_view family) const {
  return std::any_of(families_.begin(), families_.end(),
                     [&](const std::u16string& f) { return SameFamilyName(f, family); });
}

std::vector<std::u16string> FontCatalog::SubstitutesOf(std::u16string_view family) {
  // Usual Windows families and the installed faces that stand in for them:
  // metric twins first, otherwise a face of the same design class.
  struct Twin { const char16_t* windows; std::vector<std::u16string> twins; };
  static const std::vector<Twin> kTwins = {
      {u"Arial", {u"Liberation Sans", u"Arimo", u"DejaVu Sans"}},
      {u"Helvetica", {u"Liberation Sans", u"Arimo", u"DejaVu Sans"}},
      {u"Arial Narrow", {u"Liberation Sans Narrow", u"DejaVu Sans Condensed"}},
      {u"Times New Roman", {u"Liberation Serif", u"Tinos", u"DejaVu Serif"}},
      {u"Times", {u"Liberation Serif", u"Tinos", u"DejaVu Serif"}},
      {u"Courier New", {u"Liberation Mono", u"Cousine", u"DejaVu Sans Mono"}},
      {u"Courier", {u"Liberation Mono", u"Cousine", u"DejaVu Sans Mono"}},
      {u"Calibri", {u"Carlito", u"Liberation Sans", u"DejaVu Sans"}},
      {u"Cambria", {u"Caladea", u"Liberation Serif", u"DejaVu Serif"}},
      {u"Tahoma", {u"DejaVu Sans", u"Liberation Sans"}},
      {u"Verdana", {u"DejaVu Sans", u"Liberation Sans"}},
      {u"Segoe UI", {u"DejaVu Sans", u"Liberation Sans"}},
      {u"MS Sans Serif", {u"Liberation Sans", u"DejaVu Sans"}},
      {u"Microsoft Sans Serif", {u"Liberation Sans", u"DejaVu Sans"}},
      {u"MS Shell Dlg", {u"Liberation Sans", u"DejaVu Sans"}},
      {u"MS Shell Dlg 2", {u"DejaVu Sans", u"Liberation Sans"}},
      {u"Lucida Sans Unicode", {u"DejaVu Sans", u"Liberation Sans"}},
      {u"Georgia", {u"DejaVu Serif", u"Liberation Serif"}},
      {u"MS Serif", {u"Liberation Serif", u"DejaVu Serif"}},
      {u"Lucida Console", {u"DejaVu Sans Mono", u"Liberation Mono"}},
      {u"Consolas", {u"DejaVu Sans Mono", u"Liberation Mono"}},
      {u"SimSun", {u"WenQuanYi Zen Hei"}},
      {u"NSimSun", {u"WenQuanYi Zen Hei Mono"}},
      {u"SimHei", {u"WenQuanYi Zen Hei"}},
      {u"Microsoft YaHei", {u"WenQuanYi Zen Hei"}},
      {u"MingLiU", {u"WenQuanYi Zen Hei Mono"}},
      {u"PMingLiU", {u"WenQuanYi Zen Hei"}},
      {u"MS Gothic", {u"WenQuanYi Zen Hei Mono"}},
      {u"MS PGothic", {u"WenQuanYi Zen Hei"}},
      {u"MS Mincho", {u"WenQuanYi Zen Hei Mono"}},
      {u"MS UI Gothic", {u"WenQuanYi Zen Hei"}},
      {u"Meiryo", {u"WenQuanYi Zen Hei"}},
      {u"Gulim", {u"WenQuanYi Zen Hei"}},
      {u"Malgun Gothic", {u"WenQuanYi Zen Hei"}},
  };
  for (const Twin& t : kTwins) {
    // The first matching row wins, and a name missing from the table gets no twins; t.twins is
    // returned by value, so callers get a copy.
    if (SameFamilyName(t.windows, family)) return t.twins;
  }
  return {};
}

std::u16string FontCatalog::ResolveFamily(std::u16string_view family) const {
  // Installed names win over twins: "arial" with Arial installed returns "Arial"; without it,
  // "Liberation Sans", "Arimo" and "DejaVu Sans" are tried in that order, and the first installed
  // one is returned.
  for (const std::u16string& f : families_) {
    if (SameFamilyName(f, family)) return f;
  }
  for (const std::u16string& twin : SubstitutesOf(family)) {
    for (const std::u16string& f : families_) {
      if (SameFamilyName(f, twin)) return f;
    }
  }
  return {};
}

std::vector<TFontCharset> FontCatalog::GetSupportedCharsets(std::u16string_view family) const {
  std::u16string resolved = ResolveFamily(family);
  std::vector<TFontCharset> sets;
  if (resolved.empty()) return sets;
  for (const FontFaceEntry& e : faces_) {
    // Matching by exact string works because resolved carries the installed spelling taken from
    // families_.
    if (e.family != resolved) continue;
    std::vector<TFontCharset> offered;
    // Charsets known from the cache are used as they are, and an empty cached list adds nothing;
    // otherwise the face is opened and kept in open_faces_.
    if (e.charsets) {
      offered = *e.charsets;
    } else if (std::shared_ptr<const FontFace> face = OpenFace(e)) {
      offered = face->GetCharsets();
    }
    for (TFontCharset c : offered) {
      // Linear de-duplication keeps the order of first report: faces offering {A, B} and {A, C}
      // give {A, B, C}.
      if (std::find(sets.begin(), sets.end(), c) == sets.end()) sets.push_back(c);
    }
  }
  return sets;
}

bool FontCatalog::IsTrueTypeFamily(std::u16string_view family) const {
  std::u16string resolved = ResolveFamily(family);
  for (const FontFaceEntry& e : faces_) {
    if (e.family != resolved) continue;
    std::shared_ptr<const FontFace> face = OpenFace(e);
    // Only the first face in sorted order is opened; an empty resolved name matches no entry,
    // because listed and cached faces all have a non-empty family, so the answer is false.
    return face && face->IsTrueType();
  }
  return false;
}

std::shared_ptr<const FontFace> FontCatalog::OpenFace(const FontFaceEntry& entry) const {
  auto key = std::make_pair(entry.file, entry.index);
  auto it = open_faces_.find(key);
  if (it != open_faces_.end()) return it->second;
  std::shared_ptr<const FontFace> face = FontFace::Open(entry.file, entry.index);
  // Faces are keyed by file and collection index; failures are not stored, so a face that cannot
  // be opened is tried again on every call.
  if (face) open_faces_.emplace(key, face);
  return face;
}

const FontFaceEntry* FontCatalog::BestFace(const std::u16string& family, const TLogFont& request) const {
  int weight = request.lfWeight > 0 ? request.lfWeight : 400;
  const FontFaceEntry* best = nullptr;
  long best_score = 0;
  for (const FontFaceEntry& e : faces_) {
    if (e.family != family) continue;
    // A wrong italic costs 10000, more than any gap on the OpenType weight scale; each unit of
    // weight difference costs 1, and each unit of width away from normal costs 4. Example: for a
    // request of 700, non-italic, Regular (400, width 100) scores 300, Bold Condensed (700, width
    // 75) scores 100 and Bold Italic (700, width 100) scores 10000, so the condensed bold wins.
    long score = (e.italic != request.lfItalic ? 10000 : 0) + std::labs(e.weight - weight) +
                 4 * std::labs(e.width - FC_WIDTH_NORMAL);
    if (best == nullptr || score < best_score) {
      best = &e;
      best_score = score;
    }
  }
  // Null when the family has no faces, which includes an empty family name.
  return best;
}

std::u16string FontCatalog::FallbackFamily(TFontCharset charset) const {
  auto offers = [&](const std::u16string& family) {
    // DEFAULT and OEM requests accept any family, so no face has to be opened for them.
    if (charset == DEFAULT_CHARSET || charset == OEM_CHARSET) return true;
    std::vector<TFontCharset> sets = GetSupportedCharsets(family);
    return std::find(sets.begin(), sets.end(), charset) != sets.end();
  };
  // For a specific charset, each family checked may open its faces unless the cache supplied their
  // charsets; the three preferred names are tried before the sorted list of all families.
  for (const char16_t* preferred : {u"DejaVu Sans", u"Liberation Sans", u"Noto Sans"}) {
    std::u16string f = ResolveFamily(preferred);
    if (!f.empty() && offers(f)) return f;
  }
  for (const std::u16string& f : families_) {
    if (offers(f)) return f;
  }
  // When no family offers the charset, the alphabetically first family is used anyway; the result
  // is empty only for an empty catalogue.
  return families_.empty() ? std::u16string() : families_.front();
}

FontCatalog::Selection FontCatalog::Select(const TLogFont& request) const {
  const int weight = request.lfWeight > 0 ? request.lfWeight : 400;
  // The key uses the requested spelling, not the resolved family, and leaves out height, underline
  // and strike-out, which CreateFont applies to each instance; weights of 0 and 400 share one key.
  SelectionKey key{request.lfFaceName, weight, request.lfItalic, request.lfCharSet};
  auto kept = selections_.find(key);
  // A stored Selection is returned as it is, even one with a null face, so a failed lookup is not
  // tried again.
  if (kept != selections_.end()) return kept->second;
  Selection selection;
  std::u16string family = ResolveFamily(request.lfFaceName);
  if (family.empty()) family = FallbackFamily(request.lfCharSet);
  if (const FontFaceEntry* entry = BestFace(family, request)) selection.face = OpenFace(*entry);
  if (selection.face) {
    std::vector<TFontCharset> sets = selection.face->GetCharsets();
    auto offered = [&](TFontCharset c) { return std::find(sets.begin(), sets.end(), c) != sets.end(); };
    selection.charset = request.lfCharSet;
    // The requested set is kept when the face offers it; DEFAULT or a set the face does not offer
    // becomes ANSI when offered, and otherwise the face's first listed set.
    if (selection.charset == DEFAULT_CHARSET || !offered(selection.charset))
      selection.charset = offered(ANSI_CHARSET) ? ANSI_CHARSET : sets.front();
  }
  selections_.emplace(std::move(key), selection);
  return selection;
}

std::unique_ptr<FontInstance> FontCatalog::CreateFont(const TLogFont& request) const {
  Selection selection = Select(request);
  if (!selection.face) return nullptr;
  // A height of 0 means 12 points: at 96 pixels per inch, MulDiv(12, 96, 72) is 16, so -16 asks
  // for an em height of 16 pixels.
  int height = request.lfHeight != 0 ? request.lfHeight : -MulDiv(12, Screen::PixelsPerInchY(), 72);
  // The instance gets the requested weight (0 becoming 400), not the chosen face's weight, and
  // takes over the selection's face pointer.
  return std::make_unique<FontInstance>(std::move(selection.face), height, request.lfWeight > 0 ? request.lfWeight : 400,
                                        request.lfItalic, selection.charset, request.lfUnderline,
                                        request.lfStrikeOut);
}

}  // namespace km
