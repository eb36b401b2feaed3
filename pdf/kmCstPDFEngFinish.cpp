// TkmCustomPDFEngine: the document-level objects, the cross-reference table
// and the trailer.

#include "kmCstPDFEng.h"

#include "kmPDFCrypt3.h"

namespace km {

// The catalog is object 1 and always points at the page tree as object 2, the number GetPageTree
// writes into.
std::string TkmCustomPDFEngine::GetCatalogDictionary() {
  std::string s = "/Type/Catalog/Pages 2 0 R" + GetCatalogFeatureEntries() + FViewerPreferences->CatalogEntries();
  // AES-256 is an extension of PDF 1.7 (level 8 of Adobe's extensions).
  if (FPDFEncrypt && FPDFEncrypt->GetLevel() == TkmPDFEncryptionLevel::elAES_256Bit) {
    // The value writer is given object 1, the catalog's own number, so the entries it adds belong
    // to that object.
    TkmPDFValues v = FWriter.Values(s, 1);
    v.Key("Extensions").BeginDict().Key("ADBE").BeginDict().Key("BaseVersion").Name("1.7");
    v.Key("ExtensionLevel").Int(8).EndDict().EndDict();
  }
  return s;
}

// Null entries in FPageList are skipped in both Count and Kids, so the two always agree. Three
// pages with one null give Count 2 and two references.
std::string TkmCustomPDFEngine::GetPageTree() {
  std::string s;
  TkmPDFValues v = FWriter.Values(s, 2);
  int count = 0;
  for (const auto& page : FPageList) count += page ? 1 : 0;
  v.Key("Type").Name("Pages").Key("Count").Int(count).Key("Kids").Space().BeginArray();
  for (const auto& page : FPageList)
    if (page) v.Ref(page->FObjNo);
  v.EndArray().NewLine();
  return s;
}

// Object 5 holds the resources. Fonts, patterns, images and graphics states from every page are
// all listed in this one dictionary.
std::string TkmCustomPDFEngine::GetResourceDictionary() {
  // A colour space object is written only for PDF/A. A result of 0 means there is none, and no CS0
  // entry is made.
  const int colorSpace = IsPDFA(FVersion) ? WritePDFAColorSpace() : 0;
  std::string s;
  TkmPDFValues v = FWriter.Values(s, 5);
  if (FPattern.empty()) {
    if (colorSpace > 0) v.Key("ColorSpace").BeginDict().Key("CS0").Ref(colorSpace).EndDict();
  } else {
    // CSP is the pattern colour space with a DeviceRGB base. HatchSelection and
    // WritePageBackground select it before scn.
    v.Key("ColorSpace").Space().BeginDict();
    if (colorSpace > 0) v.Key("CS0").Ref(colorSpace);
    v.Key("CSP").Space().BeginArray().Name("Pattern").Space().Name("DeviceRGB").EndArray().EndDict().NewLine();
    v.Key("Pattern").Space().BeginDict();
    for (const auto& [name, obj] : FPattern) v.Name(name).Ref(obj);
    v.EndDict().NewLine();
  }
  v.Tokens(GetFontResources());
  v.Key("ProcSet").Ref(4);
  const bool background = FBGImageObj >= 0;
  // The background image is listed whenever its object exists, even without other images, because
  // the "PI" pattern and the content refer to it by name.
  if (!FImageObjects.empty() || background) {
    v.Key("XObject").Space().BeginDict();
    for (std::size_t i = 0; i < FImageObjects.size(); ++i)
      for (std::size_t j = 0; j < FImageObjects[i].size(); ++j)
        v.Tokens(ImageResourceName(static_cast<int>(i), static_cast<int>(j))).Ref(FImageObjects[i][j]);
    if (background) v.Space().Tokens(kBackgroundImageName).Ref(FBGImageObj);
    v.Space().EndDict();
  }
  // Lists every tag SetGState made. Tags used in content but missing here would have no state to
  // resolve to.
  if (!FPDGStateList.empty()) {
    v.Key("ExtGState").Space().BeginDict();
    for (const auto& [tag, obj] : FPDGStateList) v.Tokens(tag).Ref(obj);
    v.EndDict();
  }
  v.NewLine();
  return s;
}

// Object 4, which GetResourceDictionary already referenced as ProcSet. Text and ImageC are named
// only when those item kinds are rendered.
std::string TkmCustomPDFEngine::GetProcSet() {
  std::string s;
  TkmPDFValues v = FWriter.Values(s, 4);
  v.BeginArray().Name("PDF");
  if (GetItemsToRender().Contains(TkmItemsToRenderKind::irText)) v.Space().Name("Text");
  if (GetItemsToRender().Contains(TkmItemsToRenderKind::irImage)) v.Space().Name("ImageC");
  v.EndArray();
  return s;
}

// Object 3. Dates and producer are left out under PDF/A, and fields that are empty or blank are
// skipped in every version.
std::string TkmCustomPDFEngine::GetInfoDictionary() {
  std::string s;
  TkmPDFValues v = FWriter.Values(s, 3);
  if (!IsPDFA(FVersion)) {
    v.Key("CreationDate").Space().Hex(FCreationTime);
    v.Key("ModDate").Space().Hex(FCreationTime);
    v.Key("Producer").Space().Text(kPDFProducer);
  }
  const TkmDocInfo& info = GetDocInfo();
  const std::pair<const char*, const std::u16string*> entries[] = {
      {"Author", &info.GetAuthor()},   {"Keywords", &info.GetKeywords()},
      {"Creator", &info.GetCreator()}, {"Title", &info.GetTitle()},
      {"Subject", &info.GetSubject()},
  };
  // PDF/A: the values drop what the XMP packet cannot carry, so that both agree.
  for (const auto& [key, value] : entries) {
    const std::u16string text = IsPDFA(FVersion) ? XmlAllowedText(*value) : *value;
    if (HasNonBlankText(text)) v.Key(key).Space().Text(text);
  }
  v.NewLine();
  return s;
}

// The trailer's strings are never encrypted. The identifier of an
// unencrypted document comes from the output file name without extension and
// the current time: under SOURCE_DATE_EPOCH that moment, so it repeats.
std::string TkmCustomPDFEngine::GetTrailer() {
  // Size is the highest object number plus one, because the cross-reference table also counts
  // object 0.
  std::string s;
  TkmPDFValues v = TkmPDFObjectWriter::PlainValues(s);
  v.Key("Root").Ref(1).Key("Info").Ref(3).Key("Size").Int(FWriter.LastObjNo() + 1);
  if (FPDFEncrypt) {
    s += FileIdentifierEntry(FPDFEncrypt->GetFileID());
    v.Key("Encrypt").Space().Ref(FEncryptionObjNo);
  } else {
    s += GetIdASstring(GetFileName(), TimeText(ReadClock(FClock).Local));
  }
  return s;
}

// The order matters. The base Finish writes the pages first, so the page list, patterns, images
// and fonts are complete. Every object number referenced from the catalog, tree and resources was
// reserved earlier, so those dictionaries can be written before the objects they name. The info
// dictionary, trailer and signature follow once all other objects exist.
void TkmCustomPDFEngine::Finish() {
  TkmCustomPlainSheetEngine::Finish();
  WriteObj(GetCatalogDictionary() + "\r\n", 1, true);
  WriteDocumentOutline();
  WriteObj(GetPageTree(), 2, true);
  // The background pattern must be registered before GetResourceDictionary, or "PI" would be
  // missing from the resources, and before WritePatternObjects, or its stream would never be
  // written.
  RegisterBackgroundPattern();
  WriteObj(GetResourceDictionary(), 5, true);
  WriteObj(GetProcSet(), 4, true);
  WritePatternObjects();
  WriteFontObjects();
  WriteEncryptionDictionary();
  WriteObj(GetInfoDictionary(), 3, true);
  FWriter.WriteXRefAndTrailer(GetTrailer());
  ApplySignature();
  // The output is committed only after the trailer and signature, so an exception thrown earlier,
  // such as the PDF/A font check, leaves no finished file under the target name.
  if (FOwnedOutput) FOwnedOutput->Commit();  // the complete file takes its name
  ReleaseDocument();
}

}  // namespace km
