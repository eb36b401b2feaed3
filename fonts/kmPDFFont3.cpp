/*
 * Builds one PDF font resource from an installed TrueType face and writes its objects. The
 * constructor measures the face at 1000 points into FFontInfo and names the resource. While text
 * is laid out, AddUsedGlyphs and AddUsedCharacters record each glyph with a code and the text it
 * stands for. They keep FCID (code), FGID (glyph), FCharCode (text) and FWidths as lists read
 * index by index, with FRecorded marking the taken codes and FUsedGlyphs feeding the subset.
 * WriteObjects then emits either a Type0 font with its CIDFontType2, descriptor, optional
 * CIDToGIDMap, CIDSet and ToUnicode CMap, or a simple WinAnsi TrueType font, plus the embedded
 * font file.
 */
#include "kmPDFFont3.h"

#include <algorithm>
#include <cstdlib>

#include "kmCodePage.h"
#include "kmFileBytes.h"
#include "kmFilters3.h"
#include "kmMath.h"
#include "kmNumFormat.h"
#include "kmScreen.h"
#include "kmTrueType.h"
#include "kmTrueTypeSubset.h"
#include "kmUtils3.h"
#include "kmPDFFormat.h"

namespace km {

namespace {

constexpr const char* kCRLF = "\r\n";

// Thousandths of the em from pixels of the 1000-point measuring font.
double PixelsToGlyphUnits(double pixels) { return pixels / CPixelsPerInch * 72.0; }

// Upper-case hex, padded to at least four digits: 0x41 gives "0041". The callers pass 16-bit
// values, so the result has exactly four digits.
std::string Hex4(std::uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), digits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  while (s.size() < 4) s.insert(s.begin(), '0');
  return s;
}

// Each UTF-16 code unit becomes four hex digits, so "fi" gives "00660069" and a surrogate pair
// gives two groups, the UTF-16BE form a ToUnicode bfchar entry holds.
std::string Utf16Hex(const std::u16string& text) {
  std::string s;
  for (char16_t c : text) s += Hex4(c);
  return s;
}

std::string Ref(int objNo) { return TkmPDFObjectWriter::MakeObjRef(objNo); }

std::string NamePrefix(const std::string& tag) { return tag.empty() ? std::string() : tag + "+"; }

// For each code unit of a run, the index of its cluster's first glyph, when the
// map fits the text and the glyphs; empty otherwise.
bool ClusterMapFits(const std::u16string& text, const TkmWordArray* clusters, int glyph_count) {
  // The map is used only when it has one entry per code unit and every entry names an existing
  // glyph; otherwise AddUsedGlyphs pairs glyphs with characters by position.
  if (clusters == nullptr || clusters->size() != text.size() || text.empty()) return false;
  return std::all_of(clusters->begin(), clusters->end(), [&](std::uint16_t g) { return g < glyph_count; });
}

// Pairs every glyph of a shaped run with the text it stands for (see
// AddUsedGlyphs): the result holds one text per glyph, in visual order.
std::vector<std::u16string> GlyphTexts(const std::u16string& text, int glyph_count, bool rtl,
                                       const TkmWordArray& clusters) {
  std::vector<std::u16string> out(glyph_count);
  // Cluster starts in logical order: for each, its code units, in order.
  std::vector<std::pair<int, std::vector<int>>> groups;  // (first glyph, code units)
  // Code units that share a first glyph form one cluster, kept in the order their first unit
  // appears.
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    int g = clusters[i];
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == g; });
    if (it == groups.end()) groups.push_back({g, {static_cast<int>(i)}});
    else it->second.push_back(static_cast<int>(i));
  }
  std::vector<int> starts;
  for (const auto& e : groups) starts.push_back(e.first);
  std::sort(starts.begin(), starts.end());
  for (const auto& [first, units] : groups) {
    // The glyphs of the cluster in logical order: left to right from its first
    // glyph up to the next cluster's first glyph, or right to left down to the
    // previous one for a right-to-left run.
    std::vector<int> glyphs;
    auto pos = std::lower_bound(starts.begin(), starts.end(), first);
    if (!rtl) {
      int end = pos + 1 != starts.end() ? *(pos + 1) : glyph_count;
      for (int g = first; g < end; ++g) glyphs.push_back(g);
    } else {
      int end = pos != starts.begin() ? *(pos - 1) : -1;
      for (int g = first; g > end; --g) glyphs.push_back(g);
    }
    // The k-th glyph of a cluster takes the k-th code unit, and its last glyph takes all remaining
    // units. For LTR "abc" with clusters [0,0,1] and 3 glyphs, glyph 0 gets "ab", glyph 1 gets "c"
    // and glyph 2 keeps empty text, so it gets no ToUnicode entry.
    for (std::size_t k = 0; k < glyphs.size() && k < units.size(); ++k) {
      std::u16string part;
      std::size_t last = k + 1 == glyphs.size() ? units.size() : k + 1;
      for (std::size_t u = k; u < last; ++u) part += text[static_cast<std::size_t>(units[u])];
      out[static_cast<std::size_t>(glyphs[k])] = part;
    }
  }
  return out;
}

}  // namespace

// Six capital letters for the n-th subset: n=1 gives "WYOIAT", and n=8 carries to give "WYOIBA".
std::string SubsetTag(int n) {
  std::string tag = "WYOIAS";
  // Counts on from the first tag in base 26, the last letter fastest.
  for (int i = 5; i >= 0 && n > 0; --i) {
    int v = (tag[i] - 'A') + n;
    tag[i] = static_cast<char>('A' + v % 26);
    n = v / 26;
  }
  return tag;
}

std::string ConvertDelimiters(const std::u16string& name) {
  std::string out;
  AppendNameBytes(out, WideToUtf8(name));
  return out;
}

// The order matters. FFaceFamily must be settled before FillFontMetrics and SetBaseFont read it,
// and GetFontCMapDetails needs the FFace that FillFontMetrics sets. A family that is not TrueType
// is drawn with Arial's face.
TkmPDFFont::TkmPDFFont(const TFont& AFont, int AFontObjRef, bool AIsCID, bool ASubset, bool ACharset,
                       const FontCatalog& ACatalog)
    : FFont(AFont), FSubset(ASubset) {
  FFontInfo.FfiFontObjRef = AFontObjRef;
  FFontEncoding = AIsCID ? TkmFontEncoding::feCID : TkmFontEncoding::feWinAnsi;
  // A vertical family ("@" + name) is drawn with the face of the name.
  FFaceFamily = FFont.GetName();
  if (!FFaceFamily.empty() && FFaceFamily[0] == u'@') FFaceFamily.erase(0, 1);
  if (!ACatalog.IsTrueTypeFamily(FFaceFamily)) FFaceFamily = u"Arial";
  FillFontMetrics(ACatalog, ACharset);
  SetBaseFont();
  if (FFontEncoding == TkmFontEncoding::feWinAnsi && FSubset) GetFontCMapDetails();
}

// Measures the face at 1000 points, as the platform's text and outline metrics
// give it, in thousandths of the em.
void TkmPDFFont::FillFontMetrics(const FontCatalog& ACatalog, bool ACharset) {
  // A font left at DEFAULT_CHARSET takes the face's charset only when the catalogue reports
  // exactly one.
  if (ACharset && FFont.GetCharset() == DEFAULT_CHARSET) {
    std::vector<TFontCharset> sets = ACatalog.GetSupportedCharsets(FFaceFamily);
    if (sets.size() == 1) FFont.SetCharset(sets[0]);
  }
  TFont measure = FFont;
  measure.SetName(FFaceFamily);
  measure.SetSize(1000);
  std::unique_ptr<FontInstance> font = ACatalog.CreateFont(measure);
  // Without a TrueType face, FFace stays null and FfiType is not set to TrueType, so WriteObjects
  // writes nothing for this resource.
  if (!font || !font->Face().IsTrueType()) return;
  FFace = font->SharedFace();
  const TTextMetric tm = font->GetTextMetrics();
  const std::uint8_t pf = tm.tmPitchAndFamily;
  TkmPDFFontInfo& fi = FFontInfo;
  fi.FfiType = TkmFontType::ftTrueType;
  // Windows sets this pitch bit for variable-pitch fonts, so a clear bit means fixed pitch.
  fi.FfiIsFixedPitch = (pf & TMPF_FIXED_PITCH) == 0;
  // FfiWidths[c - 32] holds the width of code unit c for U+0020..U+00FF, 224 entries in all.
  for (char16_t c = 32; c <= 255; ++c) {
    fi.FfiWidths[c - 32] = PixelsToGlyphUnits(font->GetTextExtent(std::u16string(1, c)).cx);
  }
  // A fixed-pitch face's maximum width is taken as the space's width.
  if (fi.FfiIsFixedPitch && !FSubset) fi.FfiMaxWidth = static_cast<int>(Round(fi.FfiWidths[0]));
  const bool symbol = FFont.GetCharset() == SYMBOL_CHARSET;
  // PDF descriptor flag bits: 1 fixed pitch, 2 serif, 4 symbolic, 8 script, 32 nonsymbolic, 64
  // italic. The serif and script bits follow bits 16 and 64 of the pitch-and-family byte. For
  // example, a proportional non-symbol italic font with neither family bit gets 32 + 64 = 96.
  fi.FfiFlags = (fi.FfiIsFixedPitch ? 1 : 0) + ((pf & 16) ? 2 : 0) + (symbol ? 4 : 0) + ((pf & 64) ? 8 : 0) +
                (symbol ? 0 : 32) + (FFont.IsItalic() ? 64 : 0);
  fi.FfiAscent = PixelsToGlyphUnits(tm.tmAscent);
  // The descent is stored as a negative value below the baseline, whatever sign the metrics
  // report.
  fi.FfiDescent = -PixelsToGlyphUnits(std::abs(tm.tmDescent));
  fi.FfiCapHeight = fi.FfiAscent;
  const int ppi = static_cast<int>(CPixelsPerInch);
  fi.FfiAvgWidth = (tm.tmAveCharWidth / ppi) * 72;
  if (!fi.FfiIsFixedPitch) fi.FfiMaxWidth = (tm.tmMaxCharWidth / ppi) * 72;
  fi.FfiFontWeight = tm.tmWeight;
  fi.FfiFontBBox.Top = static_cast<int>(Round(fi.FfiAscent));
  fi.FfiFontBBox.Right = fi.FfiMaxWidth;
  fi.FfiFontBBox.Bottom = static_cast<int>(Round(fi.FfiDescent));
  const TOutlineTextMetric otm = font->GetOutlineTextMetrics();
  // The outline metrics give the angle in tenths of a degree.
  fi.FfiItalicAngle = otm.otmItalicAngle / 10;
  if (otm.otmsUnderscoreSize > 0) {
    fi.FfiUnderscoreSize = PixelsToGlyphUnits(otm.otmsUnderscoreSize);
    fi.FfiUnderscorePosition = PixelsToGlyphUnits(otm.otmsUnderscorePosition);
  }
  if (otm.otmsStrikeoutSize > 0) {
    fi.FfiStrikeoutSize = PixelsToGlyphUnits(otm.otmsStrikeoutSize);
    fi.FfiStrikeoutPosition = PixelsToGlyphUnits(otm.otmsStrikeoutPosition);
  }
  fi.FfiStemV = 78;
}

// Spaces are dropped and style is added after a comma: "Times New Roman" bold italic becomes
// "TimesNewRoman,BoldItalic". Symbol never gets a style suffix.
void TkmPDFFont::SetBaseFont() {
  std::u16string name;
  for (char16_t c : FFaceFamily) {
    if (c != u' ') name += c;
  }
  if (FFaceFamily != u"Symbol" && (FFont.IsBold() || FFont.IsItalic())) {
    name += u",";
    if (FFont.IsBold()) name += u"Bold";
    if (FFont.IsItalic()) name += u"Italic";
  }
  FBaseFont = ConvertDelimiters(name);
}

// The face's whole Unicode character map, for looking up the glyphs of the
// characters a simple subset font uses.
void TkmPDFFont::GetFontCMapDetails() {
  if (!FFace) return;
  const TMappedFile file(FFace->GetPath());
  const TkmFontData data = file.Bytes();
  const std::vector<TkmCharGlyph> map = ReadUnicodeCharMap(data, FFace->GetIndex());
  // A face maps thousands of characters: the lists are sized once instead of
  // growing (and copying) a dozen times.
  FCID.reserve(FCID.size() + map.size());
  FGID.reserve(FGID.size() + map.size());
  FCharCode.reserve(FCharCode.size() + map.size());
  // Each mapped character is recorded with its code equal to its glyph index and the character as
  // its text. AddUsedCharacters later finds a character's glyph among these single-character
  // entries.
  for (const TkmCharGlyph& e : map) {
    FCID.push_back(e.Glyph);
    FGID.push_back(e.Glyph);
    FRecorded.set(e.Glyph);
    FCharCode.push_back(std::u16string(1, e.Char));
  }
}

bool TkmPDFFont::IsEqual(const TFont& AFont, TkmFontEncoding AEncoding, bool AIsIdentityH) const {
  return IsEqual(AFont) && FFontEncoding == AEncoding && FIsIdentityH == AIsIdentityH;
}

// Only family, bold and italic are compared, so one resource serves every size of a family and
// style.
bool TkmPDFFont::IsEqual(const TFont& AFont) const {
  return AFont.GetName() == FFont.GetName() && AFont.IsBold() == FFont.IsBold() &&
         AFont.IsItalic() == FFont.IsItalic();
}

// Appends one entry to each of the lists that are read index by index, and marks the code taken.
// For a subset font it also records the code units the glyph stands for. FFirstGlyph and
// FLastGlyph track the lowest and highest code.
void TkmPDFFont::RecordGlyph(std::uint16_t ACode, std::uint16_t AGlyph, std::u16string AText, int AWidth) {
  FCID.push_back(ACode);
  FGID.push_back(AGlyph);
  FRecorded.set(ACode);
  FCodes.emplace(std::make_pair(AGlyph, AText), ACode);
  FUsedGlyphs.insert(AGlyph);
  if (FSubset) {
    for (char16_t c : AText) {
      if (FIncluded[c]) continue;  // every code unit is inside the set, or the blank
      FIncluded.set(c);
      FIncludedCharCode += c;
    }
  }
  FCharCode.push_back(std::move(AText));
  FWidths.push_back(AWidth);
  FFirstGlyph = std::min<std::uint32_t>(FFirstGlyph, ACode);
  FLastGlyph = std::max<std::uint32_t>(FLastGlyph, ACode);
}

// A glyph with the same text reuses its earlier code. A new pair gets the glyph index as its code
// when that code is free, else the lowest free code from FNextFreeCode on. For example, glyph 37
// first recorded for "f" and then for "ff" gets code 37 and then another code, which makes
// NeedsCIDToGIDMap true. The returned code is paired with whether the glyph has text.
TkmGlyphCode TkmPDFFont::AddUsedGlyph(std::uint16_t AGlyph, const std::u16string& AText, int AWidth) {
  const bool text = !AText.empty();
  if (auto it = FCodes.find({AGlyph, AText}); it != FCodes.end()) return {it->second, text};
  std::uint32_t code = AGlyph;
  if (FRecorded.test(code)) {
    while (FNextFreeCode <= 0xFFFF && FRecorded.test(FNextFreeCode)) ++FNextFreeCode;
    // Every code taken: the glyph keeps the code of its first meaning.
    if (FNextFreeCode > 0xFFFF) {
      for (std::size_t k = 0; k < FCID.size(); ++k) {
        if (FGID[k] == AGlyph) return {FCID[k], text};
      }
    }
    code = FNextFreeCode;
  }
  RecordGlyph(static_cast<std::uint16_t>(code), AGlyph, AText, AWidth);
  return {static_cast<std::uint16_t>(code), text};
}

bool TkmPDFFont::NeedsCIDToGIDMap() const {
  if (FFontEncoding != TkmFontEncoding::feCID) return false;
  for (std::size_t k = 0; k < FCID.size(); ++k) {
    if (FCID[k] != FGID[k]) return true;
  }
  return false;
}

// Two big-endian bytes per code, from 0 up to the highest code. Codes {3→3, 5→40} give 12 bytes,
// with bytes 10 and 11 being 0x00 and 0x28; codes in the gaps map to glyph 0.
std::vector<std::uint8_t> TkmPDFFont::GetCIDToGIDMap() const {
  std::uint32_t last = 0;
  for (std::uint16_t code : FCID) last = std::max<std::uint32_t>(last, code);
  // Codes that are their glyph's index map to it; unused codes to glyph 0.
  std::vector<std::uint8_t> map(2 * (static_cast<std::size_t>(last) + 1), 0);
  for (std::size_t k = 0; k < FCID.size(); ++k) {
    map[2 * FCID[k]] = static_cast<std::uint8_t>(FGID[k] >> 8);
    map[2 * FCID[k] + 1] = static_cast<std::uint8_t>(FGID[k] & 0xFF);
  }
  return map;
}

void TkmPDFFont::AddUsedGlyphs(const std::u16string& AText, const TkmGlyphInfoList& AGlyphList, bool RTL,
                               const TkmWordArray* ALogClust, std::vector<TkmGlyphCode>* ACodes) {
  const int n = AGlyphList.Count();
  std::vector<std::u16string> texts(static_cast<std::size_t>(n));
  if (ClusterMapFits(AText, ALogClust, n)) {
    texts = GlyphTexts(AText, n, RTL, *ALogClust);
  } else {
    // Without a usable cluster map, glyph j stands for the character at j, or at n-1-j in a
    // right-to-left run. Glyphs past the end of the text get no text.
    for (int j = 0; j < n; ++j) {
      int at = RTL ? n - 1 - j : j;
      if (at >= 0 && at < static_cast<int>(AText.size())) texts[j] = AText.substr(static_cast<std::size_t>(at), 1);
    }
  }
  if (ACodes != nullptr) ACodes->clear();
  for (int j = 0; j < n; ++j) {
    const TkmGlyphInfo& g = AGlyphList.Items(j);
    // The advance is stored in thousandths of the em, rounded, as the /W array needs.
    const TkmGlyphCode code = AddUsedGlyph(g.GetID(), texts[j], static_cast<int>(Round(PixelsToGlyphUnits(g.GetAdvWidth()))));
    if (ACodes != nullptr) ACodes->push_back(code);
  }
}

// Only subset fonts track characters. The first time a code unit is seen, the glyph whose recorded
// text is exactly that character joins FUsedGlyphs.
void TkmPDFFont::AddUsedCharacters(const std::u16string& AText) {
  if (!FSubset) return;
  for (char16_t c : AText) {
    if (FIncluded[c]) continue;  // every code unit is inside the set, or the blank
    FIncluded.set(c);
    FIncludedCharCode += c;
    for (std::size_t k = 0; k < FCharCode.size(); ++k) {
      if (FCharCode[k].size() == 1 && FCharCode[k][0] == c) {
        FUsedGlyphs.insert(FCID[k]);
        break;
      }
    }
  }
}

// A composite resource addresses its face by glyph index, which means
// nothing without the face: it is embedded (as a subset) even when embedding
// is off, unless its family is excluded.
bool TkmPDFFont::WillEmbed(const TkmPDFFontOutput& AOutput) const {
  const bool wanted = AOutput.Embedding != TkmTTFontEmbedding::etfNone || FFontEncoding == TkmFontEncoding::feCID;
  return wanted && !AOutput.Excluded &&
         FFontInfo.FfiType == TkmFontType::ftTrueType && FFace != nullptr;
}

std::string TkmPDFFont::GetType0FontDictionary(int AFontNo, int AUnicodeObjRef, int ADesFontObjRef,
                                               const std::string& ATag) const {
  // Identity-H is for horizontal writing and Identity-V for vertical. A subset's base font is
  // prefixed with its tag and "+".
  return "/Type/Font/Subtype/Type0/Name/F" + std::to_string(AFontNo) + "/BaseFont/" + NamePrefix(ATag) + FBaseFont +
         (FIsIdentityH ? "/Encoding/Identity-H" : "/Encoding/Identity-V") + "/ToUnicode " + Ref(AUnicodeObjRef) +
         "/DescendantFonts [" + Ref(ADesFontObjRef) + "]" + kCRLF;
}

// One "code[width]" group per record, such as "3[500]40[250]".
std::string TkmPDFFont::GetWidths() const {
  std::string s;
  for (std::size_t k = 0; k < FCID.size(); ++k) {
    s += std::to_string(FCID[k]) + "[" + std::to_string(FWidths[k]) + "]";
  }
  return s;
}

std::string TkmPDFFont::GetCIDFontDictionary(int AFontDescriptorRef, const std::string& Registry,
                                             const std::string& AOrdering, const std::string& ATag,
                                             int ACIDToGIDMapRef) const {
  std::string s;
  TkmPDFValues v(s);
  AppendCIDFontDictionary(v, AFontDescriptorRef, Registry, AOrdering, ATag, ACIDToGIDMapRef);
  return s;
}

void TkmPDFFont::AppendCIDFontDictionary(TkmPDFValues& AValues, int AFontDescriptorRef, const std::string& Registry,
                                         const std::string& AOrdering, const std::string& ATag,
                                         int ACIDToGIDMapRef, bool AExplicitIdentity) const {
  AValues.Tokens("<</Type/Font/Subtype/CIDFontType2/BaseFont/" + NamePrefix(ATag) + FBaseFont + "/FontDescriptor " +
                 Ref(AFontDescriptorRef) + "/CIDSystemInfo<<");
  AValues.Key("Registry").Hex(Registry).Key("Ordering").Hex(AOrdering);
  AValues.Tokens("/Supplement 0>>/W [" + GetWidths() + "]");
  // The map entry is written when a map stream exists or identity is asked for explicitly;
  // otherwise it is left out and the PDF default of Identity applies. A fixed-pitch font also gets
  // /DW from its first width, together with the map entry.
  const std::string map = ACIDToGIDMapRef > 0 ? "/CIDToGIDMap " + Ref(ACIDToGIDMapRef) : "/CIDToGIDMap/Identity";
  if (FFontInfo.FfiIsFixedPitch && !FWidths.empty() && FWidths[0] != 0) {
    AValues.Tokens("/DW " + std::to_string(FWidths[0]) + map);
  } else if (ACIDToGIDMapRef > 0 || AExplicitIdentity) {
    AValues.Tokens(map);
  }
  AValues.EndDict();
}

namespace {

// The box and metric entries both descriptors share: "l b r t]/Ascent …/MissingWidth n".
std::string DescriptorMetrics(const TkmPDFFontInfo& fi) {
  // MissingWidth repeats MaxWidth.
  return std::to_string(fi.FfiFontBBox.Left) + " " + std::to_string(fi.FfiFontBBox.Bottom) + " " +
         std::to_string(fi.FfiFontBBox.Right) + " " + std::to_string(fi.FfiFontBBox.Top) + "]" + "/Ascent " +
         FloatToStrLocale(fi.FfiAscent) + "/Descent " + FloatToStrLocale(fi.FfiDescent) + "/CapHeight " +
         FloatToStrLocale(fi.FfiCapHeight) + "/AvgWidth " + std::to_string(fi.FfiAvgWidth) + "/MaxWidth " +
         std::to_string(fi.FfiMaxWidth) + "/MissingWidth " + std::to_string(fi.FfiMaxWidth);
}

}  // namespace

// One bit per CID, most significant bit first, with CID 0 (the missing glyph) always set. FCID {3,
// 9} gives two bytes, 0x90 and 0x40.
std::vector<std::uint8_t> TkmPDFFont::GetCIDSet() const {
  std::uint16_t top = 0;
  for (std::uint16_t c : FCID) top = std::max(top, c);
  std::vector<std::uint8_t> bits(top / 8 + 1, 0);
  bits[0] = 0x80;
  for (std::uint16_t c : FCID) bits[c / 8] |= static_cast<std::uint8_t>(0x80 >> (c % 8));
  return bits;
}

std::string TkmPDFFont::GetFontDescriptor(int AFontFile2Obj, const std::string& ATag, int ACIDSetObj) const {
  const TkmPDFFontInfo& fi = FFontInfo;
  std::string s = "/Type/FontDescriptor/FontName/" + NamePrefix(ATag) + FBaseFont + "/Flags " +
                  std::to_string(fi.FfiFlags) + "/FontBBox [" + DescriptorMetrics(fi) +
                  "/StemV " + std::to_string(fi.FfiStemV) +
                  "/ItalicAngle " + std::to_string(fi.FfiItalicAngle) + "/FontWeight " +
                  std::to_string(fi.FfiFontWeight);
  if (AFontFile2Obj > 0) s += "/FontFile2 " + Ref(AFontFile2Obj);
  if (ACIDSetObj > 0) s += "/CIDSet " + Ref(ACIDSetObj);
  return s + kCRLF;
}

std::string TkmPDFFont::GetSimpleFontDictionary(int AFontNo, int AFontDescriptorRef, const std::string& ATag) const {
  std::string widths;
  for (int k = 0; k < 224; ++k) {
    if (k > 0) widths += ' ';
    widths += FloatToStrLocale(FFontInfo.FfiWidths[k]);
  }
  return "/Type /Font/Subtype /TrueType/Name /F" + std::to_string(AFontNo) + "/BaseFont /" + NamePrefix(ATag) +
         FBaseFont + " /Encoding /WinAnsiEncoding/FirstChar 32/LastChar 255/Widths [" + widths +
         "]/FontDescriptor " + Ref(AFontDescriptorRef) + kCRLF;
}

std::string TkmPDFFont::GetSimpleFontDescriptor(int AFontFile2Obj, const std::string& ATag) const {
  const TkmPDFFontInfo& fi = FFontInfo;
  // An italic font whose face reports no slant is given -12 degrees.
  const int italic = FFont.IsItalic() && fi.FfiItalicAngle == 0 ? -12 : fi.FfiItalicAngle;
  std::string s = "/Type /FontDescriptor/FontName /" + NamePrefix(ATag) + FBaseFont + " /Flags " +
                  std::to_string(fi.FfiFlags) + "/FontBBox[" + DescriptorMetrics(fi) +
                  "/StemH " + std::to_string(fi.FfiStemV) +
                  "/StemV " + std::to_string(fi.FfiStemV) + "/FontWeight " + std::to_string(fi.FfiFontWeight) +
                  "/ItalicAngle " + std::to_string(italic);
  if (AFontFile2Obj > 0) s += "/FontFile2 " + Ref(AFontFile2Obj);
  return s + kCRLF;
}

// Two-byte codes are glyph indices, so the code space is all of <0000>..<FFFF>
// whatever glyphs are used; a bfchar block may hold at most 100 entries.
std::string TkmPDFFont::GetCMap() {
  // Only records with text get an entry, sorted by code. The finished CMap is also kept in
  // FPDFCMap.
  std::vector<std::pair<std::uint16_t, const std::u16string*>> entries;
  for (std::size_t k = 0; k < FCID.size(); ++k) {
    if (!FCharCode[k].empty()) entries.emplace_back(FCID[k], &FCharCode[k]);
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string s =
      "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n/CIDSystemInfo\r\n"
      "<</Registry(Adobe)/Ordering(UCS)/Supplement 0>> def\r\n/CMapName /Adobe-Identity-UCS def\r\n"
      "/CMapType 2 def\r\n1 begincodespacerange\r\n<0000><FFFF>\r\nendcodespacerange\r\n";
  for (std::size_t at = 0; at < entries.size(); at += 100) {
    const std::size_t end = std::min(entries.size(), at + 100);
    s += std::to_string(end - at) + " beginbfchar\r\n";
    for (std::size_t k = at; k < end; ++k) {
      s += "<" + Hex4(entries[k].first) + "><" + Utf16Hex(*entries[k].second) + ">\r\n";
    }
    s += "endbfchar\r\n";
  }
  s += "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend end";
  FPDFCMap = s;
  return s;
}

std::vector<std::uint8_t> TkmPDFFont::GetFontFile2() const {
  if (!FFace) return {};
  const TMappedFile file(FFace->GetPath());
  const TkmFontData data = file.Bytes();
  return WholeFontFile(data, FFace->GetIndex());
}

// AIsSubset reports whether FontFileForEmbedding actually cut the face down to FUsedGlyphs;
// WriteObjects names the font by this result.
std::vector<std::uint8_t> TkmPDFFont::GetFontFile2Subset(bool* AIsSubset) const {
  if (AIsSubset != nullptr) *AIsSubset = false;
  if (!FFace) return {};
  const TMappedFile file(FFace->GetPath());
  const TkmFontData data = file.Bytes();
  std::vector<std::uint16_t> glyphs(FUsedGlyphs.begin(), FUsedGlyphs.end());
  return FontFileForEmbedding(data, FFace->GetIndex(), glyphs, true, AIsSubset);
}

void TkmPDFFont::CreateTTFGlyphs() {
  FGlyphCharTable.clear();
  if (!FFace) return;
  const TMappedFile file(FFace->GetPath());
  const TkmFontData data = file.Bytes();
  // The glyph-to-character table is built only when the face has the head, hhea and hmtx tables;
  // otherwise it stays empty.
  for (std::uint32_t tag : {TkmTag("head"), TkmTag("hhea"), TkmTag("hmtx")}) {
    if (ReadTable(data, FFace->GetIndex(), tag).empty()) return;
  }
  FGlyphCharTable = BuildGlyphCharTable(ReadTable(data, FFace->GetIndex(), TkmTag("cmap")));
}

char16_t TkmPDFFont::GetCharOfGlyph(std::uint16_t AGlyph) const { return CharOfGlyph(FGlyphCharTable, AGlyph); }

void TkmPDFFont::WriteStream(const TkmPDFFontOutput& AOutput, const std::string& ADict, TMemoryStream& AData,
                             int AObjNo, int ALengthObjNo) const {
  TkmPDFStreamOptions options;
  options.Compress = AOutput.Compressed;
  options.Level = AOutput.Level;
  options.LengthObjNo = ALengthObjNo;
  // /Length is either a reference to a separate object written with the stream, used when the
  // length is known only after compression, or the length itself. Compressed streams are marked
  // FlateDecode.
  AOutput.Writer->WriteStreamObj(AObjNo, AData, options, [&](TkmPDFValues& dict, std::int64_t length) {
    dict.Tokens(ADict).Key("Length");
    if (ALengthObjNo > 0)
      dict.Ref(ALengthObjNo);
    else
      dict.Int(length);
    if (AOutput.Compressed) dict.Key("Filter").Name("FlateDecode");
    dict.NewLine();
  });
}

void TkmPDFFont::WriteObjects(const TkmPDFFontOutput& AOutput, int AFontNo, int& ASubsetCount) {
  if (FFontInfo.FfiType != TkmFontType::ftTrueType || AOutput.Writer == nullptr) return;
  TkmPDFObjectWriter& w = *AOutput.Writer;
  // The font file is made first: whether it is a subset decides the names.
  std::vector<std::uint8_t> file;
  bool is_subset = false;
  if (WillEmbed(AOutput)) {
    // With embedding off, WillEmbed still holds for a composite resource, and that face is subset.
    const bool subset = (AOutput.Embedding == TkmTTFontEmbedding::etfSubset && FSubset) ||
                        AOutput.Embedding == TkmTTFontEmbedding::etfNone;
    file = subset ? GetFontFile2Subset(&is_subset) : GetFontFile2();
  }
  // A tag is taken, and ASubsetCount advanced, only when a subset was really produced.
  const std::string tag = is_subset ? SubsetTag(ASubsetCount++) : std::string();
  const int font_obj = FFontInfo.FfiFontObjRef;
  int descriptor = 0, file_obj = 0;
  // A whole face already written for another resource is referred to again.
  std::optional<std::pair<std::string, int>> shared;
  // Whole faces are shared by path and face index through WholeFontFiles. A face already written
  // elsewhere reuses that object number, and no file is written again.
  if (!file.empty() && !is_subset && AOutput.WholeFontFiles != nullptr) {
    shared.emplace(FFace->GetPath(), FFace->GetIndex());
    auto it = AOutput.WholeFontFiles->find(*shared);
    if (it != AOutput.WholeFontFiles->end()) {
      file_obj = it->second;
      file.clear();
    }
  }
  // Takes the font file's number and writes the file, unless it is shared.
  auto new_file_obj = [&] {
    if (file.empty()) return;
    file_obj = w.GetNewObjNo();
    // The number is registered before the file is written, so later resources with the same face
    // refer to it.
    if (shared) (*AOutput.WholeFontFiles)[*shared] = file_obj;
  };
  auto write_file = [&](int number) {
    if (file.empty()) return;
    TMemoryStream data;
    data.Write(file.data(), file.size());
    WriteStream(AOutput, "/Length1 " + std::to_string(file.size()), data, number,
                AOutput.Compressed ? w.GetNewObjNo() : 0);
  };
  if (FFontEncoding == TkmFontEncoding::feCID) {
    // The ToUnicode and descendant numbers are reserved before the Type0 dictionary is written,
    // because that dictionary refers to both.
    const int unicode = w.GetNewObjNo(), descendant = w.GetNewObjNo();
    w.WriteObj(GetType0FontDictionary(AFontNo, unicode, descendant, tag), font_obj, true);
    descriptor = w.GetNewObjNo();
    // Codes other than glyph indices need the map from codes to glyphs.
    const int gid_map = NeedsCIDToGIDMap() ? w.GetNewObjNo() : 0;
    std::string cid_font;
    TkmPDFValues values = w.Values(cid_font, descendant);
    AppendCIDFontDictionary(values, descriptor, GetCIDFontRegistryEntry(), GetCIDFontOrderingEntry(), tag, gid_map,
                            AOutput.PDFA);
    w.WriteObj(cid_font, descendant, true);
    if (gid_map > 0) {
      const std::vector<std::uint8_t> map = GetCIDToGIDMap();
      TMemoryStream data;
      data.Write(map.data(), map.size());
      WriteStream(AOutput, "", data, gid_map, AOutput.Compressed ? w.GetNewObjNo() : 0);
    }
    new_file_obj();
    // The CIDSet is written only for PDF/A output with a subset face.
    const int cid_set = AOutput.PDFA && is_subset ? w.GetNewObjNo() : 0;
    w.WriteObj(GetFontDescriptor(file_obj, tag, cid_set), descriptor, true);
    write_file(file_obj);
    if (cid_set > 0) {
      const std::vector<std::uint8_t> bits = GetCIDSet();
      TMemoryStream data;
      data.Write(bits.data(), bits.size());
      // The CIDSet is written with a direct length, without a separate length object.
      WriteStream(AOutput, "", data, cid_set, 0);
    }
    // The ToUnicode CMap is written last, with a length object of its own.
    const int length = w.GetNewObjNo();
    TMemoryStream cmap;
    cmap.WriteString(GetCMap());
    WriteStream(AOutput, "", cmap, unicode, length);
  } else {
    descriptor = w.GetNewObjNo();
    // The simple font carries its 224 widths in its own dictionary; the descriptor then points at
    // the face file, if one is embedded.
    w.WriteObj(GetSimpleFontDictionary(AFontNo, descriptor, tag), font_obj, true);
    new_file_obj();
    w.WriteObj(GetSimpleFontDescriptor(file_obj, tag), descriptor, true);
    write_file(file_obj);
  }
}

}  // namespace km
