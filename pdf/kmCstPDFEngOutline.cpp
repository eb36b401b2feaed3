// TkmCustomPDFEngine: the catalog's document features and the outline
// (bookmark) tree built from the table of contents.

#include "kmCstPDFEng.h"

#include <map>

namespace km {

namespace {

// The URL without leading and trailing blanks.
std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

// The page info of page ANumber (from 1); null for a page that was never begun.
const TkmPageInfo* TkmCustomPDFEngine::PageInfoOf(int ANumber) const {
  if (ANumber < 1 || ANumber > static_cast<int>(FPageList.size())) return nullptr;
  return FPageList[static_cast<std::size_t>(ANumber - 1)].get();
}

// Attachments (PDF/A-3: the file dictionaries' numbers are taken first, for
// /AF), PDF/A metadata and output intent, then the outline root's number.
std::string TkmCustomPDFEngine::GetCatalogFeatureEntries() {
  std::string s;
  std::vector<std::pair<const TkmPDFAttachment*, std::string>> files = ReadAttachments();
  if (FVersion == TkmPDFVersion::PDFA_VER3B)
    for (std::size_t i = 0; i < files.size(); ++i) FAFEntry.push_back(GetNewObjNo());
  if (!files.empty()) {
    TkmPDFValues v = FWriter.Values(s, 1);
    if (!FAFEntry.empty()) {
      v.Key("AF").Space().BeginArray().Space();
      for (int k : FAFEntry) v.Ref(k).Space();
      v.EndArray().Space();
    }
    v.Key("Names").Space();
    s += GetAttachmentNamesEntry(files);
  }
  if (IsPDFA(FVersion)) s += GetOutputIntentEntries();
  const TkmTOCItemList* toc = GetTOCItemList();
  if (toc != nullptr && !toc->empty()) {
    FOutlines = GetNewObjNo();
    TkmPDFValues(s).Key("Outlines").Ref(FOutlines);
  }
  return s;
}

void TkmCustomPDFEngine::WriteDocumentOutline() {
  WriteThumbnails();
  WriteOutlines();
}

// For every entry its next sibling and its first child (-1: none), in one
// pass from the end: the later entries of a parent are seen first.
void TkmCustomPDFEngine::LinkOutlineEntries() {
  const TkmTOCItemList& toc = *GetTOCItemList();
  const std::size_t n = toc.size();
  FOutlineNext.assign(n, -1);
  FOutlineChild.assign(n, -1);
  std::map<int, int> later;  // parent -> the smallest index seen so far
  for (std::size_t k = n; k-- > 0;) {
    const int parent = toc[k]->GetParentNode();
    const auto it = later.find(parent);
    if (it != later.end()) FOutlineNext[k] = it->second;
    later[parent] = static_cast<int>(k);
    if (parent >= 0 && static_cast<std::size_t>(parent) < n)
      FOutlineChild[static_cast<std::size_t>(parent)] = static_cast<int>(k);
  }
}

// Writes the entry at ACurOutlineIndex, its later siblings and their subtrees;
// returns the first one's number. A sibling's number is taken before the
// entry's children are written, and each entry is written after them.
int TkmCustomPDFEngine::BuildOutline(int ACurOutlineIndex, int AParentObjNo, int& AOpenCount, int& ALastObjNo) {
  const TkmTOCItemList& toc = *GetTOCItemList();
  int curr = GetNewObjNo();
  const int first = curr;
  int prev = -1;
  int index = ACurOutlineIndex;
  while (index >= 0) {
    const TkmTOCItem& e = *toc[static_cast<std::size_t>(index)];
    std::string s;
    TkmPDFValues v = FWriter.Values(s, curr);
    v.Key("Title").Space().Text(e.GetTitle());
    const int page = e.GetPageNumber();
    if (!e.GetURL().empty()) {
      v.Key("A").Space().BeginDict().Key("S").Space().Name("URI").Key("URI").Hex(Trimmed(e.GetURL()));
      v.Space().EndDict();
    } else if (const TkmPageInfo* target = PageInfoOf(page)) {
      v.Key("Dest").Space().BeginArray().Ref(target->FObjNo).Space();
      v.Name("XYZ").Num(GetNativeXPos(e.GetX())).Num(GetNativeYPos(page, e.GetY())).Null().EndArray();
    }
    if (AParentObjNo != -1) v.Key("Parent").Ref(AParentObjNo);
    if (prev != -1) v.Key("Prev").Ref(prev);
    const int sibling = FOutlineNext[static_cast<std::size_t>(index)];
    int next = 0;
    if (sibling >= 0) {
      next = GetNewObjNo();
      ++AOpenCount;
      v.Key("Next").Ref(next);
    }
    const int child = FOutlineChild[static_cast<std::size_t>(index)];
    if (child >= 0) {
      int count = 1, last = curr;
      const int firstChild = BuildOutline(child, curr, count, last);
      v.Key("First").Ref(firstChild).Key("Last").Ref(last).Key("Count");
      // Top-level entries are open, nested ones closed.
      v.Int(e.GetParentNode() == -1 ? count : -count);
    }
    v.NewLine();
    WriteObj(s, curr, true);
    ALastObjNo = curr;
    prev = curr;
    curr = next;
    index = sibling;
  }
  return first;
}

void TkmCustomPDFEngine::WriteOutlines() {
  const TkmTOCItemList* toc = GetTOCItemList();
  if (toc == nullptr || toc->empty() || FOutlines == 0) return;
  LinkOutlineEntries();
  int top = -1;
  for (std::size_t k = 0; k < toc->size() && top < 0; ++k)
    if ((*toc)[k]->GetParentNode() == -1) top = static_cast<int>(k);
  std::string s;
  TkmPDFValues v = FWriter.Values(s, FOutlines);
  if (top >= 0) {
    int count = 1, last = FOutlines;
    const int first = BuildOutline(top, FOutlines, count, last);
    v.Key("First").Ref(first).Key("Last").Ref(last).Key("Count").Int(count);
  }
  v.NewLine();
  WriteObj(s, FOutlines, true);
}

}  // namespace km
