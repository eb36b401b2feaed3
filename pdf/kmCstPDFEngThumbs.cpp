// TkmCustomPDFEngine: page thumbnails. A registration names a picture of the
// image list for a page; the page takes an image number when it ends (pages
// whose thumbnails are the same picture with equal settings share one
// image), and the images are written at Finish. Only numbered images are
// written, so a registration whose page never ends, or ended before it came,
// leaves nothing behind.

#include "kmCstPDFEng.h"

#include "kmPDFImages.h"

namespace km {

bool TkmPDFThumbnailItem::IsEqual(const TkmPDFThumbnailItem& AThumbnail) const {
  if (ImagePixelFormat != AThumbnail.ImagePixelFormat || OutputImageFormat != AThumbnail.OutputImageFormat)
    return false;
  const bool jpeg = OutputImageFormat == TkmOutputImageFormat::ifJPEG;
  return !jpeg || JPEGQuality == AThumbnail.JPEGQuality;
}

void TkmCustomPDFEngine::AddThumbnailImage(const TGraphic& AGraphic, int PageNo) {
  if (!GetIsDocumentStarted()) return;
  AddThumbnailImage(AddImageAsResource(AGraphic, GetPreferences().GetUseImagesAsResources()), PageNo);
}

void TkmCustomPDFEngine::AddThumbnailImage(int Index, int PageNo) {
  if (!GetIsDocumentStarted() || PageNo < 1 || GetGraphicResource(Index) == nullptr) return;
  TkmPDFThumbnailItem item;
  const TkmImageSettings& settings = GetImageSettings();
  item.OutputImageFormat = settings.GetOutputImageFormat();
  item.ImagePixelFormat = settings.GetImagePixelFormat();
  item.JPEGQuality = settings.GetJPEGQuality();
  item.IndexNo = Index;
  if (GetPreferences().GetProcessAfterEachPage())
    FThumbnailList.emplace(PageNo, item);  // the first registration stays
  else
    FThumbnailList.insert_or_assign(PageNo, item);
}

void TkmCustomPDFEngine::RecordPageThumbnail() {
  const auto it = FThumbnailList.find(GetCurrentPage());
  if (it == FThumbnailList.end()) return;
  TkmPDFThumbnailItem& entry = it->second;
  const auto index = static_cast<std::size_t>(entry.IndexNo);
  if (index < FThumbnailReuseList.size()) {
    for (const TkmPDFThumbnailItem& written : FThumbnailReuseList[index])
      if (written.IsEqual(entry)) entry.ObjNo = written.ObjNo;
    if (entry.ObjNo > 0) return;
  }
  entry.ObjNo = GetNewObjNo();
  if (FThumbnailReuseList.size() <= index) FThumbnailReuseList.resize(index + 1);
  FThumbnailReuseList[index].push_back(entry);
}

std::string TkmCustomPDFEngine::GetThumbnailEntry() {
  const auto it = FThumbnailList.find(GetCurrentPage());
  if (it == FThumbnailList.end() || it->second.ObjNo <= 0) return {};
  std::string s;
  TkmPDFValues(s).Key("Thumb").Ref(it->second.ObjNo);
  return s;
}

// JPEG thumbnails as JPEG; every other format as RGB samples, compressed
// under the engine's Compression settings.
void TkmCustomPDFEngine::WriteThumbnails() {
  for (std::size_t index = 0; index < FThumbnailReuseList.size(); ++index) {
    const TGraphic* picture = GetGraphicResource(static_cast<int>(index));
    if (picture == nullptr) continue;
    for (const TkmPDFThumbnailItem& t : FThumbnailReuseList[index]) {
      TBitmap bitmap(std::max(1, picture->GetWidth()), std::max(1, picture->GetHeight()), t.ImagePixelFormat);
      bitmap.Canvas().Draw(0, 0, *picture);
      const bool jpeg = t.OutputImageFormat == TkmOutputImageFormat::ifJPEG;
      std::unique_ptr<TMemoryStream> data;
      if (jpeg) {
        data = GetBitmapAsJPGGIFStream(bitmap, true, t.JPEGQuality);
      } else {
        std::unique_ptr<TMemoryStream> samples = GetPDFBitmapStream(bitmap);
        data = std::make_unique<TMemoryStream>();
        CompressStream(*samples, *data, GetCompression().GetEnabled(), GetCompression().GetLevel());
      }
      const std::string filter = GetImageFilter(jpeg ? TkmOutputImageFormat::ifJPEG : TkmOutputImageFormat::ifBMP);
      FWriter.WriteStreamObj(t.ObjNo, *data, {}, [&](TkmPDFValues& dict, std::int64_t length) {
        dict.Key("Width").Int(bitmap.GetWidth()).Key("Height").Int(bitmap.GetHeight());
        dict.Key("ColorSpace").Space().Name("DeviceRGB").Space().Key("BitsPerComponent").Int(8).Space();
        dict.Key("Length").Int(length).Tokens(filter).NewLine();
      });
    }
  }
}

}  // namespace km
