/*
 * The extended engine runs its hooks around each inherited step: annotations are collected before
 * a page ends, interactive objects are written before the document finishes, and extra entries are
 * appended after the base catalog and page dictionaries. CCITT images are encoded here, and other
 * formats go to the base engine.
 */
#include "kmExPDFEng.h"

#include "kmCCITTEncoder.h"

namespace km {

TkmExPDFEngine::TkmExPDFEngine() = default;
TkmExPDFEngine::~TkmExPDFEngine() = default;

void TkmExPDFEngine::Start() { TkmCustomPDFEngine::Start(); }

void TkmExPDFEngine::EndPage() {
  // Runs before the inherited EndPage, so the page's annotation references are already in FAnnots
  // when the page ends.
  CollectPageAnnotations();
  TkmCustomPDFEngine::EndPage();
}

void TkmExPDFEngine::Finish() {
  WriteInteractiveObjects();
  TkmCustomPDFEngine::Finish();
}

std::string TkmExPDFEngine::GetCatalogDictionary() {
  return TkmCustomPDFEngine::GetCatalogDictionary() + GetInteractiveCatalogEntries();
}

std::string TkmExPDFEngine::GetPageDictionary(int AObjNo) {
  return TkmCustomPDFEngine::GetPageDictionary(AObjNo) + GetPageActionEntries();
}

std::unique_ptr<TMemoryStream> TkmExPDFEngine::GetBitmapAsCCITTStream(TBitmap& ABitmap,
                                                                      TkmOutputImageFormat AFormat) {
  if (AFormat != TkmOutputImageFormat::ifCCITT3 && AFormat != TkmOutputImageFormat::ifCCITT4)
    return TkmCustomPDFEngine::GetBitmapAsCCITTStream(ABitmap, AFormat);
  // This changes the caller's bitmap in place, and it keeps one bit per pixel afterwards.
  ABitmap.SetPixelFormat(TPixelFormat::pf1bit);
  TkmCCITTEncoder encoder(ABitmap.GetWidth(), ABitmap.GetHeight());
  const std::vector<std::uint8_t> bytes =
      encoder.Encode(AFormat == TkmOutputImageFormat::ifCCITT4 ? TkmCCITTCoding::ccGroup4
                                                               : TkmCCITTCoding::ccOneDimensional,
                     BlackPixelsOf(ABitmap));
  auto out = std::make_unique<TMemoryStream>();
  // If the encoder returns nothing, the stream is left empty.
  if (!bytes.empty()) out->WriteBuffer(bytes.data(), bytes.size());
  // The stream is rewound so that reading starts at its first byte.
  out->SetPosition(0);
  return out;
}

}  // namespace km
