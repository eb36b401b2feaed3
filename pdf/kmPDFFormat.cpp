/*
 * Maps the document's compression setting onto the Flate filter's levels, and turns numbers,
 * UTF-16 text and memory streams into the forms the PDF writer emits. CompressStream either copies
 * the input's memory block as it is or passes it through TkmFlateFilter.
 */
#include "kmPDFFormat.h"

#include <memory>

#include "kmFilters3.h"
#include "kmNumFormat.h"
#include "kmUtils3.h"

namespace km {

std::string NumToStr(double AN) { return FormatFixed(AN, 4); }

TCompressionLevel FlateLevel(TkmCompressionLevel ACompressionLevel) {
  switch (ACompressionLevel) {
    case TkmCompressionLevel::clFastest: return TCompressionLevel::clFastest;
    case TkmCompressionLevel::clNormal: return TCompressionLevel::clDefault;
    case TkmCompressionLevel::clMaxCompress: return TCompressionLevel::clMax;
  }
  return TCompressionLevel::clMax;
}

std::int64_t CompressStream(TMemoryStream& InputStream, TStream& OutputStream, bool ACompressed,
                            TkmCompressionLevel ACompressionLevel) {
  // Both branches seek to the end first, so the new bytes land after whatever the output already
  // holds instead of overwriting it.
  OutputStream.Seek(0, TSeekOrigin::soEnd);
  if (!ACompressed) {
    const std::int64_t size = InputStream.GetSize();
    OutputStream.WriteBuffer(InputStream.Memory(), static_cast<std::size_t>(size));
    return size;
  }
  TkmFlateFilter flate;
  std::unique_ptr<TMemoryStream> packed = flate.Encode(InputStream, FlateLevel(ACompressionLevel));
  return OutputStream.CopyFrom(*packed, 0);
}

std::string UnicodeHexText(std::u16string_view text) { return "FEFF" + GetHexOfStrw(text); }

}  // namespace km
