#pragma once
// The installed font families and font selection, over fontconfig. A catalogue
// is either the system's or one built from a private directory (tests); the
// process-wide default can be replaced, like the screen resolution.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kmFontFace.h"
#include "kmFontMetrics.h"
#include "kmGraphicsValues.h"

namespace km {

// What a caller asks for, as in a logical font.
struct TLogFont {
  std::u16string lfFaceName;
  int lfHeight = 0;   // < 0 em height in pixels, > 0 cell height, 0 the default (12 points)
  int lfWeight = 400;  // 0 means 400
  bool lfItalic = false;
  bool lfUnderline = false;
  bool lfStrikeOut = false;
  TFontCharset lfCharSet = DEFAULT_CHARSET;
};

// The logical font of a font value: its name, height, style and character set.
TLogFont LogFontFromFont(const TFont& font);

// One installed face. `family` is the face's Windows-style family name (the
// legacy family of its name table, e.g. "DejaVu Sans Condensed").
struct FontFaceEntry {
  std::u16string family;
  std::u16string style;
  std::string file;
  int index = 0;
  int weight = 400;   // OpenType weight class
  bool italic = false;
  int width = 100;    // fontconfig width, 100 is normal
  // The character sets the face offers (FontFace::GetCharsets), empty when it
  // cannot be opened; not known (nothing) until a face has been opened. The
  // system catalogue kept between processes knows them for every face, so
  // that looking for a fallback family opens no font file.
  std::optional<std::vector<TFontCharset>> charsets;
};

class FontCatalog {
 public:
  // The fonts of the system's fontconfig configuration, taken from the cache
  // file of an earlier process while nothing it was made from has changed
  // (kmFontCatalogCache.h).
  static std::unique_ptr<FontCatalog> FromSystem();
  // Only the fonts found under `directory`; no system configuration is read,
  // so the result depends on the directory alone. Null when fontconfig fails.
  static std::unique_ptr<FontCatalog> FromDirectory(const std::string& directory);

  // The process-wide catalogue (the system's, created at first use).
  static FontCatalog& Default();
  // Replaces the process-wide catalogue; returns the previous one.
  static std::unique_ptr<FontCatalog> SetDefault(std::unique_ptr<FontCatalog> catalog);

  ~FontCatalog();

  // Installed family names, each once, sorted case-insensitively.
  const std::vector<std::u16string>& GetFamilies() const { return families_; }
  const std::vector<FontFaceEntry>& GetFaces() const { return faces_; }
  // True when a family of that name (compared case-insensitively) is installed.
  bool IsInstalled(std::u16string_view family) const;
  // The installed family that draws `family`: the family itself when it is
  // installed (with its installed spelling), else its metric twin when the
  // family is a usual Windows family and a twin is installed; empty otherwise.
  std::u16string ResolveFamily(std::u16string_view family) const;
  // The installed twins tried for a Windows family name, in order of preference.
  static std::vector<std::u16string> SubstitutesOf(std::u16string_view family);
  // Character sets of every face of the family (as ResolveFamily finds it), in
  // order of first report; empty for a family that is not there.
  std::vector<TFontCharset> GetSupportedCharsets(std::u16string_view family) const;
  // True when the family's first face has TrueType outlines ('glyf').
  bool IsTrueTypeFamily(std::u16string_view family) const;

  // Opens a face (cached for the catalogue's lifetime); null when it cannot.
  std::shared_ptr<const FontFace> OpenFace(const FontFaceEntry& entry) const;
  // Selects a face for a logical font: the resolved family's face nearest in
  // italic, weight and width; for an unknown family the first installed of
  // DejaVu Sans, Liberation Sans, Noto Sans, or of all families, that offers
  // the requested character set. Null only when nothing can be opened. The
  // choice of face and character set is kept per name, weight, italic and
  // character set for the catalogue's lifetime (the size plays no part in it).
  std::unique_ptr<FontInstance> CreateFont(const TLogFont& request) const;
  // The same for a font value.
  std::unique_ptr<FontInstance> CreateFont(const TFont& font) const { return CreateFont(LogFontFromFont(font)); }

 private:
  explicit FontCatalog(std::vector<FontFaceEntry> faces);
  // A face and the character set it is selected with.
  struct Selection {
    std::shared_ptr<const FontFace> face;
    TFontCharset charset = DEFAULT_CHARSET;
  };
  const FontFaceEntry* BestFace(const std::u16string& family, const TLogFont& request) const;
  std::u16string FallbackFamily(TFontCharset charset) const;
  Selection Select(const TLogFont& request) const;

  std::vector<FontFaceEntry> faces_;
  std::vector<std::u16string> families_;
  mutable std::map<std::pair<std::string, int>, std::shared_ptr<const FontFace>> open_faces_;
  // Selections by face name, weight, italic and character set.
  using SelectionKey = std::tuple<std::u16string, int, bool, int>;
  mutable std::map<SelectionKey, Selection> selections_;
};

// Compares two family names ignoring the case of ASCII letters.
bool SameFamilyName(std::u16string_view a, std::u16string_view b);

// Installs a catalogue as the process-wide one for a scope; for tests.
class ScopedFontCatalog {
 public:
  explicit ScopedFontCatalog(std::unique_ptr<FontCatalog> catalog)
      : previous_(FontCatalog::SetDefault(std::move(catalog))) {}
  ~ScopedFontCatalog() { FontCatalog::SetDefault(std::move(previous_)); }
  ScopedFontCatalog(const ScopedFontCatalog&) = delete;
  ScopedFontCatalog& operator=(const ScopedFontCatalog&) = delete;

 private:
  std::unique_ptr<FontCatalog> previous_;
};

}  // namespace km
