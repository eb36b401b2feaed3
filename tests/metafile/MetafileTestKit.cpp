/*
 * Builds EMF byte streams for tests and turns the items an engine produces into short text lines
 * to compare against. EmfBuilder adds records to body_ and counts them in records_. Bytes then
 * puts an 88-byte header in front, can add an EOF record, and patches the total size last. The
 * free helpers return the 32-bit payload words that Rec writes after a record's type and size.
 * ItemsFixture starts an engine document, runs the metafile processor on built bytes and, through
 * Describe, reports only the items that run appended. RecordOnCanvas goes the other way and draws
 * through a canvas to get metafile data.
 */
#include "MetafileTestKit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kmByteReader.h"
#include "kmEmfTypes.h"

namespace km::test {

using namespace km::emf;

// Forwards to the vector overload, so brace lists and computed word vectors share one encoder.
EmfBuilder& EmfBuilder::Rec(std::uint32_t type, std::initializer_list<std::int64_t> words) {
  return Rec(type, std::vector<std::int64_t>(words));
}

// The size is 8 header bytes plus 4 per word, so three words give 20. Each word is cast to 32
// bits, so -1 is written as 0xFFFFFFFF. records_ later feeds the header's record count.
EmfBuilder& EmfBuilder::Rec(std::uint32_t type, const std::vector<std::int64_t>& words) {
  ByteWriter w(body_);
  w.U32(type);
  w.U32(static_cast<std::uint32_t>(8 + 4 * words.size()));
  for (std::int64_t v : words) w.U32(static_cast<std::uint32_t>(v));
  ++records_;
  return *this;
}

// xy holds x,y pairs, so count is half its length. The size is 8 header bytes, 16 for the zeroed
// bounds, 4 for the count and 4 per point (two 16-bit values); three points give 40.
EmfBuilder& EmfBuilder::Poly16(std::uint32_t type, std::initializer_list<std::int16_t> xy) {
  ByteWriter w(body_);
  const std::uint32_t count = static_cast<std::uint32_t>(xy.size() / 2);
  w.U32(type);
  w.U32(28 + 4 * count);
  for (int i = 0; i < 4; ++i) w.I32(0);
  w.U32(count);
  for (std::int16_t v : xy) w.I16(v);
  ++records_;
  return *this;
}

// The declared size is written as given, whatever the payload is. If it exceeds 8 + 4 per word,
// zeros pad up to it. If it is smaller, every word is still written, so the bytes run past the
// stated size.
EmfBuilder& EmfBuilder::Lying(std::uint32_t type, std::uint32_t size, std::initializer_list<std::int64_t> words) {
  ByteWriter w(body_);
  w.U32(type);
  w.U32(size);
  std::size_t written = 8;
  for (std::int64_t v : words) {
    w.U32(static_cast<std::uint32_t>(v));
    written += 4;
  }
  if (size > written) w.Zeros(size - written);
  ++records_;
  return *this;
}

std::vector<std::uint8_t> EmfBuilder::Bytes(bool eof) const {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  w.U32(EMR_HEADER);
  w.U32(88);
  // Bounds stay zero while frame_ supplies the frame that follows.
  for (int i = 0; i < 4; ++i) w.I32(0);  // bounds
  for (std::int32_t v : {frame_.Left, frame_.Top, frame_.Right, frame_.Bottom}) w.I32(v);
  w.U32(ENHMETA_SIGNATURE);
  // Version word, written as 0x10000.
  w.U32(0x10000);
  // The byte count sits at offset 48 (type 4, size 4, bounds 16, frame 16, signature 4, version 4)
  // and is filled in once the full length is known.
  w.U32(0);  // bytes, patched below
  // Counts the header itself, plus the EOF record when eof is set.
  w.U32(records_ + (eof ? 2 : 1));
  // Handle count, followed by a reserved 16-bit zero.
  w.U16(handles_);
  w.U16(0);
  // Description length and offset are both zero, so no description string follows.
  w.U32(0);  // description
  w.U32(0);
  w.U32(0);  // palette entries
  w.I32(1920);  // reference device: 1920 x 1440 pixels on 508 x 381 mm (96 per inch)
  w.I32(1440);
  w.I32(508);
  w.I32(381);
  // The fields above add up to 88 bytes, matching the declared header size, so body records start
  // at offset 88.
  w.Bytes(body_);
  if (eof) {
    // EOF record: type, size 20, no palette entries, palette offset 16, and a trailing copy of the
    // size.
    w.U32(EMR_EOF);
    w.U32(20);
    w.U32(0);
    w.U32(16);
    w.U32(20);
  }
  // Patched last, because the total is only known after the body and optional EOF are appended.
  w.PatchU32(48, static_cast<std::uint32_t>(out.size()));
  return out;
}

// Copies the float's bit pattern into a word for record payloads; 1.0f becomes 0x3F800000.
std::int64_t F(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The region header is 32 bytes: header size 32, type 1, rectangle count, 16 bytes per rectangle,
// and the bounding box. The rectangles follow it. The bound is the union; for {0,0,10,10} and
// {5,5,20,8} it is 0,0,20,10. An empty list gives a zero bound and no rectangles.
std::vector<std::int64_t> RegionWords(const std::vector<TRect>& rects) {
  TRect bound = rects.empty() ? TRect{} : rects.front();
  for (const TRect& r : rects) {
    bound.Left = std::min(bound.Left, r.Left);
    bound.Top = std::min(bound.Top, r.Top);
    bound.Right = std::max(bound.Right, r.Right);
    bound.Bottom = std::max(bound.Bottom, r.Bottom);
  }
  std::vector<std::int64_t> words = {32, 1, static_cast<std::int64_t>(rects.size()),
                                     static_cast<std::int64_t>(rects.size() * 16), bound.Left, bound.Top,
                                     bound.Right, bound.Bottom};
  for (const TRect& r : rects) words.insert(words.end(), {r.Left, r.Top, r.Right, r.Bottom});
  return words;
}

// Words are: handle, height, width 0, escapement written twice, weight, then one word packing
// italic, underline, strike-out and charset into bytes 0 to 3. The face name is cut to 31 units
// and zero-padded to 32, so a terminator is always present. It is packed two UTF-16 units per
// word, giving 16 words and 24 words in all.
std::vector<std::int64_t> FontWords(std::uint32_t handle, std::int32_t height, const std::u16string& face,
                                    std::int32_t weight, std::int32_t escapement, bool italic, bool underline,
                                    bool strikeOut, std::uint8_t charset) {
  std::vector<std::int64_t> w = {handle, height, 0, escapement, escapement, weight};
  w.push_back((italic ? 1 : 0) | (underline ? 1 << 8 : 0) | (strikeOut ? 1 << 16 : 0) | (charset << 24));
  w.push_back(0);  // precisions, quality, pitch and family
  std::u16string name = face.substr(0, 31);
  name.resize(32, u'\0');
  for (std::size_t i = 0; i < 32; i += 2) w.push_back(name[i] | (static_cast<std::int64_t>(name[i + 1]) << 16));
  return w;
}

// Leads with zero bounds, graphics mode 1 and x/y scales of 1.0, then the text block: reference
// point, character count, string offset, options, rectangle and dx offset.
std::vector<std::int64_t> TextWords(std::int32_t x, std::int32_t y, const std::u16string& text, bool wide,
                                    std::uint32_t options, const std::vector<std::int32_t>& dx, const TRect& rect) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    // Narrow text keeps only the low byte of each unit; wide text adds the high byte after it,
    // little-endian.
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    if (wide) bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  while (bytes.size() % 4 != 0) bytes.push_back(0);
  // 76 is the 8-byte record header plus the 17 fixed words above (68 bytes).
  const std::uint32_t offString = 76;
  // dx values follow the padded string; wide "Hi" takes 4 bytes, so offDx is 80. With no dx the
  // offset is zero.
  const std::uint32_t offDx = dx.empty() ? 0 : offString + static_cast<std::uint32_t>(bytes.size());
  std::vector<std::int64_t> w = {0, 0, -1, -1, 1, F(1.0f), F(1.0f), x, y, static_cast<std::int64_t>(text.size()),
                                 offString, options, rect.Left, rect.Top, rect.Right, rect.Bottom, offDx};
  // The string is padded to a multiple of 4 above, so each group of four bytes is complete.
  for (std::size_t i = 0; i < bytes.size(); i += 4)
    w.push_back(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (static_cast<std::int64_t>(bytes[i + 3]) << 24));
  for (std::int32_t d : dx) w.push_back(d);
  return w;
}

// A referencePpi of zero or less picks the constructor without a resolution.
std::vector<std::uint8_t> RecordOnCanvas(const std::function<void(TMetafileCanvas&)>& draw, int width,
                                         int height, int referencePpi) {
  TMetafile mf;
  mf.SetWidth(width);
  mf.SetHeight(height);
  {
    std::unique_ptr<TMetafileCanvas> canvas = referencePpi > 0 ? std::make_unique<TMetafileCanvas>(mf, referencePpi)
                                                               : std::make_unique<TMetafileCanvas>(mf);
    draw(*canvas);
  }
  return mf.Data();
}

// Sets the same X and Y input resolution, pixel units and page reference point, then starts the
// document so Run can append items to it.
ItemsFixture::ItemsFixture(int inputRes) {
  Engine.SetInputXRes(inputRes);
  Engine.SetInputYRes(inputRes);
  Engine.SetMeasurementUnit(TkmUnitType::muPixels);
  Engine.SetReferencePoint(TkmReferencePoint::rpPage);
  Engine.SetFileName(dir_.File("items"));
  Engine.BeginDoc();
}

ItemsFixture::~ItemsFixture() {
  // Ends the document only if it is still open, so a test that already ended it does not end it
  // again.
  if (Engine.GetIsDocumentStarted()) Engine.EndDoc();
}

// Remembers the list length before processing, so only items appended by this run are described.
// The processor's return value is kept in LastResult, and CombineCharsToSentence is applied afresh
// on each call.
std::vector<std::string> ItemsFixture::Run(const std::vector<std::uint8_t>& emf, double x, double y) {
  TkmItemList& list = Items();
  const std::size_t before = list.size();
  TkmMetafileProcessor processor(Engine);
  processor.SetCombineCharsToSentence(CombineCharsToSentence);
  LastResult = processor.Execute(emf, x, y);
  std::vector<std::string> lines;
  for (std::size_t i = before; i < list.size(); ++i) lines.push_back(Describe(*list[i]));
  return lines;
}

namespace {

// Formats with two decimals, then drops trailing zeros and a bare point: 2.50 becomes "2.5" and
// 3.00 becomes "3". -0.001 rounds to "-0.00" and ends as "0". Infinities also print as "nan".
std::string Num(double v) {
  if (!std::isfinite(v)) return "nan";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// Only the low 24 bits are shown, as six upper-case hex digits.
std::string Hex(std::uint32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06X", c & 0xFFFFFF);
  return buf;
}

std::string Points(const std::vector<TkmPoint>& points) {
  std::string s;
  for (const TkmPoint& p : points) s += " " + Num(p.X) + "," + Num(p.Y);
  return s;
}

// Indexed by the enum's value, so this order must match the enumeration.
const char* ShapeName(TkmShapeType t) {
  static const char* names[] = {"Line", "Rectangle", "RoundRect", "Ellipse", "Polygon",
                                "PolyLine", "Arc", "Chord", "Pie", "PolyBezier"};
  return names[static_cast<int>(t)];
}

// Same rule as ShapeName: the array order must match TkmPathOperation.
const char* PathName(TkmPathOperation op) {
  static const char* names[] = {"Begin", "End", "CloseFigure", "Abort", "Fill", "StrokeAndFill", "Stroke",
                                "SelectClip"};
  return names[static_cast<int>(op)];
}

// Only these shapes have their brush included by Describe.
bool Closed(TkmShapeType t) {
  return t == TkmShapeType::stRectangle || t == TkmShapeType::stRoundRect || t == TkmShapeType::stEllipse ||
         t == TkmShapeType::stPolygon || t == TkmShapeType::stChord || t == TkmShapeType::stPie;
}

std::string Rect(const TkmIntRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

}  // namespace

// Produces "P", the colour, "/", the width and a style suffix (empty for the first style), then
// any dash lengths in brackets, such as "P0000FF/2/dash[3 1]".
std::string DescribePen(const TPen& pen) {
  static const char* styles[] = {"", "/dash", "/dot", "/dashdot", "/dashdotdot", "/clear", "/inside", "/user", "/alt"};
  std::string out = "P" + Hex(pen.GetColor()) + "/" + std::to_string(pen.GetWidth()) + styles[static_cast<int>(pen.GetStyle())];
  if (!pen.GetDashes().empty()) {
    out += "[";
    for (std::size_t i = 0; i < pen.GetDashes().size(); ++i) out += (i ? " " : "") + Num(pen.GetDashes()[i]);
    out += "]";
  }
  return out;
}

std::string DescribeBrush(const TBrush& brush) {
  static const char* styles[] = {"", "/clear", "/horz", "/vert", "/fdiag", "/bdiag", "/cross", "/dcross"};
  return "B" + Hex(brush.GetColor()) + styles[static_cast<int>(brush.GetStyle())];
}

// Shows only the first line of text. Optional parts (advances, clip, non-clear brush,
// right-to-left, wide) appear only when set, so plain items stay short.
std::string DescribeText(const TkmTextItem& item) {
  const TFont& f = item.GetFont();
  std::string out = "Text '" + Narrow(item.GetLines().Count() ? item.GetLines().Get(0) : std::u16string()) + "' at " +
                    Num(item.GetX()) + "," + Num(item.GetY()) + " font " + Narrow(f.GetName()) + "/" +
                    std::to_string(f.GetSize());
  if (f.IsBold()) out += "/b";
  if (f.IsItalic()) out += "/i";
  if (f.GetStyle().Contains(TFontStyle::fsUnderline)) out += "/u";
  if (f.GetStyle().Contains(TFontStyle::fsStrikeOut)) out += "/s";
  out += " angle " + std::to_string(item.GetRotationAngle());
  const TkmHAlignment a = item.GetAlignment();
  out += std::string(" align ") + (a == TkmHAlignment::haRight ? "r" : a == TkmHAlignment::haCenter ? "c" : "l");
  if (!item.GetCharSpaceArray().empty()) {
    out += " adv";
    for (double d : item.GetCharSpaceArray()) out += " " + Num(d);
  }
  if (item.GetIsClipRect()) {
    const TkmRect& r = item.GetClipRect();
    out += " clip " + Num(r.Left) + "," + Num(r.Top) + "," + Num(r.Right) + "," + Num(r.Bottom);
  }
  if (item.GetBrush().GetStyle() != TBrushStyle::bsClear) out += " " + DescribeBrush(item.GetBrush());
  if (item.GetBiDiMode() != TBiDiMode::bdLeftToRight) out += " rtl";
  if (item.GetIsWideString()) out += " wide";
  return out;
}

// Tries each item type in turn, and the first cast that succeeds decides the format; anything
// unmatched prints as "Other".
std::string Describe(const TkmDocumentItem& item) {
  if (auto* s = dynamic_cast<const TkmShapeItem*>(&item)) {
    std::string out = ShapeName(s->GetShapeType()) + Points(s->GetPoints()) + " " + DescribePen(s->GetPen());
    if (Closed(s->GetShapeType()) && s->GetBrush()) out += " " + DescribeBrush(*s->GetBrush());
    return out;
  }
  if (auto* ps = dynamic_cast<const TkmPolyShapeItem*>(&item)) {
    std::string out = "PolyShape";
    for (const auto& shape : ps->GetShapes()) out += " [" + Describe(*shape) + "]";
    return out;
  }
  if (auto* pp = dynamic_cast<const TkmPolyPolygonItem*>(&item)) {
    std::string out = "PolyPolygon";
    for (int n : pp->GetNoPoints()) out += " " + std::to_string(n);
    out += " :" + Points(pp->GetPointArray()) + (pp->GetFillAlternate() ? " alternate" : " winding");
    return out;
  }
  if (auto* pd = dynamic_cast<const TkmPolyDrawItem*>(&item)) {
    std::string out = "PolyDraw" + Points(pd->GetPoints()) + " ops";
    for (std::uint8_t op : pd->GetOperations()) out += " " + std::to_string(op);
    return out;
  }
  if (auto* path = dynamic_cast<const TkmPathItem*>(&item)) {
    std::string out = std::string("Path ") + PathName(path->GetPathOperation());
    if (path->GetPathOperation() == TkmPathOperation::poSelectClipPath) out += " mode" + std::to_string(path->GetMode());
    if (path->GetPathOperation() == TkmPathOperation::poFillPath ||
        path->GetPathOperation() == TkmPathOperation::poStrokeAndFillPath)
      out += path->GetFillAlternate() ? " alternate" : " winding";
    return out;
  }
  if (auto* clip = dynamic_cast<const TkmClipItem*>(&item)) {
    std::string out = "Clip";
    // Restoring clips print no mode, other clips print their mode after the rectangles.
    if (clip->GetRestore()) out += " restore";
    for (int i = 0; i < clip->GetNoRects(); ++i) out += " " + Rect(clip->GetRects(i));
    if (!clip->GetRestore()) out += " mode" + std::to_string(clip->GetMode());
    if (clip->GetFromInsert()) out += " insert";
    return out;
  }
  if (auto* text = dynamic_cast<const TkmTextItem*>(&item)) return DescribeText(*text);
  if (auto* image = dynamic_cast<const TkmImageItem*>(&item)) {
    std::string out = "Image " + Num(image->GetX()) + "," + Num(image->GetY()) + " " + Num(image->GetWidth()) + "x" +
                      Num(image->GetHeight()) + " #" + std::to_string(image->GetIndexNo());
    const TkmImageSettings& s = image->GetSettings();
    if (s.GetOpacity() < 100) out += " opacity" + std::to_string(s.GetOpacity());
    if (s.GetTransparent()) out += " transparent";
    if (!image->GetIsFromMetafile()) out += " not-from-metafile";
    return out;
  }
  // A true status prints "EOF", any other prints "EOF open".
  if (auto* eof = dynamic_cast<const TkmEOFItem*>(&item)) return eof->GetStatus() ? "EOF" : "EOF open";
  return "Other";
}

// ---- Bitmap records -------------------------------------------------------------

// A 24-bit DIB of the rows (top row first), stored bottom-up or top-down.
Dib Dib24(const ColorRows& rows, bool topDown) {
  // The width comes from the first row, so rows must not be empty, and every row needs at least
  // that many entries.
  TBitmap b(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), TPixelFormat::pf24bit);
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < rows[y].size(); ++x) b.SetPixel(static_cast<int>(x), static_cast<int>(y), rows[y][x]);
  Dib d;
  b.SaveToDib(d.info, d.bits);
  if (topDown) {
    // Offset 8 of the header is the height; making it negative marks a top-down DIB. The saved
    // rows are then reversed so that the first stored row is the top one.
    ByteWriter(d.info).PatchU32(8, static_cast<std::uint32_t>(-b.GetHeight()));
    TBytes flipped;
    const std::size_t stride = static_cast<std::size_t>(b.GetStride());
    for (std::size_t y = rows.size(); y-- > 0;)
      flipped.insert(flipped.end(), d.bits.begin() + static_cast<std::ptrdiff_t>(y * stride),
                     d.bits.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
    d.bits = flipped;
  }
  return d;
}

// A 32-bit DIB whose fourth byte is the given alpha (premultiplied colours).
Dib Dib32(const ColorRows& rows, const std::vector<std::vector<int>>& alpha) {
  TBitmap b(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), TPixelFormat::pf32bit);
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      b.SetPixel(static_cast<int>(x), static_cast<int>(y), rows[y][x]);
      // Writes the alpha into the fourth byte of each pixel after SetPixel has set the colour.
      // Colours are stored as given and not multiplied here.
      b.ScanLine(static_cast<int>(y))[x * 4 + 3] = static_cast<std::uint8_t>(alpha[y][x]);
    }
  Dib d;
  b.SaveToDib(d.info, d.bits);
  return d;
}

namespace {

// Packs bytes into little-endian words and zero-fills a short last word, so 5 bytes give 2 words.
std::vector<std::int64_t> Words(const TBytes& bytes) {
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4 && i + k < bytes.size(); ++k) v |= static_cast<std::uint32_t>(bytes[i + k]) << (8 * k);
    out.push_back(v);
  }
  return out;
}

// Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8.
std::uint32_t Padded(std::size_t n) { return static_cast<std::uint32_t>((n + 3) & ~std::size_t{3}); }

// Header and bits are each padded to whole words separately, which is why the bits offsets add
// Padded(info.size()) to the header offset.
void Append(std::vector<std::int64_t>& w, const Dib& d) {
  for (std::int64_t v : Words(d.info)) w.push_back(v);
  for (std::int64_t v : Words(d.bits)) w.push_back(v);
}

}  // namespace

// EMR_STRETCHDIBITS; the source rectangle defaults to the whole bitmap.
std::vector<std::int64_t> StretchDIBits(int x, int y, int cx, int cy, const Dib& d, std::uint32_t rop,
                                        std::array<int, 4> src, std::uint32_t usage) {
  // 80 is 8 header bytes plus 18 fixed words. A negative source width or height takes the DIB's
  // own dimension, and ReadDibInfo is only called in that case.
  const std::uint32_t offBmi = 80, offBits = offBmi + Padded(d.info.size());
  const int w = src[2] < 0 ? ReadDibInfo(d.info).Width : 0, h = src[3] < 0 ? ReadDibInfo(d.info).Height : 0;
  std::vector<std::int64_t> words = {x, y, x + cx, y + cy, x, y, src[0], src[1], src[2] < 0 ? w : src[2],
                                     src[3] < 0 ? h : src[3], offBmi, static_cast<std::int64_t>(d.info.size()), offBits,
                                     static_cast<std::int64_t>(d.bits.size()), usage, rop, cx, cy};
  Append(words, d);
  return words;
}

// EMR_BITBLT (stretch false) or EMR_STRETCHBLT with the whole bitmap as source.
std::vector<std::int64_t> Blt(int x, int y, int cx, int cy, const Dib* d, std::uint32_t rop, bool stretch, int cxSrc,
                              int cySrc) {
  // BitBlt has 23 fixed words (100 bytes with the header); StretchBlt adds the source width and
  // height, giving 108. The transform words are identity (1,0,0,1,0,0). With no Dib, every bitmap
  // offset and size is zero and no bits follow.
  const std::uint32_t offBmi = stretch ? 108 : 100;
  const std::uint32_t offBits = d ? offBmi + Padded(d->info.size()) : 0;
  std::vector<std::int64_t> words = {x, y, x + cx, y + cy, x, y, cx, cy, rop, 0, 0, F(1), F(0), F(0), F(1), F(0), F(0),
                                     0, 0, d ? offBmi : 0, d ? static_cast<std::int64_t>(d->info.size()) : 0, offBits,
                                     d ? static_cast<std::int64_t>(d->bits.size()) : 0};
  if (stretch) {
    words.push_back(cxSrc);
    words.push_back(cySrc);
  }
  if (d) Append(words, *d);
  return words;
}

// EMR_MASKBLT with a one-bit mask DIB.
std::vector<std::int64_t> MaskBlt(int x, int y, int cx, int cy, const Dib& d, const Dib& mask, std::uint32_t rop4) {
  // 30 fixed words give offset 128; the mask header and mask bits follow the colour bits, each
  // padded to a multiple of 4.
  const std::uint32_t offBmi = 128, offBits = offBmi + Padded(d.info.size());
  const std::uint32_t offMask = offBits + Padded(d.bits.size()), offMaskBits = offMask + Padded(mask.info.size());
  std::vector<std::int64_t> words = {x, y, x + cx, y + cy, x, y, cx, cy, rop4, 0, 0, F(1), F(0), F(0), F(1), F(0), F(0),
                                     0, 0, offBmi, static_cast<std::int64_t>(d.info.size()), offBits,
                                     static_cast<std::int64_t>(d.bits.size()), 0, 0, 0, offMask,
                                     static_cast<std::int64_t>(mask.info.size()), offMaskBits,
                                     static_cast<std::int64_t>(mask.bits.size())};
  Append(words, d);
  Append(words, mask);
  return words;
}

// EMR_ALPHABLEND with the whole bitmap.
std::vector<std::int64_t> AlphaBlend(int x, int y, int cx, int cy, const Dib& d, int constantAlpha, bool perPixel) {
  // Reuses the StretchBlt layout with the whole bitmap as source, then replaces word 8 (the
  // raster-op slot) with the blend value. Constant alpha goes in bits 16 to 23 and per-pixel alpha
  // sets bit 24, so 128 with per-pixel alpha gives 0x01800000.
  std::vector<std::int64_t> words = Blt(x, y, cx, cy, &d, 0, true, ReadDibInfo(d.info).Width, ReadDibInfo(d.info).Height);
  words[8] = static_cast<std::int64_t>(constantAlpha) << 16 | static_cast<std::int64_t>(perPixel ? 1 : 0) << 24;
  return words;
}

std::vector<std::int64_t> PlgBlt(const std::array<TPoint, 3>& corners, const Dib& d, const Dib* mask) {
  const TDibInfo info = ReadDibInfo(d.info);
  // 33 fixed words give offset 140. Without a mask, all four mask fields are zero.
  const std::uint32_t offBmi = 140, offBits = offBmi + Padded(d.info.size());
  const std::uint32_t offMask = offBits + Padded(d.bits.size()), offMaskBits = mask ? offMask + Padded(mask->info.size()) : 0;
  std::vector<std::int64_t> words = {0, 0, 0, 0};
  // The three corner points follow the zero bounds, as x,y pairs.
  for (const TPoint& p : corners) words.insert(words.end(), {p.X, p.Y});
  words.insert(words.end(), {0, 0, info.Width, info.Height, F(1), F(0), F(0), F(1), F(0), F(0), 0, 0, offBmi,
                             static_cast<std::int64_t>(d.info.size()), offBits, static_cast<std::int64_t>(d.bits.size()),
                             0, 0, 0, mask ? offMask : 0, mask ? static_cast<std::int64_t>(mask->info.size()) : 0,
                             offMaskBits, mask ? static_cast<std::int64_t>(mask->bits.size()) : 0});
  Append(words, d);
  if (mask) Append(words, *mask);
  return words;
}

// EMR_SETDIBITSTODEVICE of one band.
std::vector<std::int64_t> SetDIBits(int x, int y, int cx, int cy, const Dib& band, int startScan, int scans) {
  // 17 fixed words give offset 76. startScan and scans tell which rows of the bitmap this band
  // holds.
  const std::uint32_t offBmi = 76, offBits = offBmi + Padded(band.info.size());
  std::vector<std::int64_t> words = {x, y, x + cx, y + cy, x, y, 0, 0, cx, cy, offBmi,
                                     static_cast<std::int64_t>(band.info.size()), offBits,
                                     static_cast<std::int64_t>(band.bits.size()), 0, startScan, scans};
  Append(words, band);
  return words;
}

std::vector<std::int64_t> PatternBrush(int handle, const Dib& d) {
  // Handle, usage 0 and the header and bits offsets and sizes make 6 words, so the header starts
  // at 8 + 24 = 32.
  const std::uint32_t offBmi = 32, offBits = offBmi + Padded(d.info.size());
  std::vector<std::int64_t> words = {handle, 0, offBmi, static_cast<std::int64_t>(d.info.size()), offBits,
                                     static_cast<std::int64_t>(d.bits.size())};
  Append(words, d);
  return words;
}

}  // namespace km::test
