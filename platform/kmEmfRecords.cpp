/*
 * Wraps a record slice in a typed view per record kind that reads fields at fixed offsets.
 * Constructing a view first has the TEmrView base check that the record holds the fixed fields,
 * then checks each array whose count the record announces, using 64-bit arithmetic for offsets and
 * products. Any failure goes through Lies, which throws EReadError. Array accessors rely on these
 * constructor checks for the ranges they read. Text and region parts are helper classes that share
 * the enclosing record's reader, so their offsets count from the record's start.
 */
#include "kmEmfRecords.h"

#include "kmEmfTypes.h"
#include "kmException.h"

namespace km::emf {

namespace {

// Every check failure in this file ends here, so all of them report the same prefix followed by
// the part that did not fit.
[[noreturn]] void Lies(const char* what) { throw EReadError(std::string("Record field exceeds the record: ") + what); }

// The 16-bit forms store each point as two 16-bit coordinates, 4 bytes instead of 8.
bool IsSmallPoly(std::uint32_t type) {
  return type == EMR_POLYBEZIER16 || type == EMR_POLYGON16 || type == EMR_POLYLINE16 || type == EMR_POLYBEZIERTO16 ||
         type == EMR_POLYLINETO16 || type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16 ||
         type == EMR_POLYDRAW16;
}

}  // namespace

// Checks only the fixed part; arrays are left to each subclass's constructor.
TEmrView::TEmrView(const TEmfRecord& rec, std::size_t fixedSize) : r_(rec.Reader()), type_(rec.Type) {
  if (!r_.Has(0, fixedSize)) Lies("fixed fields");
}

TEmrDib TEmrView::Dib(std::size_t usage, std::size_t offBmi) const {
  return TEmrDib{r_.U32(usage), r_.U32(offBmi), r_.U32(offBmi + 4), r_.U32(offBmi + 8), r_.U32(offBmi + 12)};
}

// Comparing against the bytes left after off, instead of adding the array length to off, keeps the
// test free of wraparound once off is known to be inside. Example: a 100-byte record with off 28,
// count 10 and elem 8 needs 80 bytes but has 72, so it throws.
void TEmrView::RequireArray(std::uint64_t off, std::uint64_t count, std::uint64_t elem, const char* what) const {
  // count < 2^32 and elem is small: the product cannot overflow.
  if (off > r_.Size() || count * elem > r_.Size() - off) Lies(what);
}

// ---- poly records

TEmrPoly::TEmrPoly(const TEmfRecord& rec) : TEmrView(rec, 28), small_(IsSmallPoly(rec.Type)), count_(r_.U32(24)) {
  // Example: EMR_POLYLINE16 with count 3 needs 28 + 3 * 4 = 40 bytes.
  RequireArray(28, count_, small_ ? 4 : 8, "points");
}

std::vector<TPoint> TEmrPoly::Points() const {
  std::vector<TPoint> points(count_);
  for (std::uint32_t i = 0; i < count_; ++i) points[i] = Point(i);
  return points;
}

TEmrPolyPoly::TEmrPolyPoly(const TEmfRecord& rec)
    : TEmrView(rec, 32), small_(IsSmallPoly(rec.Type)), figures_(r_.U32(24)), total_(r_.U32(28)) {
  RequireArray(32, figures_, 4, "figure counts");
  // The points start right after the figure counts; with 2 figures they begin at 40.
  points_ = 32 + std::size_t{figures_} * 4;
  RequireArray(points_, total_, small_ ? 4 : 8, "points");
  // The sum is 64-bit, so many large counts cannot wrap around to match total_.
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < figures_; ++i) sum += FigureCount(i);
  if (sum != total_) Lies("figure counts that do not add up to the points");
}

std::vector<std::uint32_t> TEmrPolyPoly::FigureCounts() const {
  std::vector<std::uint32_t> counts(figures_);
  for (std::uint32_t i = 0; i < figures_; ++i) counts[i] = FigureCount(i);
  return counts;
}

std::vector<TPoint> TEmrPolyPoly::Points() const {
  std::vector<TPoint> points(total_);
  for (std::uint32_t i = 0; i < total_; ++i) points[i] = Point(i);
  return points;
}

TEmrPolyDraw::TEmrPolyDraw(const TEmfRecord& rec)
    : TEmrView(rec, 28), small_(IsSmallPoly(rec.Type)), count_(r_.U32(24)) {
  const std::size_t unit = small_ ? 4 : 8;
  // Each point brings one type byte, so unit + 1 bytes per point covers both arrays at once.
  // Example: 5 32-bit points need 45 bytes from 28, and their types start at 68.
  RequireArray(28, count_, unit + 1, "points and their types");
  types_ = 28 + std::size_t{count_} * unit;
}

// ---- transforms and pens

TEmrXForm::TEmrXForm(const TEmfRecord& rec) : TEmrView(rec, rec.Type == EMR_MODIFYWORLDTRANSFORM ? 36 : 32) {}

// Style entries are counted and checked only for PS_USERSTYLE; for other styles entries_ stays 0
// and StyleEntries returns an empty vector.
TEmrExtCreatePen::TEmrExtCreatePen(const TEmfRecord& rec) : TEmrView(rec, 52) {
  if ((Style() & PS_STYLE_MASK) == PS_USERSTYLE) {
    entries_ = r_.U32(48);
    RequireArray(52, entries_, 4, "style entries");
  }
}

// Reads the four bitmap fields at 12, 16, 20 and 24, with no usage field among them, so Dib(usage,
// offBmi) is not used.
TEmrDib TEmrExtCreatePen::Bitmap() const {
  // The pen's brush bitmap is always DIB_RGB_COLORS.
  return TEmrDib{DIB_RGB_COLORS, r_.U32(12), r_.U32(16), r_.U32(20), r_.U32(24)};
}

std::vector<std::uint32_t> TEmrExtCreatePen::StyleEntries() const {
  std::vector<std::uint32_t> entries(entries_);
  for (std::uint32_t i = 0; i < entries_; ++i) entries[i] = r_.U32(52 + 4 * std::size_t{i});
  return entries;
}

TEmrCreatePalette::TEmrCreatePalette(const TEmfRecord& rec) : TEmrView(rec, 16) {
  // The count is 16-bit, so at most 65535 entries of 4 bytes are asked for.
  RequireArray(16, Count(), 4, "palette entries");
}

// Reads at most 32 units from offset 40, ending at 104, the fixed size the constructor checked; a
// name without a NUL stops after 32 units.
std::u16string TEmrFont::FaceName() const {
  std::u16string name;
  for (std::size_t i = 0; i < 32; ++i) {
    const char16_t c = r_.U16(40 + 2 * i);
    if (c == 0) break;
    name += c;
  }
  return name;
}

// ---- text

TEmrText::TEmrText(const ByteReader& record, std::size_t at, bool wide)
    : r_(record),
      ref_{record.I32(at), record.I32(at + 4)},
      chars_(record.U32(at + 8)),
      offString_(record.U32(at + 12)),
      options_(record.U32(at + 16)),
      rect_(ReadEmfRect(record, at + 20)),
      wide_(wide) {
  // The owning view has already checked the 40 bytes from at, which these reads use.
  const std::uint32_t offDx = record.U32(at + 36);
  hasDx_ = offDx != 0;
  // hasDx_ follows the raw offset, while reads use the offset rounded down to a multiple of 4:
  // 0x4E becomes 0x4C.
  offDx_ = offDx & ~std::size_t{3};
  dxStep_ = (options_ & ETO_PDY) ? 8 : 4;
  // An empty string needs no checks, whatever its offsets hold.
  if (chars_ == 0) return;
  // Has(offString_, 0) confirms the offset is not past the record, so the subtraction cannot wrap,
  // and the product is 64-bit.
  if (!r_.Has(offString_, 0) || std::uint64_t{chars_} * (wide ? 2 : 1) > r_.Size() - offString_) Lies("string");
  // With ETO_PDY each character has an x and a y advance, 8 bytes each; for example, 10 characters
  // need 80 bytes from offDx_.
  if (hasDx_ && (offDx_ > r_.Size() || std::uint64_t{chars_} * dxStep_ > r_.Size() - offDx_)) Lies("advances");
}

std::vector<char16_t> TEmrText::Units() const {
  std::vector<char16_t> units(chars_);
  for (std::uint32_t k = 0; k < chars_; ++k) units[k] = Char(k);
  return units;
}

std::vector<std::int32_t> TEmrText::Advances() const {
  if (!hasDx_) return {};
  std::vector<std::int32_t> dx(chars_);
  for (std::uint32_t k = 0; k < chars_; ++k) dx[k] = Dx(k);
  return dx;
}

TEmrExtTextOut::TEmrExtTextOut(const TEmfRecord& rec)
    : TEmrView(rec, 76), text_(r_, 36, rec.Type == EMR_EXTTEXTOUTW) {}

TEmrPolyTextOut::TEmrPolyTextOut(const TEmfRecord& rec) : TEmrView(rec, 40) {
  const std::uint32_t count = r_.U32(36);
  // Each EMRTEXT takes 40 bytes, so this covers every TEmrText's fixed fields before they are
  // built; their strings and advances are then checked by TEmrText.
  RequireArray(40, count, 40, "texts");
  texts_.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) texts_.emplace_back(r_, 40 + 40 * std::size_t{i}, rec.Type == EMR_POLYTEXTOUTW);
}

TEmrSmallTextOut::TEmrSmallTextOut(const TEmfRecord& rec) : TEmrView(rec, 36), chars_(r_.U32(16)) {
  small_ = (Options() & ETO_SMALL_CHARS) != 0;
  // Without ETO_NO_RECT, a 16-byte rectangle at 36 comes first, which puts the string at 52.
  string_ = HasRect() ? 52 : 36;
  RequireArray(string_, chars_, small_ ? 1 : 2, "string");
}

std::vector<char16_t> TEmrSmallTextOut::Units() const {
  std::vector<char16_t> units(chars_);
  for (std::uint32_t k = 0; k < chars_; ++k) units[k] = Char(k);
  return units;
}

// ---- regions

TEmrRegion::TEmrRegion(const ByteReader& record, std::size_t offset, std::size_t length) {
  // Checked before Sub so that the subtraction below cannot wrap.
  if (length < 32) Lies("region header");
  r_ = record.Sub(offset, length);
  count_ = r_.U32(8);
  // After the 32-byte header come 16 bytes per rectangle, so a length of 64 fits 2 rectangles.
  if (std::uint64_t{count_} * 16 > length - 32) Lies("region rectangles");
}

std::vector<TRect> TEmrRegion::Rects() const {
  std::vector<TRect> rects(count_);
  for (std::uint32_t i = 0; i < count_; ++i) rects[i] = Rect(i);
  return rects;
}

// Each kind's region starts right after its fixed fields: EMR_FILLRGN adds a brush at 28, and
// EMR_FRAMERGN adds a brush and a stroke size up to 40. The same value is the fixed size given to
// TEmrView, so the region length at 24 and the brush fields are in reach.
std::size_t TEmrRegionRecord::RegionOffset(std::uint32_t type) {
  switch (type) {
    case EMR_FILLRGN: return 32;
    case EMR_FRAMERGN: return 40;
    default: return 28;
  }
}

TEmrRegionRecord::TEmrRegionRecord(const TEmfRecord& rec)
    : TEmrView(rec, RegionOffset(rec.Type)), region_(r_, RegionOffset(rec.Type), r_.U32(24)) {}

std::uint32_t TEmrRegionRecord::Brush() const {
  return type_ == EMR_FILLRGN || type_ == EMR_FRAMERGN ? r_.U32(28) : 0;
}

TSize TEmrRegionRecord::Stroke() const { return type_ == EMR_FRAMERGN ? Size32(32) : TSize{0, 0}; }

namespace {
// An empty region stands in for the one a clip reset does not carry.
TEmrRegion ClipRegion(const ByteReader& r) {
  static const std::uint8_t kEmpty[32] = {};
  const std::uint32_t length = r.U32(8);
  // The zero-filled 32-byte buffer gives a region with no rectangles, so Region() stays valid when
  // HasRegion() is false.
  if (length == 0) return TEmrRegion(ByteReader(kEmpty), 0, sizeof kEmpty);
  // The region data follows the 16 bytes of type, size, length and mode.
  return TEmrRegion(r, 16, length);
}
}  // namespace

TEmrExtSelectClipRgn::TEmrExtSelectClipRgn(const TEmfRecord& rec) : TEmrView(rec, 16), region_(ClipRegion(r_)) {}

// ---- bitmaps

namespace {
// The stretching records add the source extent at 100 and 104; EMR_MASKBLT adds mask fields up to
// 128.
std::size_t BltSize(std::uint32_t type) {
  switch (type) {
    case EMR_BITBLT: return 100;
    case EMR_MASKBLT: return 128;
    default: return 108;  // EMR_STRETCHBLT, EMR_ALPHABLEND, EMR_TRANSPARENTBLT
  }
}
}  // namespace

TEmrBlt::TEmrBlt(const TEmfRecord& rec)
    : TEmrView(rec, BltSize(rec.Type)),
      stretches_(rec.Type == EMR_STRETCHBLT || rec.Type == EMR_ALPHABLEND || rec.Type == EMR_TRANSPARENTBLT) {}

// EMR_BITBLT and EMR_MASKBLT hold no source extent, so the destination's extent is used.
std::int32_t TEmrBlt::CxSrc() const { return stretches_ ? r_.I32(100) : CxDest(); }
std::int32_t TEmrBlt::CySrc() const { return stretches_ ? r_.I32(104) : CyDest(); }

// Unlike Dib(), this record keeps the usage after the offsets, at 64.
TEmrDib TEmrDibRecord::Source() const {
  return TEmrDib{r_.U32(64), r_.U32(48), r_.U32(52), r_.U32(56), r_.U32(60)};
}

TEmrGradientFill::TEmrGradientFill(const TEmfRecord& rec)
    : TEmrView(rec, 36), vertices_(r_.U32(24)), shapes_(r_.U32(28)) {
  // Vertices are 16 bytes each, and the indexes follow them: 4 vertices put the indexes at 100.
  RequireArray(36, vertices_, 16, "vertices");
  indexes_ = 36 + std::size_t{vertices_} * 16;
  RequireArray(indexes_, shapes_, Corners() * 4, "vertex indexes");
  // Checking each index against vertices_ here lets callers pass Index() to Vertex() without a
  // bounds test.
  for (std::uint32_t s = 0; s < shapes_; ++s)
    for (int c = 0; c < Corners(); ++c)
      if (Index(s, c) >= vertices_) Lies("vertex index");
}

TEmrGradientFill::TVertex TEmrGradientFill::Vertex(std::uint32_t i) const {
  const std::size_t o = 36 + 16 * std::size_t{i};
  // Colours are 16 bits per channel, and TVertex::Color keeps the high byte of each.
  return TVertex{r_.I32(o), r_.I32(o + 4), r_.U16(o + 8), r_.U16(o + 10), r_.U16(o + 12), r_.U16(o + 14)};
}

}  // namespace km::emf
