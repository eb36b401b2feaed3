/*
 * Builds the font data embedded for one TrueType face, either a subset holding the requested
 * glyphs or the whole face. TkmGlyphData checks glyf, loca, head and maxp once and hands out each
 * glyph's byte range. Closure grows the request with glyph 0 and every composite component.
 * SubsetTrueType then rebuilds glyf and loca with every glyph index kept, leaving dropped glyphs
 * empty, and passes the tables listed in kSubsetTables to WriteSfnt. FontFileForEmbedding uses the
 * subset only when it comes out smaller than the whole face; format errors become empty results at
 * the public functions.
 */
#include "kmTrueTypeSubset.h"

#include <algorithm>

#include "kmFontReader.h"

namespace km {

namespace {

// Composite glyph flags.
constexpr std::uint16_t ARG_1_AND_2_ARE_WORDS = 0x0001, WE_HAVE_A_SCALE = 0x0008, MORE_COMPONENTS = 0x0020,
                        WE_HAVE_AN_X_AND_Y_SCALE = 0x0040, WE_HAVE_A_TWO_BY_TWO = 0x0080;

// The glyph outlines of one face: 'glyf' and 'loca' with the counts from
// 'maxp' and 'head', all checked when made.
class TkmGlyphData {
 public:
  TkmGlyphData(TkmFontData data, const TkmSfntFace& face) {
    const TkmTableRecord* glyf = face.Find(TkmTag("glyf"));
    const TkmTableRecord* loca = face.Find(TkmTag("loca"));
    const TkmTableRecord* head = face.Find(TkmTag("head"));
    const TkmTableRecord* maxp = face.Find(TkmTag("maxp"));
    // All four tables are needed to locate glyphs, so a face lacking one throws.
    if (!glyf || !loca || !head || !maxp) throw EkmFontFormatError();
    TkmFontReader file(data);
    glyf_ = file.Slice(glyf->Offset, glyf->Length);
    loca_ = file.Slice(loca->Offset, loca->Length);
    TkmFontReader head_table = file.Slice(head->Offset, head->Length);
    // indexToLocFormat sits at byte 50 of head: 0 means 16-bit offsets stored halved, 1 means
    // 32-bit offsets.
    std::int16_t format = head_table.S16(50);
    if (format != 0 && format != 1) throw EkmFontFormatError();
    long_ = format == 1;
    // numGlyphs sits at byte 4 of maxp.
    count_ = file.Slice(maxp->Offset, maxp->Length).U16(4);
    // loca must hold count + 1 entries so that Offset(i + 1) is readable for the last glyph. 100
    // glyphs in short format need 202 bytes.
    loca_.Require(0, (std::uint64_t(count_) + 1) * (long_ ? 4 : 2));
  }

  std::uint16_t Count() const { return count_; }
  bool LongOffsets() const { return long_; }

  // The bytes of glyph i (checked to lie in 'glyf', in order).
  TkmFontReader Glyph(std::uint16_t i) const {
    std::uint64_t start = Offset(i), end = Offset(i + 1);
    // Descending loca entries throw rather than giving a negative length.
    if (end < start) throw EkmFontFormatError();
    return glyf_.Slice(start, end - start);
  }

 private:
  // A short entry of 0x0010 means byte 32 of glyf.
  std::uint64_t Offset(std::uint32_t i) const { return long_ ? loca_.U32(4 * std::uint64_t(i)) : 2 * std::uint64_t(loca_.U16(2 * std::uint64_t(i))); }

  TkmFontReader glyf_, loca_;
  bool long_ = false;
  std::uint16_t count_ = 0;
};

// Component glyph indices of a composite glyph, in order.
std::vector<std::uint16_t> Components(const TkmFontReader& glyph, std::uint16_t glyph_count) {
  std::vector<std::uint16_t> parts;
  // An empty glyph or one with numberOfContours >= 0 is simple and has no components.
  if (glyph.Size() == 0 || glyph.S16(0) >= 0) return parts;
  std::uint64_t at = 10;  // numberOfContours and the bounding box
  for (;;) {
    std::uint16_t flags = glyph.U16(at);
    std::uint16_t index = glyph.U16(at + 2);
    if (index >= glyph_count) throw EkmFontFormatError();
    parts.push_back(index);
    // Flags and glyph index take 4 bytes, then the arguments take 4 or 2. A scale adds 2, 4 or 8
    // more, so flags 0x0021 advance by 8.
    at += 4 + ((flags & ARG_1_AND_2_ARE_WORDS) ? 4 : 2);
    if (flags & WE_HAVE_A_SCALE) at += 2;
    else if (flags & WE_HAVE_AN_X_AND_Y_SCALE) at += 4;
    else if (flags & WE_HAVE_A_TWO_BY_TWO) at += 8;
    if (!(flags & MORE_COMPONENTS)) break;
  }
  glyph.Require(0, at);  // the last component's arguments lie inside the glyph too
  return parts;
}

std::vector<std::uint16_t> Closure(const TkmGlyphData& glyphs, std::span<const std::uint16_t> wanted) {
  // One flag per glyph, so each glyph is queued at most once, even within cycles. Requested ids at
  // or above Count are ignored without an error.
  std::vector<bool> kept(glyphs.Count(), false);
  std::vector<std::uint16_t> work;
  auto keep = [&](std::uint16_t g) {
    if (g < glyphs.Count() && !kept[g]) {
      kept[g] = true;
      work.push_back(g);
    }
  };
  // Glyph 0 is always kept.
  keep(0);
  for (std::uint16_t g : wanted) keep(g);
  while (!work.empty()) {
    std::uint16_t g = work.back();
    work.pop_back();
    // Each kept glyph is parsed once. A malformed component anywhere throws out of the whole
    // closure.
    for (std::uint16_t part : Components(glyphs.Glyph(g), glyphs.Count())) keep(part);
  }
  std::vector<std::uint16_t> result;
  // The result comes out ascending, which the merge in SubsetTrueType relies on.
  for (std::uint32_t g = 0; g < kept.size(); ++g) {
    if (kept[g]) result.push_back(static_cast<std::uint16_t>(g));
  }
  return result;
}

void PutOffset(std::vector<std::uint8_t>& loca, std::size_t offset, bool long_offsets) {
  // Short entries store half the offset. Glyph data padded to two bytes keeps the offset even.
  std::uint32_t v = long_offsets ? static_cast<std::uint32_t>(offset) : static_cast<std::uint32_t>(offset / 2);
  if (long_offsets) {
    loca.push_back(static_cast<std::uint8_t>(v >> 24));
    loca.push_back(static_cast<std::uint8_t>(v >> 16));
  }
  loca.push_back(static_cast<std::uint8_t>(v >> 8));
  loca.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

bool HasTrueTypeOutlines(TkmFontData data, int face_index) {
  std::optional<TkmSfntFace> face = ReadFace(data, face_index);
  return face && face->Find(TkmTag("glyf")) != nullptr;
}

std::optional<std::vector<std::uint16_t>> GlyphsToKeep(TkmFontData data, int face_index,
                                                       std::span<const std::uint16_t> glyphs) {
  std::optional<TkmSfntFace> face = ReadFace(data, face_index);
  if (!face) return std::nullopt;
  try {
    return Closure(TkmGlyphData(data, *face), glyphs);
  } catch (const EkmFontFormatError&) {
    return std::nullopt;
  }
}

std::vector<std::uint8_t> SubsetTrueType(TkmFontData data, int face_index, std::span<const std::uint16_t> glyphs) {
  std::optional<TkmSfntFace> face = ReadFace(data, face_index);
  if (!face) return {};
  try {
    TkmGlyphData outlines(data, *face);
    std::vector<std::uint16_t> keep = Closure(outlines, glyphs);
    std::vector<std::uint8_t> glyf, loca;
    // Padding to 2 bytes for short offsets keeps every offset exactly halvable.
    const std::size_t align = outlines.LongOffsets() ? 4 : 2;
    std::size_t next = 0;
    // A loca entry is written for every original glyph, so glyph ids stay unchanged. A dropped
    // glyph gets two equal offsets and is empty.
    for (std::uint32_t g = 0; g < outlines.Count(); ++g) {
      PutOffset(loca, glyf.size(), outlines.LongOffsets());
      // next walks the ascending keep list in step with g.
      if (next < keep.size() && keep[next] == g) {
        ++next;
        std::span<const std::uint8_t> bytes = outlines.Glyph(static_cast<std::uint16_t>(g)).Bytes();
        glyf.insert(glyf.end(), bytes.begin(), bytes.end());
        glyf.resize((glyf.size() + align - 1) / align * align, 0);
      }
    }
    // The final entry closes the last glyph's range.
    PutOffset(loca, glyf.size(), outlines.LongOffsets());
    // Short offsets count words up to 0xFFFF.
    if (!outlines.LongOffsets() && glyf.size() / 2 > 0xFFFF) return {};
    std::vector<TkmTableData> tables;
    // Only the listed tables the face has are written. Tables other than glyf and loca are copied
    // unchanged from ranges ReadFace already bounded.
    for (std::uint32_t tag : kSubsetTables) {
      const TkmTableRecord* r = face->Find(tag);
      if (r == nullptr) continue;
      if (tag == TkmTag("glyf")) {
        tables.push_back({tag, std::move(glyf)});
      } else if (tag == TkmTag("loca")) {
        tables.push_back({tag, std::move(loca)});
      } else {
        std::span<const std::uint8_t> bytes = data.subspan(r->Offset, r->Length);
        tables.push_back({tag, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
      }
    }
    // The version is always 0x00010000, whatever the source face had.
    return WriteSfnt(0x00010000, std::move(tables));
  } catch (const EkmFontFormatError&) {
    return {};
  }
}

std::vector<std::uint8_t> WholeFontFile(TkmFontData data, int face_index) {
  // A face without glyf gives an empty result, and so does the embedding that falls back to it.
  if (!HasTrueTypeOutlines(data, face_index)) return {};
  if (IsFontCollection(data)) return ExtractFace(data, face_index);
  // A single font is copied byte for byte, DSIG included.
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

namespace {

// The size of what WholeFontFile gives, without copying a face out of its
// collection (tens of megabytes for a CJK collection) only to learn it.
std::size_t WholeFontFileSize(TkmFontData data, int face_index) {
  if (!HasTrueTypeOutlines(data, face_index)) return 0;
  if (IsFontCollection(data)) return ExtractedFaceSize(data, face_index);
  return data.size();
}

}  // namespace

std::vector<std::uint8_t> FontFileForEmbedding(TkmFontData data, int face_index, std::span<const std::uint16_t> glyphs,
                                               bool subset, bool* is_subset) {
  if (is_subset != nullptr) *is_subset = false;
  if (subset) {
    std::vector<std::uint8_t> part = SubsetTrueType(data, face_index, glyphs);
    const std::size_t whole = WholeFontFileSize(data, face_index);
    // The subset wins when it is non-empty and either the whole size is unknown (0) or it is
    // smaller. A 40,000-byte subset against a 30,000-byte face returns the face.
    if (!part.empty() && (whole == 0 || part.size() < whole)) {
      if (is_subset != nullptr) *is_subset = true;
      return part;
    }
  }
  // This is also the path when subsetting is off or the subset is empty.
  return WholeFontFile(data, face_index);
}

}  // namespace km
