#pragma once
// The document's image resources: every distinct picture kept once, each with
// a digest entry, and the bitmap helpers output engines use to turn pictures
// into image data (JPEG bytes, the engine's own PNG files).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kmBitmap.h"
#include "kmColors.h"
#include "kmGraphic.h"
#include "kmMD5.h"
#include "kmStreams.h"

namespace km {

// The most pixels a bitmap made from an image item may have when the output
// engine scales pictures itself (2^24: an A4 page at 384 dots per inch fits).
inline constexpr double kMaxItemBitmapPixels = 1 << 24;

// The digest entry of one image resource.
class TkmHashValue {
 public:
  const TkmMD5Digest& GetHashValue() const { return FHashValue; }
  // Stores a digest; an entry without one never matches another.
  void SetHashValue(const TkmMD5Digest& v) {
    FHashValue = v;
    FHasDigest = true;
  }
  bool GetHasDigest() const { return FHasDigest; }

  // Filled when the resource was registered again: the decimal index of the
  // resource followed by "0".
  std::string FObjectnumber;
  // True once the resource was registered again.
  bool FEqual = false;
  // Set by an output engine once it has handled the resource.
  bool FFirstTime = false;

 private:
  TkmMD5Digest FHashValue{};
  bool FHasDigest = false;
};

// The resource list: pictures owned by the list, index-aligned with their
// digest entries. Nothing in it refers to memory a caller or a page owns.
using TkmImageResourceList = std::vector<std::unique_ptr<TGraphic>>;

// JPEG bytes of a bitmap at quality 1..100 (clamped); a bitmap one pixel high
// is encoded two pixels high. An empty bitmap gives an empty stream.
std::unique_ptr<TMemoryStream> BitmapToJPEGStream(const TBitmap& ABitmap, int JPEGQuality);

// A PNG file of the bitmap written by the engine itself: signature, IHDR
// (8-bit truecolour, no interlace), a tRNS chunk naming ATransColor as the
// transparent colour, the rows (filter byte 0, then R G B per pixel) deflated
// at the maximum level and cut into IDAT chunks of 10240 bytes (the last one
// takes the rest, which may be nothing), and IEND.
std::unique_ptr<TMemoryStream> BitmapToPNGStream(const TBitmap& ABitmap, TColor ATransColor);

}  // namespace km
