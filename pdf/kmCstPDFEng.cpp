// TkmCustomPDFEngine: construction, properties, numbers, compression and the
// string and stream hooks.

#include "kmCstPDFEng.h"

#include "kmPDFTextMetrics.h"

#include "kmCodePage.h"
#include "kmGlyphInfo.h"
#include "kmPDFCrypt3.h"
#include "kmPDFFont3.h"
#include "kmPDFTextRun.h"
#include "kmScreen.h"
#include "kmUtils3.h"

namespace km {

std::string ImageResourceName(int list, int entry) {
  return "/Img" + std::to_string(list) + "_" + std::to_string(entry);
}

void TkmPDFPreferences::Assign(const TkmPreferences& source) {
  TkmPlainSheetPreferences::Assign(source);
  // Base settings are always copied; the two PDF switches only when the source is itself PDF
  // preferences, otherwise they keep their values.
  if (const auto* pdf = dynamic_cast<const TkmPDFPreferences*>(&source)) {
    FEmbedTrueTypeFonts = pdf->FEmbedTrueTypeFonts;
    FApplyEmfCharSpacing = pdf->FApplyEmfCharSpacing;
  }
}

TkmCustomPDFEngine::TkmCustomPDFEngine()
    : FCompression(std::make_unique<TkmCompression>()),
      FViewerPreferences(std::make_unique<TkmViewerPreferences>()),
      FEncryption(std::make_unique<TkmPDFEncryptionSettings>()) {
  // The owned settings objects exist from construction, so GetCompression, GetViewerPreferences
  // and GetEncryption always have an object to return.
  CreatePreferencesObject();
  SetFileExtension("pdf");
  SetFileDescription("Adobe PDF Files");
  using C = TkmCapabilityKind;
  SetCapabilities({C::ckText, C::ckImage, C::ckShape, C::ckImageStretch, C::ckImageFrame,
                   C::ckInputRes, C::ckImageReusable});
  RefreshScreenValues();
  // Points per pixel at CPixelsPerInch, as 72 points make an inch.
  FPixelToPointMultiplier = 72.0 / CPixelsPerInch;
  // Layout measures text as the text writer draws it.
  SetTextMetrics(std::make_shared<TkmShapedTextMetrics>([this]() -> TkmMapFont& { return GetMapFont(); }));
}

// A document that was never finished still holds its output: the owned file
// stream goes with the engine and, never committed, leaves no file; the
// caller's stream is left alone.
TkmCustomPDFEngine::~TkmCustomPDFEngine() = default;

TkmPreferencesClass TkmCustomPDFEngine::GetPreferencesClassName() const {
  return {"TkmPDFPreferences", [] { return std::unique_ptr<TkmPreferences>(std::make_unique<TkmPDFPreferences>()); }};
}

TkmPDFPreferences& TkmCustomPDFEngine::GetPreferences() {
  // The cast requires the stored preferences object to be a TkmPDFPreferences.
  return static_cast<TkmPDFPreferences&>(TkmCustomDocumentEngine::GetPreferences());
}

bool TkmCustomPDFEngine::CheckOutputImageFormat(TkmOutputImageFormat Value, std::u16string& S) {
  using F = TkmOutputImageFormat;
  switch (Value) {
    case F::ifBMP:
    case F::ifJPEG:
    case F::ifPNG:
    case F::ifCCITT3:
    case F::ifCCITT4:
      return true;
    default:
      // S is written only on refusal; accepted formats leave it as it was.
      S = u"The PDF Engine does not support image format";
      return false;
  }
}

void TkmCustomPDFEngine::SetCompression(std::unique_ptr<TkmCompression> Value) {
  // A null value keeps the current object, so the getter's dereference always has one.
  if (Value) FCompression = std::move(Value);
}

void TkmCustomPDFEngine::SetViewerPreferences(std::unique_ptr<TkmViewerPreferences> Value) {
  if (Value) FViewerPreferences = std::move(Value);
}

void TkmCustomPDFEngine::SetEncryption(std::unique_ptr<TkmPDFEncryptionSettings> Value) {
  if (Value) FEncryption = std::move(Value);
}

void TkmCustomPDFEngine::SetPDFVersion(TkmPDFVersion Value) {
  FVersion = Value;
  // Leaving PDF/A later does not undo the subset setting.
  if (IsPDFA(Value)) GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
}

void TkmCustomPDFEngine::WritePDFStream(TMemoryStream& InputStream, std::int64_t StreamSize, int ObjNo, int GenNo) {
  if (FPDFEncrypt) FPDFEncrypt->EncryptStream(InputStream, StreamSize, GenNo, ObjNo);
}

std::string TkmCustomPDFEngine::WritePDFString(const std::string& InputString, int ObjNo, int GenNo) {
  // Without a handler the bytes pass through unchanged.
  if (!FPDFEncrypt) return InputString;
  return FPDFEncrypt->EncryptString(InputString, ObjNo, GenNo);
}

std::string TkmCustomPDFEngine::EncryptedInfoToUnicodeHex(const std::u16string& AText, int AObjNo,
                                                          int AGenNo) {
  if (!FPDFEncrypt) return UnicodeHexText(AText);
  // The handler chooses the byte form of the text; those bytes are encrypted under the object's
  // number, then written as hexadecimal.
  return GetHexOfStr(WritePDFString(FPDFEncrypt->TextStringBytes(AText), AObjNo, AGenNo));
}

void TkmCustomPDFEngine::THookCipher::EncryptString(std::string& bytes, int objNo) {
  // The hooks always use generation 0.
  bytes = FEngine.WritePDFString(bytes, objNo, 0);
}

void TkmCustomPDFEngine::THookCipher::EncryptStream(TMemoryStream& data, int objNo) {
  // Encrypts the stream's whole current size.
  FEngine.WritePDFStream(data, data.GetSize(), objNo, 0);
}

// The writer holds this cipher only while the document has a handler.
std::string TkmCustomPDFEngine::THookCipher::TextStringBytes(std::u16string_view text) {
  return FEngine.FPDFEncrypt->TextStringBytes(text);
}

void TkmCustomPDFEngine::WriteEncryptionDictionary() {
  if (!FPDFEncrypt) return;
  // The object number is taken only for an encrypted document; otherwise FEncryptionObjNo keeps
  // its value.
  FEncryptionObjNo = GetNewObjNo();
  WriteObj(FPDFEncrypt->GetEncryptionDictionary(), FEncryptionObjNo, true);
}

std::unique_ptr<TMemoryStream> TkmCustomPDFEngine::GetBitmapAsCCITTStream(TBitmap&, TkmOutputImageFormat) {
  return nullptr;
}

void TkmCustomPDFEngine::AppendContent(std::string_view text) {
  // Seeking to the end first makes the text land after all earlier content, wherever the stream's
  // position was left.
  FContentStream->Seek(0, TSeekOrigin::soEnd);
  FContentStream->WriteString(text);
}

void TkmCustomPDFEngine::BeginDoc() {
  // The base engine's document start runs before the attachment lists are renewed.
  TkmCustomPlainSheetEngine::BeginDoc();
  ResetAttachments();
}

void TkmCustomPDFEngine::ReleaseDocument() {
  // The writer is ended before the output stream is dropped; the pointer to the stream is cleared
  // before the owned file is released.
  FWriter.End();
  FPDFEncrypt.reset();
  FPageList.clear();
  FImageObjects.clear();
  ResetImages();
  FPattern.clear();
  FPDGStateList.clear();
  FAnnots.clear();
  FFontTable.clear();
  FThumbnailList.clear();
  FThumbnailReuseList.clear();
  FOutputStream = nullptr;
  FOwnedOutput.reset();  // closes the file; removes it unless committed
}

// Abandoning a document releases the same state as finishing it.
void TkmCustomPDFEngine::DiscardOutput() { ReleaseDocument(); }

}  // namespace km
