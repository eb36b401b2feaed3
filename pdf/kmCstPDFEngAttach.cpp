// TkmCustomPDFEngine: embedded files. AttachFile registers them; Finish
// reads each file and writes the embedded-file stream, its file
// dictionary, the name tree that finds it by name and, for PDF/A-3, the
// catalog's /AF array.

#include "kmCstPDFEng.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "kmCodePage.h"
#include "kmFileBytes.h"

namespace km {

namespace {

// The name with " (k)" before its extension (or at its end).
std::u16string NumberedName(const std::u16string& name, int k) {
  const std::u16string suffix = u" (" + Utf8ToWide(std::to_string(k)) + u")";
  const auto dot = name.rfind(u'.');
  if (dot == std::u16string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

// "yyyymmddhhnnss+05'30'": the suffix is fixed, whatever the time zone.
std::string AttachmentDate(const TkmLocalTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d+05'30'", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                t.Second);
  return buf;
}

// The whole file; false when it is not a regular file or cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  try {
    const TBytes data = ReadFileBytes(path);
    bytes.assign(data.begin(), data.end());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void TkmCustomPDFEngine::ResetAttachments() {
  FAttachments.clear();
  FAttachFiles = false;
  FAFEntry.clear();
}

void TkmCustomPDFEngine::AttachFile(const std::string& AAttachmentFilepath, const std::u16string& AAttachmentName,
                                    const std::u16string& ADescription) {
  if (ADescription.empty()) return;
  const std::size_t before = FAttachments.size();
  AttachFile(AAttachmentFilepath, AAttachmentName);
  if (FAttachments.size() > before) FAttachments.back().Description = ADescription;
}

// Every entry keeps its own name: readers find a file by its name, so a
// name used before gets a number.
void TkmCustomPDFEngine::AttachFile(const std::string& AAttachmentFilepath, const std::u16string& AAttachmentName) {
  if (AAttachmentFilepath.empty() || AAttachmentName.empty()) return;
  auto taken = [&](const std::u16string& n) {
    return std::any_of(FAttachments.begin(), FAttachments.end(),
                       [&](const TkmPDFAttachment& a) { return a.Name == n; });
  };
  std::u16string name = AAttachmentName;
  for (int k = 2; taken(name); ++k) name = NumberedName(AAttachmentName, k);
  FAttachments.push_back({AAttachmentFilepath, name, {}});
  FAttachFiles = true;
}

std::vector<std::pair<const TkmPDFAttachment*, std::string>> TkmCustomPDFEngine::ReadAttachments() {
  std::vector<std::pair<const TkmPDFAttachment*, std::string>> files;
  if (!FAttachFiles) return files;
  // PDF/A-1 allows no embedded file and PDF/A-2 only PDF/A documents, which
  // this engine cannot vouch for: the files are left out.
  if (FVersion == TkmPDFVersion::PDFA_VER1B || FVersion == TkmPDFVersion::PDFA_VER2B) {
    NoteLeftOut(std::string("Attachments left out: ") +
                (FVersion == TkmPDFVersion::PDFA_VER1B ? "PDF/A-1b" : "PDF/A-2b") +
                " does not allow embedded files (PDF/A-3b does)");
    return files;
  }
  for (const TkmPDFAttachment& a : FAttachments) {
    std::string bytes;
    if (ReadWholeFile(a.Path, bytes))
      files.emplace_back(&a, std::move(bytes));
    else
      NoteLeftOut("Attachment left out: cannot read \"" + a.Path + "\"");
  }
  return files;
}

// Flate-compressed at the best level whatever the Compression settings; every
// attachment is declared as XML text.
int TkmCustomPDFEngine::WriteEmbeddedFile(const std::string& ABytes) {
  const int c = GetNewObjNo();
  const std::string date = AttachmentDate(ReadClock(FClock).Local);
  TMemoryStream data;
  data.WriteString(ABytes);
  TkmPDFStreamOptions options;
  options.Compress = true;
  options.Level = TkmCompressionLevel::clMaxCompress;
  FWriter.WriteStreamObj(c, data, options, [&](TkmPDFValues& dict, std::int64_t length) {
    dict.Key("Type").Space().Name("EmbeddedFile").Key("Subtype").Space().Name("text/xml");
    dict.Key("Length").Int(length).Key("Length1").Int(static_cast<std::int64_t>(ABytes.size()));
    dict.Key("Filter").Name("FlateDecode").Key("Params").Space().BeginDict();
    dict.Key("Size").Int(static_cast<std::int64_t>(ABytes.size()));
    dict.Key("CreationDate").Space().Literal(date).Key("ModDate").Space().Literal(date).EndDict().NewLine();
  });
  return c;
}

int TkmCustomPDFEngine::WriteFileDictionary(const TkmPDFAttachment& AAttachment, int AObjNo, int AFileObjNo) {
  std::string s;
  TkmPDFValues v = FWriter.Values(s, AObjNo);
  if (AAttachment.Name == u"ZUGFeRD-invoice.xml") {
    v.Key("Type").Space().Name("Filespec").NewLine().Key("F").Space().Literal("ZUGFeRD-invoice.xml").NewLine();
    v.Key("UF").Space().Text(AAttachment.Name).NewLine();
    v.Key("AFRelationship").Space().Name("Alternative").NewLine();
    v.Key("Desc").Space().Literal("ZUGFeRD Invoice").NewLine();
    v.Key("EF").Space().BeginDict().NewLine().Key("F").Ref(AFileObjNo).NewLine().Key("UF").Ref(AFileObjNo);
    v.NewLine().EndDict().NewLine();
  } else {
    // /F is a byte string: the name in Windows-1252; /UF keeps every character.
    v.Key("F").Literal(WideToAnsi(AAttachment.Name)).Key("Type").Name("Filespec");
    v.Key("EF").BeginDict().Key("F").Ref(AFileObjNo).Key("UF").Ref(AFileObjNo).EndDict().NewLine();
    v.Key("AFRelationship").Name("Alternative").Key("UF").Text(AAttachment.Name);
    if (!AAttachment.Description.empty()) v.Space().Key("Desc").Text(AAttachment.Description);
    v.NewLine();
  }
  WriteObj(s, AObjNo, true);
  return AObjNo;
}

// The name dictionary and one name-tree node whose keys are sorted by their
// bytes (UTF-16BE, so by code unit), as readers that search the tree expect.
std::string TkmCustomPDFEngine::GetAttachmentNamesEntry(
    std::vector<std::pair<const TkmPDFAttachment*, std::string>>& AFiles) {
  const int d = GetNewObjNo();
  const int t = GetNewObjNo();
  std::vector<std::pair<std::u16string, int>> keys;
  for (std::size_t i = 0; i < AFiles.size(); ++i) {
    const int a = FAFEntry.empty() ? GetNewObjNo() : FAFEntry[i];
    const int c = WriteEmbeddedFile(AFiles[i].second);
    AFiles[i].second.clear();
    keys.emplace_back(AFiles[i].first->Name, WriteFileDictionary(*AFiles[i].first, a, c));
  }
  std::sort(keys.begin(), keys.end());
  std::string node;
  TkmPDFValues tree = FWriter.Values(node, t);
  tree.BeginDict().Key("Names").BeginArray();
  for (const auto& [name, dict] : keys) tree.Text(name).Space().Ref(dict);
  tree.EndArray().EndDict();
  WriteObj(node, t, true);
  std::string names;
  TkmPDFValues dict = FWriter.Values(names, d);
  dict.BeginDict().Key("EmbeddedFiles").Ref(t).EndDict();
  WriteObj(names, d, true);
  std::string ref;
  TkmPDFValues(ref).Ref(d);
  return ref;
}

}  // namespace km
