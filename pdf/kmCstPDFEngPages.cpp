// TkmCustomPDFEngine: the start of the file and the pages.

#include "kmCstPDFEng.h"

#include "kmPDFCrypt3.h"
#include "kmScreen.h"

namespace km {

namespace {

// The header: version line, then a comment of four bytes above 127 so that
// transfer programs treat the file as binary. AES-256 encryption needs at
// least 1.7 (with the extension the catalog declares).
std::string Header(TkmPDFVersion version, bool aes256) {
  const char* v = "1.7";
  if (!aes256) {
    if (version == TkmPDFVersion::PDF_VER14) v = "1.4";
    if (version == TkmPDFVersion::PDF_VER15) v = "1.5";
    if (version == TkmPDFVersion::PDF_VER16) v = "1.6";
  }
  return std::string("%PDF-") + v + "\r\n" + "\x25\xC3\xA2\xC3\xA3\xC3\x8F\xC3\x93" + "\r\n";
}

}  // namespace

void TkmCustomPDFEngine::FailStart(const std::string& message) {
  FEngineStatus = TkmEngineStatus::esError;
  CancelCreate();
  throw EkmError(message);
}

// Encryption is decided here, once per document: the handler copies what it
// needs of the settings, so changing them while the document is written
// changes nothing before the next document. It is made before the output is
// opened, so that a refused setting leaves nothing behind.
void TkmCustomPDFEngine::MakeSecurityHandler() {
  FPDFEncrypt.reset();
  if (!FEncryption->GetEnabled()) return;
  if (IsPDFA(FVersion)) FailStart("PDF/A does not allow encryption: switch off Encryption.Enabled or choose a PDF version");
  // Under SOURCE_DATE_EPOCH the AES-256 keys and IVs are derived from the
  // identifier and the passwords, so that the same input gives the same bytes.
  std::int64_t epoch = 0;
  const bool reproducible = SourceDateEpoch(epoch);
  try {
    FPDFEncrypt = std::make_unique<TkmPDFEncryption>(GetFileName() + GetFileExtension(), *FEncryption, FCreationTime,
                                                     reproducible);
  } catch (const EkmError& e) {
    FailStart(e.Message());
  }
}

void TkmCustomPDFEngine::Start() {
  TkmCustomPlainSheetEngine::Start();
  FCreationTime = PDFDate(ReadClock(FClock));
  MakeSecurityHandler();
  if (GetPreferences().GetOutputToUserStream()) {
    if (GetUserStream() == nullptr) FailStart("No user stream to write the PDF output to");
    FOutputStream = GetUserStream();
  } else {
    const std::string name = GetFileName() + "." + GetFileExtension();
    FOwnedOutput = CreateFile(name);
    FOutputStream = FOwnedOutput.get();
    AddEngineFileName(name);
  }
  FPageList.clear();
  FImageObjects.clear();
  ResetImages();
  FPattern.clear();
  FPDGStateList.clear();
  FContentStreamList.push_back(std::make_unique<TMemoryStream>());
  FContentStream = FContentStreamList.back().get();
  FWriter.Begin(*FOutputStream, 5);
  FWriter.SetCipher(FPDFEncrypt ? &FHookCipher : nullptr);
  FBGImageObj = -1;
  FGStateTags.Reset();
  FOpacityLeftOut = false;
  FOutlines = 0;
  FMetadataObject = 0;
  FThumbnailList.clear();
  FThumbnailReuseList.clear();
  const bool aes256 = FPDFEncrypt && FPDFEncrypt->GetLevel() == TkmPDFEncryptionLevel::elAES_256Bit;
  FWriter.Write(Header(FVersion, aes256));
  // The installed families are collected when the first text is encoded: a
  // document without text never starts the font machinery.
  FSysFonts.clear();
  FSysFontsCollected = false;
  FSimpleWidthsFont = -1;  // resource numbers start again
}

std::string TkmCustomPDFEngine::PageContentHead() const {
  const double p = CPixelsPerInch;
  return "q " + NumToStr(p / GetInputXRes()) + " 0 0 " + NumToStr(p / GetInputYRes()) + " 0 0 cm" + "\r\n";
}

void TkmCustomPDFEngine::BeginPage() {
  TkmCustomPlainSheetEngine::BeginPage();
  ResetPathAndClipState();
  FWriter.ClearDeferred();
  FContentStream->Clear();
  AppendContent(PageContentHead());

  auto info = std::make_unique<TkmPageInfo>();
  info->FObjNo = GetNewObjNo();
  const TkmPageItem* page = GetPages(GetCurrentPage() - 1);
  if (page != nullptr) {
    info->FWidth = page->GetSettings().GetWidth() * FPixelToPointMultiplier;
    info->FHeight = page->GetSettings().GetHeight() * FPixelToPointMultiplier;
  }
  const auto index = static_cast<std::size_t>(GetCurrentPage() - 1);
  if (FPageList.size() <= index) FPageList.resize(index + 1);
  FPageList[index] = std::move(info);

  FContentsObjNo = GetNewObjNo();
  FAnnots.clear();
  FLengthObjNo = GetNewObjNo();
  WriteSignatureFields();
  WritePageBackground();
}

std::string TkmCustomPDFEngine::GetPageDictionary(int) {
  const TkmPageInfo& page = *FPageList[static_cast<std::size_t>(GetCurrentPage() - 1)];
  std::string s;
  TkmPDFValues v = FWriter.Values(s, page.FObjNo);
  v.Key("Type").Name("Page").Key("Parent").Ref(2);
  v.Key("MediaBox").Space().BeginArray().Int(0).Int(0).Num(page.FWidth).Num(page.FHeight).EndArray();
  v.Key("Resources").Ref(5).Key("Contents").Ref(FContentsObjNo);
  const auto first = FAnnots.find_first_not_of(' ');
  if (first != std::string::npos) {
    v.Key("Annots").Space().BeginArray();
    v.Tokens(std::string_view(FAnnots).substr(first, FAnnots.find_last_not_of(' ') - first + 1)).EndArray();
  }
  v.Tokens(FViewerPreferences->PageEntries());
  s += GetThumbnailEntry();
  return s;
}

// Closes every "q" the page still holds: one per open clip, then the page's
// own from the head, so the content stream always balances.
std::string TkmCustomPDFEngine::PageContentTail() const {
  std::string tail = "\r\n";
  for (int i = OpenClipLevels(); i > 0; --i) tail += "Q\r\n";
  return tail + "Q\r\n";
}

void TkmCustomPDFEngine::WritePageContents() {
  AppendContent(PageContentTail());
  const bool compress = FCompression->GetEnabled();
  const auto keys = [&](TkmPDFValues& dict) {
    dict.Key("Length").Ref(FLengthObjNo);
    if (compress) dict.Key("Filter").Space().Name("FlateDecode");
    dict.NewLine();
  };
  if (compress) {
    // The page's content is compressed while the next page is drawn.
    std::string text;
    TkmPDFValues dict = FWriter.Values(text, FContentsObjNo);
    keys(dict);
    FWriter.WriteStreamObjInBackground(FContentsObjNo, *FContentStream, FCompression->GetLevel(), FLengthObjNo,
                                       std::move(text));
    return;
  }
  TkmPDFStreamOptions options;
  options.LengthObjNo = FLengthObjNo;
  FWriter.WriteStreamObj(FContentsObjNo, *FContentStream, options,
                         [&](TkmPDFValues& dict, std::int64_t) { keys(dict); });
}

void TkmCustomPDFEngine::EndPage() {
  // A masked source whose mask never came is written before the content closes.
  FlushWaitingMaskedSource();
  RecordPageThumbnail();
  const int pageObjNo = FPageList[static_cast<std::size_t>(GetCurrentPage() - 1)]->FObjNo;
  WriteObj(GetPageDictionary(pageObjNo) + "\r\n", pageObjNo, true);
  WritePageContents();
  FWriter.FlushDeferred();
  TkmCustomPlainSheetEngine::EndPage();
}

}  // namespace km
