/*
 * Reads the table directories of single TrueType fonts and of collections, copies tables out,
 * writes single-font files and turns format 4 Unicode cmap subtables into (code, glyph) lists.
 * Every read goes through TkmFontReader, and its failures surface as EkmFontFormatError, which the
 * public functions catch and turn into an empty result. Lookups run as a chain: FaceCount checks
 * the header, FaceDirectoryOffset picks the directory, ReadFace reads it, and ReadTable and
 * ExtractFace copy table bytes the directory has already bounded. WriteSfnt lays out any table set
 * with padding and checksums, and ExtractFace feeds it a face filtered by FaceAlone.
 */
#include "kmTrueType.h"

#include <algorithm>

#include "kmFontReader.h"

namespace km {

namespace {

constexpr std::uint32_t kCollectionTag = TkmTag("ttcf");

// Appends high byte first, so 0x1234 becomes 0x12 then 0x34.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PutU16(out, static_cast<std::uint16_t>(v >> 16));
  PutU16(out, static_cast<std::uint16_t>(v));
}

// Overwrites four bytes in place, so the caller must already have room at at..at+3.
void SetU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

// The offset table is the version (4 bytes), numTables (2) and six bytes of search fields this
// skips. The 16-byte records start at offset + 12. Requiring each record's span here is what lets
// later callers take subspans without further checks.
TkmSfntFace ReadDirectory(const TkmFontReader& file, std::uint32_t offset) {
  TkmSfntFace face;
  face.DirectoryOffset = offset;
  face.Version = file.U32(offset);
  std::uint16_t count = file.U16(std::uint64_t(offset) + 4);
  std::uint64_t records = std::uint64_t(offset) + 12;
  file.Require(records, std::uint64_t(count) * 16);
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint64_t at = records + std::uint64_t(i) * 16;
    TkmTableRecord r{file.U32(at), file.U32(at + 4), file.U32(at + 8), file.U32(at + 12)};
    file.Require(r.Offset, r.Length);
    face.Tables.push_back(r);
  }
  return face;
}

// Visits every (code, glyph) of a format 4 subtable; `with_last` includes the
// code 0xFFFF. Segments must be in ascending order without overlap, which also
// bounds the work at 65,536 codes.
template <typename Visit>
void WalkFormat4(const TkmFontReader& sub, bool with_last, Visit visit) {
  if (sub.U16(0) != 4) throw EkmFontFormatError();
  // segCountX2 is the byte size of each of the four parallel arrays. endCode starts at 14, and a
  // 2-byte pad puts startCode at 16 + segCountX2.
  std::uint32_t seg_x2 = sub.U16(6);
  std::uint32_t seg_count = seg_x2 / 2;
  const std::uint64_t ends = 14, starts = 16 + std::uint64_t(seg_x2), deltas = starts + seg_x2,
                      ranges = deltas + seg_x2;
  // The idRangeOffset array is the last of the four consecutive arrays, so bounding it bounds the
  // ones before it.
  sub.Require(ranges, seg_x2);
  std::int64_t previous_end = -1;
  for (std::uint32_t i = 0; i < seg_count; ++i) {
    std::uint32_t end = sub.U16(ends + 2 * i), start = sub.U16(starts + 2 * i);
    std::uint16_t delta = sub.U16(deltas + 2 * i), range = sub.U16(ranges + 2 * i);
    // An empty segment is skipped without moving previous_end.
    if (start > end) continue;
    // previous_end starts at -1 so a first segment may start at code 0. A segment starting at or
    // before the last end throws, which keeps the visits at 65,536 or fewer.
    if (std::int64_t(start) <= previous_end) throw EkmFontFormatError();
    previous_end = end;
    // c is 32-bit so that a segment ending at 0xFFFF still ends the loop.
    for (std::uint32_t c = start; c <= end; ++c) {
      if (c == 0xFFFF && !with_last) break;
      std::uint16_t glyph;
      if (range == 0) {
        // The sum wraps modulo 65536, so c = 0x41 with delta 0xFFE3 gives glyph 0x24.
        glyph = static_cast<std::uint16_t>(c + delta);
      } else {
        // idRangeOffset counts from its own slot in the array, so the glyph entry lies at ranges +
        // 2i + range + 2(c - start). An entry of 0 stays glyph 0 and other entries get delta
        // added.
        std::uint16_t v = sub.U16(ranges + 2 * i + range + 2 * std::uint64_t(c - start));
        glyph = v == 0 ? 0 : static_cast<std::uint16_t>(v + delta);
      }
      visit(static_cast<std::uint16_t>(c), glyph);
    }
  }
}

// The format 4 subtable at `offset` of a cmap table, up to the table's end.
TkmFontReader Subtable(const TkmFontReader& cmap, std::uint32_t offset) {
  // The offset is clamped so that an offset past the table gives a zero length instead of an
  // unsigned wrap.
  return cmap.Slice(offset, cmap.Size() - std::min<std::uint64_t>(offset, cmap.Size()));
}

}  // namespace

// Linear scan that returns the first record with the tag, so a repeated tag hides the later
// records.
const TkmTableRecord* TkmSfntFace::Find(std::uint32_t tag) const {
  for (const TkmTableRecord& r : Tables) {
    if (r.Tag == tag) return &r;
  }
  return nullptr;
}

bool IsFontCollection(TkmFontData data) {
  TkmFontReader file(data);
  // The length is checked first, so data shorter than four bytes yields false rather than a throw.
  return file.Contains(0, 4) && file.U32(0) == kCollectionTag;
}

int FaceCount(TkmFontData data) {
  TkmFontReader file(data);
  // Fewer than 12 bytes counts as no face, even for a single font.
  if (!file.Contains(0, 12)) return 0;
  if (!IsFontCollection(data)) return 1;
  std::uint32_t count = file.U32(8);
  // The whole array of offsets must lie in the data, which lets FaceDirectoryOffset read its entry
  // unchecked.
  return file.Contains(12, std::uint64_t(count) * 4) ? static_cast<int>(count) : 0;
}

std::optional<std::uint32_t> FaceDirectoryOffset(TkmFontData data, int face_index) {
  if (face_index < 0 || face_index >= FaceCount(data)) return std::nullopt;
  if (!IsFontCollection(data)) return 0u;
  return TkmFontReader(data).U32(12 + 4 * std::uint64_t(face_index));
}

std::optional<TkmSfntFace> ReadFace(TkmFontData data, int face_index) {
  std::optional<std::uint32_t> offset = FaceDirectoryOffset(data, face_index);
  if (!offset) return std::nullopt;
  try {
    // Records that lead outside the data throw inside ReadDirectory and end up as nullopt here.
    return ReadDirectory(TkmFontReader(data), *offset);
  } catch (const EkmFontFormatError&) {
    return std::nullopt;
  }
}

std::vector<std::uint8_t> ReadTable(TkmFontData data, int face_index, std::uint32_t tag) {
  std::optional<TkmSfntFace> face = ReadFace(data, face_index);
  const TkmTableRecord* r = face ? face->Find(tag) : nullptr;
  if (r == nullptr) return {};
  std::span<const std::uint8_t> bytes = data.subspan(r->Offset, r->Length);  // checked by ReadFace
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// For bytes 01 02 03 04 05 the result is 0x01020304 + 0x05000000 = 0x06020304.
std::uint32_t TableChecksum(std::span<const std::uint8_t> bytes) {
  // Whole big-endian words, then the last partial word padded with zeros.
  std::uint32_t sum = 0;
  const std::size_t whole = bytes.size() & ~std::size_t(3);
  const std::uint8_t* p = bytes.data();
  for (std::size_t i = 0; i < whole; i += 4) {
    sum += (std::uint32_t{p[i]} << 24) | (std::uint32_t{p[i + 1]} << 16) | (std::uint32_t{p[i + 2]} << 8) | p[i + 3];
  }
  std::uint32_t last = 0;
  for (std::size_t i = whole; i < whole + 4; ++i) last = (last << 8) | (i < bytes.size() ? p[i] : 0);
  return whole == bytes.size() ? sum : sum + last;
}

std::vector<std::uint8_t> WriteSfnt(std::uint32_t version, std::vector<TkmTableData> tables) {
  // Records are sorted by the tag as an unsigned number, which is the first character's byte
  // first.
  std::sort(tables.begin(), tables.end(), [](const TkmTableData& a, const TkmTableData& b) { return a.Tag < b.Tag; });
  std::uint16_t count = static_cast<std::uint16_t>(tables.size());
  // power is the largest power of two not above count. For 11 tables that gives power 8, selector
  // 3, searchRange 128 and rangeShift 176 - 128 = 48.
  std::uint16_t power = 1, selector = 0;
  while (power * 2 <= count) {
    power *= 2;
    ++selector;
  }
  std::vector<std::uint8_t> out;
  PutU32(out, version);
  PutU16(out, count);
  PutU16(out, static_cast<std::uint16_t>(16 * power));
  PutU16(out, selector);
  PutU16(out, static_cast<std::uint16_t>(16 * count - 16 * power));
  std::size_t head_at = 0;
  bool has_head = false;
  // The first table's data begins after the 12-byte header and 16 bytes per record.
  std::uint32_t offset = 12 + 16 * std::uint32_t(count);
  for (TkmTableData& t : tables) {
    if (t.Tag == TkmTag("head") && t.Bytes.size() >= 12) {
      // The field is zeroed before both the table checksum and the file sum. head_at is where the
      // field will sit in the output.
      SetU32(t.Bytes, 8, 0);  // checkSumAdjustment counts as 0 in every checksum
      head_at = offset + 8;
      has_head = true;
    }
    PutU32(out, t.Tag);
    PutU32(out, TableChecksum(t.Bytes));
    PutU32(out, offset);
    PutU32(out, static_cast<std::uint32_t>(t.Bytes.size()));
    // Offsets advance by lengths padded to four bytes, matching the zero padding written in the
    // second loop.
    offset += static_cast<std::uint32_t>((t.Bytes.size() + 3) & ~std::size_t(3));
  }
  for (const TkmTableData& t : tables) {
    out.insert(out.end(), t.Bytes.begin(), t.Bytes.end());
    out.resize((out.size() + 3) & ~std::size_t(3), 0);
  }
  // The file is summed with the field at 0, and the field then takes the difference, so the file
  // sums to the constant. head's own record keeps the checksum computed with 0.
  if (has_head) SetU32(out, head_at, 0xB1B0AFBAu - TableChecksum(out));
  return out;
}

namespace {

// The face as it is written alone: its tables in directory order without a
// signature; nothing when it cannot be written alone (malformed, no table,
// or a tag given twice).
std::optional<TkmSfntFace> FaceAlone(TkmFontData data, int face_index) {
  std::optional<TkmSfntFace> face = ReadFace(data, face_index);
  if (!face || face->Tables.empty()) return std::nullopt;
  std::vector<TkmTableRecord> kept;
  for (const TkmTableRecord& r : face->Tables) {
    // A signature covers the file it came from, not the face written alone.
    if (r.Tag == TkmTag("DSIG")) continue;
    // A repeat is found by a scan of the tags kept so far. The whole face is refused rather than
    // one copy dropped.
    if (std::any_of(kept.begin(), kept.end(), [&](const TkmTableRecord& k) { return k.Tag == r.Tag; }))
      return std::nullopt;
    kept.push_back(r);
  }
  face->Tables = std::move(kept);
  return face;
}

}  // namespace

std::vector<std::uint8_t> ExtractFace(TkmFontData data, int face_index) {
  const std::optional<TkmSfntFace> face = FaceAlone(data, face_index);
  if (!face) return {};
  std::vector<TkmTableData> tables;
  for (const TkmTableRecord& r : face->Tables) {
    std::span<const std::uint8_t> bytes = data.subspan(r.Offset, r.Length);  // checked by ReadFace
    tables.push_back({r.Tag, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  }
  return WriteSfnt(face->Version, std::move(tables));
}

std::size_t ExtractedFaceSize(TkmFontData data, int face_index) {
  const std::optional<TkmSfntFace> face = FaceAlone(data, face_index);
  if (!face) return 0;
  // This mirrors WriteSfnt's layout. Tables of 5 and 8 bytes give 12 + 32 + 8 + 8 = 60.
  std::size_t size = 12 + 16 * face->Tables.size();
  for (const TkmTableRecord& r : face->Tables) size += (std::size_t{r.Length} + 3) & ~std::size_t(3);
  return size;
}

std::vector<TkmCharGlyph> ReadUnicodeCharMap(TkmFontData data, int face_index) {
  std::vector<std::uint8_t> cmap_bytes = ReadTable(data, face_index, TkmTag("cmap"));
  std::vector<TkmCharGlyph> map;
  try {
    TkmFontReader cmap(cmap_bytes);
    // A face without a cmap returns an empty map before any read can throw.
    if (cmap.Size() == 0) return map;
    std::uint16_t count = cmap.U16(2);
    for (std::uint16_t i = 0; i < count; ++i) {
      // Encoding records are 8 bytes each from byte 4: platform, encoding and a 32-bit subtable
      // offset.
      std::uint64_t at = 4 + 8 * std::uint64_t(i);
      std::uint16_t platform = cmap.U16(at), encoding = cmap.U16(at + 2);
      // Only the first (3,1) or (3,0) record is tried. If its subtable is not format 4, the throw
      // empties the map and no later record is tried.
      if (platform != 3 || (encoding != 1 && encoding != 0)) continue;
      WalkFormat4(Subtable(cmap, cmap.U32(at + 4)), false,
                  [&](std::uint16_t c, std::uint16_t g) { map.push_back({c, g}); });
      break;
    }
  } catch (const EkmFontFormatError&) {
    // Entries already pushed from a subtable that fails partway are dropped.
    map.clear();
  }
  return map;
}

std::vector<TkmCharGlyph> BuildGlyphCharTable(std::span<const std::uint8_t> cmap_bytes) {
  std::vector<TkmCharGlyph> table;
  try {
    TkmFontReader cmap(cmap_bytes);
    // Unlike ReadUnicodeCharMap, empty bytes throw on this read and give an empty table.
    std::uint16_t count = cmap.U16(2);
    std::optional<std::uint32_t> chosen;
    for (std::uint16_t i = 0; i < count; ++i) {
      std::uint64_t at = 4 + 8 * std::uint64_t(i);
      if (cmap.U16(at) != 3) continue;
      std::uint16_t encoding = cmap.U16(at + 2);
      // A (3,1) record ends the search. Each (3,0) overwrites the previous choice, so the last one
      // counts when no (3,1) exists.
      if (encoding == 1) {
        chosen = cmap.U32(at + 4);
        break;
      }
      if (encoding == 0) chosen = cmap.U32(at + 4);
    }
    if (!chosen || *chosen % 2 != 0 || *chosen >= cmap.Size()) return table;
    // Passing true keeps code 0xFFFF, which ReadUnicodeCharMap leaves out.
    WalkFormat4(Subtable(cmap, *chosen), true, [&](std::uint16_t c, std::uint16_t g) { table.push_back({c, g}); });
  } catch (const EkmFontFormatError&) {
    table.clear();
  }
  return table;
}

// Table order decides, so when several codes share a glyph the earliest segment's code is
// returned.
std::uint16_t CharOfGlyph(const std::vector<TkmCharGlyph>& table, std::uint16_t glyph) {
  for (const TkmCharGlyph& e : table) {
    if (e.Glyph == glyph) return e.Char;
  }
  return 0;
}

}  // namespace km
