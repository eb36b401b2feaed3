// Puts arbitrary bytes through image recording and the PDF image writer into
// a document in memory: as pass-through JPEG, as a PNG picture, as a masked
// bitmap pair, or as raw one-bit pixels under every output format and sizing
// switch. Readers must reject what they cannot read, and every document must
// end as a complete file.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <span>

#include "kmBitmap.h"
#include "kmPDFEng.h"
#include "kmPngImage.h"

namespace {

km::TkmPDFEngine& Engine() {
  static km::TkmPDFEngine* engine = [] {
    static km::TkmPDFEngine e;
    e.GetPreferences().SetShowSetupDialog(false);
    e.GetPreferences().SetOpenAfterCreate(false);
    e.GetPreferences().SetOutputToUserStream(true);
    e.SetMeasurementUnit(km::TkmUnitType::muPixels);
    e.SetReferencePoint(km::TkmReferencePoint::rpPage);
    // Refused pictures are reported, not thrown.
    e.OnErrorMessage = [](km::TkmCustomDocumentEngine&, const km::EkmError&) {};
    return &e;
  }();
  return *engine;
}

void Fill(km::TMemoryStream& s, std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t mode = data[0] % 4, flags = data[1], format = data[2] % 7, box = data[3];
  std::span<const std::uint8_t> rest(data + 4, size - 4);
  km::TkmPDFEngine& e = Engine();
  km::TMemoryStream out;
  e.SetUserStream(&out);
  km::TkmImageSettings& s = e.GetImageSettings();
  using F = km::TkmOutputImageFormat;
  const F formats[] = {F::ifBMP, F::ifJPEG, F::ifPNG, F::ifCCITT3, F::ifCCITT4, F::ifJPEG, F::ifBMP};
  s.SetOutputImageFormat(formats[format]);
  s.SetStretch(flags & 1);
  s.SetCenter(flags & 2);
  s.SetKeepAspectRatio(flags & 4);
  s.SetAutoSize(flags & 8);
  s.SetIsFrame(flags & 16);
  s.SetInclination(flags & 32 ? box : 0);
  s.SetSourceDPI(flags & 64 ? box - 128 : 96);
  s.SetOpacity(flags & 128 ? 40 : 100);
  e.GetCompression().SetEnabled(box & 1);
  const km::TkmRect rect{5, 7, 5.0 + (box % 97), 7.0 + (box / 3 % 61)};
  e.BeginDoc();
  switch (mode) {
    case 0: {
      km::TMemoryStream jpeg;
      Fill(jpeg, rest);
      e.DrawJPEGDirect(rect, box, box, jpeg);
      break;
    }
    case 1: {
      km::TPngImage png;
      try {
        png.LoadFromBytes(rest);
      } catch (const km::EkmError&) {
        break;
      }
      if (static_cast<std::int64_t>(png.GetWidth()) * png.GetHeight() > 4096) break;
      e.DrawImage(rect, png);
      e.DrawImage(rect, png);
      break;
    }
    case 2: {
      const std::size_t half = rest.size() / 2;
      km::TMemoryStream a, b;
      Fill(a, rest.first(half));
      Fill(b, rest.subspan(half));
      try {
        e.EncodeImagewithImageMask(10, 20, a, b);
      } catch (const km::EkmError&) {
      }
      break;
    }
    default: {
      // Raw pixels: one bit each, a width from the box byte.
      const int w = 1 + box % 67, h = static_cast<int>(std::min<std::size_t>(64, rest.size() * 8 / w));
      if (h == 0) break;
      km::TBitmap bmp(w, h, km::TPixelFormat::pf1bit);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::size_t bit = static_cast<std::size_t>(y) * w + x;
          bmp.SetPixel(x, y, (rest[bit / 8] >> (bit % 8)) & 1 ? km::clBlack : km::clWhite);
        }
      e.DrawImage(rect, bmp);
      e.NewPage();
      e.DrawImage(rect, bmp);
    }
  }
  e.EndDoc();
  const std::string pdf = out.ToString();
  if (pdf.rfind("%PDF-", 0) != 0 || pdf.size() < 5 || pdf.compare(pdf.size() - 5, 5, "%%EOF") != 0) __builtin_trap();
  return 0;
}
