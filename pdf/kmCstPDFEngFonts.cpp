// TkmCustomPDFEngine: the font table. Text runs find or create their font
// resources here; Finish lists them in the shared resources and writes their
// objects.

#include "kmCstPDFEng.h"

#include <map>
#include <optional>
#include <utility>

#include "kmCodePage.h"
#include "kmFontCatalog.h"
#include "kmGlyphInfo.h"
#include "kmPDFFont3.h"

namespace km {

namespace {

// A run is vertical only when the family name starts with '@' and its first character is a CJK
// unified ideograph (U+4E00 to U+9FFF). Later characters are not checked.
bool IsVerticalRun(const std::u16string& family, const std::u16string& text) {
  return !family.empty() && family[0] == u'@' && !text.empty() && text[0] >= 0x4E00 && text[0] <= 0x9FFF;
}

}  // namespace

// Created on first use and owned by the engine.
TkmMapFont& TkmCustomPDFEngine::GetMapFont() {
  if (!FMapFont) FMapFont = std::make_unique<TkmMapFont>();
  return *FMapFont;
}

bool TkmCustomPDFEngine::IsFontEmbedExcluded(const std::u16string& AFamily) const {
  for (const std::u16string& name : FFontEmbedExcludeList) {
    if (SameFamilyName(name, AFamily)) return true;
  }
  return false;
}

// Returns an index into FFontTable. The same index becomes the "/F<n>" resource name in
// GetFontResources. An existing entry is reused when font, encoding and the identity flag all
// match. A new entry reserves its object number at once, so resources can refer to it before
// WriteFontObjects runs.
int TkmCustomPDFEngine::GetPDFFont(const TFont& AFont, bool AIsCID, bool AIsIdentityH) {
  const TkmFontEncoding encoding = AIsCID ? TkmFontEncoding::feCID : TkmFontEncoding::feWinAnsi;
  for (std::size_t i = 0; i < FFontTable.size(); ++i) {
    if (FFontTable[i]->IsEqual(AFont, encoding, AIsIdentityH)) return static_cast<int>(i);
  }
  // Subsetting needs both the subset preference and a family that is not on the exclude list.
  // Otherwise the entry is made with subsetting off.
  const bool subset = GetPreferences().GetEmbedTrueTypeFonts() == TkmTTFontEmbedding::etfSubset &&
                      !IsFontEmbedExcluded(AFont.GetName());
  auto font = std::make_unique<TkmPDFFont>(AFont, GetNewObjNo(), AIsCID, subset, true);
  font->SetIsIdentityH(AIsIdentityH);
  FFontTable.push_back(std::move(font));
  return static_cast<int>(FFontTable.size()) - 1;
}

// Finds or creates the font resource for one text run, records which glyphs or characters it uses,
// and returns its index for the content's "/F<n>" selection.
int TkmCustomPDFEngine::AddFontRun(const TFont& AFont, const std::u16string& AText,
                                   const TkmGlyphInfoList* AGlyphList, const TkmRunInfo& ARunInfo,
                                   const std::vector<std::uint16_t>* ALogClust, std::vector<TkmGlyphCode>* ACodes) {
  // A copy of the font only when the run was mapped to another family.
  std::optional<TFont> mapped;
  if (!ARunInfo.MappedFontName.empty() && ARunInfo.MappedFontName != AFont.GetName()) {
    mapped.emplace(AFont);
    mapped->SetName(ARunInfo.MappedFontName);
  }
  const TFont& font = mapped ? *mapped : AFont;
  // Runs that need script processing use CID encoding, and the others WinAnsi. Only CID runs can
  // be vertical.
  const bool cid = ARunInfo.ScriptProcessingRequired;
  const bool horizontal = !(cid && IsVerticalRun(font.GetName(), AText));
  const int index = GetPDFFont(font, cid, horizontal);
  TkmPDFFont& resource = *FFontTable[static_cast<std::size_t>(index)];
  if (cid) {
    // A CID run without a glyph list records no glyphs for subsetting.
    if (AGlyphList != nullptr) {
      resource.AddUsedGlyphs(AText, *AGlyphList, ARunInfo.GlyphType.Contains(TkmGlyphType::gdRTL), ALogClust, ACodes);
    }
  } else {
    resource.AddUsedCharacters(AText);
  }
  return index;
}

// Keys follow table order, F0, F1 and so on, matching the indexes handed out by GetPDFFont. An
// empty table gives no /Font entry at all.
std::string TkmCustomPDFEngine::GetFontResources() {
  if (FFontTable.empty()) return {};
  std::string s = "/Font <<";
  for (std::size_t i = 0; i < FFontTable.size(); ++i) {
    s += "/F" + std::to_string(i) + " " + MakeObjRef(FFontTable[i]->GetFontInfo().FfiFontObjRef) + " ";
  }
  return s + ">>\r\n";
}

// Writes each font's objects in table order with one shared set of output options. Only the
// Excluded flag is changed per font.
void TkmCustomPDFEngine::WriteFontObjects() {
  TkmPDFFontOutput out;
  out.Writer = &FWriter;
  out.Embedding = GetPreferences().GetEmbedTrueTypeFonts();
  out.Compressed = FCompression->GetEnabled();
  out.Level = FCompression->GetLevel();
  // This map lives only for this call and is shared by every font written in it.
  std::map<std::pair<std::string, int>, int> whole_files;
  out.WholeFontFiles = &whole_files;
  int subsets = 0;
  // PDF/A embeds every font: embedding switched off means subsets, and a
  // font that cannot be embedded fails the document.
  out.PDFA = IsPDFA(FVersion);
  if (out.PDFA && out.Embedding == TkmTTFontEmbedding::etfNone) out.Embedding = TkmTTFontEmbedding::etfSubset;
  for (std::size_t i = 0; i < FFontTable.size(); ++i) {
    out.Excluded = IsFontEmbedExcluded(FFontTable[i]->GetFont().GetName());
    // Checked before any objects of this font are written, so the document fails on the first font
    // that cannot be embedded.
    if (out.PDFA && !FFontTable[i]->WillEmbed(out)) {
      const std::string family = WideToUtf8(FFontTable[i]->GetFont().GetName());
      throw EkmError("PDF/A needs every font embedded, but \"" + family + "\" cannot be embedded" +
                     (out.Excluded ? " (it is in FontEmbedExcludeList)" : " (no TrueType face)"));
    }
    FFontTable[i]->WriteObjects(out, static_cast<int>(i), subsets);
  }
}

}  // namespace km
