// TkmCustomPDFEngine: the page background, the hatch and background
// patterns, and the transparency graphics states.

#include <algorithm>

#include "kmCstPDFEng.h"
#include "kmGraphic.h"
#include "kmScreen.h"
#include "kmUtils3.h"

namespace km {

// ---- Graphics-state tags --------------------------------------------------------

// The minimal-standard Lehmer generator: a full cycle over 1..2^31 - 2, so
// no value repeats before two billion tags.
void TkmGStateTagGenerator::Reset() { FState = 1; }

// Multiplies the state by 48271 modulo 2^31 - 1, widening to 64 bits first because the product of
// a 31-bit state and 48271 does not fit in 32. From Reset the first tag is 48271 and the second is
// 48271 * 48271 = 2330089441, which reduces to 182605794.
std::int32_t TkmGStateTagGenerator::Next() {
  FState = static_cast<std::uint32_t>((static_cast<std::uint64_t>(FState) * 48271u) % 2147483647u);
  return static_cast<std::int32_t>(FState);
}

// Each call writes a new ExtGState object, even when the same opacity was asked before, and
// records its tag in FPDGStateList so GetResourceDictionary lists it under ExtGState. Fill (ca)
// and stroke (CA) alpha get the same value. An input of 40 gives 0.4, and an input of 150 is
// clamped to 100, giving 1. The returned "/GSn gs" must go into the content of a page that uses
// those resources.
std::string TkmCustomPDFEngine::SetGState(int AValue) {
  const int opacity = std::clamp(AValue, 0, 100);
  const std::string tag = "/GS" + std::to_string(FGStateTags.Next());
  const int obj = GetNewObjNo();
  FPDGStateList.emplace_back(tag, obj);
  std::string dict;
  TkmPDFValues v = FWriter.Values(dict, obj);
  v.Key("Type").NewLine().Name("ExtGState").NewLine();
  v.Key("ca").Shortest(opacity / 100.0).NewLine().Key("CA").Shortest(opacity / 100.0).NewLine();
  WriteObj(dict, obj, true);
  return tag + " gs";
}

// ---- Hatch patterns -------------------------------------------------------------

namespace {

// Links a brush style to its pattern resource name and to the content stream that draws one 5 x 5
// cell of that hatch.
struct HatchKind {
  TBrushStyle style;
  const char* name;
  const char* content;
};

// Every cell first sets projecting caps, bevel joins and a 0.3 line width, then strokes inside the
// 0 to 5 box that PatternDictionary declares as BBox and step. This lets lines meet across
// neighbouring cells.
constexpr HatchKind kHatches[] = {
    {TBrushStyle::bsHorizontal, "PH", "2 J 2 j 0.3 w 0 2.5 m 5 2.5 l S"},
    {TBrushStyle::bsVertical, "PV", "2 J 2 j 0.3 w 2.5 0 m 2.5 5 l S"},
    {TBrushStyle::bsFDiagonal, "PFD", "2 J 2 j 0.3 w 0 2.5 m 2.5 0 l 5 2.5 m 2.5 5 l S"},
    {TBrushStyle::bsBDiagonal, "PBD", "2 J 2 j 0.3 w 0 2.5 m 2.5 5 l 2.5 0 m 5 2.5 l S"},
    {TBrushStyle::bsCross, "PC", "2 J 2 j 0.3 w 0 2.5 m 5 2.5 l 2.5 0 m 2.5 5 l S"},
    {TBrushStyle::bsDiagCross, "PDC", "2 J 2 j 0.3 w 2.5 0 m 5 2.5 l 2.5 5 l 0 2.5 l s"},
};

// No hatch uses this name, so PatternContent and PatternDictionary treat it as the image tile.
constexpr const char* kBackgroundPattern = "PI";

}  // namespace

// Only styles listed in kHatches return a name. For any other style the result is empty and
// nothing is registered. The object number is reserved the first time a style is used, so the
// resource dictionary can refer to it before WritePatternObjects writes the stream.
std::string TkmCustomPDFEngine::GetPattern(TBrushStyle AStyle) {
  for (const HatchKind& h : kHatches) {
    if (h.style != AStyle) continue;
    const bool known = std::any_of(FPattern.begin(), FPattern.end(), [&](const auto& e) { return e.first == h.name; });
    if (!known) FPattern.emplace_back(h.name, GetNewObjNo());
    return h.name;
  }
  return {};
}

// Registers the background pattern only once a picture object exists. Finish calls this after all
// pages and before the resource dictionary, so "PI" is listed in it.
void TkmCustomPDFEngine::RegisterBackgroundPattern() {
  if (FBGImageObj >= 0) FPattern.emplace_back(kBackgroundPattern, GetNewObjNo());
}

// An image XObject paints into the unit square, so the "cm" stretches it to one tile of
// FBGTileWidth x FBGTileHeight. Any name that is not a hatch gets this image content.
std::string TkmCustomPDFEngine::PatternContent(const std::string& name) const {
  for (const HatchKind& h : kHatches)
    if (name == h.name) return h.content;
  return "\r\nq\r\n" + NumToStr(FBGTileWidth) + " 0 0 " + NumToStr(FBGTileHeight) + " 0 0 " + "cm" + "\r\n" +
         kBackgroundImageName + " Do" + "\r\n" + "Q";
}

// Hatches are uncoloured patterns (PaintType 2): their colour comes from the scn operands under
// the CSP space. The background is coloured (PaintType 1) and carries its own image resource. Its
// Matrix moves the tile grid to FBGLeft/FBGTop, using the values from the last
// PlaceBackgroundPicture call.
std::string TkmCustomPDFEngine::PatternDictionary(const std::string& name) const {
  if (name != kBackgroundPattern)
    return "/Type /Pattern\r\n/Resources << /ProcSet [/PDF ] >>\r\n/PatternType 1\r\n/PaintType 2\r\n"
           "/TilingType 1\r\n/BBox [0 0 5 5]\r\n/XStep 5\r\n/YStep 5\r\n";
  return std::string("/Type/Pattern/PatternType 1/PaintType 1/Resources << /ProcSet [/PDF /ImageC] /XObject << ") +
         kBackgroundImageName + " " + MakeObjRef(FBGImageObj) + " >> " + "\r\n" + ">>" + "/TilingType 1" +
         "/BBox [0 0 " + NumToStr(FBGTileWidth) + " " + NumToStr(FBGTileHeight) + "]" + "/Matrix [1 0 0 1 " +
         NumToStr(FBGLeft) + " " + NumToStr(FBGTop) + "]" + "/XStep " + NumToStr(FBGTileWidth) + "/YStep " +
         NumToStr(FBGTileHeight);
}

// Writes one stream object per registered pattern, at the number reserved when it was registered.
void TkmCustomPDFEngine::WritePatternObjects() {
  for (const auto& pattern : FPattern) {
    const std::string& name = pattern.first;
    TMemoryStream content;
    content.WriteString(PatternContent(name));
    TkmPDFStreamOptions options;
    options.Compress = GetCompression().GetEnabled();
    options.Level = GetCompression().GetLevel();
    // A compressed stream's length is only known after compression, so it goes into its own
    // reserved object and is referenced. An uncompressed stream writes its length inline.
    options.LengthObjNo = options.Compress ? GetNewObjNo() : 0;
    // Both forms carry a line break, so the writer frames them as a dictionary.
    FWriter.WriteStreamObj(pattern.second, content, options, [&](TkmPDFValues& dict, std::int64_t length) {
      dict.Tokens(PatternDictionary(name)).Key("Length");
      if (options.Compress)
        dict.NewLine().Ref(options.LengthObjNo).Key("Filter").Name("FlateDecode");
      else
        dict.Int(length).NewLine();
    });
  }
}

// ---- Page background ------------------------------------------------------------

void TkmCustomPDFEngine::PlaceBackgroundPicture(double W, double H, double w, double h) {
  using D = TkmBackgroundDisplayType;
  // W and H are the page size and w and h the picture size, all in user units before the content's
  // "cm" scale.
  const D type = GetBackgroundImageDisplayType();
  // A picture larger than the page is shrunk with its own proportions; tiles
  // keep the picture's size and repeat.
  if (type != D::dtTile && w > 0 && h > 0) {
    // Pictures are shrunk but never enlarged, keeping their proportions. On a 600 x 800 page, a
    // 1200 x 400 picture gives min(1, 0.5, 2) = 0.5, so it becomes 600 x 200.
    const double scale = std::min({1.0, W / w, H / h});
    w *= scale;
    h *= scale;
  }
  double t = 0, l = 0;
  // Y runs up from the page bottom, so top placements use H - h and bottom placements keep t = 0.
  // In the 600 x 200 example, dtCenter gives t = 300 and l = 0.
  if (type == D::dtCenterLeft || type == D::dtCenter || type == D::dtCenterRight) t = H / 2 - h / 2;
  if (type == D::dtTopLeft || type == D::dtTopCenter || type == D::dtTopRight) t = H - h;
  if (type == D::dtTopCenter || type == D::dtCenter || type == D::dtBottomCenter) l = W / 2 - w / 2;
  if (type == D::dtTopRight || type == D::dtCenterRight || type == D::dtBottomRight) l = W - w;
  // Offsets are clamped at 0, so a picture larger than the page, which only happens for tiles,
  // starts at the page corner instead of below or left of it.
  FBGLeft = std::max(0.0, l);
  FBGTop = std::max(0.0, t);
  FBGTileWidth = std::max(0.0, w);
  FBGTileHeight = std::max(0.0, h);
}

// When the current page has no entry in FPageList, W and H stay 0 and the rectangles come out
// empty.
void TkmCustomPDFEngine::WritePageBackground() {
  const auto index = static_cast<std::size_t>(GetCurrentPage() - 1);
  const TkmPageInfo* info = index < FPageList.size() ? FPageList[index].get() : nullptr;
  const double W = info ? info->FWidth : 0, H = info ? info->FHeight : 0;
  // The content runs under the page's "cm" scale of CPixelsPerInch / InputRes:
  // the background's user-space numbers are scaled back so it covers the page.
  const double fx = GetInputXRes() / CPixelsPerInch, fy = GetInputYRes() / CPixelsPerInch;
  // The background colour is a filled rectangle over the whole page, painted before the picture so
  // the picture lies over it.
  std::string text;
  if (GetBackgroundColor() != clNone)
    text += GetCSForFill(ColorToPDFColor(GetBackgroundColor())) + " n " + "0.0000 0.0000 " + NumToStr(W * fx) + " " +
            NumToStr(H * fy) + " re f " + "\r\n";
  const TGraphic* picture = GetBackgroundImage();
  if (picture != nullptr && !picture->Empty()) {
    // The picture object is written once, on the first page encoded.
    if (FBGImageObj < 0) FBGImageObj = WriteBackgroundImageObject(*picture);
    if (FBGImageObj >= 0) {
      PlaceBackgroundPicture(W, H, picture->GetWidth(), picture->GetHeight());
      const bool tiled = GetBackgroundImageDisplayType() == TkmBackgroundDisplayType::dtTile;
      // A tiled background fills the whole page with the pattern. Other placements fill only the
      // picture's rectangle, and the pattern's Matrix puts the image there.
      const double rw = tiled ? W : FBGTileWidth, rh = tiled ? H : FBGTileHeight;
      text += "/CSP cs /" + std::string(kBackgroundPattern) + " scn n " + NumToStr(FBGLeft * fx) + " " +
              NumToStr(FBGTop * fy) + " " + NumToStr(rw * fx) + " " + NumToStr(rh * fy) + " re f";
    }
  }
  // The q/Q pair keeps the fill colour and colour space chosen here from reaching the page's later
  // content.
  AppendContent("\r\nq\r\n" + text + "\r\n" + "Q ");
}

}  // namespace km
